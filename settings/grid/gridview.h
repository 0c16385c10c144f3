// A grid's view: a selection copies as tab-separated text (rows by line), and
// a block of such text pasted at the current cell becomes edits, each cell
// under the module's rules.
#pragma once

#include <QStringList>
#include <QTableView>

namespace grid {

class GridModel;

// The selected cells as a block of text: the selection's bounding rectangle,
// tab between columns, a line per row; cells not selected are empty.
QString SelectionText(const QAbstractItemModel &model, const QModelIndexList &selected);

struct PasteResult {
    int taken = 0;
    int refused = 0;
    int outside = 0;           // values that fell beyond the row's or the grid's end
    QStringList outsideNames;  // those values, named by their place in the block
    bool acrossTheRow = false; // a column of one value per channel (relay) filled the row
};

// The clipboard format of the grid's own copy: the same text, marked so that
// a paste keeps the block's shape as it was copied.
inline constexpr char kGridBlockMime[] = "application/x-corvane-grid-block";

// How a block of text lies on the grid.
enum class PasteShape {
    // Text from elsewhere: a single column of exactly one value per column of
    // the grid (12 on the channels, 6 on the relays) fills the anchor's row
    // across, from the anchor on; any other block goes cell by cell.
    FromText,
    // The grid's own copy: cell by cell, as it was copied.
    AsCopied,
};

// Pastes text (tab-separated, a line per row; empty pieces are skipped) with
// its top left at anchor, as one undo step. Refused values are marked with
// their rule (an undo step in the paste's) and leave their cells as they
// were; values past the end are refused and named.
PasteResult PasteBlock(GridModel &model, const QModelIndex &anchor, const QString &text,
                       PasteShape shape = PasteShape::FromText);

// Tab and Shift+Tab leave the grid for the window's next control; the arrows
// move inside it. Enter, keypad Enter or F2 opens the current cell's editor;
// in the editor Enter commits and moves down, Tab commits and leaves the
// grid, Esc abandons the edit.
class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(QWidget *parent = nullptr);

    // Copies the selection to the clipboard as text, marked as the grid's own block.
    QString copySelection() const;
    PasteResult paste(const QString &text, PasteShape shape = PasteShape::FromText);
    // The clipboard's block: as copied when it is the grid's own, else as text.
    PasteResult pasteClipboard();
    // Commits the open editor, if any (an action is about to run); true when
    // there was one.
    bool commitOpenEditor();
    bool editorOpen() const { return state() == EditingState; }

signals:
    void pasted(const grid::PasteResult &result);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
};

} // namespace grid
