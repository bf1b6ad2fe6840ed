/*
 * Keeps one support as a path plus shape parameters, and the part meshes built from them. Changes
 * of data or parameters rebuild or replace the parts and end in changed(), which marks the boxes,
 * the parent and the shared batch as out of date. Each part has its own matrix, and drawing,
 * bounds and picking put m_transformMatrix on top of it. The tip's height and angle are remembered
 * when data is set, because updateData() scales later tips from them.
 */
#include "graph/Support.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "bvmesh/Math.h"
#include "graph/ColorManager.h"
#include "graph/Model.h"
#include "graph/PublicFunc.h"
#include "graph/RenderMesh.h"
#include "graph/Scene.h"
#include "graph/SceneManager.h"
#include "graph/SupportBatch.h"
#include "model/SupportDrawState.h"
#include "model/SupportPartBuilder.h"

namespace graph {

namespace {

// Tolerance for lengths and heights: an end point at z = 0.0005 counts as standing on the
// platform.
constexpr float kEps = 0.001f;

bool finite(const bvmesh::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Leaves a zero vector as it is, so two equal path points give a zero offset instead of a division
// by zero.
bvmesh::Vector3 unitOrSelf(const bvmesh::Vector3& v)
{
    const float len = v.length();
    return len > 0.0f ? v / len : v;
}

// The specular colour equals the diffuse one, and 128 is the highest shininess the fixed pipeline
// accepts.
void supportMaterial(const Color& c)
{
    const float colour[4] = {c.r, c.g, c.b, c.a};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, colour);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 128.0f);
}

// Matrix4 keeps its translation in m[i][3], so it has to be reordered before OpenGL can multiply
// it onto the current matrix.
void multMatrix(const bvmesh::Matrix4& m)
{
    double gl[16];
    PublicFunc::toGLMatrix(m, gl);
    glMultMatrixd(gl);
}

}  // namespace

// Takes the parts as given and does not rebuild them. rememberTip() reads m_data and m_param, so
// it runs after both are set.
Support::Support(const std::vector<support::MeshTypeInfo>& parts, const support::SupportData& data,
                 const support::SupportStructureParam& param)
    : m_needUpdateAABB(true), m_data(data), m_param(param), m_parts(parts)
{
    rememberTip();
}

// The copy keeps the source's parent and connections; duplicate() replaces the parent afterwards.
Support::Support(const Support& other)
    : Object(other),
      m_needUpdateAABB(false),
      m_aabb(other.m_aabb),
      m_parent(other.m_parent),
      m_data(other.m_data),
      m_type(other.m_type),
      m_param(other.m_param),
      m_parts(other.m_parts),
      m_transformMatrix(other.m_transformMatrix),
      m_supportType(other.m_supportType),
      m_connections(other.m_connections),
      m_tipHeight(other.m_tipHeight),
      m_tipAngle(other.m_tipAngle)
{
    // The cached box may be stale in the source; recompute rather than copy
    // a stale value.
    if (other.m_needUpdateAABB)
        m_needUpdateAABB = true;
}

// The stale flag travels together with the box, so a box that was out of date in the source is
// still recomputed here.
Support& Support::operator=(const Support& other)
{
    if (this == &other)
        return *this;
    copyObjectState(other);
    m_needUpdateAABB = other.m_needUpdateAABB;
    m_aabb = other.m_aabb;
    m_parent = other.m_parent;
    m_data = other.m_data;
    m_type = other.m_type;
    m_param = other.m_param;
    m_parts = other.m_parts;
    m_transformMatrix = other.m_transformMatrix;
    m_supportType = other.m_supportType;
    m_connections = other.m_connections;
    m_tipHeight = other.m_tipHeight;
    m_tipAngle = other.m_tipAngle;
    // The support stays in its own batch, which now draws a new shape.
    if (auto batch = supportBatch())
        batch->needUpdate();
    return *this;
}

// A null source and the support itself are ignored.
void Support::copyFrom(const std::shared_ptr<Support>& other)
{
    if (other && other.get() != this)
        *this = *other;
}

// Only the parent is replaced; the copied connections still point at the original's neighbours.
std::shared_ptr<Support> Support::duplicate(const std::shared_ptr<Model>& model) const
{
    auto copy = std::make_shared<Support>(*this);
    copy->m_parent = model;
    return copy;
}

// Records the drop from the first to the second path point and the angle that belongs to it;
// points at z 10 and 7 give 3. Without a top tip or a second point the earlier values stay.
void Support::rememberTip()
{
    if (m_data.topTip && m_data.path.size() >= 2) {
        m_tipHeight = m_data.path[0].z - m_data.path[1].z;
        m_tipAngle = m_param.tipAngle;
    }
}

// Replaces everything, including the placement, which comes from data.matrix. The parts are the
// caller's and have to match the data, as nothing is rebuilt here.
void Support::setData(const std::vector<support::MeshTypeInfo>& parts, const support::SupportData& data,
                      support::SupportType type, const support::SupportStructureParam& param)
{
    m_type = type;
    m_data = data;
    m_transformMatrix = data.matrix;
    m_param = param;
    rememberTip();
    convertMeshInfo(parts);
    changed();
}

namespace {

// Copies the data and parameters into the part builder's own types and converts its result back.
// It reads no member, so callers must pass the values they have just stored.
std::vector<support::MeshTypeInfo> rebuildParts(support::SupportType type, const support::SupportData& data,
                                                const support::SupportStructureParam& param, float raftHeight)
{
    detail::PartPath path;
    path.error = data.error;
    path.topTip = data.topTip;
    path.bottomPiece = data.bottomPiece;
    path.bottomOnModel = data.bottomOnModel;
    path.path = data.path;
    path.contact = data.contact;
    path.matrix = data.matrix;
    detail::PartShape shape;
    shape.tipType = param.tipType;
    shape.postDiameter = param.postDiameter;
    shape.tipDiameter = param.tipDiameter;
    shape.tipAngle = param.tipAngle;
    shape.tipBallDiameter = param.tipBallDiameter;
    shape.baseDiameter = param.baseDiameter;
    shape.baseHeight = param.baseHeight;
    std::vector<support::MeshTypeInfo> out;
    for (const auto& p : detail::buildSupportParts(type, path, shape, raftHeight)) {
        support::MeshTypeInfo part;
        // The cast needs the builder's kinds and SupportMeshType to keep the same numbering.
        part.type = static_cast<support::SupportMeshType>(p.kind);
        part.mesh = p.mesh;
        part.matrix = p.matrix;
        out.push_back(part);
    }
    return out;
}

}  // namespace

// Gives the support a new path but keeps its type, parameters and m_transformMatrix, then rebuilds
// the parts from them.
void Support::setData(const support::SupportData& data, float raftHeight)
{
    m_data = data;
    rememberTip();
    convertMeshInfo(rebuildParts(m_type, m_data, m_param, raftHeight));
    changed();
}

// Reshapes the support for new parameters. The contact point and the end point stay fixed and the
// points between are worked out anew from the tip length and base height. rememberTip() is not
// called, so repeated changes all start from the same remembered tip and rounding does not build
// up.
void Support::updateData(const support::SupportStructureParam& param, float raftHeight)
{
    const std::vector<bvmesh::Vector3> P = m_data.path;
    m_param = param;
    // A damaged path (a project written by a faulty program) cannot be
    // reshaped; it keeps its path and parts.
    if (P.size() < 2)
        return;
    const size_t n = P.size();
    const bvmesh::Vector3 P0 = P.front();
    const bvmesh::Vector3 Pn = P.back();

    float L = 0.0f;
    // Keeps height times tangent constant, so the tip widens by the same amount: a height of 3 at
    // 45 degrees (tangent 1) becomes 6 when the new tangent is 0.5. With no remembered tip, or an
    // angle that gives no usable length, the length comes from the parameters.
    if (m_tipHeight > kEps) {
        const float tanOld = std::tan(m_tipAngle * bvmesh::Math::deg2Rad);
        const float tanNew = std::tan(m_param.tipAngle * bvmesh::Math::deg2Rad);
        L = std::fabs(tanNew) > 1e-6f ? m_tipHeight * tanOld / tanNew : PublicFunc::calcTipLength(m_param);
        if (!std::isfinite(L))
            L = PublicFunc::calcTipLength(m_param);
    } else {
        L = PublicFunc::calcTipLength(m_param);
    }
    // A negative length is turned positive and the tip gets the post's diameter, so it no longer
    // tapers.
    if (L < -kEps) {
        L = -L;
        m_param.tipDiameter = m_param.postDiameter;
    }

    // Q is built beside the old path, so m_data.path stays intact until the new points have been
    // checked.
    std::vector<bvmesh::Vector3> Q{P0};
    bvmesh::Vector3 d(0.0f, 0.0f, -1.0f);
    if (m_data.topTip) {
        // The new tip keeps the old direction and changes only its length.
        d = unitOrSelf(P[1] - P0);
        Q.push_back(P0 + d * L);
    }
    if (m_data.bottomPiece) {
        const float B = m_param.baseHeight < -kEps ? 0.0f : m_param.baseHeight;
        bvmesh::Vector3 u(0.0f, 0.0f, 1.0f);
        // An end above the platform is approached along the old path: the search runs back from
        // the end to the first point at a different height. On the platform the bottom piece
        // stands upright.
        if (Pn.z > kEps) {
            for (size_t i = n - 1; i-- > 0;) {
                if (std::fabs(P[i].z - Pn.z) > kEps) {
                    u = unitOrSelf(P[i] - Pn);
                    break;
                }
            }
        }
        // On the platform the bottom piece is as long as the base height; above it, it is as long
        // as the top tip.
        const float S = Pn.z <= kEps ? B : L;
        if (S > kEps) {
            const bvmesh::Vector3 R = Pn + u * S;
            // Negative D means the bottom piece starts below the tip's end and leaves room for a
            // post: a tip ending at z = 7 and R at z = 1 give -6, so R becomes a path point.
            const float D = R.z - Q.back().z;
            if (D < -kEps) {
                Q.push_back(R);
            } else {
                const float h = std::min(P0.z - Pn.z, D);
                const float total = S + L;
                if (total > kEps)
                    Q.back() = P0 + d * (h / total * L);
            }
        }
        Q.push_back(Pn);
    } else {
        // A tip that would end below the platform is cut where its line
        // meets z = 0; a tip parallel to the platform never meets it and
        // keeps its end.
        if (Q.back().z < 0.0f && std::fabs(d.z) > 1e-6f) {
            // Solves P0.z + k * d.z = 0. A tip starting at z = 2, pointing straight down with
            // length 3, gets k = 2 and ends at z = 0.
            const float k = (0.0f - P0.z) / d.z;
            Q.back() = P0 + d * k;
        } else {
            Q.push_back(Pn);
        }
    }
    // One infinite or NaN coordinate would spread into the part matrices, so the old path and
    // parts are kept in that case.
    for (const auto& q : Q)
        if (!finite(q))
            return;
    m_data.path = Q;
    convertMeshInfo(rebuildParts(m_type, m_data, m_param, raftHeight));
    changed();
}

// The reverse of updateData(): reads the tip angle and base height back from the path. It changes
// only m_param; parts and boxes are not touched.
void Support::updateParam()
{
    const auto& P = m_data.path;
    if (P.size() < 2)
        return;
    // The angle comes from the full difference in diameter over the tip's length: post 1.0, tip
    // 0.4 and length 3 give atan(0.2), about 11.3 degrees. A tip that does not taper, or has no
    // length, keeps its angle.
    if (m_param.postDiameter - m_param.tipDiameter > kEps) {
        const float len = (P[1] - P[0]).length();
        if (len > 0.0f)
            m_param.tipAngle =
                std::atan((m_param.postDiameter - m_param.tipDiameter) / len) * bvmesh::Math::rad2Deg;
    }
    // The last segment is the base only if there is another point between tip and end and the path
    // ends on the platform.
    if (m_data.bottomPiece && P.size() >= 3 && std::fabs(P.back().z) <= kEps)
        m_param.baseHeight = (P.back() - P[P.size() - 2]).length();
}

// The old parts are cleared first, so the argument must not be m_parts itself.
void Support::convertMeshInfo(const std::vector<support::MeshTypeInfo>& parts)
{
    m_parts.clear();
    m_parts.reserve(parts.size());
    for (const auto& p : parts)
        m_parts.push_back(p);
}

void Support::setParentModel(const std::shared_ptr<Model>& model, bool attach)
{
    m_parent = model;
    setAttachFlag(attach);
}

// Three indices make a facet, so a mesh with 36 indices adds 12. Parts without a mesh add nothing.
uint32_t Support::facetCount() const
{
    uint32_t n = 0;
    for (const auto& p : m_parts)
        if (p.mesh)
            n += static_cast<uint32_t>(p.mesh->indices().size() / 3);
    return n;
}

// Parts are counted even when they have no mesh.
void Support::getPartCount(int& tips, int& bottomTips, int& others) const
{
    tips = bottomTips = others = 0;
    for (const auto& p : m_parts) {
        // Compares the raw values of SupportMeshType, so renumbering that type would shift parts
        // between the three counts.
        const int kind = static_cast<int>(p.type);
        if (kind == 0 || kind == 5)
            ++tips;
        else if (kind == 3)
            ++bottomTips;
        else
            ++others;
    }
}

// The ball counts only when the tip type is not 0 and the ball is wider than the tip: with a tip
// of 0.4 and a ball of 0.6 the result is 0.6.
float Support::getMaxTipSize() const
{
    if (m_param.tipType != 0 && m_param.tipBallDiameter > m_param.tipDiameter)
        return m_param.tipBallDiameter;
    return m_param.tipDiameter;
}

// The part's matrix applies first and the support's placement second. Parts without a mesh are
// passed on as null, so callers have to check.
MeshList Support::getMeshInfo() const
{
    MeshList out;
    out.reserve(m_parts.size());
    for (const auto& p : m_parts)
        out.emplace_back(p.mesh, m_transformMatrix.concatenate(p.matrix));
    return out;
}

// Appends without clearing, so one list can collect the parts of several supports. The returned
// parts already include the placement, which must not be applied again.
void Support::getNestMeshList(std::vector<support::MeshTypeInfo>& out) const
{
    for (const auto& p : m_parts) {
        support::MeshTypeInfo placed = p;
        placed.matrix = m_transformMatrix.concatenate(p.matrix);
        out.push_back(placed);
    }
}

std::vector<support::MeshTypeInfo> Support::getNestMeshList() const
{
    std::vector<support::MeshTypeInfo> out;
    getNestMeshList(out);
    return out;
}

// Goes through the placed vertices of each mesh; a support without meshes ends up with
// AABB::invalid.
void Support::updateAABB() const
{
    m_aabb = bvmesh::AABB::invalid;
    for (const auto& p : m_parts)
        if (p.mesh)
            m_aabb.merge(PublicFunc::calcAABB(p.mesh->vertices(), m_transformMatrix.concatenate(p.matrix)));
}

// Although const, it writes the cached box when it is stale, so concurrent first calls on one
// support need a lock.
bvmesh::AABB Support::getAABB() const
{
    if (m_needUpdateAABB) {
        updateAABB();
        m_needUpdateAABB = false;
    }
    return m_aabb;
}

// The parent is told as well, since its combined box depends on its supports.
void Support::needUpdateAABB()
{
    m_needUpdateAABB = true;
    if (auto model = parentModel())
        model->needUpdateAllAABB();
}

// Projects the part meshes themselves instead of the box, which gives a tighter rectangle. Without
// meshes the result stays Rect::invalid.
bvmesh::Rect Support::getProjectionRect(const bvmesh::Matrix4& view, const double* projection,
                                        const int* viewport) const
{
    bvmesh::Rect r = bvmesh::Rect::invalid;
    for (const auto& p : m_parts)
        if (p.mesh)
            r.merge(PublicFunc::calcProjectRect(p.mesh, view.concatenate(m_transformMatrix.concatenate(p.matrix)),
                                                projection, viewport));
    return r;
}

// Links one way only and does not look for an existing link; the other support needs its own call.
void Support::addConnection(const std::shared_ptr<Support>& support, bool flag)
{
    ConnectionInfo link;
    link.flag = flag;
    link.link = support;
    m_connections.push_back(link);
}

// Compares by address and removes the first match only, so a support linked twice needs two calls.
void Support::removeConnection(const std::shared_ptr<Support>& support)
{
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [&](const ConnectionInfo& c) { return c.support().get() == support.get(); });
    if (it != m_connections.end())
        m_connections.erase(it);
}

// The common end of edits to shape or placement; call it after the members are set. It marks the
// support for saving, asks the batch for a rebuild and not just new colours, and makes both this
// box and the parent's stale.
void Support::changed()
{
    setDirtyFlag();
    needUpdate();
    if (auto batch = supportBatch())
        batch->needUpdate();
    m_needUpdateAABB = true;
    if (auto model = parentModel())
        model->needUpdateAllAABB();
}

void Support::setTransformMatrix(const bvmesh::Matrix4& matrix)
{
    m_transformMatrix = matrix;
    changed();
}

// The change applies after the present placement, so it works in the outer frame. The path in
// m_data is not moved and stays in the support's own frame.
void Support::transform(const bvmesh::Matrix4& change)
{
    m_transformMatrix = change.concatenate(m_transformMatrix);
    changed();
}

// The translation goes on the left, so the offset follows the outer axes even if the support is
// turned.
void Support::translate(const bvmesh::Vector3& offset)
{
    m_transformMatrix = bvmesh::Matrix4::makeTranslation(offset).concatenate(m_transformMatrix);
    changed();
}

// Builds a matrix that stretches a part of height 1 between a and b by scaling and shearing, not
// by turning it, so its cross-sections stay horizontal and keep their size. With a above b, z = 0
// lands on b and z = 1 on a; flip hangs the part from a instead.
bvmesh::Matrix4 Support::makeTransformMatrix(const bvmesh::Vector3& a, const bvmesh::Vector3& b, bool flip)
{
    float h = a.z - b.z;
    if (h < 0.0f)
        h = -h;
    // Points at equal height would divide by zero below, so a tiny height stands in.
    if (h == 0.0f)
        h = 1e-6f;
    const bvmesh::Matrix4 S = bvmesh::Matrix4::makeScaling(bvmesh::Vector3(1.0f, 1.0f, h));
    bvmesh::Matrix4 A = bvmesh::Matrix4::identity;
    if (!flip) {
        // With a = (2, 0, 5) and b = (0, 0, 1), h is 4 and the shear 0.5: the point (0, 0, 1) is
        // scaled to z = 4 and ends at x = 2, z = 5, which is a.
        A[0][2] = (a.x - b.x) / h;
        A[0][3] = b.x;
        A[1][2] = (a.y - b.y) / h;
        A[1][3] = b.y;
        A[2][3] = b.z;
    } else {
        // y is negated together with z, because mirroring z alone would turn the facets inside
        // out.
        A[0][2] = (b.x - a.x) / h;
        A[0][3] = a.x;
        A[1][1] = -1.0f;
        A[1][2] = (b.y - a.y) / h;
        A[1][3] = a.y;
        A[2][2] = -1.0f;
        A[2][3] = a.z;
    }
    return A.concatenate(S);
}

// State changes (picked, hovered, shown) change only how the support is
// coloured; changed() also tells the batch that the shape moved.
void Support::needUpdate()
{
    if (auto model = parentModel())
        model->needUpdate();
    if (auto batch = supportBatch())
        batch->needRecolour();
}

// Hands the dirty state on to the parent only if this support has changed itself.
void Support::needResave()
{
    if (isDirty())
        if (auto model = parentModel())
            model->setDirtyFlag();
}

// In support mode the support's own state decides the colour. Otherwise, and for translucent
// drawing, it follows the parent model's state, provided the highlight type covers supports.
Color Support::getSupportColor(ModelRenderMode mode) const
{
    const ColorManager* colors = ColorManager::instance();
    Scene* scene = Scene::instance();
    if (mode != ModelRenderMode::Translucent && scene->renderMode() == SupportMode) {
        if (m_data.error)
            return colors->m_supportPreviewErrorColor;
        // The combined state is tested first, as either single test below would also match it.
        if (isPicked() && isHovered())
            return colors->m_pickedSupportHoverColor;
        if (isHovered())
            return colors->m_supportHoverColor;
        if (isPicked())
            return colors->m_pickedSupportColor;
        return colors->m_supportColor;
    }
    const int highlight = static_cast<int>(scene->highlightType());
    auto model = parentModel();
    if ((highlight == HighlightAll || highlight == HighlightSupport) && model) {
        if (model->isPicked() && model->isHovered())
            return colors->getPickedModelHoverColor();
        if (model->isHovered())
            return colors->getModelHoverColor();
        if (model->isPicked())
            return colors->getPickedModelColor();
    }
    return colors->getModelColor();
}

// Unlike getSupportColor(), this depends neither on the render mode nor on the parent model.
Color Support::drawColor() const
{
    // Only a preview can be invalid (a support that cannot be built there).
    if (m_data.error)
        return ColorManager::instance()->m_supportPreviewErrorColor;
    return supportStateColor(isPicked(), isHovered());
}

// Has to be paired with endRender(); render() shows the order, with material and parts in between.
void Support::beginRender(ModelRenderMode mode) const
{
    beginSupportDraw(mode == ModelRenderMode::Translucent);
}

void Support::endRender() const
{
    endSupportDraw();
}

void Support::render(ModelRenderMode mode, const bvmesh::AABB&, float)
{
    if (!isVisible())
        return;
    beginRender(mode);
    supportMaterial(drawColor());
    renderParts();
    endRender();
}

// Draws a given mesh at the contact point, so it applies only to supports with a top tip and a
// path.
void Support::renderMesh(const RenderMesh& mesh) const
{
    if (!isVisible() || m_data.path.empty() || !m_data.topTip)
        return;
    beginSupportDraw(false);
    multMatrix(m_transformMatrix);
    // The path is in the support's own frame, so the translation comes after the placement has
    // been multiplied on.
    const bvmesh::Vector3& p = m_data.path.front();
    glTranslatef(p.x, p.y, p.z);
    supportMaterial(getSupportColor(ModelRenderMode::Normal));
    mesh.render();
    endSupportDraw();
}

void Support::renderParts() const
{
    for (const auto& p : m_parts) {
        if (!p.mesh)
            continue;
        // Saved for each part, as the matrices would otherwise pile up from one part to the next.
        glPushMatrix();
        multMatrix(m_transformMatrix.concatenate(p.matrix));
        RenderMesh::drawShared(p.mesh);
        glPopMatrix();
    }
}

// Tests one part by bringing the ray into its frame and the hit back out. info.distance is left to
// the caller, because lengths along the local ray are scaled by the part's matrix.
bool Support::pointPick(PickInfo& info, const bvmesh::Ray& ray, const SupportPart& part) const
{
    if (!part.mesh)
        return false;
    const bvmesh::Matrix4 m = m_transformMatrix.concatenate(part.matrix);
    std::vector<PickResult> hits;
    if (!PublicFunc::pointPick(part.mesh, PublicFunc::transformRay(ray, m.inverse()), hits) || hits.empty())
        return false;
    const PickResult& hit = hits.front();
    info.model.reset();
    info.point = PublicFunc::transformPoint(m, hit.point);
    // Normals go through the normal matrix: the transpose-inverse applied
    // as a point would add the translation and divide by w.
    info.normal = detail::transformNormal(m, hit.normal);
    info.triangle = part.mesh->getTriangle(hit.faceIndex);
    info.triangle.transform(m);
    return true;
}

// Tries each part and keeps the nearest hit. On a miss only info.distance is changed, to
// FLOAT_MAX.
bool Support::pointPick(PickInfo& info, bool& hit, const bvmesh::Ray& ray) const
{
    hit = false;
    info.distance = FLOAT_MAX;
    for (const auto& part : m_parts) {
        PickInfo scratch;
        if (!pointPick(scratch, ray, part))
            continue;
        // Measured between points in the outer frame, so parts with different scales can be
        // compared.
        scratch.distance = ray.origin.distance(scratch.point);
        if (scratch.distance < info.distance) {
            info = scratch;
            hit = true;
        }
    }
    return hit;
}

// Works on a scratch result, so info is untouched on a miss. On a hit the fields are copied one by
// one, leaving the others, among them info.support, as the caller set them.
bool Support::pointPick(PickInfo& info, const bvmesh::Ray& ray) const
{
    PickInfo best;
    bool hit = false;
    pointPick(best, hit, ray);
    if (!hit)
        return false;
    info.model.reset();
    info.point = best.point;
    info.normal = best.normal;
    info.triangle = best.triangle;
    info.distance = best.distance;
    return true;
}

// One touched part is enough, so the search stops at the first.
bool Support::rectanglePick(const bvmesh::Vector2& a, const bvmesh::Vector2& b, const bvmesh::Matrix4& view,
                            const double* projection, const int* viewport) const
{
    for (const auto& p : m_parts)
        if (p.mesh && PublicFunc::rectanglePick(p.mesh, view.concatenate(m_transformMatrix.concatenate(p.matrix)),
                                                projection, viewport, a, b))
            return true;
    return false;
}

// hit answers for this support alone, while the return value is also true when results already has
// entries. Nothing is added to results here.
bool Support::rectanglePick(std::vector<PickInfo>& results, bool& hit, const bvmesh::Vector2& a,
                            const bvmesh::Vector2& b, const bvmesh::Matrix4& view, const double* projection,
                            const int* viewport) const
{
    hit = rectanglePick(a, b, view, projection, viewport);
    return hit || !results.empty();
}

}  // namespace graph
