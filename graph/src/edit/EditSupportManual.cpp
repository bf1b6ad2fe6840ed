// Supports edited by hand in support mode: the hover preview, a support at
// a clicked point, a support dragged between two points, free-standing
// posts, removal under the cursor, and the picked supports.
#include <algorithm>
#include <cmath>
#include <map>

#include "edit/EditSceneLink.h"
#include "edit/EditSupportConvert.h"
#include "graph/ColorManager.h"
#include "graph/Command.h"
#include "graph/DataCache.h"
#include "graph/EditManagerImpl.h"
#include "graph/Model.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "graph/Support.h"
#include "graph/SupportCommand.h"
#include "graph/SupportRaft.h"
#include "support/SupportGenerator.h"

namespace graph {

namespace {

constexpr float kEps = 0.001f;
// cos 45°: a dragged support may lean less than 45° from straight down.
const float kCos45 = std::cos(45.0f * 3.14159265358979f / 180.0f);

Scene* scene() { return EditSceneLink::scene(); }
PickContainer* picks() { return Singleton<PickContainer>::instance(); }
DataCache* cache() { return Singleton<DataCache>::instance(); }
CommandManager* commands() { return Singleton<CommandManager>::instance(); }

bvmesh::Vector2 screenPoint(int x, int y) { return bvmesh::Vector2(static_cast<float>(x), static_cast<float>(y)); }

// The platform floor under the screen point.
PickInfo floorPick(const bvmesh::Vector2& point)
{
    float out[4];
    scene()->getPointOnXYPlane(point, 0.0f, false, out);
    PickInfo pick;
    pick.point = bvmesh::Vector3(out[0], out[1], out[2]);
    pick.normal = bvmesh::Vector3(0.0f, 0.0f, 1.0f);
    pick.distance = out[3];
    return pick;
}

// A click adds a support only on a model surface that faces down or
// sideways; the hover preview follows the same rule.
bool addsAt(const PickInfo& pick) { return pick.model && pick.normal.z <= kEps; }

// Unit vector from a to b (zero when they coincide).
bvmesh::Vector3 direction(const bvmesh::Vector3& a, const bvmesh::Vector3& b)
{
    bvmesh::Vector3 d = b - a;
    const float len = d.length();
    // Coinciding points would divide by zero, so the zero vector goes back as it is; steepEnough
    // then rejects it, since 0 - 0.707 is not above kEps.
    return len > 0.0f ? d / len : d;
}

// Leaning less than 45° from straight down.
bool steepEnough(const bvmesh::Vector3& upper, const bvmesh::Vector3& lower)
{
    // Only the downward part of the unit vector counts. From (0,0,10) to (0,0,0) it is 1, and 1 -
    // 0.707 passes; to (10,0,0) it is 0.707, which leaves about 0 and fails. A lower point above
    // the upper one gives a negative part and fails too.
    const bvmesh::Vector3 d = direction(upper, lower);
    return -d.z - kCos45 > kEps;
}

// One field of the picked supports' common shape: -1 once two differ.
float mergeField(float merged, float value)
{
    // The first test makes -1 stick: merging 0.4, 0.4, 0.6 and 0.4 gives -1 from the third value
    // on, and the last 0.4 cannot bring it back. Values within kEps count as equal and keep the
    // first one.
    if (merged >= -kEps && std::fabs(value - merged) > kEps)
        return -1.0f;
    return merged;
}

}  // namespace

// ---- picks -------------------------------------------------------------------

bool EditManagerImpl::pointPickModelSupport(PickInfo& pick, const bvmesh::Vector2& point)
{
    // The nearest of model, support and floor wins. The floor supplies a point whenever nothing
    // else does, so the result is always true and pick may come back with neither model nor
    // support.
    pick = PickInfo();
    bool hit = scene()->pointPickModel(pick, point);
    PickInfo onSupport;
    if (scene()->pointPickSupport(onSupport, point)) {
        hit = true;
        if (onSupport.distance < pick.distance)
            pick = onSupport;
    }
    const PickInfo floor = floorPick(point);
    // With the floor at distance 120, a hit at 100 stays, while a hit at 130 lies behind the floor
    // and gives way to it. A hit within kEps of the floor also counts as the floor.
    if (!hit || floor.distance - pick.distance <= kEps)
        pick = floor;
    return true;
}

// Unlike pointPickModelSupport, this does not ask for supports and uses the floor only when no
// model is hit. A hit below the floor is returned as it is, which is why the callers here lift a
// negative z to 0.
bool EditManagerImpl::pointPickModel(PickInfo& pick, const bvmesh::Vector2& point, bool floorFallback)
{
    pick = PickInfo();
    if (scene()->pointPickModel(pick, point))
        return true;
    if (!floorFallback)
        return false;
    pick = floorPick(point);
    return true;
}

// ---- preview switch ----------------------------------------------------------

void EditManagerImpl::enableSupportPreview()
{
    if (m_supportPreviewEnabled)
        return;
    m_supportPreviewEnabled = true;
    if (auto preview = scene()->getPreviewSupport())
        preview->show();
}

void EditManagerImpl::disableSupportPreview()
{
    if (!m_supportPreviewEnabled)
        return;
    m_supportPreviewEnabled = false;
    if (auto preview = scene()->getPreviewSupport())
        preview->hide();
}

void EditManagerImpl::resetPreviewedSupport() { scene()->setPreviewSupport(nullptr); }

// ---- a support at a point ----------------------------------------------------

bool EditManagerImpl::addSupport(const PickInfo& pick, const SupportParam& param, bool preview)
{
    // The point must lie over a model's box widened on each side by the post diameter, or inside
    // the frame. With a box from x 0 to 20 and a diameter of 1, x = -0.8 passes and x = 21.5 does
    // not. Height plays no part.
    const Models models = scene()->getModel();
    const float grow = param.param.structure.postDiameter;
    bool inside = false;
    for (const auto& m : models) {
        const bvmesh::AABB& box = m->allAABB();
        if (pick.point.x - box.min.x >= -grow && pick.point.x - box.max.x <= grow &&
            pick.point.y - box.min.y >= -grow && pick.point.y - box.max.y <= grow) {
            inside = true;
            break;
        }
    }
    if (!inside && !scene()->isPointInFrame(bvmesh::Vector2(pick.point.x, pick.point.y)))
        return true;

    // Working on a copy keeps the raft height written to value1 out of the parameters that are
    // remembered at the end.
    support::SupportParam q = param.param;
    q.value1 = 0.0f;
    float raftHeight = 0.0f;
    if (pick.model && pick.model->isHitSupportRaft(pick.point, raftHeight))
        q.value1 = raftHeight;

    Models described = models;
    ::support::ModelInfo info;
    SupportConversion::convertModelToModelInfo(described, info, Models(), 0.0f);

    SupportConversion::SupportList supports;
    SupportConversion::ContactList contacts;
    // Any other type leaves the list empty, so a preview call clears the preview and an add call
    // issues no command.
    if (q.type == 2) {
        std::vector<::support::SupportData> existing;
        std::map<int, std::shared_ptr<Support>> existingSupports;
        if (!preview) {
            for (const auto& m : cache()->sceneModels()) {
                if (std::find(models.begin(), models.end(), m) == models.end())
                    continue;
                for (const auto& s : m->supports()) {
                    if (s->supportType() != 0)
                        continue;
                    // The key must be the index the support is about to get in existing, so the
                    // size is read before push_back; the other way round every key would be one
                    // too high.
                    existingSupports[static_cast<int>(existing.size())] = s;
                    existing.push_back(SupportConversion::toGenerator(SupportConversion::sceneData(*s)));
                }
            }
        }
        ::support::SupportGenerator generator;
        const auto structures = generator.generateSinglePillarSupport_1(info, existing, pick.point, pick.normal,
                                                                        SupportConversion::toGenerator(q));
        SupportConversion::convertSupport(supports, contacts, structures, pick.model, q, existingSupports);
        SupportConversion::releaseStructures(structures);
    }

    if (preview) {
        // Only the first generated support is previewed. A floor point has no model, and an upward
        // normal such as z = 0.5 exceeds kEps; both clear the preview, whereas z = 0 on a vertical
        // wall or z = -1 keeps it.
        scene()->setPreviewSupport(!supports.empty() && addsAt(pick) ? supports.front() : nullptr);
    } else if (!supports.empty() && addsAt(pick)) {
        for (const auto& s : supports)
            s->setParentModel(pick.model, false);
        commands()->callCommand(new SupportAddCommand(supports, contacts, {}, {}, false), true);
        pick.model->manualSupportChanged() = true;
    }
    cache()->workSupportParam() = param;
    return true;
}

bool EditManagerImpl::mouseMoveForSupport(int x, int y, const SupportParam& param, bool showHeight, bool preview)
{
    if (!showHeight && !preview)
        return false;
    ColorManager* colours = ColorManager::instance();
    PickInfo pick;
    if (pointPickModel(pick, screenPoint(x, y), param.param.type == 1)) {
        if (pick.point.z < 0.0f)
            pick.point.z = 0.0f;
        if (preview)
            addSupport(pick, param, true);
        if (showHeight)
            colours->setModelCurrentHeightColor(pick.point.z, colours->modelCurrentColorForSupport());
    } else {
        scene()->setPreviewSupport(nullptr);
        colours->setModelCurrentHeightColor(FLOAT_MIN, colours->modelCurrentColorForSupport());
    }
    return true;
}

// The old preview goes first, whatever follows; a preview call then sets a new one through the
// other addSupport. The result is true even when nothing is added.
bool EditManagerImpl::addSupport(int x, int y, const SupportParam& param, bool preview)
{
    scene()->setPreviewSupport(nullptr);
    if (scene()->getModel().empty())
        return true;
    PickInfo pick;
    if (pointPickModel(pick, screenPoint(x, y), param.param.type == 1)) {
        if (pick.point.z < 0.0f)
            pick.point.z = 0.0f;
        addSupport(pick, param, preview);
    }
    return true;
}

// ---- a dragged support -------------------------------------------------------

bool EditManagerImpl::beginAddSupport(int x, int y)
{
    if (scene()->getModel().empty())
        return false;
    // The press is kept whatever it hit, floor included, because the other end may supply the
    // model. The flag tells the drag and the release that this pick may be used.
    pointPickModelSupport(m_addSupportPick, screenPoint(x, y));
    m_addSupportStarted = true;
    return true;
}

// Moves a point picked on a support's surface onto that support's path at the same height, so that
// a joining support meets the path itself. It relies on the path running from top to bottom.
bvmesh::Vector3 EditManagerImpl::convertSupportPoint(const std::shared_ptr<Support>& support,
                                                     const bvmesh::Vector3& point)
{
    std::vector<bvmesh::Vector3> path = support->data().path;
    if (path.empty())
        return point;
    const bvmesh::Matrix4& m = support->transformMatrix();
    for (auto& p : path)
        p = m * p;
    const bvmesh::Vector3& top = path.front();
    const bvmesh::Vector3& bottom = path.back();
    // Without a tip, a point less than about 1.0 below the top snaps to the top: with the top at
    // 10, z = 9.4 becomes the top itself, while z = 8.5 goes on to the search below.
    if (!support->data().topTip && top.z - point.z > kEps && top.z - point.z - 1.0f < -kEps)
        return top;
    if (point.z > top.z)
        return top;
    if (point.z < bottom.z)
        return bottom;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const bvmesh::Vector3& a = path[i];
        const bvmesh::Vector3& b = path[i + 1];
        // The strict comparisons guarantee a.z > b.z, so the division is never by zero. From
        // (0,0,10) to (4,0,2) with z = 8, t is 0.25 and the result is (1,0,8).
        if (a.z > point.z && b.z < point.z) {
            const float t = (a.z - point.z) / (a.z - b.z);
            return bvmesh::Vector3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, point.z);
        }
    }
    return point;
}

bool EditManagerImpl::dragPreviewSupport(int x, int y, const SupportParam& param)
{
    if (scene()->getModel().empty())
        return false;
    // The view records the press with beginAddSupport; a drag that started
    // nowhere previews nothing.
    if (!m_addSupportStarted) {
        scene()->setPreviewSupport(nullptr);
        return true;
    }
    PickInfo a = m_addSupportPick;
    PickInfo b;
    pointPickModelSupport(b, screenPoint(x, y));
    // Dragging may go up or down; from here on a is the upper end. A press at z = 5 with the
    // cursor at z = 20 is swapped. The recorded press stays unchanged, as a is a copy.
    if (b.point.z > a.point.z)
        std::swap(a, b);

    std::shared_ptr<Support> preview = scene()->getPreviewSupport();
    if (!preview)
        preview = std::make_shared<Support>();

    // An invalid drag is still previewed, with its record marked as an error. Unlike addsAt, the
    // last test refuses a vertical wall as the upper end. endAddSupport repeats the last three
    // tests, so a change to one of them belongs in both places.
    const bool invalid = std::fabs(a.point.z - b.point.z) <= kEps || (!a.model && !b.model) ||
                         !steepEnough(a.point, b.point) || (!a.support && a.normal.z >= -kEps);
    const bvmesh::Vector3 upper = a.support ? convertSupportPoint(a.support, a.point) : a.point;
    const bvmesh::Vector3 lower = b.support ? convertSupportPoint(b.support, b.point) : b.point;
    const support::SupportStructureParam& shape = param.param.structure;

    support::SupportData record;
    record.error = invalid;
    record.topTip = !a.support;
    record.bottomPiece = false;
    record.bottomOnModel = false;
    // The path runs from top to bottom, the order convertSupportPoint reads. With a tip of 2
    // between z = 20 and z = 0 straight down, the points lie at 20, 18 and 0; a tip longer than
    // the whole span gets no point of its own.
    record.path.push_back(upper);
    if (!a.support) {
        const float t = PublicFunc::calcTipLength(shape);
        if (t <= upper.distance(lower))
            record.path.push_back(upper + direction(upper, lower) * t);
    }
    record.path.push_back(lower);
    record.contact = bvmesh::Vector3(0.0f, 0.0f, 0.0f);
    record.matrix = bvmesh::Matrix4::identity;

    float raftHeight = 0.0f;
    if (b.model && b.model->supportRaft())
        raftHeight = b.model->supportRaft()->height();
    ::support::SupportGenerator generator;
    const auto parts = generator.getSupportMeshInfo(static_cast<::support::SupportType>(param.param.type),
                                                    SupportConversion::toGenerator(record),
                                                    SupportConversion::toGenerator(shape), raftHeight);
    preview->setData(SupportConversion::fromGenerator(parts), record, param.param.type, shape);
    preview->show();
    // Handing it over again lets the scene's preview batch take the new
    // parts.
    scene()->setPreviewSupport(preview);
    cache()->workSupportParam() = param;
    return true;
}

bool EditManagerImpl::endAddSupport(int x, int y, const SupportParam& param)
{
    scene()->setPreviewSupport(nullptr);
    if (scene()->getModel().empty())
        return true;
    // The press is taken out and reset before the remaining checks, so an attempt they reject
    // cannot be finished by a later release.
    PickInfo a = m_addSupportPick;
    m_addSupportPick = PickInfo();
    const bool started = m_addSupportStarted;
    m_addSupportStarted = false;
    if (!started)
        return true;
    PickInfo b;
    pointPickModelSupport(b, screenPoint(x, y));
    if (!a.model && !b.model)
        return true;
    if (b.point.z > a.point.z)
        std::swap(a, b);
    if (!steepEnough(a.point, b.point))
        return true;

    bvmesh::Vector3 upper;
    if (a.support)
        upper = convertSupportPoint(a.support, a.point);
    else if (a.normal.z >= -kEps)
        return true;
    else
        upper = a.point;
    const bvmesh::Vector3 lower = b.support ? convertSupportPoint(b.support, b.point) : b.point;

    Models described = scene()->getModel();
    ::support::ModelInfo info;
    SupportConversion::convertModelToModelInfo(described, info, Models(), 0.0f);

    if (param.param.type == 2) {
        ::support::SupportGenerator generator;
        const auto structure =
            generator.generateSinglePillarSupport_2(info, upper, a.normal, lower, b.normal, !a.support, !b.support,
                                                    SupportConversion::toGenerator(param.param));
        if (structure) {
            auto s = SupportConversion::convertSupport(structure, a.model, param.param);
            structure->links.clear();
            // A support hanging on another gets type 1, any other type 0. When addSupport collects
            // existing supports for the generator, it takes type 0 alone.
            if (a.support) {
                s->setSupportType(1);
                // Each joint is recorded on both sides, with true on the new support and false on
                // the existing one, and this happens before the command runs.
                s->addConnection(a.support, true);
                a.support->addConnection(s, false);
            } else {
                s->setSupportType(0);
            }
            if (b.support) {
                b.support->addConnection(s, false);
                s->addConnection(b.support, true);
            }
            commands()->callCommand(new SupportAddCommand({s}, {}, {}, {}, false), true);
        }
    }
    cache()->workSupportParam() = param;
    return true;
}

// ---- free-standing posts -----------------------------------------------------

namespace {

struct VerticalPost {
    support::SupportData record;
    bool outside = false;
    float topHeight = 0.0f;  // before lowering to the scene's top
};

VerticalPost verticalPost(const PickInfo& foot, int x, int y, const SupportParam& param)
{
    VerticalPost post;
    const bvmesh::Vector3 s = foot.point;
    const bvmesh::AABB box = scene()->getBoundingBox(true, true);
    // The foot may stand outside the scene's box by up to half the height of its top: with x from
    // 0 to 40 and a top at 30 the margin is 15, so x from -15 to 55 is accepted.
    const float h = box.max.z / 2.0f;
    post.outside = box.min.x - h - s.x > kEps || s.x - (box.max.x + h) > kEps || box.min.y - h - s.y > kEps ||
                   s.y - (box.max.y + h) > kEps;
    bvmesh::Vector3 top = scene()->getVertical3DPoint(x, y, s);
    top.x = s.x;
    top.y = s.y;
    // Kept before the cut: with the cursor at 50 and the scene's top at 30, topHeight is 50 while
    // the post ends at 30.
    post.topHeight = top.z;
    if (top.z > box.max.z)
        top.z = box.max.z;
    const float base = param.param.structure.baseHeight;
    post.record.path.push_back(top);
    // A post no taller than its base gets no middle point. With a base height of 1 and the foot at
    // 0, a top at 30 gives 30, 1 and 0, and a top at 0.8 gives just 0.8 and 0.
    if (top.z - s.z > base)
        post.record.path.push_back(bvmesh::Vector3(s.x, s.y, s.z + base));
    post.record.path.push_back(s);
    post.record.error = top.z <= kEps || post.outside;
    post.record.topTip = false;
    post.record.bottomPiece = true;
    post.record.bottomOnModel = false;
    post.record.contact = bvmesh::Vector3(0.0f, 0.0f, 0.0f);
    post.record.matrix = bvmesh::Matrix4::identity;
    return post;
}

std::vector<support::MeshTypeInfo> postParts(const support::SupportData& record, const SupportParam& param)
{
    ::support::SupportGenerator generator;
    return SupportConversion::fromGenerator(generator.getSupportMeshInfo(
        static_cast<::support::SupportType>(param.param.type), SupportConversion::toGenerator(record),
        SupportConversion::toGenerator(param.param.structure), param.raftThickness));
}

}  // namespace

bool EditManagerImpl::beginAddVerticalSupport(int x, int y)
{
    if (scene()->getModel().empty())
        return false;
    const bvmesh::Vector2 point = screenPoint(x, y);
    PickInfo scratch;
    if (scene()->pointPickModel(scratch, point) || scene()->pointPickSupport(scratch, point))
        return false;
    // The foot shares its member with dragged supports. The drag and the release of a post do not
    // check for a press, so they must follow a begin that returned true.
    m_addSupportPick = floorPick(point);
    return true;
}

bool EditManagerImpl::dragPreviewVerticalSupport(int x, int y, const SupportParam& param)
{
    if (scene()->getModel().empty())
        return false;
    const VerticalPost post = verticalPost(m_addSupportPick, x, y, param);
    std::shared_ptr<Support> preview = scene()->getPreviewSupport();
    if (!preview)
        preview = std::make_shared<Support>();
    preview->setData(postParts(post.record, param), post.record, param.param.type, param.param.structure);
    preview->show();
    scene()->setPreviewSupport(preview);
    cache()->workSupportParam() = param;
    return true;
}

bool EditManagerImpl::endAddVerticalSupport(int x, int y, const SupportParam& param)
{
    if (scene()->getModel().empty())
        return false;
    VerticalPost post = verticalPost(m_addSupportPick, x, y, param);
    if (post.topHeight <= kEps || post.outside)
        return false;
    post.record.error = false;
    auto structure = std::make_shared<::support::SupportStructure>();
    structure->data = SupportConversion::toGenerator(post.record);
    ::support::SupportGenerator generator;
    structure->meshes = generator.getSupportMeshInfo(static_cast<::support::SupportType>(param.param.type),
                                                     structure->data,
                                                     SupportConversion::toGenerator(param.param.structure),
                                                     param.raftThickness);
    auto s = SupportConversion::convertSupport(structure, nullptr, param.param);
    commands()->callCommand(new UnattachedSupportAddCommand(s), true);
    return true;
}

// ---- removal under the cursor ------------------------------------------------

bool EditManagerImpl::removeSupport(int x, int y)
{
    if (scene()->getModel().empty())
        return false;
    const bvmesh::Vector2 point = screenPoint(x, y);
    const bool contactMode = scene()->supportContactFlag();
    PickInfo pick;
    const bool found =
        contactMode ? scene()->pointPickSupportContact(pick, point) : scene()->pointPickSupport(pick, point);
    if (!found)
        return true;
    // A model or hole nearer than the support hides it and blocks the removal: with the support at
    // 100 and a model at 80, nothing is removed.
    PickInfo front;
    if (scene()->pointPickModel(front, point) && front.distance < pick.distance)
        return true;
    front = PickInfo();
    if (scene()->pointPickHole(front, point) && front.distance < pick.distance)
        return true;

    if (contactMode) {
        const std::shared_ptr<SupportContact> contact = pick.supportContact;
        if (!contact)
            return true;
        // Picks and hover let go of the contact before the command removes it, so neither keeps
        // pointing at something taken out. The support branch below keeps the same order.
        picks()->removeSupportContact(contact);
        if (picks()->hoverObject().get() == contact.get())
            picks()->setHoverObject(nullptr);
        if (pick.model) {
            commands()->callCommand(new SupportRemoveCommand({contact->support()}, {contact}), true);
            pick.model->manualSupportChanged() = true;
        } else {
            commands()->callCommand(new UnattachedSupportRemoveCommand({contact->support()}), true);
        }
        return true;
    }
    const std::shared_ptr<Support> s = pick.support;
    if (!s)
        return true;
    picks()->removeSupport(s);
    if (picks()->hoverObject().get() == s.get())
        picks()->setHoverObject(nullptr);
    if (pick.model)
        commands()->callCommand(new SupportRemoveCommand({s}, {}), true);
    else
        commands()->callCommand(new UnattachedSupportRemoveCommand({s}), true);
    return true;
}

// ---- picked supports ---------------------------------------------------------

unsigned int EditManagerImpl::getPickedSupportCount()
{
    return static_cast<unsigned int>(picks()->getSupport().size());
}

bool EditManagerImpl::hasSupportPicked() { return !picks()->getSupport().empty(); }

// Reduces the picked supports to one shape, in which -1 marks a size that differs and tip type 0
// marks mixed tips. With nothing picked it returns false, leaving mask 0 and the placeholder
// values set first.
bool EditManagerImpl::getPickedSupportParam(unsigned int& mask, support::SupportStructureParam& shape)
{
    mask = 0;
    shape.tipType = 0;
    shape.postDiameter = -1.0f;
    shape.tipDiameter = -1.0f;
    shape.tipAngle = -20.0f;
    shape.tipBallDiameter = -1.0f;
    shape.baseDiameter = -1.0f;
    shape.baseHeight = -1.0f;
    const auto& picked = picks()->getSupport();
    if (picked.empty())
        return false;
    shape = picked.front()->param();
    mask |= 1;
    for (size_t i = 0; i < picked.size(); ++i) {
        const Support& s = *picked[i];
        if (i > 0) {
            const support::SupportStructureParam& p = s.param();
            if (p.tipType != shape.tipType)
                shape.tipType = 0;
            shape.postDiameter = mergeField(shape.postDiameter, p.postDiameter);
            shape.tipDiameter = mergeField(shape.tipDiameter, p.tipDiameter);
            shape.tipAngle = mergeField(shape.tipAngle, p.tipAngle);
            shape.tipBallDiameter = mergeField(shape.tipBallDiameter, p.tipBallDiameter);
            shape.baseDiameter = mergeField(shape.baseDiameter, p.baseDiameter);
            shape.baseHeight = mergeField(shape.baseHeight, p.baseHeight);
        }
        if (s.data().topTip) {
            mask |= 2;
            if (shape.tipType == 1)
                mask |= 6;
        }
        if (s.data().bottomPiece && !s.data().path.empty()) {
            // The lower end is tested in scene coordinates: a local z of -5 under a matrix that
            // lifts by 5 stands on the floor and sets 8, while one ending at z = 12 sets 2.
            const bvmesh::Vector3 last = s.transformMatrix() * s.data().path.back();
            if (std::fabs(last.z) <= kEps)
                mask |= 8;
            else
                mask |= 2;
        }
    }
    return true;
}

bool EditManagerImpl::updatePickedSupport(const support::SupportStructureParam& shape)
{
    const auto& picked = picks()->getSupport();
    if (picked.empty())
        return false;
    // The command is built first because it can tell whether the shape changes anything. If not,
    // it is never handed over and has to be deleted here.
    auto* command = new SupportUpdateCommand(picked, shape);
    if (command->needUpdate())
        commands()->callCommand(command, true);
    else
        delete command;
    return true;
}

bool EditManagerImpl::removePickedSupport()
{
    // The copy keeps the list steady while the command runs; clearSupport then empties the picks,
    // so no removed support stays picked.
    const SupportConversion::SupportList picked = picks()->getSupport();
    if (picked.empty())
        return false;
    commands()->callCommand(new SupportRemoveCommand(picked, {}), true);
    picks()->clearSupport();
    return true;
}

// ---- all supports of models --------------------------------------------------

bool EditManagerImpl::removePickedModelSupport(bool undoable)
{
    const Models picked = picks()->getModel();
    // To removeModelSupport an empty list means the whole scene, so without this return an empty
    // pick would clear every model.
    if (picked.empty())
        return false;
    EditManager& self = *this;
    self.removeModelSupport(picked, undoable);
    return true;
}

bool EditManagerImpl::removeModelSupport(const Models& models, bool undoable)
{
    const Models& sceneModels = scene()->getModel();
    const Models treat = models.empty() ? sceneModels : models;
    if (treat.empty())
        return false;
    // Free-standing posts belong to no model: only clearing every model of
    // the scene takes them away.
    bool all = true;
    for (const auto& m : sceneModels)
        all = all && std::find(treat.begin(), treat.end(), m) != treat.end();

    if (undoable) {
        // Supports, rafts and, when all models are treated, free-standing posts are counted, so
        // that clearing models that are already bare runs no command.
        size_t count = all ? cache()->unattachedSupports().size() : 0;
        for (const auto& m : treat)
            count += m->supports().size() + (m->supportRaft() ? 1 : 0);
        if (count != 0)
            commands()->callCommand(new ModelSupportClearCommand(treat, all), true);
        return true;
    }
    for (const auto& m : treat) {
        // The cache has to be given the supports before clearSupport empties the model's list.
        // Nothing on this path goes through a command, so it leaves no step to take back.
        if (EditSceneLink::renderMode() == kSupportMode)
            cache()->removeCachedSupport(m->supports());
        m->clearSupport();
    }
    if (all)
        cache()->clearUnattachedSupport();
    return true;
}

}  // namespace graph
