// Large meshes are drawn from vertex buffers, small ones from display lists:
// a closed sphere of over 200,000 triangles must look as its two halves drawn
// as small meshes do (culling hidden faces may change single silhouette
// pixels, nothing more).

#include <gtest/gtest.h>

#include <GL/gl.h>

#include "bvmesh/Simple3DObject.h"
#include "graph/RenderMesh.h"
#include "support/GlContext.h"

#include <memory>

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
    int differing = 0, lit = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            if (whole.pixel(x, y) != halves.pixel(x, y))
                ++differing;
            if (qGray(whole.pixel(x, y)) > 20)
                ++lit;
        }
    EXPECT_GT(lit, 20000) << "the sphere is drawn";
    EXPECT_LE(differing, 100) << "of " << whole.width() * whole.height() << " pixels";
}
