/*
 * Builds small scenes for editing tests and compares what a model carries before and after an
 * edit. Tests start from the state that EditTest resets, make models out of cubes and hang
 * supports, holes, labels and a raft on them. placementOf then copies the transforms and contact
 * positions into a Placement, and samePlacement compares two such copies within a tolerance. The
 * scene, command manager and data cache are shared singletons, so state left in them would reach
 * the next test.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"
#include "graph/Command.h"
#include "graph/DataCache.h"
#include "graph/MeshAttachment.h"
#include "graph/MeshModel.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "graph/Support.h"
#include "support/GraphFixtures.h"

namespace edittest {

using bvmesh::Matrix4;
using bvmesh::Vector3;

// Empty scene, selection, histories and marks, scene in model editing.
inline void resetEditing()
{
    graphtest::resetScene();
    graph::Scene::instance()->setRenderMode(0, true);
    graph::Singleton<graph::CommandManager>::instance()->clearAllCommand();
    auto* cache = graph::Singleton<graph::DataCache>::instance();
    cache->clearModelMatrix();
    cache->modelSupportDatas().clear();
}

// Resets before and after a test, so a test neither inherits state nor leaves any behind, even for
// tests outside this fixture. A derived fixture that overrides SetUp or TearDown must call the
// version here to keep the reset.
class EditTest : public ::testing::Test {
protected:
    void SetUp() override { resetEditing(); }
    void TearDown() override { resetEditing(); }
};

// A cube of the given edge whose box starts at `minCorner`.
inline std::shared_ptr<graph::MeshModel> cubeAt(float edge, const Vector3& minCorner)
{
    auto m = graphtest::cubeModel(edge);
    // Half an edge is added in x and y but nothing in z, which fits a cube centred in the plane
    // with its base at z = 0. Edge 10 and corner (5, 0, 0) give a translation of (10, 5, 0).
    m->translate(minCorner + Vector3(edge / 2, edge / 2, 0), true);
    return m;
}

// Cubes from cubeAt stay outside the scene until a test adds them; this one is added after it has
// been placed.
inline std::shared_ptr<graph::MeshModel> sceneCubeAt(float edge, const Vector3& minCorner)
{
    auto m = cubeAt(edge, minCorner);
    graph::Scene::instance()->addModel(m);
    return m;
}

// A support of one 1 mm cube part standing on `at`, with its contact point
// 1 mm above its origin.
inline std::shared_ptr<graph::Support> supportAt(const std::shared_ptr<graph::Model>& model, const Vector3& at)
{
    graph::support::SupportData data;
    data.topTip = true;
    data.contact = Vector3(0, 0, 1);
    auto s = std::make_shared<graph::Support>(
        std::vector<graph::support::MeshTypeInfo>{{graph::support::TopTip, graphtest::cube(1.0f), Matrix4::identity}}, data,
        graph::support::SupportStructureParam());
    s->setTransformMatrix(Matrix4::makeTranslation(at));
    s->setParentModel(model, false);
    model->addSupport(s);
    // The support already has its transform and parent here, so updatePosition runs against the
    // final placement, and the model receives a contact that is up to date.
    auto contact = std::make_shared<graph::SupportContact>(model, s);
    contact->updatePosition();
    model->addSupportContact(contact);
    return s;
}

// Drain hole, label and raft, each a 1 mm cube placed at the point.
inline std::shared_ptr<graph::HoleStructure> holeAt(const std::shared_ptr<graph::Model>& model, const Vector3& at)
{
    auto h = std::make_shared<graph::HoleStructure>(model, graphtest::cube(1.0f), Matrix4::makeTranslation(at));
    model->addHole(h);
    return h;
}

inline std::shared_ptr<graph::FontModel> labelAt(const std::shared_ptr<graph::Model>& model, const Vector3& at)
{
    auto f = std::make_shared<graph::FontModel>(model, graphtest::cube(1.0f), Matrix4::makeTranslation(at));
    model->addFontModel(f);
    return f;
}

inline std::shared_ptr<graph::SupportRaft> raftAt(const std::shared_ptr<graph::Model>& model, const Vector3& at)
{
    auto r = std::make_shared<graph::SupportRaft>(model, graphtest::cube(1.0f), Matrix4::makeTranslation(at));
    model->setSupportRaft(r);
    return r;
}

inline ::testing::AssertionResult matrixNear(const Matrix4& a, const Matrix4& b, float tol = 1e-4f)
{
    // The negated <= makes a NaN element fail, since any comparison with NaN is false; a plain >
    // would let it pass. A difference equal to tol still counts as near, and the first mismatch
    // ends the search.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tol))
                return ::testing::AssertionFailure()
                       << "element (" << r << ", " << c << "): " << a.m[r][c] << " vs " << b.m[r][c];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult vectorNear(const Vector3& a, const Vector3& b, float tol = 1e-4f)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

// Everything a model carries, as placements, for before/after comparisons.
struct Placement {
    Matrix4 transformed;
    Matrix4 init;
    // Supports come first, then holes, labels and the raft, in one list. With two supports and one
    // hole, child 2 in a failure message is the hole.
    std::vector<Matrix4> children;
    std::vector<Vector3> contacts;
};

inline Placement placementOf(const std::shared_ptr<graph::Model>& m)
{
    Placement p;
    p.transformed = m->transformedMatrix();
    p.init = m->initMatrix();
    for (auto& s : m->supports())
        p.children.push_back(s->transformMatrix());
    for (auto& h : m->holes())
        p.children.push_back(h->transformMatrix());
    for (auto& f : m->fontModels())
        p.children.push_back(f->transformMatrix());
    // A missing raft adds no entry, so a raft that appears or vanishes changes the number of
    // children.
    if (m->supportRaft())
        p.children.push_back(m->supportRaft()->transformMatrix());
    for (auto& c : m->supportContacts())
        p.contacts.push_back(c->pos());
    return p;
}

inline ::testing::AssertionResult samePlacement(const Placement& a, const Placement& b, float tol = 1e-4f)
{
    if (auto r = matrixNear(a.transformed, b.transformed, tol); !r)
        return r << " (transformed matrix)";
    if (auto r = matrixNear(a.init, b.init, tol); !r)
        return r << " (init matrix)";
    // The sizes must match before the loops below, which index both sides by the length of the
    // first.
    if (a.children.size() != b.children.size() || a.contacts.size() != b.contacts.size())
        return ::testing::AssertionFailure() << "children differ in number";
    for (size_t i = 0; i < a.children.size(); ++i)
        if (auto r = matrixNear(a.children[i], b.children[i], tol); !r)
            return r << " (child " << i << ")";
    for (size_t i = 0; i < a.contacts.size(); ++i)
        if (auto r = vectorNear(a.contacts[i], b.contacts[i], tol); !r)
            return r << " (contact " << i << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace edittest
