#pragma once

// The placed triangles of the mesh models of one run, in millimetres, with an
// XY grid over their boxes built once. The slice sections close an open
// scan's openings across, so a section can claim model where there is only
// air; these queries answer from the model's own faces.

#include <cstdint>
#include <functional>
#include <vector>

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

    bool empty() const { return m_tri.empty(); }

    // The faces the vertical line through (x, y) meets, highest first.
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
    struct Tri {
        uint32_t corner[3]; // into m_points, by vertex
    };
    struct Corners {
        const double *a, *b, *c;
    };
    Corners corners(const Tri& t) const
    {
        return {&m_points[3 * static_cast<size_t>(t.corner[0])], &m_points[3 * static_cast<size_t>(t.corner[1])],
                &m_points[3 * static_cast<size_t>(t.corner[2])]};
    }
    int cellX(double x) const;
    int cellY(double y) const;

    std::vector<double> m_points; // the placed vertices of all the meshes, x y z each
    std::vector<Tri> m_tri;
    // Per triangle its box seen from above (x0, y0, x1, y1): most triangles
    // of a cell under a steep wall miss a query point, and this rejects them
    // without reading the corners.
    std::vector<float> m_box;
    double m_x0 = 0, m_y0 = 0, m_cell = 1;
    int m_nx = 0, m_ny = 0;
    std::vector<uint32_t> m_start; // per cell, into m_items; one more than cells
    std::vector<uint32_t> m_items;
};

} // namespace support
