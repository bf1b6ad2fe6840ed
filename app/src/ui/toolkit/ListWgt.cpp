#include "ListWgt.h"

#include "LowerRoundMask.h"

#include <QResizeEvent>

ListWgt::ListWgt(const QString &, int radius, QWidget *parent)
    : QListWidget(parent)
    , m_radius(radius)
{
}

void ListWgt::resizeEvent(QResizeEvent *e)
{
    QListWidget::resizeEvent(e);
    // The scroll area also forwards its viewport's resizes here; the mask
    // always covers the whole widget.
    setMask(lowerRoundMask(size(), m_radius, m_radius));
}
