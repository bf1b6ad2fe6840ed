#pragma once

#include <memory>
#include <vector>

#include "bvmesh/Mesh.h"
#include "bvmesh/MeshUtils.h"

namespace bvrepair {

class ModelRepairImpl;

// Why a repair kept nothing of a model (updateRepairMeshData answered
// false): what took away the most faces.
enum class NothingKept {
    None,        // something was kept, or nothing is known yet
    Crowded,     // most faces stand on edges of three faces or more: a pile beyond repair
    Degenerate,  // faces without area, or repeating a corner or another face
    Loose,       // single loose faces, or closed specks too small to print
    Open,        // small open patches
    Crossing,    // faces cutting through one another
    Worse,       // the repair would leave more open or crowded edges than it found
    Shrunk,      // the repair would keep much less than the model's main part
};

// The entry point of the mesh repair: bind a mesh, check it, repair what the
// check found, check again, and have the repaired geometry written back.
//
// A typical caller works on a copy of a model's mesh:
//   setMeshPtr(copy, true);
//   up to three times: if (!checkModel(check, 0, cb, user)) break; repairAuto(...);
//   updateRepairMeshData();
// Failures of the records (std::out_of_range, std::bad_alloc) pass through.
class RepairModel {
public:
    RepairModel();
    ~RepairModel();
    RepairModel(const RepairModel&) = delete;
    RepairModel& operator=(const RepairModel&) = delete;

    // False (nothing bound) for a null mesh. Vertices with a coordinate that
    // is not a finite number are taken out of the mesh first, and the faces
    // on them with them: those faces have no shape, and the holes they leave
    // are the repair's to close.
    bool setMeshPtr(std::shared_ptr<bvmesh::Mesh> mesh, bool fixLines);
    bool createTopology();
    void clear();
    std::shared_ptr<bvmesh::Mesh> getMeshPtr() const;

    // Runs the check sequence into the record and rates it; true exactly when
    // the error level is not 0. Kinds 0, 1 and 2 report fixed percentages
    // (never 100); any other kind reports nothing. Without a bound mesh the
    // record is left untouched and the result is false.
    bool checkModel(bvmesh::meshCheck_t& check, int kind, bvmesh::ProgressCallback callback, void* user);
    // Binds a copy of the mesh's vertices, triangles and removed marks
    // afresh, as a later repair or check will see them (the binding's own
    // clean-up runs first), and checks it: true when that check finds a
    // defect or the copy cannot be bound. The object stays bound to the
    // copy, whose neighbour table is left empty; the storage of the earlier
    // binding is reused.
    bool freshCheckFindsErrors(const bvmesh::Mesh& mesh);
    // "Clean" must hold for the mesh the caller keeps, not only for the
    // working topology. After a repair has written its result into `mesh`
    // and its last check found nothing: checks `mesh` afresh and, when that
    // finds defects, gives a copy one more round on a fresh binding, kept
    // (as `mesh`) only when a fresh check calls it clean. True when defects
    // are left. This object makes the first fresh check, reusing its storage.
    bool confirmCleanAfresh(std::shared_ptr<bvmesh::Mesh>& mesh);
    // 2 for a mesh whose faces are all gone (degenerate or removed), for
    // intersecting faces or an open hole of more than three vertices, 1 for
    // other holes, bad edges, overlaps, several shells or reversed faces,
    // else 0.
    void setErrLevel(bvmesh::meshCheck_t& check);

    // Noise shells, cracks, intersecting faces, holes and reversed faces, in
    // that order, then the write-back of every face slot. stage 1 reports 5
    // to 80, any other stage 25 to 100. Returns the write-back's result.
    bool repairAuto(bvmesh::HOLEFIX_MOD mode, float value, int stage, bvmesh::ProgressCallback callback,
                    void* user);
    // The final, compacted mesh: the live faces of the shells and the
    // vertices they use. When no face would be left, the mesh gets back the
    // vertices, triangles and flags it was bound with and the result is
    // false: a repair never hands over an empty mesh for a mesh that had
    // faces.
    bool updateRepairMeshData();
    // After updateRepairMeshData answered false: why nothing was kept.
    NothingKept nothingKept() const;

    // Single steps, each followed by the write-back of every face slot.
    bool repairShells(bvmesh::ProgressCallback callback, void* user);
    bool repairAllAntiNormals(bvmesh::ProgressCallback callback, void* user);
    bool repairAntiNormals(std::vector<int>& faces);
    bool repairStitch(bvmesh::ProgressCallback callback, void* user);
    bool repairHole(std::vector<int>& holes, bvmesh::HOLEFIX_MOD mode);
    bool repairAllHole(bvmesh::HOLEFIX_MOD mode, bvmesh::ProgressCallback callback, void* user);
    bool repairIntersectFace(bool all, bvmesh::ProgressCallback callback, void* user);

    bool getVertexAdjVertexs(int face, int corner, int& vertex, std::vector<unsigned>& neighbours);

    ModelRepairImpl& impl() { return *m_impl; }

private:
    // The error level of a check that ran (checked), as checkModel returns it.
    bool rate(bvmesh::meshCheck_t& check, bool checked);

    std::shared_ptr<ModelRepairImpl> m_impl;
};

}  // namespace bvrepair
