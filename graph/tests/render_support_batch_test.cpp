#include <gtest/gtest.h>

#include "bvmesh/Math.h"
#include "graph/Support.h"
#include "graph/SupportBatch.h"

using namespace graph;
using bvmesh::Matrix4;
using bvmesh::Vector3;

namespace {

// A part mesh of n copies of one triangle (normal +z).
std::shared_ptr<bvmesh::Mesh> triangles(int n)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    mesh->vertices() = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};
    for (int i = 0; i < n; ++i)
        mesh->indices().insert(mesh->indices().end(), {0u, 1u, 2u});
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

std::shared_ptr<Support> supportOf(int facets, const Matrix4& transform = Matrix4::identity)
{
    graph::support::MeshTypeInfo part;
    part.mesh = triangles(facets);
    auto s = std::make_shared<Support>(std::vector<graph::support::MeshTypeInfo>{part}, graph::support::SupportData(),
                                       graph::support::SupportStructureParam());
    s->setTransformMatrix(transform);
    return s;
}

}  // namespace

TEST(SupportBatches, FirstFitUpToTenThousandFacets)
{
    SupportBatchRender render;
    EXPECT_FALSE(render.isValid());
    auto a = supportOf(4000), b = supportOf(4000), c = supportOf(3000), d = supportOf(2000);
    render.addSupports({a, b, c});
    ASSERT_EQ(render.batches().size(), 2u);
    EXPECT_EQ(render.batches()[0]->facetCount(), 8000);
    EXPECT_EQ(render.batches()[1]->facetCount(), 3000);
    render.addSupport(d);  // exactly 10,000 is allowed
    EXPECT_EQ(render.batchOf(d), render.batches()[0]);
    EXPECT_EQ(render.batches()[0]->facetCount(), 10000);

    // Removing the only support of a batch leaves it, empty.
    render.removeSupport(c);
    ASSERT_EQ(render.batches().size(), 2u);
    EXPECT_EQ(render.batches()[1]->facetCount(), 0);
    EXPECT_TRUE(render.isValid());
    render.clearSupport();
    EXPECT_FALSE(render.isValid());
}

TEST(SupportBatches, BatchListRules)
{
    SupportBatch batch;
    auto a = supportOf(9000), b = supportOf(1001);
    EXPECT_FALSE(batch.addSupport(a));
    EXPECT_TRUE(batch.isDirty());
    EXPECT_TRUE(batch.addSupport(b));  // refused: over the limit
    EXPECT_FALSE(batch.isSupportIn(b));
    EXPECT_TRUE(batch.removeSupport(b));  // not held
    EXPECT_FALSE(batch.removeSupport(a));
    EXPECT_EQ(batch.facetCount(), 0);

    SupportBatch empty;
    empty.clearSupport();
    EXPECT_FALSE(empty.isDirty());  // an empty batch stays clean

    // A support larger than a batch still gets a batch of its own.
    SupportBatchRender render;
    auto huge = supportOf(12000);
    render.addSupport(huge);
    ASSERT_EQ(render.batches().size(), 1u);
    EXPECT_TRUE(render.batches()[0]->isSupportIn(huge));
}

TEST(SupportBatches, BufferBlocksInSceneCoordinates)
{
    SupportBatch batch;
    batch.addSupport(supportOf(1, Matrix4::makeTranslation(Vector3(5, 0, 2))));
    // Mirrored in x: the triangle's normal must still point up (+z), as the
    // part's outside did.
    Matrix4 mirror = Matrix4::makeScaling(Vector3(-1, 1, 1));
    batch.addSupport(supportOf(1, mirror));
    std::vector<float> p, c, n;
    batch.fillArrays(p, c, n);
    ASSERT_EQ(p.size(), 18u);
    EXPECT_FLOAT_EQ(p[0], 5.0f);
    EXPECT_FLOAT_EQ(p[2], 2.0f);
    EXPECT_FLOAT_EQ(p[3], 6.0f);
    EXPECT_GT(n[2], 0.0f);
    EXPECT_FLOAT_EQ(p[9 + 3], -1.0f);  // mirrored second corner
    EXPECT_GT(n[9 + 2], 0.0f);
    EXPECT_GT(n[9 + 8], 0.0f);
    EXPECT_FLOAT_EQ(c[0], 0.90196085f);
}
