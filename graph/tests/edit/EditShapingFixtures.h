/*
 * Sets up models for tests of shaping edits and measures the result in scene coordinates.
 * sceneModel and sceneBox put a prepared mesh into the scene, select makes it the current
 * selection, and commands gives access to the shared command history. Afterwards worldMesh and
 * worldVolume show the geometry as placed, while sceneState and sameState tell whether the scene
 * holds the same model objects at the same placements.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"
#include "edit/EditFixtures.h"
#include "graph/EditManagerImpl.h"
#include "graph/MeshModel.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "support/ToolFixtures.h"

namespace shapingtest {

using bvmesh::Matrix4;
using bvmesh::Vector3;

inline graph::PickContainer* picks() { return graph::Singleton<graph::PickContainer>::instance(); }
inline graph::CommandManager* commands() { return graph::Singleton<graph::CommandManager>::instance(); }

inline void select(const std::vector<std::shared_ptr<graph::Model>>& models)
{
    // The old selection goes first, and Add mode is on only while the models are picked. The mode
    // ends as Single whatever it was before; an empty list just clears the selection.
    picks()->clearModel();
    picks()->setPickMode(graph::PickMode::Add);
    for (const auto& m : models)
        picks()->addModel(m);
    picks()->setPickMode(graph::PickMode::Single);
}

// A scene model on a mesh, with its lay-flat data as loading computes it.
inline std::shared_ptr<graph::MeshModel> sceneModel(const std::shared_ptr<bvmesh::Mesh>& mesh,
                                                    const Vector3& offset = Vector3())
{
    // Runs on the caller's mesh itself, before the model is built around it.
    graph::PublicFunc::calcMeshLevelPlane(*mesh);
    auto m = std::make_shared<graph::MeshModel>(mesh);
    m->setName("part");
    m->translate(offset, true);
    graph::Scene::instance()->addModel(m);
    return m;
}

inline std::shared_ptr<graph::MeshModel> sceneBox(const Vector3& lo, const Vector3& hi)
{
    return sceneModel(graphtest::box(lo, hi));
}

// An L-shaped bracket: a post x 0..10, z 0..30 and an arm x 10..30,
// z 20..30, both y 0..10.
inline std::shared_ptr<bvmesh::Mesh> lShape()
{
    const std::vector<std::pair<float, float>> profile = {{0, 0}, {10, 0}, {10, 20}, {30, 20}, {30, 30}, {0, 30}};
    auto at = [&](size_t i, float y) { return Vector3(profile[i].first, y, profile[i].second); };
    std::vector<Vector3> corners;
    for (size_t i = 0; i < profile.size(); ++i) {
        // The index wraps, so the last wall joins corner 5 back to corner 0. The profile runs
        // counter-clockwise with x right and z up, which makes the wall triangles face outward.
        const size_t j = (i + 1) % profile.size();
        corners.insert(corners.end(), {at(i, 0), at(i, 10), at(j, 10), at(i, 0), at(j, 10), at(j, 0)});
    }
    // Two triangles from corner 0 and two from the inner corner 2 cover the L without crossing its
    // notch. The areas 100 + 150 + 100 + 150 give 500. The y = 10 side swaps two corners so that
    // it faces the other way.
    const int caps[4][3] = {{0, 1, 2}, {0, 2, 5}, {2, 3, 4}, {2, 4, 5}};
    for (const auto& t : caps) {
        corners.insert(corners.end(), {at(size_t(t[0]), 0), at(size_t(t[1]), 0), at(size_t(t[2]), 0)});
        corners.insert(corners.end(), {at(size_t(t[0]), 10), at(size_t(t[2]), 10), at(size_t(t[1]), 10)});
    }
    return graphtest::weld(corners);
}

// The mesh of a mesh model in scene coordinates.
inline std::shared_ptr<bvmesh::Mesh> worldMesh(const std::shared_ptr<graph::Model>& model)
{
    auto meshModel = graph::PublicFunc::modelToMeshModel(model);
    // Moves the vertices of a copy, so the model's own mesh keeps its local coordinates.
    auto out = std::make_shared<bvmesh::Mesh>(*meshModel->getModelMesh());
    const Matrix4 full = model->fullTransformedMatrix();
    for (auto& v : out->vertices())
        v = full * v;
    // A mirroring placement turns the faces inside out.
    if (full.extract3x3Matrix().determinant() < 0.0f)
        for (size_t t = 0; t + 2 < out->indices().size(); t += 3)
            std::swap(out->indices()[t + 1], out->indices()[t + 2]);
    // Normals and box come last because they depend on the moved vertices and the final winding.
    out->generateNormal();
    out->updateBoundingBox();
    return out;
}

// Scaling counts: a 10 mm cube at scale 2 measures 8000. A mirrored part keeps its sign because
// worldMesh turns its faces back.
inline double worldVolume(const std::shared_ptr<graph::Model>& model) { return graphtest::signedVolume(*worldMesh(model)); }

// The scene as a comparable value: every model with its full placement,
// ordered by identity.
using SceneState = std::vector<std::pair<const graph::Model*, Matrix4>>;

inline SceneState sceneState()
{
    SceneState s;
    for (const auto& m : graph::Scene::instance()->getModel())
        s.emplace_back(m.get(), m->fullTransformedMatrix());
    // Sorting by address makes the scene's own model order irrelevant. The pointers own nothing,
    // so compare states only while their models are alive.
    std::sort(s.begin(), s.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return s;
}

inline ::testing::AssertionResult sameState(const SceneState& a, const SceneState& b, float tol = 1e-3f)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " models vs " << b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        // Identity counts, so an equal copy of a model is still a difference.
        if (a[i].first != b[i].first)
            return ::testing::AssertionFailure() << "model " << i << " differs";
        if (auto r = edittest::matrixNear(a[i].second, b[i].second, tol); !r)
            return r << " (model " << i << ")";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace shapingtest
