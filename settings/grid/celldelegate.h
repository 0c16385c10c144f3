// The grids' editors: a drop-down of the module's entries for a list, a line
// for a number. A value the module's rules refuse is not taken; refused()
// carries the rule.
#pragma once

#include <QStyledItemDelegate>

namespace grid {

class CellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    // A selected cell with a mark keeps the mark's colour; the selection is
    // drawn as a frame around it.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    void refused(const QModelIndex &index, const QString &why) const;
};

} // namespace grid
