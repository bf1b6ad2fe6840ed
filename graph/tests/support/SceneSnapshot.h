#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "graph/Model.h"

namespace graphtest {

// What undo and redo must restore: the scene's models in order, and where
// each model and each of its children stands. Later edits that change more
// of the scene add their state here.
struct SceneSnapshot {
    struct Entry {
        std::shared_ptr<graph::Model> model;
        bvmesh::Matrix4 transformed;
        std::vector<bvmesh::Matrix4> children;  // supports, holes, labels, raft
    };
    std::vector<Entry> models;
};

SceneSnapshot takeSceneSnapshot();

// Same objects in the same order, every matrix element within `tolerance`
// (mm for the translation column).
::testing::AssertionResult sameSnapshot(const SceneSnapshot& expected, const SceneSnapshot& actual,
                                        float tolerance = 1e-5f);

}  // namespace graphtest
