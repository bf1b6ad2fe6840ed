/*
 * Implements the edits that can be undone: adding, deleting, moving, turning, scaling and
 * mirroring models, and moving or turning the cut plane. Each command keeps its models and
 * whatever it needs to reverse itself, recorded in the constructor or in start. start applies the
 * edit and cancel takes it back, in reverse order where the steps depend on each other. Offsets
 * and centres taken in a constructor describe the scene at that moment, so the models should not
 * change between construction and the first start.
 */
#include "graph/EditCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "edit/EditChildren.h"
#include "graph/CutPlane.h"
#include "graph/Model.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"

// Invariants of the commands hold in release builds too.
#define EDIT_REQUIRE(cond)                                                              \
    do {                                                                                \
        if (!(cond)) {                                                                  \
            std::printf("[%s, %d]: assertion failed: %s\n", "EditCommand", __LINE__, #cond); \
            std::fflush(stdout);                                                        \
            std::abort();                                                               \
        }                                                                               \
    } while (0)

namespace graph {

namespace {

Scene* scene() { return Singleton<Scene>::instance(); }

bvmesh::AABB groupBox(const EditModels& models) { return PublicFunc::getModelAABB(models, true); }

// No component may be zero; the scale commands check their factors before they apply them.
bvmesh::Vector3 reciprocal(const bvmesh::Vector3& v) { return bvmesh::Vector3(1.0f / v.x, 1.0f / v.y, 1.0f / v.z); }

// Infinity and NaN are refused along with zero and negative values.
bool finitePositive(float f) { return std::isfinite(f) && f > 0.0f; }

}  // namespace

// ---- add, delete, duplicate ------------------------------------------------

AddCommand::AddCommand(const EditModels& models) : AddCommand(models, false) {}

// quiet only suppresses the line printed by the destructor.
AddCommand::AddCommand(const EditModels& models, bool quiet)
    : Command(false, true), m_models(models), m_quiet(quiet)
{
}

AddCommand::~AddCommand()
{
    if (!m_quiet)
        std::printf("Add Command\n");
}

void AddCommand::start()
{
    for (auto& m : m_models)
        scene()->addModel(m);
}

void AddCommand::cancel()
{
    // The command still holds the models after they leave the scene, so a later start can add the
    // same objects again.
    for (auto& m : m_models)
        scene()->removeModel(m);
}

DeleteCommand::DeleteCommand(const EditModels& models) : Command(true, false), m_models(models) {}

DeleteCommand::~DeleteCommand() { std::printf("~DeleteCommand\n"); }

void DeleteCommand::start()
{
    // The removed models live on in m_models, which lets cancel put back the same objects with
    // their state.
    for (auto& m : m_models)
        scene()->removeModel(m);
}

void DeleteCommand::cancel()
{
    for (auto& m : m_models)
        scene()->addModel(m);
}

// ---- moves -----------------------------------------------------------------

MoveCommand::MoveCommand(const EditModels& models, const bvmesh::Vector3& offset)
    : Command(false, false), m_models(models), m_offset(offset)
{
}

MoveCommand::MoveCommand(const std::shared_ptr<CutPlane>& plane, const bvmesh::Vector3& offset)
    : Command(false, false), m_offset(offset), m_cutPlane(plane), m_isCutPlane(true)
{
}

void MoveCommand::apply(const bvmesh::Vector3& offset)
{
    // The flag decides, not the pointer: a command made for a null plane does nothing instead of
    // falling through to the model list.
    if (m_isCutPlane) {
        if (m_cutPlane)
            m_cutPlane->translate(offset);
        return;
    }
    for (auto& m : m_models)
        m->translate(offset, true);
}

void MoveCommand::start() { apply(m_offset); }

void MoveCommand::cancel() { apply(-m_offset); }

PositionResetCommand::PositionResetCommand(const EditModels& models) : Command(false, false), m_models(models)
{
    // One entry per model in list order; cancel pairs them by index.
    for (auto& m : m_models)
        m_positions.push_back(m->translation());
}

void PositionResetCommand::start()
{
    for (auto& m : m_models)
        m->setTranslation(bvmesh::Vector3(), true);
}

void PositionResetCommand::cancel()
{
    for (size_t i = 0; i < m_models.size(); ++i)
        m_models[i]->setTranslation(m_positions[i], true);
}

// One offset serves all models, so their arrangement within the group is kept. The derived
// constructors set m_offset, and cancel applies its negative.
GroupOffsetCommand::GroupOffsetCommand(const EditModels& models) : Command(false, false), m_models(models) {}

void GroupOffsetCommand::start()
{
    for (auto& m : m_models)
        m->translate(m_offset, true);
}

void GroupOffsetCommand::cancel()
{
    for (auto& m : m_models)
        m->translate(-m_offset, true);
}

PositionCenterCommand::PositionCenterCommand(const EditModels& models) : GroupOffsetCommand(models)
{
    const bvmesh::Vector3 c = groupBox(models).getCenter();
    // Moves in x and y only: a group centred at (30, -20, 15) gets the offset (-30, 20, 0) and
    // keeps its height.
    m_offset = bvmesh::Vector3(-c.x, -c.y, 0.0f);
}

PositionPlatformCommand::PositionPlatformCommand(const EditModels& models) : GroupOffsetCommand(models)
{
    const bvmesh::AABB box = groupBox(models);
    // Brings the lowest point of the group to z = 0: a minimum of -3 gives a lift of 3. An invalid
    // box leaves the offset at its default.
    if (box.isValid())
        m_offset = bvmesh::Vector3(0.0f, 0.0f, -box.min.z);
}

PositionPlatformCommand::PositionPlatformCommand(const std::shared_ptr<Model>& model)
    : GroupOffsetCommand(model ? EditModels{model} : EditModels{})
{
    // A null model gives an empty list, so start and cancel have nothing to move.
    if (model)
        m_offset = bvmesh::Vector3(0.0f, 0.0f, -model->aabb().min.z);
}

PositionPlatformIndCommand::PositionPlatformIndCommand(const EditModels& models)
    : Command(false, false), m_models(models)
{
    // Here each model gets its own drop, so models at different heights all end on the platform,
    // whereas the group form keeps their height differences. The height is read from allAABB(),
    // not from aabb() as in the single-model form above.
    for (auto& m : m_models)
        m_offsets.emplace_back(0.0f, 0.0f, -m->allAABB().min.z);
}

void PositionPlatformIndCommand::start()
{
    for (size_t i = 0; i < m_models.size(); ++i)
        m_models[i]->translate(m_offsets[i], true);
}

void PositionPlatformIndCommand::cancel()
{
    for (size_t i = 0; i < m_models.size(); ++i)
        m_models[i]->translate(-m_offsets[i], true);
}

PositionCenterAndPlatformCommand::PositionCenterAndPlatformCommand(const EditModels& models)
    : GroupOffsetCommand(models)
{
    const bvmesh::AABB box = groupBox(models);
    if (box.isValid()) {
        const bvmesh::Vector3 c = box.getCenter();
        // Centring and lowering in one offset, so a single undo takes back both.
        m_offset = bvmesh::Vector3(-c.x, -c.y, -box.min.z);
    }
}

// ---- rotations -------------------------------------------------------------

void RotateCommandBase::update()
{
    // Records the group's centre and each model's own centre once. Turning back has to use the
    // same points, and a box measured after the turn may have another centre.
    m_centre = groupBox(m_models).getCenter();
    m_centres.resize(m_models.size());
    for (size_t i = 0; i < m_models.size(); ++i)
        m_centres[i] = m_models[i]->aabb().getCenter();
}

void RotateCommandBase::rotate(std::shared_ptr<Model> model, const bvmesh::Vector3& axis, float angle)
{
    rotate(model, m_centre, axis, angle);
}

// A null model aborts the program. The contact markers are re-placed after the turn, since the
// model's rotation does not carry them along.
void RotateCommandBase::rotate(std::shared_ptr<Model> model, const bvmesh::Vector3& centre,
                               const bvmesh::Vector3& axis, float angle)
{
    EDIT_REQUIRE(model);
    model->rotate(axis, angle, RotatePolicy::AroundPoint, centre, false);
    followContacts(model);
}

void RotateCommandBase::rotate(const bvmesh::Vector3& axis, float angle)
{
    EDIT_REQUIRE(m_cutPlane);
    m_cutPlane->rotate(axis, angle, RotatePolicy::AroundPoint, m_centre);
}

RotateCommand::RotateCommand(const EditModels& models, const bvmesh::Vector3& axis, float angle)
    : m_axis(axis), m_angle(angle)
{
    m_models = models;
    // Needs m_models, so it has to come after the assignment.
    update();
}

RotateCommand::RotateCommand(const std::shared_ptr<CutPlane>& plane, const bvmesh::Vector3& axis, float angle)
    : m_toPlatform(false), m_axis(axis), m_angle(angle)
{
    m_cutPlane = plane;
    m_isCutPlane = true;
    // The centre of the disc's box serves as the pivot. A null plane is accepted here, but start
    // and cancel then abort in rotate.
    if (plane)
        m_centre = plane->aabb().getCenter();
}

void RotateCommand::start()
{
    if (m_isCutPlane) {
        rotate(m_axis, m_angle);
        return;
    }
    // Each model turns about its own centre, not about the group's, so the models stay in place
    // relative to each other.
    for (size_t i = 0; i < m_models.size(); ++i)
        rotate(m_models[i], m_centres[i], m_axis, m_angle);
    if (!m_toPlatform)
        return;
    // The heights can be measured only after the turn. They are taken at the first start and
    // reused by later ones, so that cancel undoes exactly the same shift. A model whose lowest
    // point is at z = -4 after the turn records -4 and is lifted by 4.
    if (m_recordDrops) {
        m_drops.resize(m_models.size());
        for (size_t i = 0; i < m_models.size(); ++i)
            m_drops[i] = m_models[i]->aabb().min.z;
        m_recordDrops = false;
    }
    for (size_t i = 0; i < m_models.size(); ++i)
        m_models[i]->translate(bvmesh::Vector3(0.0f, 0.0f, -m_drops[i]), true);
}

void RotateCommand::cancel()
{
    if (m_isCutPlane) {
        rotate(m_axis, -m_angle);
        return;
    }
    // The height goes back first, because the centres were recorded before the drop; turning first
    // would pivot about the wrong point. The test against m_drops.size() covers a command that has
    // not recorded any drops.
    if (m_toPlatform)
        for (size_t i = 0; i < m_models.size() && i < m_drops.size(); ++i)
            m_models[i]->translate(bvmesh::Vector3(0.0f, 0.0f, m_drops[i]), true);
    for (size_t i = 0; i < m_models.size(); ++i)
        rotate(m_models[i], m_centres[i], m_axis, -m_angle);
}

RotationResetCommand::RotationResetCommand(const EditModels& models)
{
    m_models = models;
    m_rotations.resize(models.size());
    m_drops.resize(models.size());
}

RotationResetCommand::RotationResetCommand(const std::shared_ptr<Model>& model)
    : RotationResetCommand(model ? EditModels{model} : EditModels{})
{
}

void RotationResetCommand::start()
{
    for (size_t i = 0; i < m_models.size(); ++i) {
        const auto& m = m_models[i];
        // Recorded anew at each start, just before the rotation is replaced, so cancel restores
        // what this start found.
        m_rotations[i] = m->rotation();
        m->setRotation(bvmesh::Matrix3::identity, false);
        followContacts(m);
        // Measured after the reset, since turning changes the lowest point.
        const float z = m->allAABB().min.z;
        // Stores the shift itself, the opposite sign to RotateCommand, which stores the height: a
        // lowest point at -4 is kept here as 4. cancel negates it accordingly.
        m_drops[i] = -z;
        m->translate(bvmesh::Vector3(0.0f, 0.0f, -z), true);
    }
}

void RotationResetCommand::cancel()
{
    // The shift is taken back before the old rotation returns, the reverse of the order in start.
    for (size_t i = 0; i < m_models.size(); ++i)
        m_models[i]->translate(bvmesh::Vector3(0.0f, 0.0f, -m_drops[i]), true);
    for (size_t i = 0; i < m_models.size(); ++i) {
        m_models[i]->setRotation(m_rotations[i], false);
        followContacts(m_models[i]);
    }
}

// ---- scaling ---------------------------------------------------------------

ScaleCommandBase::ScaleCommandBase(const EditModels& models) : Command(false, false), m_models(models) { update(); }

void ScaleCommandBase::update()
{
    const bvmesh::AABB box = groupBox(m_models);
    if (!box.isValid()) {
        // Without a valid box the size is reset too, which makes ScaleMaximizeCommand refuse to
        // compute factors.
        m_anchor = bvmesh::Vector3();
        m_size = bvmesh::Vector3();
        return;
    }
    const bvmesh::Vector3 c = box.getCenter();
    // The anchor is the middle of the group's underside, so scaling keeps the base at its height.
    // A box from (0,0,2) to (10,20,32) gives the anchor (5,10,2) and the size (10,20,30).
    m_anchor = bvmesh::Vector3(c.x, c.y, box.min.z);
    m_size = box.getSize();
}

// Multiplies the present scale about the shared anchor. Because the anchor stays fixed, scaling by
// 2 and then by 0.5 returns a model to its place.
void ScaleCommandBase::scale(std::shared_ptr<Model> model, const bvmesh::Vector3& factors)
{
    EDIT_REQUIRE(model);
    model->scale(factors, ScalePolicy::AroundPoint, m_anchor, true);
    followContacts(model);
}

// Sets the scale outright instead of multiplying it; the reset command uses this form.
void ScaleCommandBase::setScale(std::shared_ptr<Model> model, const bvmesh::Vector3& factors)
{
    EDIT_REQUIRE(model);
    model->setScale(factors, ScalePolicy::AroundPoint, m_anchor);
    followContacts(model);
}

ScaleCommand::ScaleCommand(const EditModels& models, const bvmesh::Vector3& factors)
    : ScaleCommandBase(models), m_factors(factors)
{
}

bool ScaleCommand::isApplicable() const
{
    // Zero has no reciprocal, so cancel could not take it back. Negative factors pass this test.
    return std::isfinite(m_factors.x) && std::isfinite(m_factors.y) && std::isfinite(m_factors.z) &&
           m_factors.x != 0.0f && m_factors.y != 0.0f && m_factors.z != 0.0f;
}

void ScaleCommand::start()
{
    if (!isApplicable())
        return;
    for (auto& m : m_models)
        scale(m, m_factors);
}

void ScaleCommand::cancel()
{
    // The same test as in start, so a command that changed nothing also undoes nothing.
    if (!isApplicable())
        return;
    for (auto& m : m_models)
        scale(m, reciprocal(m_factors));
}

ScaleResetCommand::ScaleResetCommand(const EditModels& models) : ScaleCommandBase(models) {}

void ScaleResetCommand::start()
{
    m_scales.resize(m_models.size());
    for (size_t i = 0; i < m_models.size(); ++i) {
        // The old scale has to be read before it is overwritten on the next line.
        m_scales[i] = m_models[i]->scaleFactor();
        setScale(m_models[i], bvmesh::Vector3(1.0f, 1.0f, 1.0f));
    }
}

void ScaleResetCommand::cancel()
{
    // The second bound makes cancel do nothing when no start has recorded any scales.
    for (size_t i = 0; i < m_models.size() && i < m_scales.size(); ++i)
        setScale(m_models[i], m_scales[i]);
}

ScaleMaximizeCommand::ScaleMaximizeCommand(const EditModels& models, const bvmesh::Vector3& frameSize, bool uniform,
                                           float margin)
    : ScaleCommandBase(models), m_uniform(uniform), m_margin(margin < 0.0f ? 0.01f : margin), m_frameSize(frameSize)
{
}

bool ScaleMaximizeCommand::computeFactors(bvmesh::Vector3& out) const
{
    if (m_models.empty())
        return false;
    // A group without extent along an axis has no bounded factor there.
    if (!(m_size.x > 0.0f && m_size.y > 0.0f && m_size.z > 0.0f))
        return false;
    // The margin is taken off both sides in x and y, but not in z. A frame of 100 by 100 by 150
    // with margin 5 and a group of 30 by 45 by 50 gives 90/30 = 3, 90/45 = 2 and 150/50 = 3.
    bvmesh::Vector3 f((m_frameSize.x - 2.0f * m_margin) / m_size.x, (m_frameSize.y - 2.0f * m_margin) / m_size.y,
                      m_frameSize.z / m_size.z);
    if (m_uniform) {
        // The smallest factor fits along all three axes; in the example above that is 2.
        const float smallest = std::min(f.x, std::min(f.y, f.z));
        f = bvmesh::Vector3(smallest, smallest, smallest);
    }
    // A margin that leaves no room gives no usable factor either.
    if (!finitePositive(f.x) || !finitePositive(f.y) || !finitePositive(f.z))
        return false;
    // out is written only on success, so callers must check the result before using it.
    out = f;
    return true;
}

bool ScaleMaximizeCommand::isApplicable() const
{
    bvmesh::Vector3 f;
    return computeFactors(f);
}

void ScaleMaximizeCommand::start()
{
    bvmesh::Vector3 f;
    if (!computeFactors(f))
        return;
    for (auto& m : m_models)
        scale(m, f);
    // Kept for cancel, which reads m_factors without recomputing it; start therefore has to have
    // applied factors before cancel is called.
    m_factors = f;
}

void ScaleMaximizeCommand::cancel()
{
    if (m_models.empty())
        return;
    for (auto& m : m_models)
        scale(m, reciprocal(m_factors));
}

// ---- mirroring -------------------------------------------------------------

MirrorCommand::MirrorCommand(const EditModels& models, AxisType axis)
    : Command(false, false), m_models(models), m_centre(groupBox(models).getCenter()), m_axis(axis)
{
}

// All models are mirrored about the group's centre taken at construction, so the group flips as a
// whole. The markers are then re-placed on their supports.
void MirrorCommand::start()
{
    const bool several = m_models.size() > 1;
    for (auto& m : m_models) {
        m->mirror(m_axis, m_centre, several);
        followContacts(m);
    }
}

// Mirroring twice about the same centre and axis gives back the first state, so the edit is its
// own reverse.
void MirrorCommand::cancel() { start(); }

}  // namespace graph
