/*
 * Keeps a model's placement and its children, which are supports, contacts, holes, labels and a
 * raft, and handles their moving, picking, copying and drawing. A placement change is a
 * world-space matrix put in front of the current one, and the same matrix is passed on to the
 * children so that they follow. Translation, rotation and scale are also tracked separately, so
 * the absolute setters can work out the step still needed. Boxes and total volume are cached
 * behind flags: changes set a flag, and allAABB() or allVolume() recalculates on the next request.
 */
#include "graph/Model.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "graph/ColorManager.h"
#include "graph/MeshAttachment.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/ShaderManager.h"
#include "graph/Singleton.h"
#include "graph/Support.h"
#include "model/SupportDrawState.h"

namespace graph {

namespace {

// Finds an entry by object identity, not by content, and returns end() when it is absent.
template <typename T>
typename std::vector<std::shared_ptr<T>>::iterator findSame(std::vector<std::shared_ptr<T>>& list,
                                                            const std::shared_ptr<T>& item)
{
    return std::find_if(list.begin(), list.end(), [&](const std::shared_ptr<T>& e) { return e.get() == item.get(); });
}

bvmesh::Matrix4 rotationMatrix(const bvmesh::Matrix3& r) { return bvmesh::Matrix4(r); }

}  // namespace

Model::Model() = default;

// Copies placement, cached values and their flags, but no scene and no children. The base is built
// fresh, and so is enable_shared_from_this, because the copy needs an owner of its own. The
// duplicate functions fill in children once that owner exists.
Model::Model(const Model& other)
    : Object(),
      std::enable_shared_from_this<Model>(),
      m_needUpdateAABB(other.m_needUpdateAABB),
      m_needUpdateAllAABB(other.m_needUpdateAllAABB),
      m_needUpdateVolume(other.m_needUpdateVolume),
      m_error(other.m_error),
      m_sequence(other.m_sequence),
      m_name(other.m_name),
      m_volume(other.m_volume),
      m_allVolume(other.m_allVolume),
      m_aabb(other.m_aabb),
      m_allAABB(other.m_allAABB),
      m_initMatrix(other.m_initMatrix),
      m_transformedMatrix(other.m_transformedMatrix),
      m_rotation(other.m_rotation),
      m_translation(other.m_translation),
      m_scaleFactor(other.m_scaleFactor)
{
}

Model::~Model() = default;

// ---- hooks and flags -------------------------------------------------------

void Model::clearDirtyFlag()
{
    // Supports and the raft carry dirty flags of their own, which are cleared along with the
    // model's.
    m_dirty = false;
    for (auto& s : m_supports)
        s->clearDirtyFlag();
    if (m_supportRaft)
        m_supportRaft->clearDirtyFlag();
}

void Model::needUpdate()
{
    // A model not yet placed in a scene has nothing to redraw, so the request is dropped.
    if (m_scene)
        m_scene->needRerender(1);
}

void Model::needResave()
{
    if (m_scene)
        m_scene->setDirty(m_dirty);
}

// Returns early while the flag is set, so a run of changes costs one notification. The combined
// box contains this one, so it is marked stale as well.
void Model::needUpdateAABB()
{
    if (m_needUpdateAABB)
        return;
    m_needUpdateAABB = true;
    setDirtyFlag();
    needUpdate();
    needUpdateAllAABB();
}

void Model::needUpdateAllAABB()
{
    if (m_needUpdateAllAABB)
        return;
    setDirtyFlag();
    needUpdate();
    m_needUpdateAllAABB = true;
}

// Sequence 0 gives the bare name; name "cube" with sequence 2 gives "cube(2)".
std::string Model::fullName() const
{
    if (m_sequence == 0)
        return name();
    return name() + "(" + std::to_string(m_sequence) + ")";
}

// Merges the model's own box with those of its supports, labels and raft. Holes are not part of
// it. Calling aabb() first also refreshes the model's own box if that was stale.
const bvmesh::AABB& Model::allAABB()
{
    if (m_needUpdateAllAABB) {
        bvmesh::AABB box = aabb();
        for (auto& s : m_supports)
            box.merge(s->getAABB());
        for (auto& f : m_fontModels)
            box.merge(f->aabb());
        if (m_supportRaft)
            box.merge(m_supportRaft->aabb());
        m_allAABB = box;
        m_needUpdateAllAABB = false;
    }
    return m_allAABB;
}

void Model::setCollide(bool collide)
{
    if (collide != m_collide) {
        m_collide = collide;
        needUpdate();
    }
}

void Model::setError(bool error)
{
    if (error != m_error) {
        m_error = error;
        needUpdate();
    }
}

// ---- placement -------------------------------------------------------------

bvmesh::Vector3 Model::worldCenter()
{
    // The mesh centre pushed through the placement, so it follows the model. Read it before
    // changing the matrix if the old centre is wanted.
    return PublicFunc::transformPoint(fullTransformedMatrix(), modelCenter());
}

// Passes one world-space change to the chosen kinds of children. The matrix must be the one just
// applied to the model, or the children drift away from it.
void Model::moveChildren(const bvmesh::Matrix4& change, bool supports, bool contacts, bool holes, bool labels,
                         bool raft, bool rotateOrder)
{
    if (supports)
        for (auto& s : m_supports)
            s->transform(change);
    // Contacts are not given the matrix; they work out their position again, and so come after the
    // supports have moved.
    if (contacts)
        for (auto& c : m_supportContacts)
            c->updatePosition();
    auto moveHoles = [&] {
        if (!holes)
            return;
        for (size_t i = 0; i < m_holes.size(); ++i) {
            // The local shared_ptr keeps the hole alive for the whole call, even if its entry in
            // the list is replaced meanwhile.
            std::shared_ptr<HoleStructure> hole = m_holes[i];
            hole->transform(change);
        }
    };
    auto moveLabels = [&] {
        if (labels)
            for (auto& f : m_fontModels)
                f->transform(change);
    };
    auto moveRaft = [&] {
        if (raft && m_supportRaft)
            m_supportRaft->transform(change);
    };
    moveHoles();
    // Rotating and scaling move the raft before the labels; translating moves the labels first.
    if (rotateOrder) {
        moveRaft();
        moveLabels();
    } else {
        moveLabels();
        moveRaft();
    }
}

void Model::translate(const bvmesh::Vector3& offset, bool moveSupports)
{
    // An offset below a millionth on all three axes counts as no move, which avoids marking the
    // model dirty for rounding noise.
    if (std::fabs(offset.x) < 0.000001f && std::fabs(offset.y) < 0.000001f && std::fabs(offset.z) < 0.000001f)
        return;
    const bvmesh::Matrix4 change = bvmesh::Matrix4::makeTranslation(offset);
    m_transformedMatrix = change.concatenate(m_transformedMatrix);
    m_translation += offset;
    // A shift keeps the size of the box, so it is moved along instead of being rebuilt from the
    // vertices. If the box was already stale the shift does no harm, as the rebuild replaces it.
    m_aabb.translate(offset);
    needUpdateAllAABB();
    moveChildren(change, moveSupports, moveSupports, true, true, true, false);
}

// Moves by the difference only: from a tracked x of 2 to a wanted x of 5, translate() receives 3.
void Model::setTranslation(const bvmesh::Vector3& position, bool moveSupports)
{
    translate(position - m_translation, moveSupports);
}

// Turns the model about a point in world space. With modelOnly set, supports, holes, labels and
// raft stay where they are.
void Model::rotate(const bvmesh::Matrix3& rotation, RotatePolicy policy, const bvmesh::Vector3& centre, bool modelOnly)
{
    // The centre must be taken before the matrix changes, since worldCenter() depends on it.
    const bvmesh::Vector3 c = policy == RotatePolicy::AroundModelCenter ? worldCenter() : centre;
    // Read from right to left: move the centre to the origin, rotate, move it back. The centre
    // itself therefore stays in place.
    const bvmesh::Matrix4 change = bvmesh::Matrix4::makeTranslation(c)
                                       .concatenate(rotationMatrix(rotation))
                                       .concatenate(bvmesh::Matrix4::makeTranslation(-c));
    m_transformedMatrix = change.concatenate(m_transformedMatrix);
    needUpdateAABB();
    // The new rotation goes on the left, matching the order used for the matrix, so both describe
    // the same sequence of turns.
    m_rotation = rotation * m_rotation;
    if (!modelOnly) {
        for (auto& s : m_supports)
            s->transform(change);
        moveChildren(change, false, false, true, true, true, true);
    }
}

void Model::rotate(const bvmesh::Vector3& axis, float angle, RotatePolicy policy, const bvmesh::Vector3& centre,
                   bool modelOnly)
{
    bvmesh::Matrix3 r;
    r.fromAngleAxis(axis, angle);
    rotate(r, policy, centre, modelOnly);
}

void Model::setRotation(const bvmesh::Matrix3& rotation, bool modelOnly)
{
    // Undoes the current rotation and then applies the target, so that delta * m_rotation gives
    // the target. With 30 degrees held about an axis and 90 wanted about the same one, delta is
    // 60.
    const bvmesh::Matrix3 delta = rotation * m_rotation.inverse(0.001f);
    rotate(delta, RotatePolicy::AroundModelCenter, bvmesh::Vector3(), modelOnly);
    needUpdateAABB();
}

// Scales along the world axes about a fixed point, since the change goes in front of the
// placement. Factors multiply those already tracked: 2 followed by 1.5 gives 3.
void Model::scale(const bvmesh::Vector3& factors, ScalePolicy policy, const bvmesh::Vector3& centre,
                  bool updateBounds)
{
    bvmesh::Vector3 c = centre;
    // A policy whose value is 0 is also treated as scaling about the model centre, and the centre
    // argument is then ignored.
    if (policy == ScalePolicy::AroundModelCenter || static_cast<int>(policy) == 0)
        c = worldCenter();
    const bvmesh::Matrix4 change = bvmesh::Matrix4::makeTranslation(c)
                                       .concatenate(bvmesh::Matrix4::makeScaling(factors))
                                       .concatenate(bvmesh::Matrix4::makeTranslation(-c));
    m_transformedMatrix = change.concatenate(m_transformedMatrix);
    m_scaleFactor = m_scaleFactor * factors;
    // Contacts are recalculated only for a flip in X or Y. Factors (-1, 1, 1) give a product of -1
    // and pass, while (1, 1, -1) gives 1 and doesn't. The exact comparison works because mirror()
    // passes exact ones.
    const bool mirrorXY = factors.x * factors.y == -1.0f && factors.z == 1.0f;
    moveChildren(change, true, mirrorXY, true, true, true, true);
    // With updateBounds false neither the model's own box nor the volume is marked stale, so the
    // caller takes on that duty.
    if (updateBounds) {
        needUpdateAABB();
        m_needUpdateVolume = true;
    }
}

// Divides the target by the current factors, so going from 2 to 3 scales by 1.5. No tracked factor
// may be zero.
void Model::setScale(const bvmesh::Vector3& target, ScalePolicy policy, const bvmesh::Vector3& centre)
{
    const bvmesh::Vector3 s(target.x / m_scaleFactor.x, target.y / m_scaleFactor.y, target.z / m_scaleFactor.z);
    scale(s, policy, centre, true);
}

// A mirror is a scale by -1 on one axis, so the tracked factor changes sign and a second mirror on
// that axis restores it. An axis that matches none of the three leaves the factors at 1.
void Model::mirror(AxisType axis, const bvmesh::Vector3& centre, bool updateBounds)
{
    bvmesh::Vector3 s(1.0f, 1.0f, 1.0f);
    if (axis == AxisX)
        s.x = -1.0f;
    else if (axis == AxisY)
        s.y = -1.0f;
    else if (axis == AxisZ)
        s.z = -1.0f;
    scale(s, ScalePolicy::AroundPoint, centre, updateBounds);
}

// Replaces the placement outright and splits the matrix again, so the tracked parts come from the
// new one. Children are not moved here; a caller that wants them to follow must do that itself.
void Model::setTransformedMatrix(const bvmesh::Matrix4& matrix)
{
    m_transformedMatrix = matrix;
    bvmesh::Vector3 t, s;
    bvmesh::Matrix3 r = bvmesh::Matrix3::zero;
    matrix.decomposition(t, s, r);
    m_translation = t;
    m_rotation = r;
    needUpdateAABB();
    // Moving or turning leaves the volume as it was, so only a different scale marks it stale.
    if (s != m_scaleFactor) {
        m_scaleFactor = s;
        m_needUpdateVolume = true;
    }
}

// This matrix is part of the whole placement, so both the box and the volume depend on it.
void Model::setInitMatrix(const bvmesh::Matrix4& matrix)
{
    m_initMatrix = matrix;
    needUpdateAABB();
    m_needUpdateVolume = true;
}

bvmesh::Vector3 Model::initPosition() const
{
    bvmesh::Vector3 t, s;
    bvmesh::Matrix3 r = bvmesh::Matrix3::zero;
    m_initMatrix.decomposition(t, s, r);
    return t;
}

bvmesh::Vector3 Model::initScale() const
{
    bvmesh::Vector3 t, s;
    bvmesh::Matrix3 r = bvmesh::Matrix3::zero;
    m_initMatrix.decomposition(t, s, r);
    return s;
}

bvmesh::Vector3 Model::initRotation() const
{
    bvmesh::Matrix3 block;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            block[r][c] = m_initMatrix[r][c];
    bvmesh::Vector3 axis;
    float angle = 0.0f;
    block.toAngleAxis(axis, angle);
    // Packs the rotation in one vector: its direction is the axis and its length the angle, so a
    // zero angle gives the zero vector.
    return axis * angle;
}

// Multiplies into the current GL matrix and saves nothing, so the caller pushes before and pops
// after.
void Model::transform(const bvmesh::Matrix4& matrix) const
{
    double gl[16];
    PublicFunc::toGLMatrix(matrix, gl);
    glMultMatrixd(gl);
}

// ---- children --------------------------------------------------------------

void Model::addSupport(const std::shared_ptr<Support>& support)
{
    // Null and repeated supports are ignored; a second entry would be counted twice in the volume
    // and moved twice by each change.
    if (!support || findSame(m_supports, support) != m_supports.end())
        return;
    m_supports.push_back(support);
    setDirtyFlag();
    needUpdateAllAABB();
    // The batch is kept in step with m_supports, because the normal view draws supports from the
    // batch.
    m_supportBatchRender.addSupport(support);
    m_needUpdateVolume = true;
}

// Besides leaving the list, the support must leave the pick container and the hover slot, or they
// would go on referring to something no longer in the model. Pass a pointer held outside
// m_supports, since it is still used after the erase.
void Model::removeSupport(const std::shared_ptr<Support>& support)
{
    auto it = findSame(m_supports, support);
    if (it != m_supports.end()) {
        m_supports.erase(it);
        PickContainer* pick = Singleton<PickContainer>::instance();
        pick->removeSupport(support);
        if (pick->hoverObject().get() == support.get())
            pick->setHoverObject(nullptr);
        support->setParentModel(nullptr, false);
        setDirtyFlag();
        needUpdateAllAABB();
    }
    m_supportBatchRender.removeSupport(support);
    m_needUpdateVolume = true;
}

void Model::clearSupport()
{
    if (m_supports.empty())
        return;
    PickContainer* pick = Singleton<PickContainer>::instance();
    // The pick container is told first, while the list still names the supports.
    for (auto& s : m_supports) {
        pick->removeSupport(s);
        if (pick->hoverObject().get() == s.get())
            pick->setHoverObject(nullptr);
    }
    m_supports.clear();
    m_supportBatchRender.clearSupport();
    setDirtyFlag();
    needUpdateAllAABB();
    m_needUpdateVolume = true;
}

void Model::addSupportContacts(const std::vector<std::shared_ptr<SupportContact>>& contacts)
{
    // Contacts are appended without a check for repeats.
    m_supportContacts.insert(m_supportContacts.end(), contacts.begin(), contacts.end());
}

void Model::removeSupportContact(const std::shared_ptr<SupportContact>& contact)
{
    auto it = findSame(m_supportContacts, contact);
    if (it != m_supportContacts.end())
        m_supportContacts.erase(it);
}

void Model::setSupportRaft(const std::shared_ptr<SupportRaft>& raft)
{
    m_supportRaft = raft;
    setDirtyFlag();
    needUpdate();
    m_needUpdateVolume = true;
}

// Casts a ray straight down from the point. On a hit, height receives the raft's own height and
// not the z of the hit; otherwise it is 0.
bool Model::isHitSupportRaft(const bvmesh::Vector3& point, float& height)
{
    height = 0.0f;
    if (!m_supportRaft)
        return false;
    PickInfo scratch;
    if (!m_supportRaft->pointPick(scratch, bvmesh::Ray(point, bvmesh::Vector3(0.0f, 0.0f, -1.0f))))
        return false;
    height = m_supportRaft->height();
    return true;
}

// Holes are not in the combined box, so a redraw is requested without marking that box stale.
void Model::addHole(const std::shared_ptr<HoleStructure>& hole)
{
    if (!hole || findSame(m_holes, hole) != m_holes.end())
        return;
    m_holes.push_back(hole);
    setDirtyFlag();
    needUpdate();
    m_needUpdateVolume = true;
}

void Model::removeHole(const std::shared_ptr<HoleStructure>& hole)
{
    auto it = findSame(m_holes, hole);
    if (it == m_holes.end())
        return;
    m_holes.erase(it);
    PickContainer* pick = Singleton<PickContainer>::instance();
    pick->removeHole(hole);
    if (pick->hoverObject().get() == hole.get())
        pick->setHoverObject(nullptr);
    setDirtyFlag();
    needUpdate();
    m_needUpdateVolume = true;
}

void Model::clearHoles()
{
    if (m_holes.empty())
        return;
    PickContainer* pick = Singleton<PickContainer>::instance();
    // As with supports, picking and hover let go of each hole before the list is emptied.
    for (auto& h : m_holes) {
        pick->removeHole(h);
        if (pick->hoverObject().get() == h.get())
            pick->setHoverObject(nullptr);
    }
    m_holes.clear();
    setDirtyFlag();
    needUpdate();
    m_needUpdateVolume = true;
}

int Model::getHoleMeshInfo(MeshList& out) const
{
    out.clear();
    for (auto& h : m_holes)
        out.push_back(h->getMeshInfo());
    return static_cast<int>(out.size());
}

// The label must not be null, because drawing and the combined box use each entry without a check.
void Model::addFontModel(const std::shared_ptr<FontModel>& label)
{
    m_fontModels.push_back(label);
    needUpdateAllAABB();
}

void Model::removeFontModel(const std::shared_ptr<FontModel>& label)
{
    auto it = findSame(m_fontModels, label);
    if (it == m_fontModels.end())
        return;
    m_fontModels.erase(it);
    needUpdateAllAABB();
}

void Model::clearFontModel()
{
    m_fontModels.clear();
    needUpdateAllAABB();
}

// Call this while the model matrix is applied. Labels carry their own world placement, so the
// inverse cancels the model's matrix and they aren't placed twice.
void Model::renderFontModel()
{
    if (m_fontModels.empty())
        return;
    glPushMatrix();
    transform(fullTransformedMatrix().inverse());
    for (auto& f : m_fontModels)
        f->render(ModelRenderMode::Normal, bvmesh::AABB::invalid, FLOAT_MAX, FLOAT_MIN);
    glPopMatrix();
}

// Lists the support parts first and the raft, if there is one, as the last entry.
// updateAllVolume() relies on that order.
int Model::getSupportInfo(MeshList& out) const
{
    out.clear();
    // Room for three parts per support and one raft; a support with more parts only makes the
    // vector grow.
    out.reserve(m_supports.size() * 3 + 1);
    std::vector<support::MeshTypeInfo> parts;
    for (auto& s : m_supports) {
        // getNestMeshList() adds to the vector it is given, so the scratch list is emptied for
        // each support.
        parts.clear();
        s->getNestMeshList(parts);
        for (auto& p : parts)
            out.emplace_back(p.mesh, p.matrix);
    }
    if (m_supportRaft)
        out.emplace_back(m_supportRaft->mesh(), m_supportRaft->transformMatrix());
    return static_cast<int>(out.size());
}

int Model::getSupportInfo(std::vector<support::MeshTypeInfo>& out) const
{
    out.clear();
    for (auto& s : m_supports)
        s->getNestMeshList(out);
    return static_cast<int>(out.size());
}

void Model::duplicateSupports(const std::shared_ptr<Model>& copy) const
{
    if (m_supports.empty() || !copy)
        return;
    copy->m_hasSupportPref = m_hasSupportPref;
    copy->m_supportPref = m_supportPref;
    // Links each original support that has a top tip to its copy, so the copied contacts can be
    // attached to the new supports and not to the old ones.
    std::map<const Support*, std::shared_ptr<Support>> copies;
    for (auto& s : m_supports) {
        std::shared_ptr<Support> n = s->duplicate(copy);
        copy->addSupport(n);
        if (s->data().topTip)
            copies[s.get()] = n;
    }
    for (auto& c : m_supportContacts) {
        auto it = copies.find(c->support().get());
        // A contact whose support is missing from the map is copied without one.
        std::shared_ptr<Support> support = it == copies.end() ? nullptr : it->second;
        copy->addSupportContact(c->duplicate(copy, support));
    }
}

void Model::duplicateHoles(const std::shared_ptr<Model>& copy) const
{
    if (m_holes.empty() || !copy)
        return;
    // Filled directly instead of through addHole(), so no flags are raised; the copy constructor
    // has already taken over the cached values and their flags.
    copy->m_holes.resize(m_holes.size());
    for (size_t i = 0; i < m_holes.size(); ++i)
        copy->m_holes[i] = m_holes[i]->duplicate(copy);
}

void Model::duplicateRaft(const std::shared_ptr<Model>& copy) const
{
    if (m_supportRaft && copy)
        copy->m_supportRaft = m_supportRaft->duplicate(copy);
}

// ---- picking ---------------------------------------------------------------

namespace {

// Shared search for supports, contacts and holes: keeps the child whose hit lies closest to the
// ray origin. With hits at distances 12 and 7, the second replaces the first; on a tie the earlier
// child stays. When nothing is hit, info.distance is left at FLOAT_MAX.
template <typename T, typename PickFn, typename StoreFn>
bool pickNearest(const std::vector<std::shared_ptr<T>>& list, PickInfo& info, const bvmesh::Ray& ray, bool clip,
                 float upperClip, float lowerClip, const T* excluded, PickFn pick, StoreFn store)
{
    info.distance = FLOAT_MAX;
    bool found = false;
    for (auto& child : list) {
        if (child.get() == excluded)
            continue;
        // Each child writes to its own scratch result, so a farther or clipped hit can't overwrite
        // the best one so far.
        PickInfo scratch;
        if (!pick(*child, scratch))
            continue;
        const bvmesh::Vector3 p = scratch.point;
        if (clip && (p.z < lowerClip - 0.01f || p.z > upperClip + 0.01f))
            continue;
        const float d = ray.origin.distance(p);
        if (d < info.distance) {
            info = scratch;
            info.distance = d;
            // Runs after the assignment from scratch, which would otherwise overwrite the stored
            // child.
            store(info, child);
            found = true;
        }
    }
    return found;
}

}  // namespace

bool Model::pointPickSupport(PickInfo& info, const bvmesh::Ray& ray, float upperClip, float lowerClip)
{
    return pointPickSupport(info, ray, nullptr, upperClip, lowerClip);
}

bool Model::pointPickSupport(PickInfo& info, const bvmesh::Ray& ray, const std::shared_ptr<Support>& excluded,
                             float upperClip, float lowerClip)
{
    // A null exclusion leaves nothing out, because addSupport() keeps null out of the list.
    return pickNearest(
        m_supports, info, ray, true, upperClip, lowerClip, excluded.get(),
        [&](const Support& s, PickInfo& scratch) { return s.pointPick(scratch, ray); },
        [](PickInfo& i, const std::shared_ptr<Support>& s) { i.support = s; });
}

bool Model::pointPickSupportContact(PickInfo& info, const bvmesh::Ray& ray, float upperClip, float lowerClip)
{
    return pickNearest(
        m_supportContacts, info, ray, true, upperClip, lowerClip, static_cast<SupportContact*>(nullptr),
        [&](const SupportContact& c, PickInfo& scratch) { return c.pointPick(scratch, ray); },
        [](PickInfo& i, const std::shared_ptr<SupportContact>& c) { i.supportContact = c; });
}

bool Model::pointPickHole(PickInfo& info, const bvmesh::Ray& ray, float, float)
{
    // Holes are picked regardless of the clip heights, so the two zeros passed here are not read.
    return pickNearest(
        m_holes, info, ray, false, 0.0f, 0.0f, static_cast<HoleStructure*>(nullptr),
        [&](HoleStructure& h, PickInfo& scratch) { return h.pointPick(scratch, ray); },
        [](PickInfo& i, const std::shared_ptr<HoleStructure>& h) { i.hole = h; });
}

// Hits are appended, and the result tells whether the vector holds anything at the end. Start with
// an empty vector when the answer should concern this model alone.
bool Model::rectanglePickSupport(std::vector<PickInfo>& out, const bvmesh::Vector2& a, const bvmesh::Vector2& b,
                                 const bvmesh::Matrix4& view, const double* projection, const int* viewport)
{
    for (auto& s : m_supports) {
        if (s->rectanglePick(a, b, view, projection, viewport)) {
            PickInfo info;
            info.support = s;
            out.push_back(info);
        }
    }
    return !out.empty();
}

bool Model::rectanglePickHole(std::vector<PickInfo>& out, const bvmesh::Vector2& a, const bvmesh::Vector2& b,
                              const bvmesh::Matrix4& view, const double* projection, const int* viewport)
{
    for (auto& h : m_holes) {
        if (h->rectanglePick(a, b, view, projection, viewport)) {
            PickInfo info;
            info.hole = h;
            out.push_back(info);
        }
    }
    return !out.empty();
}

void Model::setRegenerateSupport(bool regenerate)
{
    if (!regenerate) {
        m_supportContactInfos.clear();
        m_regenerateSupport = false;
        return;
    }
    // Records position, matrix and support parameters, so they remain after the contacts
    // themselves are removed. When there are no contacts, an earlier record is kept and not
    // emptied. A contact without a support gets default parameters.
    if (!m_supportContacts.empty()) {
        m_supportContactInfos.resize(m_supportContacts.size());
        for (size_t i = 0; i < m_supportContacts.size(); ++i) {
            const auto& c = m_supportContacts[i];
            support::SupportContactInfo& info = m_supportContactInfos[i];
            info.pos = c->pos();
            info.matrix = c->transformMatrix();
            info.param = c->support() ? c->support()->param() : support::SupportStructureParam();
        }
    }
    m_regenerateSupport = true;
}

// ---- volumes and colours ---------------------------------------------------

float Model::allVolume()
{
    // Recalculates only after something has marked the volume stale.
    if (m_needUpdateVolume) {
        updateAllVolume();
        m_needUpdateVolume = false;
    }
    return m_allVolume;
}

void Model::updateAllVolume()
{
    // The whole placement scales the volume, the load-time matrix included:
    // a reopened project keeps its models' scale there, not in the factors.
    m_allVolume = m_volume * std::fabs(fullTransformedMatrix().extract3x3Matrix().determinant());
    MeshList parts;
    getSupportInfo(parts);
    // Leaves out the raft, which is the last entry and is added separately below: seven entries
    // with a raft mean six support parts.
    const size_t supportParts = parts.size() - (m_supportRaft ? 1 : 0);
    for (size_t i = 0; i < supportParts; ++i) {
        const auto& p = parts[i];
        if (p.first)
            m_allVolume += p.first->calcVolume() * std::fabs(p.second[0][0] * p.second[1][1] * p.second[2][2]);
    }
    if (m_supportRaft && m_supportRaft->mesh()) {
        const bvmesh::Matrix4& r = m_supportRaft->transformMatrix();
        m_allVolume += m_supportRaft->mesh()->calcVolume() * std::fabs(r[0][0] * r[1][1] * r[2][2]);
    }
}

// Tests the combined box, so a support or label reaching outside the frame counts as well, with a
// tolerance of 0.001.
bool Model::isOutofFrame()
{
    const bvmesh::AABB frame = Scene::instance()->baseFrame().getFrameBoundingBox();
    return !frame.contain(allAABB(), 0.001f);
}

// Error comes before picked, and within an error hover comes before picked: a picked and hovered
// model outside the frame gets the error hover colour. With highlight types other than 1 and 2, or
// without a scene, the model is white.
Color Model::getModelColor() const
{
    if (!m_scene || (m_scene->highlightType() != 1 && m_scene->highlightType() != 2))
        return Color(1.0f, 1.0f, 1.0f, 1.0f);
    // The cast is needed because isOutofFrame() may refresh the cached boxes and so isn't const.
    const bool error = const_cast<Model*>(this)->isOutofFrame() || isError() || isCollide();
    const ColorManager* colors = ColorManager::instance();
    const bool picked = isPicked();
    const bool hovered = isHovered();
    if (error) {
        if (hovered)
            return colors->getModelErrorHoverColor();
        return picked ? colors->getModelErrorPickedColor() : colors->getModelErrorColor();
    }
    if (picked)
        return hovered ? colors->getPickedModelHoverColor() : colors->getPickedModelColor();
    return hovered ? colors->getModelHoverColor() : colors->getModelColor();
}

void Model::prepareModelColor() const
{
    const Color c = getModelColor();
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, rgba);
    glMaterialfv(GL_FRONT, GL_SPECULAR, rgba);
    glMaterialf(GL_FRONT, GL_SHININESS, 128.0f);
}

// ---- drawing of the children -----------------------------------------------

namespace {

// Sets the plain GL colour along with the material, so the same colour applies whether or not
// lighting is on.
void supportMaterial(const Color& c)
{
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, rgba);
    glMaterialfv(GL_FRONT, GL_SPECULAR, rgba);
    glMaterialf(GL_FRONT, GL_SHININESS, 128.0f);
    glColor4f(c.r, c.g, c.b, c.a);
}

}  // namespace

// The supports are drawn from their batches in the support colour, clipped
// and floor-coloured by the model program like the model itself.
void Model::renderSupport(ModelRenderMode mode, const bvmesh::AABB&, float upperClip, float lowerClip)
{
    // Reset before the early return, so a model that isn't drawn never keeps an old waiting state.
    // The batch sets it again below.
    m_awaitsSupportForms = false;
    if (!isVisible() || !m_scene || !m_supportBatchRender.isValid())
        return;
    // endSupportDraw() must follow on every path from here, so don't return in between.
    beginSupportDraw(mode == ModelRenderMode::Translucent);
    ModelShaderParam param;
    param.showCurrentHeight = m_scene->isVisualSliceShown() && m_scene->renderMode() == SupportMode;
    param.floorColorFlag = true;
    param.colorOnFloor = ColorManager::instance()->getTouchFloorSurfaceColor();
    param.clipUpperValue = upperClip;
    param.clipLowerValue = lowerClip;
    ShaderManager* shaders = ShaderManager::instance();
    const bool shaded = shaders->isInitialized() && shaders->useModelShader(param);
    supportMaterial(ColorManager::instance()->m_supportColor);
    m_awaitsSupportForms = m_supportBatchRender.render(true);
    if (shaded)
        shaders->unuseModelShader();
    endSupportDraw();
}

void Model::renderSupportForImage()
{
    if (!isVisible() || !m_scene || m_supports.empty())
        return;
    beginSupportDraw(false);
    // Uses the model colour and not the support colour, so both look alike in the picture.
    supportMaterial(ColorManager::instance()->getModelColor());
    // From the batches, as the view draws them: a few hundred supports have
    // thousands of parts, each a draw of its own.
    if (m_supportBatchRender.isValid())
        m_supportBatchRender.render();
    else
        for (auto& s : m_supports)
            s->renderParts();
    endSupportDraw();
}

void Model::renderSupportContacts()
{
    if (!isVisible())
        return;
    for (auto& c : m_supportContacts)
        c->render();
}

void Model::renderHole(ModelRenderMode mode, const bvmesh::AABB& box, float upperClip, float lowerClip)
{
    if (!isVisible())
        return;
    for (auto& h : m_holes)
        h->render(mode, box, upperClip, lowerClip);
}

void Model::renderHoleForImage()
{
    if (!isVisible())
        return;
    for (auto& h : m_holes)
        h->renderForImage();
}

void Model::renderSupportMesh(const RenderMesh& mesh)
{
    for (auto& s : m_supports)
        s->renderMesh(mesh);
}

void Model::renderSupportRaft(ModelRenderMode mode, const bvmesh::AABB& box, float upperClip, float lowerClip)
{
    if (isVisible() && m_supportRaft)
        m_supportRaft->render(mode, box, upperClip, lowerClip);
}

// Only a visible, picked model shows its box. The corners are in world coordinates, so no model
// matrix may be active when this is called.
void Model::renderBoundingBox()
{
    if (!isVisible() || !isPicked())
        return;
    const bvmesh::AABB b = allAABB();
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glBegin(GL_LINES);
    // Draws the twelve edges, four along each axis. The two bits of k choose the low or high side
    // on the other two axes: for axis 0 and k = 1 the edge runs along x at the highest y and
    // lowest z.
    for (int axis = 0; axis < 3; ++axis) {
        for (int k = 0; k < 4; ++k) {
            bvmesh::Vector3 p0 = b.min, p1 = b.min;
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            p0[u] = p1[u] = (k & 1) ? b.max[u] : b.min[u];
            p0[v] = p1[v] = (k & 2) ? b.max[v] : b.min[v];
            p1[axis] = b.max[axis];
            glVertex3f(p0.x, p0.y, p0.z);
            glVertex3f(p1.x, p1.y, p1.z);
        }
    }
    glEnd();
    glPopAttrib();
}

}  // namespace graph
