#include "settings/grid/gridview.h"

#include "settings/grid/gridmodel.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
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

PasteResult PasteBlock(GridModel &model, const QModelIndex &anchor, const QString &text)
{
    PasteResult r;
    if (!anchor.isValid())
        return r;
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QUndoStack *undo = model.undoStack();
    if (undo)
        undo->beginMacro(GridModel::tr("粘贴"));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringList pieces = line.split(QLatin1Char('\t'));
        for (int j = 0; j < pieces.size(); ++j) {
            const QString value = pieces.at(j).trimmed();
            if (value.isEmpty())
                continue;
            const QModelIndex at = model.index(anchor.row() + i, anchor.column() + j);
            if (!at.isValid()) {
                ++r.outside;
                continue;
            }
            if (value == model.data(at, Qt::EditRole).toString()) {
                ++r.taken; // already so
                continue;
            }
            if (model.setData(at, value, Qt::EditRole)) {
                ++r.taken;
                continue;
            }
            QString why;
            model.check(at, value, &why);
            model.markRefused(at, why);
            ++r.refused;
        }
    }
    if (undo)
        undo->endMacro();
    return r;
}

QString GridView::copySelection() const
{
    const QAbstractItemModel *m = model();
    if (!m)
        return {};
    QString text = SelectionText(*m, selectionModel()->selectedIndexes());
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
    return text;
}

PasteResult GridView::paste(const QString &text)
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
        anchor = m->index(top, left);
    }
    const PasteResult r = PasteBlock(*m, anchor, text);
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
        paste(QApplication::clipboard()->text());
        return;
    }
    QTableView::keyPressEvent(event);
}

} // namespace grid
