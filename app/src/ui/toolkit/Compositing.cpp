#include "Compositing.h"

#include <QGuiApplication>
#include <QX11Info>

bool windowsComposited()
{
    // Only X11 may run without a compositor; Wayland always composes, and
    // the offscreen platform blends into its own images.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    return QX11Info::isCompositingManagerRunning();
}

int frameShadowWidth(int configured, bool composited)
{
    return composited ? configured : 0;
}
