/*
 * Draws, measures and picks a model held as a stack of sliced contour layers instead of a triangle
 * mesh. The contours stay in their own frame inside the shared RenderSlcData, and drawing, bounds
 * and projection apply fullTransformedMatrix() on the way out. Ray picking goes the other way and
 * brings the ray into the layers' frame, while rectangle picking projects the contours to the
 * window. Both rely on layerPolygons(), an index that has to run parallel to data()->layers.
 * setData() comes first: until then layerCount() is 0 and the drawing and picking methods return
 * early.
 */
#include "graph/SlcModel.h"

#include <GL/glu.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "bvmesh/Math.h"
#include "graph/ColorManager.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/ShaderManager.h"
#include "graph/Support.h"

namespace bg = boost::geometry;

namespace graph {

namespace {

using BgPoint = bg::model::d2::point_xy<float>;
using BgPolygon = bg::model::polygon<BgPoint, false, true>;  // counter-clockwise, closed
using BgBox = bg::model::box<BgPoint>;

// Maps a point to window pixels and drops its depth. g has to be in OpenGL's element order, as
// PublicFunc::toGLMatrix writes it, and already holds view and placement combined.
BgPoint project(float x, float y, float z, const double* g, const double* projection, const int* viewport)
{
    double wx, wy, wz;
    gluProject(x, y, z, g, projection, viewport, &wx, &wy, &wz);
    return BgPoint(static_cast<float>(wx), static_cast<float>(wy));
}

}  // namespace

// The copy shares the slice data with its source through the same pointer, so changing the
// contours in place would show in both models.
SlcModel::SlcModel(const SlcModel& other) : Model(other), m_data(other.m_data) { needUpdateAABB(); }

SlcModel::~SlcModel() { std::printf("Destory SlcModel\n"); }

// Returns 0 for missing data, so the range checks built on it also keep the other methods from
// dereferencing a null pointer.
int SlcModel::layerCount() const
{
    return m_data && m_data->data() ? static_cast<int>(m_data->data()->layers.size()) : 0;
}

// Takes shared ownership of the data. The flag is cleared last, so the box taken from the data
// stands until something marks it stale again.
void SlcModel::setData(const std::shared_ptr<RenderSlcData>& slcData)
{
    assert(slcData);
    m_data = slcData;
    needUpdateAABB();
    m_aabb = m_data->aabb();
    m_needUpdateAABB = false;
    // A name that is already set survives a later change of data; only an unnamed model takes the
    // path.
    if (m_name.empty() && m_data->data())
        setName(m_data->data()->path);
}

bool SlcModel::isUnrenderable() const { return m_data && m_data->isUnrenderable(); }

// Uses the fixed pipeline for state and matrices and, when it is available, the model program for
// clipping and tinting. The two clip heights go to the program alone, so without it the stack is
// drawn uncut.
void SlcModel::render(ModelRenderMode mode, const bvmesh::AABB&, float upperClip, float lowerClip)
{
    if (!m_data || !m_scene || !isVisible())
        return;
    // The enables, depth mask and blend function changed below are undone by glPopAttrib, so each
    // return after this point would need the matching pops.
    glPushAttrib(0xFFFFF);
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    const bvmesh::Matrix4 full = fullTransformedMatrix();
    transform(full);
    if (mode == ModelRenderMode::Translucent) {
        // Depth testing stays on but depth writes go off, so translucent layers do not hide what
        // is drawn behind them later.
        glEnable(GL_BLEND);
        glDepthMask(GL_FALSE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDepthMask(GL_TRUE);
    }
    prepareModelColor();
    // The model program cuts the stack at the layer slider's heights, draws
    // the current-height line and tints the layers that touch the floor,
    // as it does for meshes and supports.
    ModelShaderParam param;
    param.showOverhang = false;
    // The current-height line needs both conditions: the slice slider shown and the scene in
    // support mode.
    param.showCurrentHeight = m_scene->isVisualSliceShown() && m_scene->renderMode() == SupportMode;
    param.floorColorFlag = true;
    param.overhangSin = 0.0f;
    param.clipUpperValue = upperClip;
    param.clipLowerValue = lowerClip;
    param.overhangColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    param.colorOnFloor = ColorManager::instance()->getTouchFloorSurfaceColor();
    param.modelTransform = full;
    ShaderManager* shaders = ShaderManager::instance();
    // The result is kept because unuseModelShader() may only follow a successful useModelShader().
    const bool shaded = shaders->isInitialized() && shaders->useModelShader(param);
    m_data->render();
    if (shaded)
        shaders->unuseModelShader();
    glPopMatrix();
    glPopAttrib();
    // Drawn after the pops, so neither the model's matrix nor its blending state applies to the
    // box.
    renderBoundingBox();
}

// The render data compiles its layers at their own heights, so the image
// passes draw them under the placement alone.
void SlcModel::renderForImage()
{
    if (!m_data)
        return;
    // Saves only the enable flags; the material set below stays current after the return.
    glPushAttrib(GL_ENABLE_BIT);
    glPushMatrix();
    transform(fullTransformedMatrix());
    const Color& c = ColorManager::instance()->getModelColor();
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, rgba);
    m_data->render();
    glPopMatrix();
    glPopAttrib();
}

// Draws the layers in plain white for a projection image. OpenGL takes the current colour into
// account only with lighting off or colour material on, and this method sets neither, so the
// caller has to.
void SlcModel::renderProjectionImage()
{
    if (!m_data)
        return;
    glPushAttrib(GL_ENABLE_BIT);
    glPushMatrix();
    transform(fullTransformedMatrix());
    glColor3f(1.0f, 1.0f, 1.0f);
    m_data->render();
    glPopMatrix();
    glPopAttrib();
}

// Recomputes the box only when it was marked stale, since calcAABB() walks through each contour
// point. The reference shows the cached member and changes with the next recalculation.
const bvmesh::AABB& SlcModel::aabb()
{
    if (m_needUpdateAABB) {
        calcAABB();
        m_needUpdateAABB = false;
    }
    return m_aabb;
}

void SlcModel::calcAABB() { m_aabb = calcAABB(fullTransformedMatrix()); }

// Computes the box of the stack under m without touching the cache. Without data it returns
// AABB::invalid; with layers but no points, x and y keep the invalid values while z is still
// filled in.
bvmesh::AABB SlcModel::calcAABB(const bvmesh::Matrix4& m) const
{
    bvmesh::AABB box = bvmesh::AABB::invalid;
    if (!m_data || !m_data->data())
        return box;
    const auto& data = *m_data->data();
    for (const auto& layer : data.layers)
        for (const auto& contour : layer)
            for (const auto& p : contour) {
                // The z terms m[0][2] and m[1][2] are left out, so the result holds for placements
                // that keep the layers horizontal, such as turns about z, scaling, shifts and
                // mirroring in z.
                const float x = m[0][0] * p.x + m[0][1] * p.y + m[0][3];
                const float y = m[1][0] * p.x + m[1][1] * p.y + m[1][3];
                box.min.x = std::min(box.min.x, x);
                box.min.y = std::min(box.min.y, y);
                box.max.x = std::max(box.max.x, x);
                box.max.y = std::max(box.max.y, y);
            }
    const float z0 = data.minZ;
    // The two ends are ordered afterwards because a mirrored placement swaps them. With minZ 0, 10
    // layers of 0.1, m[2][2] = -1 and m[2][3] = 5, zA is 5 and zB is 4.
    const float zA = m[2][2] * z0 + m[2][3];
    const float zB = m[2][2] * (z0 + static_cast<float>(data.layers.size()) * data.thickness) + m[2][3];
    box.min.z = std::min(zA, zB);
    box.max.z = std::max(zA, zB);
    return box;
}

// Finds the window rectangle covered by the projected contours and, on request, by the supports.
// Without slice data it returns a default Rect before the supports are looked at.
bvmesh::Rect SlcModel::projectionRect(const bvmesh::Matrix4& view, const double* projection, const int* viewport,
                                      bool withSupports)
{
    if (!m_data || !m_data->data())
        return bvmesh::Rect();
    double g[16];
    PublicFunc::toGLMatrix(view.concatenate(fullTransformedMatrix()), g);
    const auto& data = *m_data->data();
    float minX = FLOAT_MAX, minY = FLOAT_MAX, maxX = FLOAT_MIN, maxY = FLOAT_MIN;
    double z = data.minZ;
    for (const auto& layer : data.layers) {
        for (const auto& contour : layer) {
            if (contour.size() < 2)
                continue;
            // Starting at 1 skips the first point, which loses nothing as long as a contour ends
            // on the point it starts from.
            for (size_t k = 1; k < contour.size(); ++k) {
                const BgPoint w = project(contour[k].x, contour[k].y, static_cast<float>(z), g, projection, viewport);
                minX = std::min(minX, w.x());
                minY = std::min(minY, w.y());
                maxX = std::max(maxX, w.x());
                maxY = std::max(maxY, w.y());
            }
        }
        // Advances for empty layers too, or the layers above a gap would be projected too low.
        z += data.thickness;
    }
    bvmesh::Rect r(minX, minY, maxX, maxY);
    if (withSupports)
        for (auto& s : m_supports)
            r.merge(s->getProjectionRect(view, projection, viewport));
    return r;
}

// Adds up area times thickness per layer in the data's own frame, so the placement's scale is not
// included.
void SlcModel::calcVolume()
{
    m_volume = 0.0f;
    if (!m_data || !m_data->data())
        return;
    const auto& data = *m_data->data();
    for (const auto& layer : data.layers) {
        float s = 0.0f;
        for (const auto& contour : layer)
            s += PublicFunc::calPolygonArea(contour);
        // The areas are summed before fabs, so contours with opposite signs cancel: 100 and -20 at
        // a thickness of 0.05 add 4. Taking fabs per contour would add holes instead of removing
        // them.
        m_volume += std::fabs(s) * data.thickness;
    }
}

// The centre is that of the untransformed data, not of the placed model.
bvmesh::Vector3 SlcModel::modelCenter() { return m_data ? m_data->aabb().getCenter() : bvmesh::Vector3(); }

// The copy constructor handles the model itself; supports, holes and raft are then duplicated onto
// the copy, which must already be owned by a shared_ptr to be passed to them.
std::shared_ptr<Model> SlcModel::duplicate() const
{
    std::shared_ptr<Model> copy(new SlcModel(*this));
    duplicateSupports(copy);
    duplicateHoles(copy);
    duplicateRaft(copy);
    return copy;
}

// Gives the height of a layer in the data's frame: layer 3 with thickness 0.05 and minZ 1 lies at
// 1.15. The range is only asserted, so callers check it first in builds without assertions.
float SlcModel::layerZValue(int layer) const
{
    assert(layer >= 0 && layer < layerCount());
    return static_cast<float>(layer) * m_data->data()->thickness + m_data->data()->minZ;
}

// Tells whether p, in the data's frame, lies on solid material of the layer. An index out of range
// gives false, which pointPick() uses when it probes beyond the ends of the stack.
bool SlcModel::isPointInPolygons(const bvmesh::Vector2& p, int layer) const
{
    if (layer < 0 || layer >= layerCount())
        return false;
    if (!m_data->layerPolygons()[layer].box.contains(p.x, p.y))
        return false;
    const auto& contours = m_data->data()->layers[layer];
    if (contours.empty())
        return false;
    // A lone contour counts as solid whichever way it is wound; winding matters only once there
    // are several.
    if (contours.size() == 1)
        return PublicFunc::isPointInPolygon(p, contours.front());
    // Counts the contours around p by winding. Inside a hole one outer and one clockwise contour
    // give 1 > 1, so false; on an island within that hole it is 2 > 1, so true.
    int ccw = 0, cw = 0;
    for (const auto& c : contours) {
        if (!PublicFunc::isPointInPolygon(p, c))
            continue;
        if (PublicFunc::isPolygonClockwise(c))
            ++cw;
        else
            ++ccw;
    }
    return ccw > cw;
}

// Cuts the ray with the plane of one layer. The ray must be in the data's frame, as layerZValue()
// is. normal may be written even when the result is false; point is written only on a hit.
bool SlcModel::isIntersectLayer(const bvmesh::Ray& ray, int layer, bvmesh::Vector3& point,
                                bvmesh::Vector3& normal) const
{
    if (layer < 0 || layer >= layerCount() || m_data->data()->layers[layer].empty())
        return false;
    // A nearly horizontal ray would make the division by direction.z below blow up.
    if (std::fabs(ray.direction.z) <= 0.001f)
        return false;
    const float z = layerZValue(layer);
    normal = ray.origin.z > z ? bvmesh::Vector3(0.0f, 0.0f, 1.0f) : bvmesh::Vector3(0.0f, 0.0f, -1.0f);
    const float t = (z - ray.origin.z) / ray.direction.z;
    const bvmesh::Vector2 p(ray.origin.x + ray.direction.x * t, ray.origin.y + ray.direction.y * t);
    if (!isPointInPolygons(p, layer))
        return false;
    point = bvmesh::Vector3(p.x, p.y, z);
    return true;
}

// Finds the nearest layer hit by the ray, then guesses a surface normal from the layers around it,
// since a slice has no side faces of its own. Point and normal are changed to the placed frame at
// the end.
bool SlcModel::pointPick(PickInfo& info, const bvmesh::Ray& ray, float upperClip, float lowerClip)
{
    info.distance = FLOAT_MAX;
    if (!m_data)
        return false;
    const bvmesh::Matrix4 full = fullTransformedMatrix();
    const bvmesh::Ray local = PublicFunc::transformRay(ray, full.inverse());
    if (!bvmesh::Math::intersects(local, m_data->aabb()).first)
        return false;
    int best = -1;
    const int layers = layerCount();
    if (std::fabs(local.direction.z) > 0.001f) {
        for (int i = 0; i < layers; ++i) {
            if (m_data->data()->layers[i].empty())
                continue;
            const float z = layerZValue(i);
            const bvmesh::Vector3 normal =
                local.origin.z > z ? bvmesh::Vector3(0.0f, 0.0f, 1.0f) : bvmesh::Vector3(0.0f, 0.0f, -1.0f);
            const float t = (z - local.origin.z) / local.direction.z;
            const bvmesh::Vector2 p(local.origin.x + local.direction.x * t, local.origin.y + local.direction.y * t);
            // The layer must lie strictly between the clips by more than 0.001: with lowerClip 0,
            // a layer at z = 0 cannot be picked.
            if (!isPointInPolygons(p, i) || !(z - lowerClip > 0.001f) || !(z - upperClip < -0.001f))
                continue;
            const bvmesh::Vector3 hit(p.x, p.y, z);
            const float d = local.origin.distance(hit);
            if (d < info.distance) {
                info.distance = d;
                info.point = hit;
                info.normal = normal;
                // A hit from above refers to the layer above the plane, so layer 20 seen from
                // above gives 21 and the probes below use layers 16 and 26.
                best = normal.z > 0.0f ? i + 1 : i;
            }
        }
    }
    info.support.reset();
    if (best < 0)
        return false;
    const bvmesh::Vector2 xy(info.point.x, info.point.y);
    const bool below = isPointInPolygons(xy, best - 5);
    const bool above = isPointInPolygons(xy, best + 5);
    // Material on both sides means a side wall, only below a top face, only above a bottom face.
    // With neither, the normal facing the ray's origin is kept. The wall normal (1, 1, 0) is a
    // marker and not of unit length.
    if (below && above)
        info.normal = bvmesh::Vector3(1.0f, 1.0f, 0.0f);
    else if (below)
        info.normal = bvmesh::Vector3(0.0f, 0.0f, 1.0f);
    else if (above)
        info.normal = bvmesh::Vector3(0.0f, 0.0f, -1.0f);
    // Has to come after the probes, which need the point in the contours' own frame.
    info.point = full * info.point;
    // A placement mirrored in z turns top faces into bottom faces, so the normal's z follows.
    if (full[2][2] < 0.0f)
        info.normal.z = -info.normal.z;
    return true;
}

// A cheap test before exact polygons: projects the box at the layer's height and compares it with
// the window rectangle. min and max must already be ordered.
bool SlcModel::isIntersectLayerAABB(const bvmesh::Vector2& min, const bvmesh::Vector2& max, const double* g,
                                    const double* projection, const int* viewport, const AABB2f& box,
                                    int layer) const
{
    const float z = layerZValue(layer);
    BgPolygon quad;
    bg::append(quad.outer(), project(box.minX, box.minY, z, g, projection, viewport));
    bg::append(quad.outer(), project(box.maxX, box.minY, z, g, projection, viewport));
    bg::append(quad.outer(), project(box.maxX, box.maxY, z, g, projection, viewport));
    bg::append(quad.outer(), project(box.minX, box.maxY, z, g, projection, viewport));
    // Closes the ring and fixes its direction, which reverses when the layer is seen from below;
    // Boost.Geometry expects both to match the polygon type.
    bg::correct(quad);
    const BgBox window(BgPoint(min.x, min.y), BgPoint(max.x, max.y));
    return !bg::disjoint(quad, window);
}

// Selects the model if the rectangle touches solid material of a layer. The tests go from cheap to
// exact: the whole box, the layer's box, the polygon's box, then the polygon itself. a and b may
// be any two opposite corners.
bool SlcModel::rectanglePick(const bvmesh::Vector2& a, const bvmesh::Vector2& b, const bvmesh::Matrix4& view,
                             const double* projection, const int* viewport)
{
    if (!m_data || !m_data->data())
        return false;
    const bvmesh::Vector2 rmin(std::min(a.x, b.x), std::min(a.y, b.y));
    const bvmesh::Vector2 rmax(std::max(a.x, b.x), std::max(a.y, b.y));
    const bvmesh::Matrix4 c = view.concatenate(fullTransformedMatrix());
    bvmesh::Vector2 bmin, bmax;
    PublicFunc::projectRect(m_data->aabb(), c, projection, viewport, bmin, bmax);
    if (bmax.x < rmin.x || bmin.x > rmax.x || bmax.y < rmin.y || bmin.y > rmax.y)
        return false;
    double g[16];
    PublicFunc::toGLMatrix(c, g);
    const BgBox window(BgPoint(rmin.x, rmin.y), BgPoint(rmax.x, rmax.y));
    const auto& index = m_data->layerPolygons();
    const auto& layers = m_data->data()->layers;
    for (size_t i = 0; i < index.size(); ++i) {
        const int layer = static_cast<int>(i);
        if (!isIntersectLayerAABB(rmin, rmax, g, projection, viewport, index[i].box, layer))
            continue;
        const float z = layerZValue(layer);
        for (const auto& polygon : index[i].polygons) {
            if (polygon.loops.empty() ||
                !isIntersectLayerAABB(rmin, rmax, g, projection, viewport, polygon.box, layer))
                continue;
            BgPolygon window2d;
            for (const auto& p : layers[i][polygon.loops.front().contour])
                bg::append(window2d.outer(), project(p.x, p.y, z, g, projection, viewport));
            // Loop 0 is the outline and the rest are holes, so a rectangle lying wholly within a
            // hole selects nothing.
            for (size_t h = 1; h < polygon.loops.size(); ++h) {
                window2d.inners().emplace_back();
                for (const auto& p : layers[i][polygon.loops[h].contour])
                    window2d.inners().back().push_back(project(p.x, p.y, z, g, projection, viewport));
            }
            bg::correct(window2d);
            if (!bg::disjoint(window2d, window))
                return true;
        }
    }
    return false;
}

}  // namespace graph
