// One grid of the settings window: rows are items (input type, k, relay-mode,
// ...), columns the channels, the relays or the module's one value. Each cell
// holds the module's value as last read, the user's edit until it is written,
// and a mark (not read, edited, written, refused, failed, differs from a file)
// with its reason as the tool tip.
#pragma once

#include "backup/settings.h"
#include "items/reads.h"
#include "whole/restorejob.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QStringList>
#include <QVector>
#include <functional>
#include <optional>

class QUndoStack;

namespace grid {

enum class Mark {
    None,       // shows the module's value as last read
    Unread,     // not read yet
    ReadFailed, // the last read failed: no value is shown
    Edited,     // an edit not written yet
    Written,    // written and read back
    Refused,    // the module refused it, or the grid's rules did
    Unverified, // sent, but its read-back did not come; the edit stays
    Failed,     // the write was not confirmed (no answer); the edit stays
    NotWritten, // the write stopped before it; the edit stays
    Differs,    // the module's value differs from a file's
    Older,      // a read that did not reach it (cancelled, link lost): the value of an earlier read
};

struct Cell {
    const items::Item *item = nullptr;
    int index = 0;                            // channel or relay, 0-based; 0 for the module
    const backup::Setting *setting = nullptr; // nullptr: read only
    bool known = false;                       // the module's value was read
    quint16 raw = 0;
    QString text;
    QDateTime readAt;            // when the value shown was read
    std::optional<quint16> edit; // the value to write
    QString editText;
    Mark mark = Mark::Unread;
    QString why;          // the tool tip
    bool refusal = false; // mark and why tell of a value refused on this cell
};

// The row's caption in the window and its item's name.
struct GridRow {
    const char *item;
    QString caption;
};

class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // columns: the column captions (CH1..CH12, R1..R6, or one for the module).
    GridModel(const QVector<GridRow> &rows, const QStringList &columns, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // EditRole: the typed text under the module's rules; false (and nothing
    // changes) for a refused value or a read-only cell.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Edits go through this stack so that Ctrl+Z takes them back; none: no undo.
    void setUndoStack(QUndoStack *stack) { undo_ = stack; }
    QUndoStack *undoStack() const { return undo_; }

    const Cell &cell(int row, int column) const { return cells_[row][column]; }
    // The cell of an item's name and index; an invalid index when the grid lacks it.
    QModelIndex find(const QString &item, int index) const;
    QModelIndex find(const items::Item *item, int index) const;

    // Checks text under the cell's rules: the register word, or nullopt with
    // the rule in *why.
    std::optional<quint16> check(const QModelIndex &index, const QString &text, QString *why) const;
    // Sets or clears the edit of a cell (an edit equal to the module's value
    // clears it); the undo stack's commands call this.
    void putEdit(const QModelIndex &index, std::optional<quint16> edit);

    // A read's rows: each cell of this grid gets its value or its failure.
    // A row the read never reached (cancelled, or the link was lost) keeps
    // the value of an earlier read, marked as older.
    void showRows(const QVector<items::Row> &rows);
    // Cells marked older than the read just shown.
    int olderCount() const;
    // After a write: the steps' states on their cells.
    void showSteps(const QVector<whole::RestoreStep> &steps, const connection::Error &error);
    // Marks the cells where the file's value is not the module's.
    void showDifferences(const QVector<backup::Change> &changes);
    // A value refused on a cell (typed or pasted): the cell is marked with the
    // rule, its edit (if any) stays. An undo step of its own (or of the paste),
    // so Ctrl+Z takes the mark back; a valid edit of the cell and discarding
    // the edits clear it too.
    void markRefused(const QModelIndex &index, const QString &why);
    // Puts a cell's mark and tool tip back (the undo of a refusal).
    void putMark(const QModelIndex &index, Mark mark, const QString &why, bool refusal);
    // Forgets the module's values (the connection closed or moved).
    void forget();
    void discardEdits();

    bool hasEdits() const;
    // The edits as backup values, in the grid's order.
    QVector<backup::Value> edits() const;
    // The module's value of every setting cell that is known.
    QVector<backup::Value> knownValues() const;
    // The module's value of every setting cell; false when one is not known.
    bool moduleValues(QVector<backup::Value> *out) const;

    int editableCount() const;

private:
    void changed(int row, int column);
    void changedAll();

    QVector<GridRow> rows_;
    QStringList columns_;
    QVector<QVector<Cell>> cells_;
    QUndoStack *undo_ = nullptr;
    bool batch_ = false; // changes are told once, at the end
};

// Each mark's colour (none for Mark::None) and its name in the legend: one
// colour for each outcome.
QColor MarkColour(Mark mark);
QString MarkName(Mark mark);
// The marks the legend lists, in its order.
QVector<Mark> LegendMarks();

// The rule a cell's value follows, in the window's words ("-32768 至 65535 的整数").
QString RuleText(const items::Item &item);

} // namespace grid
