#pragma once

// The placed triangles of the mesh models of one run, in millimetres, with an
// XY grid over their boxes built once. The slice sections close an open
// scan's openings across, so a section can claim model where there is only
// air; these queries answer from the model's own faces.

#include <cstdint>
#include <functional>
#include <vector>

#include "bvmesh/MeshTopology.h"
#include "support/SupportData.h"

namespace support {

class MeshSurface {
public:
    struct Hit {
        double z;
        bool up; // the face looks upward: the line meets it from above
    };

    MeshSurface() = default;
    // `built` (optional) hears how far the building has come, in percent,
    // as each of its passes ends.
    explicit MeshSurface(const std::vector<MeshInfoAABB>& meshes, const std::function<void(int)>& built = {});

    bool empty() const { return m_lines.empty(); }

    // The faces the vertical line through (x, y) meets, highest first. A
    // line through an edge or corner shared by several faces meets one of
    // them, so that a closed part is entered and left once.
    void verticalHits(double x, double y, std::vector<Hit>& out) const;
    // The highest face met by the vertical line through (x, y) below z, or
    // false when the line reaches the plate without meeting one.
    bool firstBelow(double x, double y, double z, Hit& hit) const;
    // Distance from p to the nearest face, searched only within r of it;
    // r when none is closer. `closest` gets the nearest face point found.
    double distance(double x, double y, double z, double r, double* closest = nullptr) const;
    // Whether no part of any face below z lies within r of the vertical
    // line through (x, y): a post of that reach stands there on the
    // platform without touching the model.
    bool columnClear(double x, double y, double z, double r) const;

private:
    // The placed faces of all the meshes, vertices numbered one mesh after
    // the other.
    bvmesh::VerticalLines m_lines;
};

} // namespace support
