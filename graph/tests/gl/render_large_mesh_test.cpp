// Large meshes and shared meshes are drawn from vertex buffers, other small
// ones from display lists: both must give the same picture (culling hidden
// faces may change single silhouette pixels, nothing more).

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <QThread>

#include "bvmesh/Simple3DObject.h"
#include "graph/RenderMesh.h"
#include "support/GlContext.h"

#include <cstdlib>
#include <functional>
#include <memory>

#ifndef GL_PRIMITIVES_GENERATED
#define GL_PRIMITIVES_GENERATED 0x8C87
#endif

namespace {

// The faces [first, last) of a mesh as a mesh of their own.
std::shared_ptr<bvmesh::Mesh> faceRange(const bvmesh::Mesh& mesh, size_t first, size_t last)
{
    auto part = std::make_shared<bvmesh::Mesh>();
    part->vertices() = mesh.vertices();
    for (size_t f = first; f < last; ++f) {
        for (int c = 0; c < 3; ++c)
            part->indices().push_back(mesh.indices()[3 * f + c]);
        part->normals().push_back(mesh.normals()[f]);
    }
    return part;
}

// Pixels that differ between two pictures of one size, and pixels of the
// first that are not dark.
struct Comparison {
    int differing = 0;
    int lit = 0;
};

Comparison compare(const QImage& a, const QImage& b)
{
    Comparison c;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            c.differing += a.pixel(x, y) != b.pixel(x, y);
            c.lit += qGray(a.pixel(x, y)) > 20;
        }
    return c;
}

// Lit, depth-tested, flat-shaded: how the scene draws models.
void litFlat()
{
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
}

void draw(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    graph::RenderMesh render;
    render.setMesh(mesh);
    render.render();
}

}  // namespace

TEST(LargeMesh, BufferPathDrawsWhatTheListPathDraws)
{
    graphtest::GlContext gl(240, 240, 12.0f);
    ASSERT_TRUE(gl.isValid());
    glEnable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
    const std::shared_ptr<bvmesh::Mesh> sphere = bvmesh::Simple3DObject::makeSphere(10.0f, 400, 300);
    const size_t faces = sphere->indices().size() / 3;
    ASSERT_GT(faces, 200000u);
    ASSERT_EQ(sphere->normals().size(), faces);

    gl.clear();
    draw(sphere);
    const QImage whole = gl.image();

    gl.clear();
    draw(faceRange(*sphere, 0, faces / 2));
    draw(faceRange(*sphere, faces / 2, faces));
    const QImage halves = gl.image();

    ASSERT_EQ(whole.size(), halves.size());
    const Comparison c = compare(whole, halves);
    EXPECT_GT(c.lit, 20000) << "the sphere is drawn";
    EXPECT_LE(c.differing, 100) << "of " << whole.width() * whole.height() << " pixels";
}

// Support parts draw their shared unit meshes from buffers of any size, many
// times a frame under different placements (mirrored ones too): each draw
// must look as the same mesh drawn from its lists.
TEST(SharedMesh, BufferDrawsWhatTheListsDrawUnderEveryPlacement)
{
    graphtest::GlContext gl(240, 240, 12.0f);
    ASSERT_TRUE(gl.isValid());
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
    const std::shared_ptr<bvmesh::Mesh> unit = bvmesh::Simple3DObject::makeSphere(2.0f, 24, 16);
    const auto copy = std::make_shared<bvmesh::Mesh>(*unit);
    const float placements[][4] = {{-6, -6, 1, 1}, {6, -6, 1.5f, 1}, {-6, 6, 1, -1}, {6, 6, 0.8f, -1}};
    auto drawAll = [&](bool shared) {
        gl.clear();
        for (const auto& p : placements) {
            glPushMatrix();
            glTranslatef(p[0], p[1], 0.0f);
            glScalef(p[2] * p[3], p[2], p[2]);  // a negative x scale mirrors
            if (shared)
                graph::RenderMesh::drawShared(unit);
            else
                draw(copy);
            glPopMatrix();
        }
        return gl.image();
    };
    const QImage lists = drawAll(false);
    const QImage buffer = drawAll(true);
    const QImage again = drawAll(true);
    ASSERT_EQ(lists.size(), buffer.size());
    const Comparison c = compare(lists, buffer);
    EXPECT_GT(c.lit, 2000) << "the four spheres are drawn";
    EXPECT_LE(c.differing, 40) << "of " << lists.width() * lists.height() << " pixels";
    EXPECT_EQ(buffer, again) << "the buffer is built once and reused";
}

// A closed outward mesh is drawn in blocks that look one way; a block whose
// faces all look away from the viewer is not drawn at all. Fewer primitives
// reach OpenGL, and the picture stays what the lists draw, from above and
// tilted, parallel and in perspective, mirrored too.
TEST(SharedMesh, BlocksThatLookAwayAreSkippedWithoutChangingThePicture)
{
    graphtest::GlContext gl(240, 240, 12.0f);
    ASSERT_TRUE(gl.isValid());
    litFlat();
    const std::shared_ptr<bvmesh::Mesh> torus = bvmesh::Simple3DObject::makeTorus(7.0f, 2.5f, 40, 60);
    const size_t faces = torus->indices().size() / 3;
    const auto copy = std::make_shared<bvmesh::Mesh>(*torus);

    struct View {
        const char* name;
        bool perspective;
        float tilt;    // degrees about x
        float mirror;  // -1 mirrors x
    };
    const View views[] = {{"parallel from above", false, 0, 1},
                          {"parallel tilted", false, 60, 1},
                          {"perspective tilted", true, 50, 1},
                          {"perspective mirrored", true, 35, -1}};
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        auto drawView = [&](bool shared, GLuint* primitives) {
            gl.clear();
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadIdentity();
            if (view.perspective)
                glFrustum(-1.0, 1.0, -1.0, 1.0, 2.0, 100.0);
            else
                glOrtho(-12.0, 12.0, -12.0, 12.0, -100.0, 100.0);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
            if (view.perspective)
                glTranslatef(0.0f, 0.0f, -26.0f);
            glRotatef(view.tilt, 1.0f, 0.0f, 0.0f);
            glScalef(view.mirror, 1.0f, 1.0f);
            *primitives = graphtest::primitivesOf([&] {
                if (shared)
                    graph::RenderMesh::drawShared(torus);
                else
                    draw(copy);
            });
            glPopMatrix();
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
            return gl.image();
        };
        GLuint listed = 0, buffered = 0;
        const QImage lists = drawView(false, &listed);
        const QImage buffer = drawView(true, &buffered);
        EXPECT_EQ(listed, faces);
        EXPECT_LT(buffered, faces * 8 / 10) << "some blocks look away";
        const Comparison c = compare(lists, buffer);
        EXPECT_GT(c.lit, 2000) << "the torus is drawn";
        EXPECT_LE(c.differing, 40) << "of " << lists.width() * lists.height() << " pixels";
    }
}

// While the view moves, a mesh drawn from a buffer draws its simplified copy
// once it is made (off the drawing thread): far fewer primitives, much the
// same picture. Standing still draws every face again, and new render data
// (a changed mesh) drops the copy until a new one is made.
TEST(LargeMesh, MovingViewDrawsTheSimplifiedCopyOnceItIsMade)
{
    graphtest::GlContext gl(240, 240, 45.0f);
    ASSERT_TRUE(gl.isValid());
    litFlat();
    const auto torus = bvmesh::Simple3DObject::makeTorus(30.0f, 10.0f, 200, 600);
    const size_t faces = torus->faceCount();
    ASSERT_GE(faces, 200000u);
    graph::RenderMesh render;
    render.setMesh(torus);
    auto drawn = [&](GLuint* primitives) {
        gl.clear();
        glPushMatrix();
        glRotatef(40.0f, 1.0f, 0.0f, 0.0f);
        *primitives = graphtest::primitivesOf([&] { render.render(); });
        glPopMatrix();
        return gl.image();
    };
    // Draws while moving until the copy is in use (at most 20 s). Each draw
    // meets an error some other drawing left unread, which must not pass
    // for the copy's upload failing.
    auto moving = [&](GLuint* primitives) {
        graph::RenderMesh::setViewMoving(true);
        QImage picture;
        for (int i = 0; i < 400; ++i) {
            glMatrixMode(GL_TEXTURE);
            glPopMatrix();  // an empty stack: GL_STACK_UNDERFLOW
            glMatrixMode(GL_MODELVIEW);
            picture = drawn(primitives);
            if (*primitives < faces / 2)
                break;
            QThread::msleep(50);
        }
        graph::RenderMesh::setViewMoving(false);
        return picture;
    };
    GLuint still = 0, fast = 0, again = 0;
    const QImage full = drawn(&still);
    const QImage coarse = moving(&fast);
    EXPECT_LT(fast, still / 2);
    // Facets shade a little differently; the outline and the light stay.
    int lit = 0, outline = 0;
    double shade = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) {
            const int a = qGray(full.pixel(x, y)), b = qGray(coarse.pixel(x, y));
            lit += a > 20;
            outline += (a > 20) != (b > 20);
            shade += std::abs(a - b);
        }
    full.save("/tmp/moving_full.png");
    coarse.save("/tmp/moving_coarse.png");
    EXPECT_GT(lit, 10000) << "the torus is drawn";
    EXPECT_LT(outline, lit / 50) << "the same outline";
    EXPECT_LT(shade / lit, 8.0) << "much the same light";
    EXPECT_EQ(drawn(&again), full) << "standing still draws every face";
    EXPECT_EQ(again, still);
    {
        const graph::RenderMesh::FullDetail picture;  // a large picture while the view moves
        graph::RenderMesh::setViewMoving(true);
        EXPECT_EQ(drawn(&again), full);
        graph::RenderMesh::setViewMoving(false);
    }
    {
        const graph::RenderMesh::FullDetail thumbnail(false);  // a small one while the view stands
        drawn(&again);
        EXPECT_EQ(again, fast);
    }
    EXPECT_EQ(drawn(&again), full) << "the standing view draws every face again";

    render.generateDisplayList();
    graph::RenderMesh::setViewMoving(true);
    GLuint first = 0;
    drawn(&first);
    graph::RenderMesh::setViewMoving(false);
    EXPECT_GT(first, fast) << "the old copy went with the old render data";
    moving(&fast);
    EXPECT_LT(fast, still / 2) << "a new copy is made";
}
