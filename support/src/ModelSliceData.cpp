/*
 * Slices a list of models into layers and answers whether a point of a layer lies in a model,
 * either as it is or grown by a distance. sliceModel fills the layers or, if the same models come
 * again, only renumbers them; optimizeData then derives the plain and the grown polygons, and the
 * point tests read those. Layers grown by other distances are made on demand and kept behind a
 * lock. makeInteriorShell uses the same layer store for hollowing and empties the cache first, so
 * slicing for supports has to run again afterwards.
 */
#include "support/ModelSliceData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "support/HollowMesh.h"
#include "support/Slicer.h"
#include "support/SupportUtils.h"
#include "support/TriMesh.h"

namespace support {

namespace {

// One mesh per mesh model of the list, indexed by position. Building a mesh's
// facet links does not depend on the other meshes: on a plate of several
// models they are built side by side.
std::vector<TriMesh> buildMeshes(const ModelInfo& info)
{
    // Each task writes only its own slot, so the threads need no lock, and the order of the list
    // is kept.
    std::vector<std::unique_ptr<TriMesh>> built(info.meshes.size());
    SupportUtils::parallelFor(built.size(), [&](size_t i) {
        built[i] = std::make_unique<TriMesh>(std::make_pair(info.meshes[i].mesh, info.meshes[i].matrix),
                                             static_cast<int>(i));
    });
    std::vector<TriMesh> meshes;
    meshes.reserve(built.size());
    for (std::unique_ptr<TriMesh>& mesh : built)
        meshes.push_back(std::move(*mesh));
    return meshes;
}

const char* const kSourceName = "src/ModelSliceData";

// Converts millimetres to the integer units of the polygons, 10000 to the millimetre: 1.25 becomes
// 12500.
int64_t roundUnits(double mm)
{
    return static_cast<int64_t>(std::round(mm * 10000.0));
}

// Empties parts: the points are moved out, so the box has to be computed before the move. The
// point test reads loops[0] as the outline and the later loops as holes.
void fillParts(std::vector<Paths>& parts, std::vector<PathPolygon>& out)
{
    out.resize(parts.size());
    for (size_t k = 0; k < parts.size(); ++k) {
        out[k].loops.resize(parts[k].size());
        for (size_t r = 0; r < parts[k].size(); ++r) {
            out[k].loops[r].aabb = Polygon::aabb(parts[k][r]);
            out[k].loops[r].points = std::move(parts[k][r]);
        }
    }
}

void fillModelPolygon(const ModelData& model, const Paths& paths, ModelPolygon& out)
{
    out.modelIndex = model.modelIndex;
    ModelSliceData::updatePathPolygons(paths, out.polygons);
    ModelSliceData::updateAABB(out.polygons, out.aabb);
}

// The parts of the sections grown by d with mitred corners, as the polygon
// toolkit's offset grows them (its miter limit 2 and arc tolerance 0.25),
// taken straight from the offset's own union: splitting its outline would
// union the same rings a second time. (A shrinking, d <= 0, takes the
// toolkit's way.)
void growParts(const Paths& paths, int d, std::vector<PathPolygon>& out)
{
    if (d <= 0) {
        Paths grown;
        Polygon::offset(paths, d, grown);
        ModelSliceData::updatePathPolygons(grown, out);
        return;
    }
    out.clear();
    if (paths.empty())
        return;
    // At most two hundredths of a millimetre and a 25th of the growth: far
    // below what a support's clearance notices, and the grown outline only
    // ever widens by it.
    const int64_t thinBy = std::min<int64_t>(200, d / 25);
    Paths thin(paths.size());
    for (size_t r = 0; r < paths.size(); ++r)
        Polygon::thinRing(paths[r], thinBy, thin[r]);
    ClipperLib::ClipperOffset offsetter(2.0, 0.25);
    offsetter.AddPaths(thin, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    ClipperLib::PolyTree tree;
    // The added thinBy makes up for what thinning may take off the outline: d = 2500 grows by
    // 2600, and from d = 5000 on the extra stays at 200.
    offsetter.Execute(tree, static_cast<double>(d + thinBy));
    std::vector<Paths> parts;
    Polygon::splitPolyTree(tree, parts);
    fillParts(parts, out);
}

bool inBox(const ClipperLib::IntPoint& p, const AABB2i& box)
{
    return p.X >= box.minX && p.X <= box.maxX && p.Y >= box.minY && p.Y <= box.maxY;
}

// Returns the first free match and marks it used, so that equal entries pair off one to one: a
// cached A, B does not satisfy a wanted A, A. The same lists give the same pairs on each call.
template <typename Entry>
int findCounterpart(const std::vector<Entry>& cached, std::vector<bool>& used, const Entry& wanted,
                    bool (*same)(const Entry&, const Entry&))
{
    for (size_t k = 0; k < cached.size(); ++k) {
        if (!used[k] && same(cached[k], wanted)) {
            used[k] = true;
            return static_cast<int>(k);
        }
    }
    return -1;
}

// Meshes are compared by pointer, not by content, so changed geometry has to arrive as a new mesh
// object to be sliced again.
bool sameMesh(const MeshInfoAABB& a, const MeshInfoAABB& b)
{
    return a.mesh == b.mesh && a.matrix == b.matrix;
}

bool sameSlc(const SlcInfo& a, const SlcInfo& b)
{
    return a.slcData == b.slcData && a.matrix == b.matrix;
}

} // namespace

// A cache hit returns without calling callback. After real slicing, m_sliceChanged makes the next
// optimizeData rebuild its polygons even if the support sizes are the same.
void ModelSliceData::sliceModel(const ModelInfo& info, const SupportParam& param, ProgressCallback callback,
                                void* user, int start, int end)
{
    if (!needReslice(info, param)) {
        followModelOrder(info);
        return;
    }
    clearup();
    std::vector<TriMesh> meshes = buildMeshes(info);
    // Building the meshes' facet links takes about a tenth of the slicing
    // of a large model: the bar moves once they are built, and the layers
    // share the rest.
    const int built = start + (end - start) / 10;
    // The tenth is an integer division: 0 to 50 reports 5, while a range under 10 leaves built at
    // start and reports nothing here.
    if (callback && built > start)
        callback(built, user);
    Slicer slicer(250, 50);
    slicer.setProgressCallback(callback, user, built, end);
    slicer.doSlice(meshes, info.slcModels, 0.0f, param.layerHeight, m_sliceData);
    m_modelInfo.meshes = info.meshes;
    m_modelInfo.slcModels = info.slcModels;
    m_modelInfo.aabb = info.aabb;
    m_layerHeight = param.layerHeight;
    m_sliceChanged = true;
}

// Order does not matter here. Equal counts plus a separate partner for each entry mean that both
// lists hold the same models; followModelOrder then deals with a changed order.
bool ModelSliceData::needReslice(const ModelInfo& info, const SupportParam& param) const
{
    if (info.meshes.size() != m_modelInfo.meshes.size())
        return true;
    if (info.slcModels.size() != m_modelInfo.slcModels.size())
        return true;
    if (std::fabs(m_layerHeight - param.layerHeight) > 0.001f)
        return true;
    std::vector<bool> used(m_modelInfo.meshes.size(), false);
    for (const MeshInfoAABB& mesh : info.meshes)
        if (findCounterpart(m_modelInfo.meshes, used, mesh, &sameMesh) < 0)
            return true;
    std::vector<bool> usedSlc(m_modelInfo.slcModels.size(), false);
    for (const SlcInfo& slc : info.slcModels)
        if (findCounterpart(m_modelInfo.slcModels, usedSlc, slc, &sameSlc) < 0)
            return true;
    return false;
}

// Call only after needReslice has returned false: each findCounterpart then succeeds, and k is
// used as an index unchecked. With A, B cached and B, A wanted, newIndex becomes 1, 0. SLC models
// are numbered after the meshes, hence the meshCount added to their indices.
void ModelSliceData::followModelOrder(const ModelInfo& info)
{
    const size_t meshCount = info.meshes.size();
    const size_t total = meshCount + info.slcModels.size();
    // newIndex[old model index] = its index in the current list.
    std::vector<int32_t> newIndex(total, -1);
    bool changed = false;
    std::vector<bool> used(m_modelInfo.meshes.size(), false);
    for (size_t i = 0; i < meshCount; ++i) {
        const int k = findCounterpart(m_modelInfo.meshes, used, info.meshes[i], &sameMesh);
        newIndex[static_cast<size_t>(k)] = static_cast<int32_t>(i);
        changed = changed || k != static_cast<int>(i);
    }
    std::vector<bool> usedSlc(m_modelInfo.slcModels.size(), false);
    for (size_t i = 0; i < info.slcModels.size(); ++i) {
        const int k = findCounterpart(m_modelInfo.slcModels, usedSlc, info.slcModels[i], &sameSlc);
        newIndex[meshCount + static_cast<size_t>(k)] = static_cast<int32_t>(meshCount + i);
        changed = changed || k != static_cast<int>(i);
    }
    if (!changed)
        return;
    // These entries carry the old model indices too; they are dropped, not renumbered, and
    // dilatedLayer grows them again when asked.
    m_dilatedLayers.clear();

    auto renumber = [&newIndex](int32_t& index) {
        if (index >= 0 && static_cast<size_t>(index) < newIndex.size())
            index = newIndex[static_cast<size_t>(index)];
    };
    // Entries keep the list order, so the first model asked is the first
    // found where models overlap.
    for (LayerData& layer : m_sliceData.layers) {
        for (ModelData& model : layer.models)
            renumber(model.modelIndex);
        std::stable_sort(layer.models.begin(), layer.models.end(),
                         [](const ModelData& a, const ModelData& b) { return a.modelIndex < b.modelIndex; });
    }
    for (auto* table : {&m_modelPolygons, &m_offsetPolygons}) {
        for (std::vector<ModelPolygon>& layer : *table) {
            for (ModelPolygon& model : layer)
                renumber(model.modelIndex);
            std::stable_sort(layer.begin(), layer.end(),
                             [](const ModelPolygon& a, const ModelPolygon& b) { return a.modelIndex < b.modelIndex; });
        }
    }
    m_modelInfo.meshes = info.meshes;
    m_modelInfo.slcModels = info.slcModels;
    m_modelInfo.aabb = info.aabb;
}

// Emptying the model lists is what makes needReslice answer true for the next list that is not
// empty.
void ModelSliceData::clearup()
{
    m_dilatedLayers.clear();
    m_sliceData.layers.clear();
    m_modelPolygons.clear();
    m_offsetPolygons.clear();
    m_modelInfo.meshes.clear();
    m_modelInfo.slcModels.clear();
}

// Whole units let needOptimize compare the key exactly: postDiameter 1 gives 6500. The added half
// layer rounds baseLayers to the nearest count: baseHeight 0.5 at layerHeight 0.05 gives 10.5, cut
// to 10. layerHeight must not be 0.
ModelSliceData::OptimizeKey ModelSliceData::keyOf(const SupportParam& param)
{
    const SupportStructureParam& s = param.structureParam;
    OptimizeKey key;
    key.modelOffset = roundUnits(static_cast<double>(s.postDiameter * 0.65f));
    key.baseOffset = roundUnits(static_cast<double>(s.baseDiameter * 0.5f));
    key.baseLayers = static_cast<int32_t>((0.5f * param.layerHeight + s.baseHeight) / param.layerHeight);
    return key;
}

bool ModelSliceData::needOptimize(const SupportParam& param)
{
    const OptimizeKey key = keyOf(param);
    if (key.modelOffset == m_modelOffset && key.baseOffset == m_baseOffset && key.baseLayers == m_baseLayers)
        return false;
    m_modelOffset = key.modelOffset;
    m_baseOffset = key.baseOffset;
    m_baseLayers = key.baseLayers;
    return true;
}

void ModelSliceData::optimizeData(const SupportParam& param, ProgressCallback callback, void* user, int start,
                                  int end)
{
    // needOptimize also stores the new offsets, so it has to stand first. Behind m_sliceChanged,
    // the short circuit would skip it after a fresh slicing, and the layers would be grown by the
    // old offsets.
    if (!needOptimize(param) && !m_sliceChanged) {
        SupportUtils::updateProgress(callback, user, start, end, 1.0f);
        return;
    }
    m_sliceChanged = false;
    const size_t n = m_sliceData.layers.size();
    // Both tables get their full size before the threads start; each task then touches only the
    // entries of its own layer.
    m_modelPolygons.resize(n);
    m_offsetPolygons.resize(n);
    // The layers are independent: they are built on several threads, and
    // the progress is told on the caller's as the layers end, in layer order.
    SupportUtils::parallelFor(n, [this](size_t i) {
        const LayerData& layer = m_sliceData.layers[i];
        if (layer.models.empty())
            return;
        m_modelPolygons[i].resize(layer.models.size());
        m_offsetPolygons[i].resize(layer.models.size());
        // With m_baseLayers at 10, layers 0 to 9 grow by the base offset and those from 10 up by
        // the model offset.
        const int d = static_cast<int>(static_cast<int64_t>(i) < m_baseLayers ? m_baseOffset : m_modelOffset);
        for (size_t j = 0; j < layer.models.size(); ++j) {
            const ModelData& model = layer.models[j];
            fillModelPolygon(model, model.polygons, m_modelPolygons[i][j]);
            ModelPolygon& grown = m_offsetPolygons[i][j];
            grown.modelIndex = model.modelIndex;
            growParts(model.polygons, d, grown.polygons);
            updateAABB(grown.polygons, grown.aabb);
        }
    }, [&](size_t i) {
        if (!m_sliceData.layers[i].models.empty())
            SupportUtils::updateProgress(callback, user, start, end,
                                         static_cast<float>(i + 1) / static_cast<float>(n));
    });
}

void ModelSliceData::updatePathPolygons(const Paths& paths, std::vector<PathPolygon>& out)
{
    out.clear();
    if (paths.empty())
        return;
    std::vector<Paths> parts;
    Polygon::split(paths, parts);
    fillParts(parts, out);
}

// Holes lie within their outline, so the box of loops[0] covers the whole part.
void ModelSliceData::updateAABB(const std::vector<PathPolygon>& polygons, AABB2i& box)
{
    box = AABB2i();
    for (const PathPolygon& polygon : polygons)
        if (!polygon.loops.empty())
            box.merge(polygon.loops[0].aabb);
}

// The cheap box test comes before the exact one, for the outline and for each hole; a point inside
// a hole is outside the part.
bool ModelSliceData::isPointInPolygon(const ClipperLib::IntPoint& point, const PathPolygon& polygon)
{
    if (polygon.loops.empty())
        return false;
    const PathLoop& outer = polygon.loops[0];
    if (!inBox(point, outer.aabb) || !Polygon::isPointInPolygon(outer.points, point))
        return false;
    for (size_t h = 1; h < polygon.loops.size(); ++h) {
        const PathLoop& hole = polygon.loops[h];
        if (inBox(point, hole.aabb) && Polygon::isPointInPolygon(hole.points, point))
            return false;
    }
    return true;
}

namespace {

// One counter per thread needs no locking. The two member tests raise it, even for a layer out of
// range; the static test does not.
thread_local uint64_t t_pointTests = 0;

} // namespace

uint64_t ModelSliceData::pointTestsOnThisThread() { return t_pointTests; }

// Needs optimizeData first: until then total is 0 and each layer counts as out of range. Where
// models overlap, the first in list order wins. modelIndex is written only when the result is
// true.
bool ModelSliceData::isPointInPolygon(const ClipperLib::IntPoint& point, int layer, bool dilated,
                                      int& modelIndex) const
{
    ++t_pointTests;
    const int total = static_cast<int>(m_modelPolygons.size());
    // Below layer 0 is out of range too.
    if (layer < 0 || layer >= total) {
        std::printf("[%s] %i line support out of range: layer (%i), total (%i)\n", kSourceName, __LINE__, layer,
                    total);
        return false;
    }
    const std::vector<ModelPolygon>& models = (dilated ? m_offsetPolygons : m_modelPolygons)[static_cast<size_t>(layer)];
    for (const ModelPolygon& model : models) {
        for (const PathPolygon& polygon : model.polygons) {
            if (isPointInPolygon(point, polygon)) {
                modelIndex = model.modelIndex;
                return true;
            }
        }
    }
    return false;
}

// The type of the third argument picks the overload: a bool chooses between the two prepared
// tables, a float is a growth in millimetres. The range is still taken from m_modelPolygons, so
// this one needs optimizeData as well.
bool ModelSliceData::isPointInPolygon(const ClipperLib::IntPoint& point, int layer, float offset,
                                      int& modelIndex) const
{
    ++t_pointTests;
    const int total = static_cast<int>(m_modelPolygons.size());
    if (layer < 0 || layer >= total) {
        std::printf("[%s] %i line support outofrange: layer (%i), total (%i)\n", kSourceName, __LINE__, layer, total);
        return false;
    }
    if (static_cast<size_t>(layer) >= m_sliceData.layers.size())
        return false;
    const LayerData& data = m_sliceData.layers[static_cast<size_t>(layer)];
    if (data.models.empty())
        return false;
    // Whole units make the distance usable as an exact key in the cache: 0.5 becomes 5000.
    const int d = static_cast<int>(roundUnits(static_cast<double>(offset)));
    for (const auto& [index, parts] : dilatedLayer(layer, d)) {
        for (const PathPolygon& part : parts) {
            if (isPointInPolygon(point, part)) {
                modelIndex = index;
                return true;
            }
        }
    }
    return false;
}

// layer must be in range; the caller checks it. The growing runs outside the lock, so that other
// threads can look up their layers meanwhile. The returned reference lasts until clearup or
// followModelOrder empties the map, so neither may run while a point test is under way.
const ModelSliceData::DilatedModels& ModelSliceData::dilatedLayer(int layer, int distance) const
{
    const auto key = std::make_pair(layer, distance);
    {
        std::lock_guard<std::mutex> hold(m_dilatedLock.mutex);
        auto found = m_dilatedLayers.find(key);
        if (found != m_dilatedLayers.end())
            return found->second;
    }
    DilatedModels models;
    for (const ModelData& model : m_sliceData.layers[static_cast<size_t>(layer)].models) {
        std::vector<PathPolygon> parts;
        growParts(model.polygons, distance, parts);
        models.emplace_back(model.modelIndex, std::move(parts));
    }
    // Two threads may grow the same layer at once; both get the same result,
    // and the first one stored is kept (map entries never move).
    std::lock_guard<std::mutex> hold(m_dilatedLock.mutex);
    return m_dilatedLayers.emplace(key, std::move(models)).first->second;
}

// Slices the models at the step height, splits each layer into parts and has HollowMesh build the
// cavity from them. The cavity comes from the first model entry of each layer. shell is written
// only on success, but the slices held before are gone once the parameters have been accepted,
// even if the result is false.
bool ModelSliceData::makeInteriorShell(const ModelInfo& info,
                                       std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>& shell,
                                       const SimpleHollowParam& param, ProgressCallback callback, void* user,
                                       int start, int end)
{
    const float s = param.step;
    const float w = param.wallThickness;
    if (!(std::isfinite(s) && s > 0.0f && std::isfinite(w) && w > 0.0f)) {
        std::printf("[%s] %i line hollowing refused: step (%g), wall thickness (%g)\n", kSourceName, __LINE__,
                    static_cast<double>(s), static_cast<double>(w));
        return false;
    }

    // The slicer appends to what it is given, and no model description
    // matches the hollowing slices: start from an empty cache, so a later
    // support run re-slices.
    clearup();
    std::vector<TriMesh> meshes = buildMeshes(info);
    const float span = static_cast<float>(end - start);
    Slicer slicer(static_cast<int>(s), static_cast<int>(0.25f * s));
    slicer.setProgressCallback(callback, user, start, static_cast<int>(static_cast<float>(start) + 0.15f * span));
    slicer.doSlice(meshes, info.slcModels, 0.0f, s, m_sliceData);

    HollowData data;
    const size_t n = m_sliceData.layers.size();
    data.layers.resize(n);
    // Layers without a model stay in data as empty ones, so that index k means the same height in
    // both lists.
    for (size_t k = 0; k < n; ++k) {
        LayerData& layer = m_sliceData.layers[k];
        if (!layer.models.empty()) {
            std::vector<Paths> parts;
            Polygon::split(layer.models[0].polygons, parts);
            data.layers[k].parts.resize(parts.size());
            for (size_t p = 0; p < parts.size(); ++p) {
                HollowPart& part = data.layers[k].parts[p];
                part.aabb = Polygon::aabb(parts[p]);
                part.polys = std::move(parts[p]);
            }
        }
        // Slicing takes the first 15 percent of the range, this loop the next 5 and HollowMesh the
        // rest: from 0 to 100, the loop moves from 15 to 20.
        if (callback)
            callback(static_cast<int>((static_cast<float>(k + 1) / static_cast<float>(n) * 0.05f + 0.15f) * span +
                                      static_cast<float>(start)),
                     user);
    }

    HollowParam hollow;
    hollow.step = s;
    hollow.thickness = w;
    hollow.tolerance = s;
    hollow.arcTolerance = 0.25f * s;
    hollow.checkStep = s;

    auto mesh = std::make_shared<bvmesh::Mesh>();
    HollowMesh builder;
    builder.setCallback(callback, user, static_cast<float>(start) + 0.2f * span, static_cast<float>(end));
    builder.makeInteriorShell(data, *mesh, hollow);
    // A model too thin or too low for a cavity yields nothing; that is a
    // failure, not a hollowed model.
    if (mesh->indices().empty())
        return false;
    // The placements went into the meshes before slicing, so the shell is already in place and
    // gets the identity matrix.
    shell.first = mesh;
    shell.second = bvmesh::Matrix4::identity;
    return true;
}

} // namespace support
