#pragma once

#include <QStyledItemDelegate>

// Draws every cell of one row (the row under the mouse, set by the table)
// in the mouse-over state, so the whole row lights up and not only the cell.
class RowHoverDelegate : public QStyledItemDelegate {
public:
    explicit RowHoverDelegate(QObject *parent = nullptr);

    int hoveredRow() const { return m_hoveredRow; }
    void setHoveredRow(int row) { m_hoveredRow = row; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    int m_hoveredRow = -1;
};
