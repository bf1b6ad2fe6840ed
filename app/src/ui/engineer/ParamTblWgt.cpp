/*
 * Turns mouse events on the section table into row highlighting and a section signal. Moving or
 * leaving stores the hovered row in the delegate and requests a repaint, during which the delegate
 * reads it back. A press maps the row to its section through pressedPair, emits the result and
 * then recolours the cells.
 */
#include "ParamTblWgt.h"

#include "RowHoverDelegate.h"
#include "SectionRules.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace {
const QColor kPressedPair(0xF5, 0xF2, 0xFE);
const QColor kCleared(Qt::white);
} // namespace

ParamTblWgt::ParamTblWgt()
    : m_splitColumns{4, 5, 7, 8, 10}
    , m_delegate(new RowHoverDelegate(this))
{
    setStyleSheet(QStringLiteral(
        "QTableWidget{background: #ffffff;border: 1px solid #E1E1E1;gridline-color: #E1E1E1;color: #333333;}"
        "QTableWidget::item:hover{background: #E1E1E1;color: #333333;}"
        "QTableWidget::item:selected{background: #E1E1E1;color: #333333;}"));
    setFocusPolicy(Qt::NoFocus);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // Without tracking, Qt delivers move events only while a button is held, and hovering would
    // not light up a row.
    setMouseTracking(true);
    // The view does not take ownership of a delegate; this one is freed as a child of the table.
    setItemDelegate(m_delegate);
}

bool ParamTblWgt::findNumber(int column) const
{
    return m_splitColumns.contains(column);
}

void ParamTblWgt::clearAllBackgroundColor()
{
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < columnCount(); ++c) {
            if (QTableWidgetItem *it = item(r, c))
                it->setBackground(kCleared);
        }
    }
}

void ParamTblWgt::setBackGroundColor(int row)
{
    // The upper row of a pair is odd: row 5 pairs with 6, and row 6 with 5.
    const int other = (row % 2) ? row + 1 : row - 1;
    for (int c = 0; c < columnCount(); ++c) {
        if (QTableWidgetItem *it = item(row, c))
            it->setBackground(kPressedPair);
        if (QTableWidgetItem *it = item(other, c))
            it->setBackground(kPressedPair);
    }
}

void ParamTblWgt::leaveEvent(QEvent *event)
{
    m_delegate->setHoveredRow(-1);
    viewport()->update();
    QTableWidget::leaveEvent(event);
}

void ParamTblWgt::mouseMoveEvent(QMouseEvent *event)
{
    const int row = rowAt(event->pos().y());
    // Repaints only when the row changes, not on every pixel of movement.
    if (row != m_delegate->hoveredRow()) {
        m_delegate->setHoveredRow(row);
        viewport()->update();
    }
    QTableWidget::mouseMoveEvent(event);
}

void ParamTblWgt::mousePressEvent(QMouseEvent *event)
{
    const int row = rowAt(event->pos().y());
    const int pair = pressedPair(row);
    if (pair >= 0) {
        // Emitted before the colouring, so a directly connected slot that refills the table does
        // not wipe out the new colours.
        emit pressRowMsg(pair);
        clearAllBackgroundColor();
        setBackGroundColor(row);
        QTableWidget::mousePressEvent(event);
    } else {
        emit pressRowMsg(-1);
        clearAllBackgroundColor();
    }
}
