/*
 * Records where the scene's models and their children stand, and compares two such records. Taking
 * a snapshot copies matrices out of the live scene, so later edits leave it unchanged. The
 * comparison stops at the first difference and names it by model, child and matrix element.
 */
#include "support/SceneSnapshot.h"

#include <cmath>

#include "graph/MeshAttachment.h"
#include "graph/Scene.h"
#include "graph/Support.h"

namespace graphtest {

namespace {

::testing::AssertionResult matrixWithin(const bvmesh::Matrix4& a, const bvmesh::Matrix4& b, float tolerance)
{
    // The test is negated so that a NaN element, for which every comparison is false, counts as a
    // mismatch.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tolerance))
                return ::testing::AssertionFailure()
                       << "element (" << r << ", " << c << ") " << a.m[r][c] << " vs " << b.m[r][c];
    return ::testing::AssertionSuccess();
}

}  // namespace

SceneSnapshot takeSceneSnapshot()
{
    SceneSnapshot snapshot;
    for (const auto& m : graph::Scene::instance()->getModel()) {
        SceneSnapshot::Entry e;
        // Holding the shared pointer keeps a removed model alive, so no new model can take its
        // address and pass for it.
        e.model = m;
        e.transformed = m->transformedMatrix();
        // Children go into one flat list in a fixed order: with two supports and one hole, child 2
        // is the hole.
        for (const auto& s : m->supports())
            e.children.push_back(s->transformMatrix());
        for (const auto& h : m->holes())
            e.children.push_back(h->transformMatrix());
        for (const auto& f : m->fontModels())
            e.children.push_back(f->transformMatrix());
        if (m->supportRaft())
            e.children.push_back(m->supportRaft()->transformMatrix());
        snapshot.models.push_back(e);
    }
    return snapshot;
}

::testing::AssertionResult sameSnapshot(const SceneSnapshot& expected, const SceneSnapshot& actual, float tolerance)
{
    if (expected.models.size() != actual.models.size())
        return ::testing::AssertionFailure()
               << expected.models.size() << " models expected, " << actual.models.size() << " found";
    for (size_t i = 0; i < expected.models.size(); ++i) {
        const auto& a = expected.models[i];
        const auto& b = actual.models[i];
        if (a.model != b.model)
            return ::testing::AssertionFailure() << "model " << i << " is another object";
        if (auto r = matrixWithin(a.transformed, b.transformed, tolerance); !r)
            return r << " (model " << i << ")";
        // Equal counts must be established first, since the loop below indexes both lists by a's
        // size.
        if (a.children.size() != b.children.size())
            return ::testing::AssertionFailure() << "model " << i << " has another number of children";
        for (size_t c = 0; c < a.children.size(); ++c)
            if (auto r = matrixWithin(a.children[c], b.children[c], tolerance); !r)
                return r << " (model " << i << ", child " << c << ")";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace graphtest
