/*
 * Builds the process-wide surroundings of the scene tests once and writes the cube model they
 * load. The application and resources come first, then a current OpenGL context, and only then the
 * scene, the shared state and the task thread, which is handed that context.
 */
#include "support/PanelsGlEnv.h"

#include "GraphMgr.h"
#include "PanelsResources.h"
#include "TaskMgr.h"
#include "UiStateMgr.h"
#include "support/ToolkitTestApp.h"

#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>

bool panelsGlSetUp()
{
    // -1 means not tried yet, 0 failed, 1 ready. A failure is remembered too and not tried again.
    static int result = -1;
    if (result >= 0)
        return result == 1;
    ensureToolkitApp();
    initPanelsResources();
    // Surface and context are never deleted, as they serve until the process ends.
    auto *surface = new QOffscreenSurface;
    surface->create();
    auto *context = new QOpenGLContext;
    result = context->create() && context->makeCurrent(surface) ? 1 : 0;
    if (result == 1) {
        GraphMgr::instance();
        UiStateMgr::instance();
        // The task thread shares the context's objects, as in the 3D view.
        TaskMgr::instance()->init(context);
    }
    return result == 1;
}

// Overwrites an earlier cube.stl in dir. The normals are written as zero, so the facing rests on
// the vertex order.
QString writeCubeStl(const QString &dir, float e)
{
    const QString path = dir + "/cube.stl";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    const float v[8][3] = {{0, 0, 0}, {e, 0, 0}, {e, e, 0}, {0, e, 0},
                           {0, 0, e}, {e, 0, e}, {e, e, e}, {0, e, e}};
    // Two outward triangles per face, counter-clockwise seen from outside.
    const int tri[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    f.write("solid cube\n");
    for (const auto &t : tri) {
        f.write("facet normal 0 0 0\nouter loop\n");
        for (int i : t)
            f.write(QString("vertex %1 %2 %3\n").arg(v[i][0]).arg(v[i][1]).arg(v[i][2]).toLatin1());
        f.write("endloop\nendfacet\n");
    }
    f.write("endsolid cube\n");
    return path;
}
