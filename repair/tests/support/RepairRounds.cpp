/*
 * Drives a repair model over a private copy of a mesh, through rounds of check and repair or
 * through one check alone, and hands the outcome back as plain values.
 */
#include "support/RepairRounds.h"

#include <gtest/gtest.h>

#include "bvrepair/RepairModel.h"

namespace repairtest {

Repaired repairLikeTheScene(const MeshPtr& source, bool expectWritten)
{
    Repaired out;
    out.mesh = std::make_shared<bvmesh::Mesh>(*source);
    bvrepair::RepairModel model;
    model.clear();
    EXPECT_TRUE(model.setMeshPtr(out.mesh, true));
    bvmesh::meshCheck_t check;
    bool clean = false;
    for (int round = 0; round < 3 && !clean; ++round) {
        ++out.checks;
        if (!model.checkModel(check, 0, nullptr, nullptr)) {
            clean = true;
        } else {
            model.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
        }
    }
    // Reached only when all three rounds found errors, so the third repair still needs a check of
    // its own. A mesh that never passes counts four checks, one that passes at once counts one.
    if (!clean) {
        ++out.checks;
        clean = !model.checkModel(check, 0, nullptr, nullptr);
    }
    out.hasErrors = !clean;
    out.written = model.updateRepairMeshData();
    if (expectWritten) {
        EXPECT_TRUE(out.written);
    }
    return out;
}

uint32_t levelOf(const MeshPtr& mesh)
{
    bvrepair::RepairModel model;
    EXPECT_TRUE(model.setMeshPtr(std::make_shared<bvmesh::Mesh>(*mesh), true));
    bvmesh::meshCheck_t check;
    model.checkModel(check, 0, nullptr, nullptr);
    return check.errLevel;
}

}  // namespace repairtest
