/*
 * Cuts triangle meshes at the layer heights and turns the cuts into closed contours and parts.
 * doCraft takes the meshes one by one and their layers in chunks: for a chunk, cutFace first
 * collects the faces' cuts in m_work, then buildContours chains each layer's segments and the part
 * generator fills a new volume. m_work, m_chain, m_visited and the face ranges are buffers reused
 * between steps, so mesh, chunk and layer have to be handled strictly in turn.
 */
#include "Slice.h"

#include <boost/container/flat_map.hpp>

#include <algorithm>
#include <cassert>

#include "NameLoader.h"
#include "bvgeom/FaceCut.h"
#include "Polygon.h"
#include "ProgressMgr.h"
#include "SliceUtils.h"

namespace bvslicer {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// Cuts of one mesh in one layer of the chunk. faceToSegment gives a face's index in segments, so a
// neighbouring face leads straight to its cut.
struct Slice::layer_work_t
{
    std::vector<segment_t> segments;
    boost::container::flat_map<int32_t, int32_t> faceToSegment;

    void clear()
    {
        segments.clear();
        faceToSegment.clear();
    }
};

namespace {

// Reporting every face would call into the progress printer millions of
// times; its output only changes every half per cent anyway.
constexpr int32_t kFacesPerReport = 1024;

} // namespace

Slice::Slice(const std::vector<TriMesh>& meshes, const std::vector<const opt_model_t*>& models)
    : m_meshes(meshes), m_models(models)
{
}

// Defaulted here because layer_work_t is complete only in this source file, and destroying m_work
// needs its definition.
Slice::~Slice() = default;

void Slice::initVals(const slicer_config_t& config)
{
    precision = static_cast<int32_t>(config.precision * 1000.0f);
    fixOpen = config.fixOpenPoly.enable;
    maxGapDist = static_cast<int32_t>(config.fixOpenPoly.maxGapDist * 1000.0f);
    maxGapRatio = config.fixOpenPoly.maxGapRatio;
    m_genParts.initVals(config);
}

int Slice::chunkSize(size_t layerCount)
{
    // One is added so that the chunk is never zero, which would stall doCraft's loop. 3 layers
    // give 1, 40 give 11, and from 396 on it stays 100.
    return static_cast<int>(std::min<size_t>(layerCount / 4, 99)) + 1;
}

void Slice::doCraft(slice_data_t& sliceData)
{
    if (sliceData.layers.empty())
        return;
    assert(m_meshes.size() == m_models.size());
    initVals(sliceData.config);

    m_progress = 0.0;
    size_t totalFaces = 0;
    for (const TriMesh& mesh : m_meshes)
        totalFaces += mesh.faces.size();
    // Progress shares by face count: meshes of 3000 and 1000 faces get 0.75 and 0.25. Without
    // faces all stay zero.
    m_weights.assign(m_meshes.size(), 0.0);
    for (size_t i = 0; i < m_meshes.size(); ++i)
        if (totalFaces > 0)
            m_weights[i] = static_cast<double>(m_meshes[i].faces.size()) / static_cast<double>(totalFaces);

    const size_t n = sliceData.layers.size();
    const size_t chunk = static_cast<size_t>(chunkSize(n));
    // The heights must ascend, as cutFace searches them by bisection.
    m_layerZ.resize(n);
    for (size_t k = 0; k < n; ++k)
        m_layerZ[k] = sliceData.layers[k].z;
    m_work.resize(chunk);
    for (layer_work_t& w : m_work)
        w.clear();

    // Names go behind those already present, one entry per mesh even without a name, so firstName
    // + i belongs to mesh i.
    const size_t firstName = sliceData.names.size();
    sliceData.names.resize(firstName + m_meshes.size());
    for (size_t i = 0; i < m_models.size(); ++i)
        if (m_models[i]->name)
            sliceData.names[firstName + i] = NameLoader::load(m_models[i]->name);

    for (size_t i = 0; i < m_meshes.size(); ++i) {
        const TriMesh& mesh = m_meshes[i];
        m_faceZMin.resize(mesh.faces.size());
        m_faceZMax.resize(mesh.faces.size());
        for (size_t f = 0; f < mesh.faces.size(); ++f) {
            const int32_t* v = mesh.faces[f].index;
            const int32_t z0 = mesh.vertices[v[0]].z;
            const int32_t z1 = mesh.vertices[v[1]].z;
            const int32_t z2 = mesh.vertices[v[2]].z;
            m_faceZMin[f] = std::min(z0, std::min(z1, z2));
            m_faceZMax[f] = std::max(z0, std::max(z1, z2));
        }
        for (size_t s = 0; s < n; s += chunk)
            sliceChunk(sliceData, i, s, std::min(s + chunk, n), m_weights[i]);
    }
}

void Slice::sliceChunk(slice_data_t& sliceData, size_t meshIndex, size_t s, size_t e, double weight)
{
    const TriMesh& mesh = m_meshes[meshIndex];
    const size_t n = sliceData.layers.size();
    const int32_t faceCount = static_cast<int32_t>(mesh.faces.size());

    // Cutting accounts for 70 per cent of a mesh's weight and building contours for 30. A chunk of
    // 25 out of 100 layers at weight 0.5 adds 0.7 * 0.5 * 0.25 = 0.0875 here.
    const double faceStep =
        faceCount > 0 ? 0.7 * weight / faceCount * static_cast<double>(e - s) / static_cast<double>(n) : 0.0;
    for (int32_t f = 0; f < faceCount; ++f) {
        cutFace(mesh, f, s, e);
        if ((f + 1) % kFacesPerReport == 0) {
            m_progress += faceStep * kFacesPerReport;
            ProgressMgr::update(craftSlice, "slice", static_cast<float>(m_progress));
        }
    }
    const int32_t rest = faceCount % kFacesPerReport;
    if (rest > 0) {
        m_progress += faceStep * rest;
        ProgressMgr::update(craftSlice, "slice", static_cast<float>(m_progress));
    }

    const obj_type_t type = m_models[meshIndex]->type;
    const volume_type_t volumeType = SliceUtils::partType2VolumeType(type);
    for (size_t k = s; k < e; ++k) {
        layer_data_t& layer = sliceData.layers[k];
        // Added even when the mesh has no contour at this height, so each layer gains its volumes
        // in mesh order.
        layer.volumes.emplace_back();
        volume_data_t& volume = layer.volumes.back();
        volume.type = volumeType;

        const Paths contours = buildContours(mesh, k - s);
        m_genParts.genParts(contours, sliceData.ref, layer.section, type == typeMakeHole, volume);
        // The next chunk, or the next mesh, uses the same slot and must find it empty.
        m_work[k - s].clear();

        m_progress += 0.3 * weight / static_cast<double>(n);
        ProgressMgr::update(craftSlice, "slice", static_cast<float>(m_progress));
    }
}

void Slice::cutFace(const TriMesh& mesh, int32_t face, size_t chunkStart, size_t chunkEnd)
{
    const int32_t zmin = m_faceZMin[face];
    const int32_t zmax = m_faceZMax[face];
    const auto chunkBegin = m_layerZ.begin() + static_cast<std::ptrdiff_t>(chunkStart);
    const auto chunkStop = m_layerZ.begin() + static_cast<std::ptrdiff_t>(chunkEnd);
    if (chunkBegin == chunkStop || zmax < *chunkBegin || zmin > *(chunkStop - 1))
        return;
    // Both bounds are inclusive: with layers at 100, 200 and 300, a face from 150 to 300 gets 200
    // and 300.
    const auto first = std::lower_bound(chunkBegin, chunkStop, zmin);
    const auto last = std::upper_bound(first, chunkStop, zmax);
    if (first == last)
        return;

    const tri_face_t& f = mesh.faces[face];
    const Point3i32* p[3] = {&mesh.vertices[f.index[0]], &mesh.vertices[f.index[1]], &mesh.vertices[f.index[2]]};

    for (auto it = first; it != last; ++it) {
        const int32_t zk = *it;
        int a;
        int b;
        int c;
        if (!bvgeom::faceCutOrder(p[0]->z, p[1]->z, p[2]->z, zk, a, b, c))
            continue;
        segment_t seg;
        seg.face = face;
        // Start and end lie on the two edges that share corner a. buildContours compares them for
        // exact equality, so faces meeting at an edge must arrive at the same point there.
        bvgeom::cutEdgeFromLower(*p[a], *p[b], zk, seg.startX, seg.startY);
        bvgeom::cutEdgeFromLower(*p[a], *p[c], zk, seg.endX, seg.endY);

        layer_work_t& work = m_work[static_cast<size_t>(it - chunkBegin)];
        // sliceChunk passes the faces in ascending order, so the hint at the end is right and the
        // flat map appends without shifting. The size is taken before push_back and thus is the
        // new segment's index.
        work.faceToSegment.emplace_hint(work.faceToSegment.end(), face,
                                        static_cast<int32_t>(work.segments.size()));
        work.segments.push_back(seg);
    }
}

void Slice::chainToPath(size_t chunkLayer, Path& path) const
{
    const std::vector<segment_t>& segs = m_work[chunkLayer].segments;
    path.clear();
    path.reserve(m_chain.size() + 1);
    const segment_t& first = segs[m_chain.front()];
    path.emplace_back(first.startX, first.startY);
    for (int32_t index : m_chain) {
        const segment_t& s = segs[index];
        const IntPoint pt(s.endX, s.endY);
        // Drops zero-length steps: A to B, B to B, B to C gives A, B, C.
        if (!(pt == path.back()))
            path.push_back(pt);
    }
}

bool Slice::closeChain(size_t chunkLayer, Paths& contours)
{
    Path contour;
    chainToPath(chunkLayer, contour);
    if (contour.size() < 3)
        return false;
    Polygon::optimizePolygon(contour, precision);
    contours.push_back(std::move(contour));
    return true;
}

Paths Slice::buildContours(const TriMesh& mesh, size_t chunkLayer)
{
    const layer_work_t& work = m_work[chunkLayer];
    const std::vector<segment_t>& segs = work.segments;
    const auto& faceToSegment = work.faceToSegment;

    Paths contours;
    Paths open;
    // A neighbour counts only if it was cut in this layer; otherwise -1 says there is none. The
    // two chain callbacks ignore their argument and read m_chain through chainToPath, so the
    // buffer passed last must hold the current chain when they run.
    bvgeom::chainFaceSegments(
        segs.size(), [&](size_t s) { return mesh.faces[segs[s].face].adjacent; },
        [&](int32_t face) -> int64_t {
            if (face == kNoAdjacentFace)
                return -1;
            const auto found = faceToSegment.find(face);
            return found == faceToSegment.end() ? -1 : found->second;
        },
        [&](size_t last, size_t next) {
            return segs[next].startX == segs[last].endX && segs[next].startY == segs[last].endY;
        },
        [&](std::vector<int32_t>&) { return closeChain(chunkLayer, contours); },
        [&](const std::vector<int32_t>&) {
            if (!fixOpen)
                return;
            Path path;
            chainToPath(chunkLayer, path);
            if (path.size() >= 2)
                open.push_back(std::move(path));
        },
        m_visited, m_chain);

    if (fixOpen && !open.empty())
        linkOpenChains(open, contours);

    Polygon::removeInvalidElem(contours, 3);
    return contours;
}

void Slice::linkOpenChains(Paths& open, Paths& contours)
{
    // First the ends that coincide exactly, then the configured gaps.
    Paths closed = m_linker.link_open_polys(open, open, 0.0f, 0.0f);
    Polygon::optimizePolygons(closed, precision);
    contours.insert(contours.end(), closed.begin(), closed.end());

    // Whatever the first pass left in open is tried again with the gap limits; a zero in either
    // one skips this pass.
    if (maxGapDist > 0 && maxGapRatio > 0.0f && !open.empty()) {
        closed = m_linker.link_open_polys(open, open, static_cast<float>(maxGapDist), maxGapRatio);
        Polygon::optimizePolygons(closed, precision);
        contours.insert(contours.end(), closed.begin(), closed.end());
    }
}

} // namespace bvslicer
