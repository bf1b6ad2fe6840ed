/*
 * Builds the process's QApplication on the first call and does nothing if an application already
 * exists.
 */
#include "support/GlApplication.h"

#include "graph/OpenGLFunctions.h"

#include <QApplication>
#include <QFont>
#include <QSurfaceFormat>

namespace graphtest {

void ensureGlApplication()
{
    if (QApplication::instance())
        return;
    QSurfaceFormat::setDefaultFormat(graph::sceneSurfaceFormat());
    // QApplication keeps references to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "graph_gl_view_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans"));
}

}  // namespace graphtest
