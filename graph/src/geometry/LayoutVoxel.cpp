/*
 * Arranges models on a platform by turning each one into a voxel item, letting a packing solver
 * place the items and converting the placements back into matrices. Both layout entry points sort
 * a copy of the models, build the items, run the solver and return the matrices in the caller's
 * order. getPackItems fills the per-model rotations, boxes, items and grid counts, and
 * setModelResultMatrix reads them by the same index, so both must be given the same sorted list.
 * Models without a placement are parked to the left of the platform. The solver is held only for
 * the length of one run.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include "bvmesh/Matrix3.h"
#include "bvmesh/SlcParser.h"
#include "graph/MeshModel.h"
#include "graph/Model.h"
#include "graph/ModelLayout.h"
#include "graph/PublicFunc.h"
#include "graph/SlcModel.h"
#include "graph/Types.h"
#include "packing3D/Packing.h"
#include "packing3D/Voxelizer.h"

namespace graph {

namespace {

constexpr float kPi = 3.14159265358979f;

// Convex hull (counter-clockwise) of the points' plan. The box of a turned
// point set about z is the box of its turned hull, so the orientation search
// turns only the hull.
std::vector<bvmesh::Vector2> planHull(std::vector<bvmesh::Vector2> p)
{
    // Sorting by x, then y, puts equal points side by side for unique and gives the order the hull
    // sweep relies on.
    std::sort(p.begin(), p.end(), [](const bvmesh::Vector2& a, const bvmesh::Vector2& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    p.erase(std::unique(p.begin(), p.end(),
                        [](const bvmesh::Vector2& a, const bvmesh::Vector2& b) { return a.x == b.x && a.y == b.y; }),
            p.end());
    // One or two distinct points are already their own hull, and an empty list stays empty.
    if (p.size() < 3)
        return p;
    auto cross = [](const bvmesh::Vector2& o, const bvmesh::Vector2& a, const bvmesh::Vector2& b) {
        return double(a.x - o.x) * double(b.y - o.y) - double(a.y - o.y) * double(b.x - o.x);
    };
    std::vector<bvmesh::Vector2> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        // A cross product of zero is removed as well, so points in the middle of a straight side
        // do not stay in the hull.
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0)
            --k;
        h[k++] = p[i];
    }
    // The way back builds the upper side. The bound t keeps it from removing points of the
    // finished lower side.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0)
            --k;
        h[k++] = p[i - 1];
    }
    // The sweep ends on the point it began with, so the last entry is a repeat. A square with a
    // point in its middle ends with k = 5 and keeps 4.
    h.resize(k - 1);
    return h;
}

void addPlan(std::vector<bvmesh::Vector2>& plan, const std::vector<bvmesh::Vector3>& points,
             const bvmesh::Matrix4& m)
{
    plan.reserve(plan.size() + points.size());
    for (const auto& v : points) {
        // The full 3D transform comes before z is dropped, because in a tilted model the height
        // also moves x and y.
        const bvmesh::Vector3 q = m * v;
        plan.emplace_back(q.x, q.y);
    }
}

std::vector<bvmesh::Vector3> slcPoints(const bvmesh::slc_data_t& slc)
{
    std::vector<bvmesh::Vector3> pts;
    for (size_t i = 0; i < slc.layers.size(); ++i) {
        // Height follows from the layer index: with minZ 0 and a thickness of 0.2, layer 3 lies at
        // 0.6.
        const float z = slc.minZ + float(i) * slc.thickness;
        for (const auto& contour : slc.layers[i])
            for (const auto& p : contour)
                pts.emplace_back(p.x, p.y, z);
    }
    return pts;
}

bvmesh::Matrix4 turnZ(float angle)
{
    bvmesh::Matrix3 r;
    r.fromAngleAxis(bvmesh::Vector3::unitZ, angle);
    return bvmesh::Matrix4(r);
}

// isfinite refuses NaN and infinity, which the comparison alone would not both catch.
bool validSpace(float space) { return std::isfinite(space) && space > 0.0f; }

}  // namespace

void percentCB(packing3D::packProgress_t progress, void* user)
{
    // The solver hands back the pointer given to doPackZ0, which is the ModelLayout itself.
    // Progress arrives as a fraction and is cut to a whole percentage, so 0.456 reports 45.
    auto* layout = static_cast<ModelLayout*>(user);
    if (layout && layout->m_callback)
        layout->m_callback(static_cast<int>(progress.progress * 100.0f), layout->m_user);
}

// Box of a model with its support after an extra turn, worked out from the vertices or slices. It
// stays invalid if there is neither geometry nor support.
bvmesh::AABB ModelLayout::placedBox(const std::shared_ptr<Model>& model, const bvmesh::Matrix4& turn,
                                    const std::shared_ptr<bvmesh::Mesh>& support) const
{
    const bvmesh::Matrix4 m = turn * model->fullTransformedMatrix();
    bvmesh::AABB box = bvmesh::AABB::invalid;
    if (auto mesh = PublicFunc::modelToMeshModel(model)) {
        if (mesh->getModelMesh())
            box = PublicFunc::calcAABB(mesh->getModelMesh()->vertices(), m);
    } else if (auto slc = PublicFunc::modelToSlcModel(model)) {
        box = slc->calcAABB(m);
    }
    // Support vertices get only the turn, not the model's matrix: they are treated as already
    // being where that matrix puts the model.
    if (support)
        box.merge(PublicFunc::calcAABB(support->vertices(), turn));
    return box;
}

// Looks for the turn about z that gives the smallest footprint and returns it. The box always
// matches the returned turn: the model's current box for the identity, a recomputed one otherwise.
bvmesh::Matrix4 ModelLayout::rotModel2MinBox(std::shared_ptr<Model>& model, std::shared_ptr<bvmesh::Mesh>& support,
                                             bvmesh::AABB& box, float minSide, LayoutType type)
{
    box = model->allAABB();
    const bvmesh::Vector3 size = box.getSize();
    // Small footprints are not worth a search unless a single side is being minimised. With
    // minSide 10 the limit is 100 square mm: 8 by 9 is left alone, 20 by 6 is searched.
    if (!(type == contourY || type == contourX || minSide * minSide <= size.x * size.y))
        return bvmesh::Matrix4::identity;

    std::vector<bvmesh::Vector2> plan;
    const bvmesh::Matrix4 full = model->fullTransformedMatrix();
    if (auto mesh = PublicFunc::modelToMeshModel(model)) {
        if (mesh->getModelMesh())
            addPlan(plan, mesh->getModelMesh()->vertices(), full);
    } else if (auto slc = PublicFunc::modelToSlcModel(model)) {
        if (slc->renderData() && slc->renderData()->data())
            addPlan(plan, slcPoints(*slc->renderData()->data()), full);
    }
    if (support)
        addPlan(plan, support->vertices(), bvmesh::Matrix4::identity);
    const std::vector<bvmesh::Vector2> hull = planHull(std::move(plan));
    if (hull.empty())
        return bvmesh::Matrix4::identity;

    // contourX minimises the y extent, contourY the x extent, and the other types the area. These
    // match the solver goals chosen in make3DLayoutProjection.
    auto score = [type](float w, float d) { return type == contourX ? d : (type == contourY ? w : w * d); };
    // The current box is the score to beat, and the comparison is strict, so a turn that only
    // equals it is not taken.
    float best = score(size.x, size.y);
    int bestAngle = -1;
    // Whole degrees up to 179 are enough, since half a turn gives the same extents again.
    for (int deg = 0; deg < 180; ++deg) {
        const float a = float(deg) * kPi / 180.0f;
        const float c = std::cos(a), s = std::sin(a);
        float minX = FLOAT_MAX, minY = FLOAT_MAX, maxX = FLOAT_MIN, maxY = FLOAT_MIN;
        for (const auto& p : hull) {
            const float x = c * p.x - s * p.y, y = s * p.x + c * p.y;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        const float v = score(maxX - minX, maxY - minY);
        if (v < best) {
            best = v;
            bestAngle = deg;
        }
    }
    if (bestAngle < 0)
        return bvmesh::Matrix4::identity;
    const bvmesh::Matrix4 r = turnZ(float(bestAngle) * kPi / 180.0f);
    // The hull carried no heights, so the box is taken again from the full geometry.
    box = placedBox(model, r, support);
    return r;
}

bool ModelLayout::getPackItemFromModel(std::shared_ptr<Model>& model, int index,
                                       std::shared_ptr<packing3D::PackItem>& item, const DatPackingPara& para,
                                       const bvmesh::Vector3& offset, bool allowRotate, bool fillBelow,
                                       LayoutType type)
{
    // Builds the pack item for one model. getPackItems must have sized the per-model lists first,
    // because index is used to write into them.
    if (!item || !model || !(PublicFunc::isMeshModel(model) || PublicFunc::isSlcModel(model)))
        return false;
    MeshList supports;
    model->getSupportInfo(supports);
    std::shared_ptr<bvmesh::Mesh> support = supports.empty() ? nullptr : PublicFunc::mergeMeshInfo(supports);

    bvmesh::Matrix4 r = bvmesh::Matrix4::identity;
    bvmesh::AABB box;
    if (allowRotate)
        r = rotModel2MinBox(model, support, box, 10.0f, type);
    else
        box = model->allAABB();
    // Stored before voxelizing, so a model that fails here still has its turn when
    // setModelResultMatrix parks it.
    m_rotations[size_t(index)] = r;
    m_itemBoxes[size_t(index)] = box;
    const bvmesh::Matrix4 m = r * model->fullTransformedMatrix();

    bool ok = false;
    if (auto mesh = PublicFunc::modelToMeshModel(model)) {
        // Model and support come with separate matrices: m holds the model's own transform and the
        // turn, while the support needs only the turn r.
        ok = support ? packing3D::Voxelizer::voxelizeMesh(mesh->getModelMesh(), m, support, r, box, para.voxelSize,
                                                          item, true, fillBelow)
                     : packing3D::Voxelizer::voxelizeMesh(mesh->getModelMesh(), m, box, para.voxelSize, item, true,
                                                          fillBelow);
    } else if (auto slc = PublicFunc::modelToSlcModel(model)) {
        const auto data = slc->renderData() ? slc->renderData()->data() : nullptr;
        // Missing slice data makes ok false, which drops the model from the packing.
        ok = data && (support ? packing3D::Voxelizer::voxelizeMesh(data, m, support, r, box, para.voxelSize, item,
                                                                   true, fillBelow)
                              : packing3D::Voxelizer::voxelizeMesh(data, m, box, para.voxelSize, item, true,
                                                                   fillBelow));
    }
    if (!ok) {
        packing3D::Voxelizer::isForceStop(false);
        return false;
    }
    item->m_modelMatrix = m;
    // An item is fixed only if both keep-in-place settings are on and bit 2 of the status is
    // clear. Its position is the box corner relative to the offset in x and y, with z left as it
    // is.
    if (para.keepInPlaceA && para.keepInPlaceB && !(model->status() & 2)) {
        item->m_isFixed = true;
        item->m_fixedPos = bvmesh::Vector3(box.min.x - offset.x, box.min.y - offset.y, box.min.z);
    } else {
        item->m_isFixed = false;
        item->enableRotX(false);
        item->enableRotY(false);
        // A free item may turn only about z, and only if the caller allows rotation, so it stays
        // upright.
        item->enableRotZ(allowRotate);
    }
    // The id is the index in the model list, not in the item list. If model 1 of three fails, the
    // items carry ids 0 and 2, and results still find their model.
    item->m_itemId = static_cast<uint16_t>(index);
    item->fillInner(false);
    return true;
}

void ModelLayout::getPackItems(std::vector<std::shared_ptr<packing3D::PackItem>>& items, ModelList& models,
                               const DatPackingPara& para, bvmesh::Vector3 offset, bool allowRotate, bool fillBelow,
                               LayoutType type)
{
    // All four lists are reset to one entry per model, so nothing from an earlier run remains and
    // a failed model has a null item.
    m_rotations.assign(models.size(), bvmesh::Matrix4::identity);
    m_itemBoxes.assign(models.size(), bvmesh::AABB());
    m_itemOf.assign(models.size(), nullptr);
    m_gridCounts.assign(models.size(), {0, 0});
    for (size_t i = 0; i < models.size(); ++i) {
        auto item = std::make_shared<packing3D::PackItem>();
        // Set before the voxels are made, so it refers to the item while that is still being
        // filled.
        m_lastItem = item;
        if (getPackItemFromModel(models[i], int(i), item, para, offset, allowRotate, fillBelow, type)) {
            items.push_back(item);
            m_itemOf[i] = item;
            // Copied now, because the solver can turn the item later and with it change its x and
            // y counts.
            m_gridCounts[i] = {item->m_sizeX, item->m_sizeY};
        }
    }
}

void ModelLayout::setModelResultMatrix(ModelList& models, std::map<std::shared_ptr<Model>, bvmesh::Matrix4>& result,
                                       const std::vector<packing3D::packResult_t>& results,
                                       const DatPackingPara& para, const bvmesh::Vector3& frame,
                                       const bvmesh::Vector3& shift)
{
    // First pass: models the solver returned. The map is keyed by model, so a model listed twice
    // ends up with a single matrix.
    for (const auto& r : results) {
        if (r.id >= models.size())
            continue;
        const auto& m = models[r.id];
        // q is the turn chosen before packing and s the one chosen by the solver. They are applied
        // in that order, after the model's own matrix.
        const bvmesh::Matrix4& q = m_rotations[r.id];
        const bvmesh::Matrix4& s = r.matrix;
        MeshList supports;
        m->getSupportInfo(supports);
        auto support = supports.empty() ? nullptr : PublicFunc::mergeMeshInfo(supports);
        const bvmesh::AABB b = placedBox(m, s * q, support);
        bvmesh::Vector3 corner;
        bvmesh::Vector3 anchor = b.min;
        // A negative x or y marks an item that got no place on the platform.
        if (r.x >= 0 && r.y >= 0) {
            corner = bvmesh::Vector3(r.x, r.y, 0);
            // The solver places the item's voxel grid, which starts at the
            // corner of the box it was made from and may reach past the model
            // by part of a voxel; after quarter turns that part can lie on the
            // low side, so the turned grid, not the model, is put at the corner.
            // The solver's last pass may have turned the item since the kept
            // solution, so the grid counts are the ones taken when it was made.
            const auto& item = m_itemOf[r.id];
            if (item) {
                const bvmesh::AABB& vb = m_itemBoxes[r.id];
                // The grid can be wider than the model: 3 cells of 2 mm around a 5 mm model leave
                // 1 mm over. After a half turn that 1 mm lies on the low side, and anchoring on
                // the model would shift it by that much.
                const float ex = float(m_gridCounts[r.id].first) * para.voxelSize;
                const float ey = float(m_gridCounts[r.id].second) * para.voxelSize;
                const bvmesh::Vector3 corners[4] = {
                    {vb.min.x, vb.min.y, vb.min.z}, {vb.min.x + ex, vb.min.y, vb.min.z},
                    {vb.min.x, vb.min.y + ey, vb.min.z}, {vb.min.x + ex, vb.min.y + ey, vb.min.z}};
                anchor = bvmesh::Vector3(FLOAT_MAX, FLOAT_MAX, b.min.z);
                // A turn can bring any of the four corners to the low side, so all are turned and
                // the smallest x and y are taken.
                for (const auto& c : corners) {
                    const bvmesh::Vector3 t = s * c;
                    anchor.x = std::min(anchor.x, t.x);
                    anchor.y = std::min(anchor.y, t.y);
                }
            }
        } else {
            // The shift subtracted here is added again below, so it cancels out. With a 200 mm
            // frame, a 30 mm wide model spans -140 to -110 in x, 10 mm clear of the frame's edge.
            corner = bvmesh::Vector3(-10.0f - b.getSize().x - shift.x, -shift.y, 0);
        }
        // The solver counts from the frame's corner, while the results are centred on the origin:
        // corner 0 in a 200 mm frame becomes -100.
        const bvmesh::Vector3 p(corner.x - frame.x / 2, corner.y - frame.y / 2, 0);
        // Moves the anchor to the target in x and y, and the lowest point of the model to the
        // solver's height.
        const bvmesh::Vector3 t(shift.x + p.x - anchor.x, shift.y + p.y - anchor.y, shift.z + r.z - b.min.z);
        result[m] = bvmesh::Matrix4::makeTranslation(t) * s * q * m->fullTransformedMatrix();
    }
    // Second pass: models with no result, either because they gave no item or because the packing
    // failed. They are set down 10 mm left of the platform with their lowest point at z = 0, so
    // each model ends up with a matrix.
    for (size_t i = 0; i < models.size(); ++i) {
        const auto& m = models[i];
        if (result.count(m))
            continue;
        const bvmesh::Matrix4& q = m_rotations.size() > i ? m_rotations[i] : bvmesh::Matrix4::identity;
        MeshList supports;
        m->getSupportInfo(supports);
        auto support = supports.empty() ? nullptr : PublicFunc::mergeMeshInfo(supports);
        const bvmesh::AABB b = placedBox(m, q, support);
        const bvmesh::Vector3 t(-10.0f - b.getSize().x - m_x / 2 - b.min.x, -m_y / 2 - b.min.y, -b.min.z);
        result[m] = bvmesh::Matrix4::makeTranslation(t) * q * m->fullTransformedMatrix();
    }
}

namespace {

// Empty columns at the high-x end and empty rows at the high-y end of the
// container's platform map (2 marks an occupied cell).
void emptyTail(const std::vector<unsigned>& map, int cols, int rows, int& emptyCols, int& emptyRows)
{
    emptyCols = 0;
    // Counting stops at the first column in use, so gaps between items do not count. With 5
    // columns and the last used one at index 2, the result is 2. A map with nothing in it counts
    // as empty throughout.
    for (int x = cols - 1; x >= 0; --x) {
        bool used = false;
        for (int y = 0; y < rows && !used; ++y)
            used = map[size_t(x + y * cols)] == 2;
        if (used)
            break;
        ++emptyCols;
    }
    emptyRows = 0;
    for (int y = rows - 1; y >= 0; --y) {
        bool used = false;
        for (int x = 0; x < cols && !used; ++x)
            used = map[size_t(x + y * cols)] == 2;
        if (used)
            break;
        ++emptyRows;
    }
}

// The voxel edge is the space; without a usable one there is no grid, and
// the layout is refused with a note.
bool acceptSpace(float space)
{
    if (validSpace(space))
        return true;
    std::printf("layout refused: space %f mm is not positive\n", double(space));
    return false;
}

// The models tallest first, the order the packer places them in.
ModelList tallestFirst(const ModelList& models)
{
    // Sorts a copy, as the caller's order is needed again in inModelOrder. The stable sort keeps
    // models that compare equal in their given order.
    ModelList sorted(models);
    std::stable_sort(sorted.begin(), sorted.end(), ModelSortHighFunc);
    return sorted;
}

// Packing settings for a voxel grid of edge `space`.
DatPackingPara voxelPara(float space, int passCount)
{
    DatPackingPara para;
    para.voxelSize = space;
    para.passCount = passCount;
    para.refBox = bvmesh::AABB::zero;
    return para;
}

// The largest extent of the pack items along one axis (`size` names the
// axis' voxel count), in mm for voxels of edge `v`.
template <class Size>
float largestExtent(const std::vector<std::shared_ptr<packing3D::PackItem>>& items, Size size, float v)
{
    // With no items the extent is 0. Otherwise 12 voxels of 0.5 mm count as 6 mm, which includes
    // the part of the last voxel beyond the model.
    float extent = 0;
    for (const auto& it : items)
        extent = std::max(extent, float((*it).*size) * v);
    return extent;
}

// The packer's placements. When `centre` is set, `shift` moves them by half
// the empty columns and rows the packing left at the far ends, so the group
// sits in the middle of the platform, plus the margins.
std::vector<packing3D::packResult_t> packedResults(packing3D::Packing& packing, bool centre, float marginX,
                                                   float marginY, bvmesh::Vector3& shift)
{
    float fill = 0, h = 0;
    std::vector<unsigned> map;
    std::vector<packing3D::packmaterial_t> materials;
    std::vector<packing3D::packResult_t> results = packing.getResult(fill, h, map, materials);
    // Without centring, shift keeps the value the caller gave it.
    if (centre) {
        const auto& c = packing.getContainer();
        int ec = 0, er = 0;
        // The map is read only if it covers the whole grid. Otherwise the empty counts stay 0 and
        // the shift is just the margins.
        if (map.size() >= size_t(c.m_cellsX) * size_t(c.m_cellsY))
            emptyTail(map, c.m_cellsX, c.m_cellsY, ec, er);
        // For example, 6 empty columns of 2 mm and a margin of 5 mm give a shift of 6 + 5 = 11 mm
        // in x.
        shift = bvmesh::Vector3(float(ec) * c.m_voxelSize / 2 + marginX, float(er) * c.m_voxelSize / 2 + marginY, 0);
    }
    return results;
}

// The placements in the caller's order of models.
void inModelOrder(std::vector<bvmesh::Matrix4>& out, const ModelList& models,
                  std::map<std::shared_ptr<Model>, bvmesh::Matrix4>& byModel)
{
    // Relies on setModelResultMatrix having given each model an entry, since the lookup would
    // otherwise insert a default matrix.
    out.resize(models.size(), bvmesh::Matrix4::identity);
    for (size_t i = 0; i < models.size(); ++i)
        out[i] = byModel[models[i]];
}

}  // namespace

void ModelLayout::make3DLayoutProjection(std::vector<bvmesh::Matrix4>& out, const ModelList& models, float space,
                                         float marginX, float marginY, LayoutType type, bool allowRotate)
{
    // With no models or an unusable space, out is left as it was.
    if (models.empty() || !acceptSpace(space))
        return;
    try {
        ModelList sorted = tallestFirst(models);
        const DatPackingPara para = voxelPara(space, 10);
        const float v = space;
        std::vector<std::shared_ptr<packing3D::PackItem>> items;
        getPackItems(items, sorted, para, bvmesh::Vector3(), allowRotate, true, type);
        progress(10);

        const float zMax = largestExtent(items, &packing3D::PackItem::m_sizeZ, v);
        const float yMax = largestExtent(items, &packing3D::PackItem::m_sizeY, v);
        // Two voxels above the tallest item are enough, because the layout is one layer deep, and
        // a lower container means a smaller grid. The limit m_z still holds.
        const float height = std::min(m_z, zMax + 2 * v);
        const float usableX = m_x - 2 * marginX, usableY = m_y - 2 * marginY;
        // The first call creates the solver and later ones set it up again for a new area. The
        // seed is set each time, so with a fixed seed each trial starts from the same random
        // state.
        auto newSolver = [&](float x, float y) {
            if (!m_packing)
                m_packing.reset(new packing3D::Packing(items, x, y, height, v, false, true));
            else
                m_packing->initPacking(items, x, y, height, v, false, true);
            if (m_seeded)
                m_packing->setRandomSeed(m_seed);
        };
        // Placements are centred on this frame, so it must have the size of the area the solver
        // was last given.
        bvmesh::Vector3 frame(usableX, usableY, 0);
        bool ok = false;
        if (type == contourY) {
            newSolver(usableX, usableY);
            ok = m_packing->doPackZ0(para.passCount, packing3D::PACKORDER_COLUMNS, packing3D::PACKINGSLN_MIN_X,
                                     percentCB, this, 0.1f, 0.9f);
        } else if (type == contourX) {
            newSolver(usableX, usableY);
            ok = m_packing->doPackZ0(para.passCount, packing3D::PACKORDER_ROWS, packing3D::PACKINGSLN_MIN_Y,
                                     percentCB, this, 0.1f, 0.9f);
        } else if (type == contourCenter) {
            // Starting size and growth of the trial area: the deepest item plus two voxels, so the
            // first trial already has room for that item in y.
            const float step = std::min(m_y, yMax + 2 * v);
            if (usableY <= step) {
                newSolver(usableX, usableY);
                ok = m_packing->doPackZ0(para.passCount, packing3D::PACKORDER_COLUMNS,
                                         packing3D::PACKINGSLN_FILL_RATE, percentCB, this, 0.1f, 0.9f);
            } else {
                // The trials share half of the progress range. With a usable depth of 200 and a
                // step of 60, n is 4 and each trial gets 0.125, so the sizes 60, 120 and 180 run
                // from 0.1 to 0.475.
                const int n = int(std::ceil(usableY / step));
                const float share = 0.5f / float(n);
                float start = 0.1f;
                float s = step;
                bool placedAll = false;
                while (s < usableY) {
                    // The square also stays within the usable width.
                    const float sx = std::min(s, usableX);
                    newSolver(sx, s);
                    ok = m_packing->doPackZ0(para.passCount, packing3D::PACKORDER_ROWS,
                                             packing3D::PACKINGSLN_FILL_RATE, percentCB, this, start, start + share);
                    start += share;
                    // The smallest area that holds all the items wins, and the frame shrinks to it
                    // so that the group is centred on that area.
                    if (ok && !m_packing->m_hasOuterItem) {
                        placedAll = true;
                        frame = bvmesh::Vector3(sx, s, 0);
                        break;
                    }
                    s += step;
                }
                // No smaller area was enough, so the full usable one is packed. Progress goes on
                // from 0.6, the most the trials can reach.
                if (!placedAll) {
                    newSolver(usableX, usableY);
                    ok = m_packing->doPackZ0(para.passCount, packing3D::PACKORDER_COLUMNS,
                                             packing3D::PACKINGSLN_FILL_RATE, percentCB, this, 0.6f, 0.9f);
                }
            }
        } else {
            newSolver(usableX, usableY);
            ok = m_packing->doPackZ0(para.passCount, packing3D::PACKORDER_COLUMNS, packing3D::PACKINGSLN_FILL_RATE,
                                     percentCB, this, 0.1f, 0.9f);
        }

        std::vector<packing3D::packResult_t> results;
        bvmesh::Vector3 shift;
        // If the packing failed, the results stay empty and setModelResultMatrix parks all the
        // models beside the platform.
        if (ok)
            results = packedResults(*m_packing, type == contourCenter, marginX, marginY, shift);
        std::map<std::shared_ptr<Model>, bvmesh::Matrix4> byModel;
        setModelResultMatrix(sorted, byModel, results, para, frame, shift);
        // Written last, so an exception in an earlier step leaves out untouched.
        inModelOrder(out, models, byModel);
        progress(100);
    } catch (const std::exception& e) {
        std::printf("layout failed: %s\n", e.what());
    }
    // Placed after the catch so that the solver is released on failure as well.
    m_packing.reset();
}

void ModelLayout::make3DLayout(std::vector<bvmesh::Matrix4>& out, const ModelList& models, float space,
                               float margin)
{
    // Same path as the projection layout, but with rotation always allowed, a single packing run
    // of 100 passes and no progress reports.
    if (models.empty() || !acceptSpace(space))
        return;
    try {
        ModelList sorted = tallestFirst(models);
        const DatPackingPara para = voxelPara(space, 100);
        const float v = space;
        std::vector<std::shared_ptr<packing3D::PackItem>> items;
        getPackItems(items, sorted, para, bvmesh::Vector3(), true, false, layout3D);
        const float zMax = largestExtent(items, &packing3D::PackItem::m_sizeZ, v);
        // The solver sees only the area inside the margins, so its corner 0 is the inner edge of
        // the margin.
        m_packing.reset(new packing3D::Packing(items, m_x - 2 * margin, m_y - 2 * margin,
                                               std::min(m_z, zMax + 2 * v), v, false, true));
        if (m_seeded)
            m_packing->setRandomSeed(m_seed);
        const bool ok = m_packing->doPackZ0(para.passCount, packing3D::PACKORDER_COLUMNS,
                                            packing3D::PACKINGSLN_FILL_RATE, nullptr, nullptr, 0.0f, 1.0f);
        std::vector<packing3D::packResult_t> results;
        bvmesh::Vector3 shift;
        if (ok)
            results = packedResults(*m_packing, true, margin, margin, shift);
        std::map<std::shared_ptr<Model>, bvmesh::Matrix4> byModel;
        // The frame here is the whole platform, and the margin comes in through shift. With a 200
        // mm platform, a 5 mm margin and no empty columns, corner 0 lands at -100 + 5 = -95.
        setModelResultMatrix(sorted, byModel, results, para, bvmesh::Vector3(m_x, m_y, 0), shift);
        inModelOrder(out, models, byModel);
    } catch (const std::exception& e) {
        std::printf("layout failed: %s\n", e.what());
    }
    m_packing.reset();
}

}  // namespace graph
