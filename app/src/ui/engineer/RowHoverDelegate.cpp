/*
 * Paints through the standard delegate after forcing the mouse-over flag to match the stored row;
 * the initial -1 matches no cell.
 */
#include "RowHoverDelegate.h"

RowHoverDelegate::RowHoverDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void RowHoverDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    if (index.row() == m_hoveredRow)
        opt.state |= QStyle::State_MouseOver;
    else
        opt.state &= ~QStyle::State_MouseOver;
    QStyledItemDelegate::paint(painter, opt, index);
}
