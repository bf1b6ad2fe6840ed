// The task thread's OpenGL context: current on the task thread and sharing
// its objects with the view's context.

#include "TaskBase.h"
#include "TaskMgr.h"
#include "support/TaskTestEnv.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <gtest/gtest.h>

#include <climits>

namespace {

// Runs on the task thread and only records what it finds; the test checks the fields after
// waitTask, when run has ended.
class GlTask : public TaskBase {
public:
    QString description() override { return QStringLiteral("gl"); }
    void run() override
    {
        QOpenGLContext* current = QOpenGLContext::currentContext();
        hadContext = current != nullptr;
        // Without a context there are no functions to call; shared stays false and texture 0.
        if (!current)
            return;
        shared = QOpenGLContext::areSharing(current, view);
        // An object made here is visible to the view's context.
        QOpenGLFunctions* gl = current->functions();
        gl->glGenTextures(1, &texture);
        // glGenTextures only reserves a name. The first bind creates the texture, and glIsTexture
        // answers false until then.
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glFinish();
    }
    QOpenGLContext* view = nullptr;
    bool hadContext = false;
    bool shared = false;
    GLuint texture = 0;
};

TEST(TaskContext, TasksRunWithAContextSharingTheView)
{
    taskTestSetup();
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext view;
    ASSERT_TRUE(view.create());
    ASSERT_TRUE(view.makeCurrent(&surface));

    // Declared after the view, so it is destroyed while the context it was given still exists.
    TaskMgr mgr;
    mgr.init(&view);
    EXPECT_TRUE(mgr.hasContext());
    GlTask task;
    task.view = &view;
    ASSERT_TRUE(mgr.doTask(&task));
    mgr.waitTask(ULONG_MAX);
    EXPECT_TRUE(task.hadContext);
    EXPECT_TRUE(task.shared);
    // Stops here on 0, which is never the name of a texture.
    ASSERT_NE(task.texture, 0u);
    EXPECT_TRUE(view.functions()->glIsTexture(task.texture));
    EXPECT_TRUE(mgr.exit(5000));
}

} // namespace
