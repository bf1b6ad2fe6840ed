#include "support/GlApplication.h"

#include <QApplication>
#include <QFont>
#include <QSurfaceFormat>

namespace graphtest {

void ensureGlApplication()
{
    if (QApplication::instance())
        return;
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    static int argc = 1;
    static char name[] = "graph_gl_view_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans"));
}

}  // namespace graphtest
