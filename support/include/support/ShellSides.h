#pragma once

// Faces taken by their true side. Every step of a support run reads a face's
// side from its winding (the sampler's overhangs, the direction of the slice
// chains, the face grid's "looks up"), and a scan exported inside out, or with
// a patch of reversed faces, would have its undersides read as tops. Before
// the run, each shell (faces joined across shared edges) is made consistent
// across its edges and turned to look out of its own volume; the run then
// works on a copy, the user's mesh is never changed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "support/SupportData.h"

namespace bvmesh {
class Mesh;
}

namespace support {

class ShellSides {
public:
    struct Summary {
        std::size_t shells = 0;
        std::size_t turnedShells = 0; // shells whose side was chosen against most of their given winding
        std::size_t turnedFaces = 0;
        // Edges whose two faces cannot agree however the shell is turned (a
        // twisted strip, a badly stitched seam): the faces there keep the
        // side their neighbours reached first.
        std::size_t twistedEdges = 0;
    };

    // Per face of `mesh` (model coordinates), 1 where its winding must be
    // reversed to look out of its shell. A closed shell looks out of its own
    // signed volume; an open one out of the volume its openings close, when
    // that volume is clear, else the winding most of its area is given
    // decides; a shell lying inside a closed one keeps the side it was given
    // towards it (a hollowed model's cavity looks into the cavity). Faces
    // naming a vertex the mesh lacks are left as they are. Vertices on
    // openings closer than a millionth of the model's size are taken as one,
    // so that an exporter's hairline gaps do not part a closed shell; the
    // mesh is read as it is. O(n log n) in the faces, however many faces
    // meet at a vertex.
    // `done` (optional) hears the share of the work done, 0 to 1, as each
    // pass ends.
    static std::vector<uint8_t> facesToTurn(const bvmesh::Mesh& mesh, Summary* summary = nullptr,
                                            const std::function<void(double)>& done = {});

    // The mesh with the faces marked in `turn` reversed and every face normal
    // looking the way its winding does; the source is not changed.
    static std::shared_ptr<bvmesh::Mesh> turned(const bvmesh::Mesh& mesh, const std::vector<uint8_t>& turn);

    // The plate as a support run is to see it: mesh models whose faces all
    // look out already are shared as they are, the others are replaced by
    // turned copies. The same source turned the same way gives the same copy
    // from one run to the next, so the slice cache still knows it.
    // `done` (optional) hears the share of the plate's faces seen to, 0 to 1.
    static ModelInfo outward(const ModelInfo& info, const std::function<void(double)>& done = {});
};

} // namespace support
