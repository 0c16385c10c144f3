// A grid's view: a selection copies as tab-separated text (rows by line), and
// a block of such text pasted at the current cell becomes edits, each cell
// under the module's rules.
#pragma once

#include <QTableView>

namespace grid {

class GridModel;

// The selected cells as a block of text: the selection's bounding rectangle,
// tab between columns, a line per row; cells not selected are empty.
QString SelectionText(const QAbstractItemModel &model, const QModelIndexList &selected);

struct PasteResult {
    int taken = 0;
    int refused = 0;
    int outside = 0; // values that fell beyond the grid's last row or column
};

// Pastes text (tab-separated, a line per row; empty pieces are skipped) with
// its top left at anchor, as one undo step. Refused values are marked with
// their rule and leave their cells as they were.
PasteResult PasteBlock(GridModel &model, const QModelIndex &anchor, const QString &text);

// Tab and Shift+Tab leave the grid for the window's next control; the arrows
// move inside it. Enter, keypad Enter or F2 opens the current cell's editor;
// in the editor Enter commits and moves down, Tab commits and leaves the
// grid, Esc abandons the edit.
class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(QWidget *parent = nullptr);

    QString copySelection() const;
    PasteResult paste(const QString &text);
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
