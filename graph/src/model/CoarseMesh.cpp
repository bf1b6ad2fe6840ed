#include "graph/CoarseMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bvmesh/Math.h"

namespace graph {

namespace {

// Mean length of the edges of up to `sample` faces spread over the mesh.
double meanEdgeLength(const bvmesh::Mesh& mesh, size_t sample)
{
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    const size_t faces = idx.size() / 3;
    const size_t step = std::max<size_t>(1, faces / sample);
    double total = 0.0;
    size_t edges = 0;
    for (size_t f = 0; f < faces; f += step)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = idx[3 * f + k], b = idx[3 * f + (k + 1) % 3];
            if (a >= v.size() || b >= v.size())
                continue;
            total += static_cast<double>(v[a].distance(v[b]));
            ++edges;
        }
    return edges ? total / static_cast<double>(edges) : 0.0;
}

// A face by its three cells: the sorted cells, and whether the face runs
// the other way round from them.
struct CellFace {
    std::array<uint32_t, 3> cells;
    bool reversed;
    uint32_t face;
};

}  // namespace

std::shared_ptr<bvmesh::Mesh> coarseCopy(const bvmesh::Mesh& mesh, size_t targetFaces)
{
    const size_t faces = mesh.faceCount();
    if (faces == 0 || mesh.vertices().empty())
        return nullptr;
    // Merging corners k cells apart leaves about 1/k^2 of the corners on a
    // surface, and faces follow the corners.
    const double ratio =
        std::max(1.0, static_cast<double>(faces) / static_cast<double>(std::max<size_t>(1, targetFaces)));
    return coarseCopyInCells(mesh, meanEdgeLength(mesh, 100000) * std::sqrt(ratio));
}

std::shared_ptr<bvmesh::Mesh> coarseCopyInCells(const bvmesh::Mesh& mesh, double cell)
{
    const auto& v = mesh.vertices();
    const auto& idx = mesh.indices();
    const size_t faces = idx.size() / 3;
    if (faces == 0 || v.empty())
        return nullptr;
    bvmesh::Vector3 lo = v[0], hi = v[0];
    for (const auto& p : v) {
        lo = bvmesh::Vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = bvmesh::Vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    // 21 bits of cell number per axis.
    const double span = std::max({double(hi.x - lo.x), double(hi.y - lo.y), double(hi.z - lo.z)});
    cell = std::max(cell, span / 2000000.0);
    if (!(cell > 0.0))
        cell = 1.0;
    std::vector<std::pair<uint64_t, uint32_t>> keyed(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        const auto axis = [&](float p, float origin) {
            return static_cast<uint64_t>(std::max(0.0, std::floor((double(p) - double(origin)) / cell)));
        };
        keyed[i] = {(axis(v[i].x, lo.x) << 42) | (axis(v[i].y, lo.y) << 21) | axis(v[i].z, lo.z),
                    static_cast<uint32_t>(i)};
    }
    std::sort(keyed.begin(), keyed.end());
    auto out = std::make_shared<bvmesh::Mesh>();
    auto& points = out->vertices();
    std::vector<uint32_t> cellOf(v.size());
    for (size_t i = 0; i < keyed.size();) {
        size_t j = i;
        double x = 0, y = 0, z = 0;
        for (; j < keyed.size() && keyed[j].first == keyed[i].first; ++j) {
            const auto& p = v[keyed[j].second];
            x += p.x;
            y += p.y;
            z += p.z;
            cellOf[keyed[j].second] = static_cast<uint32_t>(points.size());
        }
        const double n = static_cast<double>(j - i);
        points.emplace_back(static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n));
        i = j;
    }
    std::vector<CellFace> kept;
    kept.reserve(faces / 2);
    for (size_t f = 0; f < faces; ++f) {
        const uint32_t a = idx[3 * f], b = idx[3 * f + 1], c = idx[3 * f + 2];
        if (a >= v.size() || b >= v.size() || c >= v.size())
            continue;
        std::array<uint32_t, 3> cells = {cellOf[a], cellOf[b], cellOf[c]};
        if (cells[0] == cells[1] || cells[1] == cells[2] || cells[0] == cells[2])
            continue;
        // Turning the face so its least cell comes first keeps its winding;
        // the other two then read up or down.
        while (cells[0] > cells[1] || cells[0] > cells[2])
            std::rotate(cells.begin(), cells.begin() + 1, cells.end());
        const bool reversed = cells[1] > cells[2];
        if (reversed)
            std::swap(cells[1], cells[2]);
        kept.push_back({cells, reversed, static_cast<uint32_t>(f)});
    }
    std::sort(kept.begin(), kept.end(), [](const CellFace& l, const CellFace& r) {
        return l.cells != r.cells ? l.cells < r.cells : l.face < r.face;
    });
    auto& corners = out->indices();
    auto& normals = out->normals();
    for (size_t i = 0; i < kept.size();) {
        size_t j = i;
        int balance = 0;
        for (; j < kept.size() && kept[j].cells == kept[i].cells; ++j)
            balance += kept[j].reversed ? -1 : 1;
        // Faces on the same points cancel in pairs of opposite winding;
        // copies of one winding are drawn once.
        if (balance != 0) {
            std::array<uint32_t, 3> c = kept[i].cells;
            if (balance < 0)
                std::swap(c[1], c[2]);
            corners.insert(corners.end(), c.begin(), c.end());
            normals.push_back(bvmesh::Math::calculateFaceNormal(points[c[0]], points[c[1]], points[c[2]]).normalisedCopy());
        }
        i = j;
    }
    return out;
}

}  // namespace graph
