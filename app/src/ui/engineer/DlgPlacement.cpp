#include "DlgPlacement.h"

#include "Utils.h"

QSize engineerDlgSize(int fontLevel, bool chineseUi, const DlgScreen &screen)
{
    const double s = Utils::fontScaleFactor(fontLevel);
    // The large level of the Latin layout stacks two text lines in several
    // headers, so its height grows by a whole step.
    const double g = (!chineseUi && fontLevel == 2) ? 2.0 : s;
    const double width = 1326 * s;
    const double height = 932 + 84 * (g - 1);
    const int w = width > screen.screen.width() ? screen.available.width() - 60 : static_cast<int>(width);
    const int h = height > screen.screen.height() ? screen.available.height() : static_cast<int>(height);
    return QSize(w, h);
}

QPoint engineerDlgPos(const QSize &content, const QRect &available)
{
    int x = available.x() + (available.width() - content.width()) / 2;
    int y = available.y() + (available.height() - content.height()) / 2;
    // The title bar must stay reachable: an edge that does not fit goes to
    // the available area's edge rather than off screen.
    if (available.height() < content.height())
        y = available.top();
    if (available.width() < content.width())
        x = available.left();
    return QPoint(x, y);
}
