/*
 * Turns selected cells into tab-separated text and such text back into edits, and gives the view
 * its keys. A paste goes from the clipboard, whose format decides the block's shape, to the view,
 * which finds the anchor, and then to PasteBlock, which offers each piece to the model and counts
 * the outcome. Copying and pasting share one text layout, so a change to one side must be made to
 * the other.
 */
#include "settings/grid/gridview.h"

#include "settings/grid/gridmodel.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QUndoStack>
#include <climits>

namespace grid {

QString SelectionText(const QAbstractItemModel &model, const QModelIndexList &selected)
{
    if (selected.isEmpty())
        return {};
    int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
    for (const QModelIndex &i : selected) {
        top = qMin(top, i.row());
        left = qMin(left, i.column());
        bottom = qMax(bottom, i.row());
        right = qMax(right, i.column());
    }
    // Cells (1,2) and (3,4) give a block of three lines by three pieces, seven of them empty.
    QVector<QStringList> block(bottom - top + 1, QStringList());
    for (QStringList &line : block) {
        for (int c = left; c <= right; ++c)
            line << QString();
    }
    for (const QModelIndex &i : selected)
        block[i.row() - top][i.column() - left] = model.data(i, Qt::DisplayRole).toString();
    QStringList lines;
    for (const QStringList &line : block)
        lines << line.join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

PasteResult PasteBlock(GridModel &model, const QModelIndex &anchor, const QString &text, PasteShape shape)
{
    PasteResult r;
    if (!anchor.isValid())
        return r;
    QStringList lines = text.split(QLatin1Char('\n'));
    // The newline that ends the last row leaves one empty string after the split. Only that one
    // goes, so blank lines before it still count as rows.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QVector<QStringList> block;
    bool oneColumn = true;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        block << line.split(QLatin1Char('\t'));
        // A blank line splits into one empty piece, so it still counts towards a column and later
        // skips its channel.
        oneColumn = oneColumn && block.last().size() == 1;
    }
    // A column copied from a text editor or a sheet, one value per channel:
    // the channels run across the grid, so it fills the row.
    const int columns = model.columnCount();
    // On 12 columns, 12 single-value lines become one row, while 11 go down the grid. Anchored at
    // column 3, the turned row loses its last three values past the edge.
    if (shape == PasteShape::FromText && oneColumn && columns > 1 && block.size() == columns) {
        r.acrossTheRow = true;
        QStringList row;
        for (const QStringList &line : block)
            row << line.first();
        block = {row};
    }
    QUndoStack *undo = model.undoStack();
    // No return may come between this and endMacro, or later edits would join the paste.
    if (undo)
        undo->beginMacro(GridModel::tr("粘贴"));
    for (int i = 0; i < block.size(); ++i) {
        const QStringList &pieces = block.at(i);
        for (int j = 0; j < pieces.size(); ++j) {
            const QString value = pieces.at(j).trimmed();
            if (value.isEmpty())
                continue;
            const QModelIndex at = model.index(anchor.row() + i, anchor.column() + j);
            if (!at.isValid()) {
                ++r.outside;
                // A turned block has only row 0, so j + 1 alone gives the value's line in the
                // pasted text.
                r.outsideNames << (r.acrossTheRow
                                       ? GridModel::tr("第 %1 行“%2”").arg(j + 1).arg(value)
                                       : GridModel::tr("第 %1 行第 %2 列“%3”").arg(i + 1).arg(j + 1).arg(value));
                continue;
            }
            const Cell &c = model.cell(at.row(), at.column());
            // Text the cell already has makes no edit. A cell marked refused still goes to
            // setData, so that a valid value can clear the mark.
            if (value == model.data(at, Qt::EditRole).toString() && !c.refusal) {
                ++r.taken; // already so
                continue;
            }
            if (model.setData(at, value, Qt::EditRole)) {
                ++r.taken;
                continue;
            }
            QString why;
            // setData tells only that it failed, so check runs again to get the rule for the tool
            // tip.
            model.check(at, value, &why);
            model.markRefused(at, why);
            ++r.refused;
        }
    }
    if (undo)
        undo->endMacro();
    return r;
}

GridView::GridView(QWidget *parent) : QTableView(parent) { setTabKeyNavigation(false); }

QString GridView::copySelection() const
{
    const QAbstractItemModel *m = model();
    if (!m)
        return {};
    const QString text = SelectionText(*m, selectionModel()->selectedIndexes());
    if (!text.isEmpty()) {
        // The clipboard takes ownership of data. Plain text serves other programs; the second
        // format stops a copied column of 12 cells from being turned into a row when pasted back.
        auto *data = new QMimeData;
        data->setText(text);
        data->setData(QLatin1String(kGridBlockMime), text.toUtf8());
        QApplication::clipboard()->setMimeData(data);
    }
    return text;
}

PasteResult GridView::pasteClipboard()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    // An empty text still goes through paste, so pasted is emitted with zero counts.
    if (!data)
        return paste(QString());
    // Tested first because the grid's own copy carries plain text as well.
    if (data->hasFormat(QLatin1String(kGridBlockMime)))
        return paste(QString::fromUtf8(data->data(QLatin1String(kGridBlockMime))), PasteShape::AsCopied);
    return paste(data->text());
}

PasteResult GridView::paste(const QString &text, PasteShape shape)
{
    auto *m = qobject_cast<GridModel *>(model());
    if (!m)
        return {};
    // The block's top left: the selection's, else the current cell.
    QModelIndex anchor = currentIndex();
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (!selected.isEmpty()) {
        int top = INT_MAX, left = INT_MAX;
        for (const QModelIndex &i : selected) {
            top = qMin(top, i.row());
            left = qMin(left, i.column());
        }
        // Row and column are taken separately, so the anchor may be an unselected cell: (2,5) and
        // (4,1) give (2,1).
        anchor = m->index(top, left);
    }
    const PasteResult r = PasteBlock(*m, anchor, text, shape);
    emit pasted(r);
    return r;
}

void GridView::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Copy) {
        copySelection();
        return;
    }
    if (event == QKeySequence::Paste) {
        pasteClipboard();
        return;
    }
    // Keypad Enter arrives with KeypadModifier set, so a test for no modifier alone would miss it.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    const bool editKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_F2;
    if (plain && editKey && state() != EditingState && currentIndex().isValid()) {
        edit(currentIndex(), EditKeyPressed, event);
        return;
    }
    QTableView::keyPressEvent(event);
}

bool GridView::commitOpenEditor()
{
    if (state() != EditingState)
        return false;
    QWidget *editor = indexWidget(currentIndex());
    if (!editor)
        return false;
    // The commit must come before the close, since closing with NoHint does not write the editor's
    // text to the model.
    commitData(editor);
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

// For Enter and Tab the delegate has already asked for the commit when this runs, so only the
// closing and the move are decided here.
void GridView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    switch (hint) {
    case QAbstractItemDelegate::SubmitModelCache: {
        // Enter: committed; the next row's cell becomes current, as in a spreadsheet.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        // On the last row this index is invalid and the current cell stays.
        const QModelIndex below = model()->index(currentIndex().row() + 1, currentIndex().column());
        if (below.isValid())
            setCurrentIndex(below);
        return;
    }
    case QAbstractItemDelegate::EditNextItem:
    case QAbstractItemDelegate::EditPreviousItem:
        // Tab in the editor: committed; the focus goes on to the next control.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
        return;
    // Esc comes here with its revert hint, which the base class handles.
    default:
        QTableView::closeEditor(editor, hint);
    }
}

} // namespace grid
