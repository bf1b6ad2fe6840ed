#pragma once

// Sound models built in code the way CAD programs and scanners give them, and
// copies whose faces no longer share exact coordinates, for the repair tests
// and the repair bench: a repair must keep a sound model as it is and weld a
// model whose corners were written with small errors.

#include <cstdint>
#include <string>

#include "support/RepairFixtures.h"

namespace repairtest {

// A closed cone, outward: `segments` side faces share the apex and as many
// base faces share the base centre (2 × segments faces).
MeshPtr makeFanCone(int segments, float radius = 10.0f, float height = 10.0f);
// A closed cylinder, outward, whose two caps are fans from their centres:
// 4 × segments faces.
MeshPtr makeFanCylinder(int segments, float radius = 10.0f, float height = 20.0f);
// A closed machined part, outward: a block with `slots` slots cut from the
// top, its faces running the whole depth of the block in long thin
// triangles. About 60 × slots faces.
MeshPtr makeSlottedPart(int slots);
// A closed needle, outward: a bicone `scale` × 10 long and `thinness` × as
// wide with `segments` sides, one of whose rim edges carries a sliver: a
// vertex `offset` × the edge off its middle (outward when positive), with
// the sliver triangle on the edge and the rim face beside it split at that
// vertex.
MeshPtr makeNeedleWithSliver(float scale, int segments = 12, float offset = 1e-5f, float thinness = 0.05f,
                             float at = 0.5f);

// Every face with its own three corners (a triangle soup, as an STL file
// holds it); `share` of the corners moved by `distance` (a fraction of the
// box's diagonal) in a direction drawn from `seed`.
MeshPtr jitteredSoup(const bvmesh::Mesh& mesh, double share, double distance, uint32_t seed);

// The repair as the model manager drives it, and what the user is left with.
struct ManagedRepair {
    MeshPtr mesh;        // the model's mesh afterwards (the source when kept)
    bool kept = false;   // the repair kept the model as it was
    bool error = true;   // the model's error state afterwards
    int reason = 0;      // bvrepair::NothingKept of a kept model
};
ManagedRepair repairLikeTheManager(const MeshPtr& source);

// A scan of the shared folder, or null when it is absent.
MeshPtr loadScan(const std::string& name);

}  // namespace repairtest
