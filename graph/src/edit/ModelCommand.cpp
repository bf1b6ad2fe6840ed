/*
 * Applies and takes back edits on models: turning and dropping them, laying them out, exchanging
 * models or meshes, adding labels and restoring recorded placements. start() applies an edit and
 * cancel() reverses it from matrices, offsets or objects that the command keeps in between. The
 * orientation and layout constructors measure the models in advance, so they have to run while the
 * models still stand where the edit begins. Rotations and directly set matrices are followed by
 * followContacts().
 */
#include "graph/EditCommand.h"

#include "bvmesh/Mesh.h"
#include "edit/EditChildren.h"
#include "edit/EditLayoutLink.h"
#include "edit/EditSceneLink.h"
#include "graph/MeshAttachment.h"
#include "graph/MeshModel.h"
#include "graph/Model.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "graph/Support.h"
#include "graph/Command.h"

namespace graph {

namespace {

Scene* scene() { return Singleton<Scene>::instance(); }

bvmesh::Vector3 translationOf(const bvmesh::Matrix4& m) { return bvmesh::Vector3(m[0][3], m[1][3], m[2][3]); }

// The voxel strategies hand back complete placements (they may turn models);
// the others only translations.
bool isFullPlacement(LayoutType type) { return type >= layout3D && type <= contourCenter; }

}  // namespace

// ---- orientation and levelling ---------------------------------------------

ModelOrientationCommand::ModelOrientationCommand(const std::shared_ptr<Model>& model, const bvmesh::Vector3& axis,
                                                 float angle)
    : ModelOrientationCommand(model, axis, angle, false)
{
}

ModelOrientationCommand::ModelOrientationCommand(const std::shared_ptr<Model>& model, const bvmesh::Vector3& axis,
                                                 float angle, bool withSupports)
    : Command(false, false), m_model(model), m_axis(axis), m_angle(angle), m_withSupports(withSupports)
{
    // Measured once, before any turn: start() and cancel() have to rotate about the same point,
    // and the centre of the box can shift once the model has moved.
    if (m_model)
        m_centre = box().getCenter();
}

// Selects the box used for both pivot and drop: with m_withSupports set, allAABB() decides what
// lands on z = 0, otherwise the model's own aabb().
const bvmesh::AABB& ModelOrientationCommand::box() const
{
    return m_withSupports ? m_model->allAABB() : m_model->aabb();
}

void ModelOrientationCommand::start()
{
    if (!m_model)
        return;
    m_model->rotate(m_axis, m_angle, RotatePolicy::AroundPoint, m_centre, false);
    followContacts(m_model);
    // The drop is measured after the turn, which changes the lowest point. If box().min.z is now
    // -3, m_drop.z becomes 3 and the lowest point ends at z = 0. The value is kept for cancel().
    m_drop = bvmesh::Vector3(0.0f, 0.0f, -box().min.z);
    m_model->translate(m_drop, true);
}

// Reverses start() from the end: first the drop, then the opposite turn. m_centre is the pivot
// from before the drop, so turning a model still shifted by m_drop could leave it displaced. The
// picked facet is hidden even without a model.
void ModelOrientationCommand::cancel()
{
    EditSceneLink::showPickedFacet(false);
    if (!m_model)
        return;
    m_model->translate(-m_drop, true);
    m_model->rotate(m_axis, -m_angle, RotatePolicy::AroundPoint, m_centre, false);
    followContacts(m_model);
}

LevelModelCommand::LevelModelCommand(const std::shared_ptr<Model>& model, const bvmesh::Vector3& axis, float angle)
    : ModelOrientationCommand(model, axis, angle, true)
{
}

void LevelModelCommand::cancel()
{
    if (!m_model)
        return;
    m_model->translate(-m_drop, true);
    m_model->rotate(m_axis, -m_angle, RotatePolicy::AroundPoint, m_centre, false);
    followContacts(m_model);
}

// ---- orientation by drain-hole axis ----------------------------------------

ModelOrientByHoleCommand::ModelOrientByHoleCommand(const EditModels& models) : Command(false, false), m_models(models)
{
    // Each model gets an entry in every vector, even without a hole, because start() and cancel()
    // use one index for all of them. The entries of m_models must not be null.
    for (const auto& model : m_models) {
        m_matrices.push_back(model->transformedMatrix());
        bvmesh::Matrix4 rotation = bvmesh::Matrix4::identity;
        bool turns = false;
        auto meshModel = PublicFunc::modelToMeshModel(model);
        const auto& mesh = meshModel ? meshModel->getModelMesh() : nullptr;
        if (mesh && mesh->findHoles() && mesh->hasHoleFace()) {
            bvmesh::Vector3 t, s;
            bvmesh::Matrix3 r = bvmesh::Matrix3::zero;
            model->transformedMatrix().decomposition(t, s, r);
            bvmesh::Vector3 d = r * mesh->holeAxis() - r * bvmesh::Vector3();
            if (d.length() > 0.0f)
                d.normalise();
            bvmesh::Matrix3 turn;
            turn.makeupMatrix(d, bvmesh::Vector3(0.0f, 0.0f, -1.0f));
            rotation = bvmesh::Matrix4(turn);
            // An identity turn counts as no turn, so a model that is already aligned is not
            // dropped to z = 0 either.
            turns = rotation != bvmesh::Matrix4::identity;
        }
        m_rotations.push_back(rotation);
        m_turns.push_back(turns);
        m_centres.push_back(model->aabb().getCenter());
    }
    m_drops.assign(m_models.size(), 0.0f);
}

bool ModelOrientByHoleCommand::hasOrientation() const
{
    for (bool t : m_turns)
        if (t)
            return true;
    return false;
}

void ModelOrientByHoleCommand::start()
{
    for (size_t i = 0; i < m_models.size(); ++i) {
        if (!m_turns[i])
            continue;
        const auto& m = m_models[i];
        m->rotate(m_rotations[i].extract3x3Matrix(), RotatePolicy::AroundPoint, m_centres[i], false);
        followContacts(m);
        m_drops[i] = -m->aabb().min.z;
        m->translate(bvmesh::Vector3(0.0f, 0.0f, m_drops[i]), true);
    }
}

void ModelOrientByHoleCommand::cancel()
{
    for (size_t i = 0; i < m_models.size(); ++i) {
        if (!m_turns[i])
            continue;
        const auto& m = m_models[i];
        m->translate(bvmesh::Vector3(0.0f, 0.0f, -m_drops[i]), true);
        // The transpose of a rotation matrix is its inverse, so this undoes the turn.
        m->rotate(m_rotations[i].extract3x3Matrix().transpose(), RotatePolicy::AroundPoint, m_centres[i], false);
        // The recorded matrix is exact; the reversed steps carried the
        // children back with it.
        m->setTransformedMatrix(m_matrices[i]);
        followContacts(m);
    }
}

// ---- layout ----------------------------------------------------------------

ModelLayoutCommand::ModelLayoutCommand(const EditModels& models, float frameX, float frameY, float frameZ,
                                       LayoutType type, float a, float b)
    : Command(false, false), m_type(type), m_models(models)
{
    m_results = EditLayoutLink::makeLayout(bvmesh::Vector3(frameX, frameY, frameZ), models, type, a, b);
    prepare();
}

ModelLayoutCommand::ModelLayoutCommand(const EditModels& models, const std::vector<bvmesh::Matrix4>& results,
                                       LayoutType type)
    : Command(false, false), m_type(type), m_results(results), m_models(models)
{
    prepare();
}

// Must run before start(), as it reads the old matrices from the models. Plain translations need
// no record, since cancel() just negates them.
void ModelLayoutCommand::prepare()
{
    if (!isFullPlacement(m_type) || !isValid())
        return;
    for (size_t i = 0; i < m_models.size(); ++i) {
        const auto& m = m_models[i];
        m_oldMatrices.emplace_back(m->transformedMatrix(), m->initMatrix());
        // The delta leads from the present placement to the result: delta * full = result. With a
        // model at x = 10 and a result at x = 25, it shifts the children by 15.
        m_deltas.push_back(m_results[i].concatenate(m->fullTransformedMatrix().inverse()));
    }
}

// Moves the children by the change the model itself has made. Callers set the model's matrices
// first, so followContacts() runs against the new placement.
void ModelLayoutCommand::applyDelta(const std::shared_ptr<Model>& model, const bvmesh::Matrix4& delta)
{
    for (auto& s : model->supports())
        s->transform(delta);
    followContacts(model);
    for (auto& h : model->holes())
        h->transform(delta);
    for (auto& f : model->fontModels())
        f->transform(delta);
    if (auto raft = model->supportRaft())
        raft->transform(delta);
}

void ModelLayoutCommand::start()
{
    if (!isValid())
        return;
    for (size_t i = 0; i < m_models.size(); ++i) {
        const auto& m = m_models[i];
        if (isFullPlacement(m_type)) {
            // The result is the whole placement, so it goes into the init matrix alone; a
            // transformed matrix left in place would be applied on top of it.
            m->setTransformedMatrix(bvmesh::Matrix4::identity);
            m->setInitMatrix(m_results[i]);
            applyDelta(m, m_deltas[i]);
        } else {
            m->translate(translationOf(m_results[i]), true);
        }
    }
}

void ModelLayoutCommand::cancel()
{
    if (!isValid())
        return;
    for (size_t i = 0; i < m_models.size(); ++i) {
        const auto& m = m_models[i];
        if (isFullPlacement(m_type)) {
            m->setInitMatrix(m_oldMatrices[i].second);
            m->setTransformedMatrix(m_oldMatrices[i].first);
            applyDelta(m, m_deltas[i].inverse());
        } else {
            m->translate(-translationOf(m_results[i]), true);
        }
    }
}

// ---- replacement and cut reset ---------------------------------------------

ReplaceModelCommand::ReplaceModelCommand(const EditModels& newModels, const EditModels& oldModels, bool isCut)
    : Command(true, true), m_isCut(isCut), m_newModels(newModels), m_oldModels(oldModels)
{
}

void ReplaceModelCommand::start()
{
    for (auto& m : m_oldModels)
        scene()->removeModel(m);
    for (auto& m : m_newModels)
        scene()->addModel(m);
}

void ReplaceModelCommand::cancel()
{
    for (auto& m : m_newModels)
        scene()->removeModel(m);
    for (auto& m : m_oldModels)
        scene()->addModel(m);
}

ResetCutCommand::ResetCutCommand(const std::vector<Command*>& commands) : Command(false, false), m_commands(commands)
{
}

// m_owned tells who deletes the cuts. After cancel() they belong to the history again, and
// deleting them here as well would free them twice.
ResetCutCommand::~ResetCutCommand()
{
    if (m_owned)
        for (Command* c : m_commands)
            delete c;
}

void ResetCutCommand::start()
{
    if (!m_owned) {
        // A redo: the previous undo handed the cuts back to the history;
        // take them off it again so that only this command holds them.
        CommandStack* stack = Singleton<CommandManager>::instance()->commandStack();
        for (Command* c : m_commands)
            stack->takeUndoCommand(c);
        m_owned = true;
    }
    for (Command* c : m_commands)
        c->cancel();
}

void ResetCutCommand::cancel()
{
    CommandManager* manager = Singleton<CommandManager>::instance();
    // start() undoes the cuts in list order, so they are reapplied from the back; the list
    // therefore has to begin with the latest cut. Ownership passes to the manager with each call,
    // which is why m_owned is cleared afterwards.
    for (auto it = m_commands.rbegin(); it != m_commands.rend(); ++it)
        manager->callCommand(*it, true);
    m_owned = false;
}

// ---- labels and meshes -----------------------------------------------------

FontAddCommand::FontAddCommand(const std::shared_ptr<Model>& model, const std::shared_ptr<FontModel>& label)
    : Command(false, false), m_model(model), m_label(label)
{
}

void FontAddCommand::start()
{
    if (m_model)
        m_model->addFontModel(m_label);
}

void FontAddCommand::cancel()
{
    if (m_model)
        m_model->removeFontModel(m_label);
}

ModelMeshUpdateCommand::ModelMeshUpdateCommand(
    const std::map<std::shared_ptr<MeshModel>, std::shared_ptr<bvmesh::Mesh>>& meshes)
    : Command(false, false), m_meshes(meshes)
{
}

// Its own inverse, so start() and cancel() share it, provided they alternate. If the model has
// mesh A and the map holds B, the model gets B and the map keeps A for the next call. The volume
// depends on the mesh and is recalculated each time.
void ModelMeshUpdateCommand::swap()
{
    for (auto& entry : m_meshes) {
        std::shared_ptr<bvmesh::Mesh> kept = entry.first->getModelMesh();
        entry.first->setModelMesh(entry.second);
        entry.first->calcVolume();
        entry.second = kept;
    }
}

void ModelMeshUpdateCommand::start() { swap(); }

void ModelMeshUpdateCommand::cancel() { swap(); }

// ---- recorded placements ---------------------------------------------------

ModelTransformCommand::FullState ModelTransformCommand::currentState(const std::shared_ptr<Model>& model)
{
    FullState s;
    s.transform.transformedMatrix = model->transformedMatrix();
    s.transform.initMatrix = model->initMatrix();
    s.transform.raftMatrix = model->supportRaft() ? model->supportRaft()->transformMatrix() : bvmesh::Matrix4::identity;
    for (const auto& sup : model->supports())
        s.transform.supportMatrices[sup] = sup->transformMatrix();
    for (const auto& h : model->holes())
        s.holes[h] = h->transformMatrix();
    for (const auto& f : model->fontModels())
        s.labels[f] = f->transformMatrix();
    return s;
}

ModelTransformCommand::FullState ModelTransformCommand::derivedState(const std::shared_ptr<Model>& model,
                                                                     const ModelTransform& target,
                                                                     const FullState& current)
{
    // Holes and labels moved rigidly with the model since the recorded
    // state, so they go back by the same change as the model.
    const bvmesh::Matrix4 targetFull = target.transformedMatrix.concatenate(target.initMatrix);
    // If the model was recorded at x = 10 and now stands at x = 25, delta shifts by -15 and a hole
    // at x = 30 goes to 15. Supports and raft have recorded matrices in the target instead.
    const bvmesh::Matrix4 delta = targetFull.concatenate(model->fullTransformedMatrix().inverse());
    FullState s;
    s.transform = target;
    for (const auto& h : current.holes)
        s.holes[h.first] = delta.concatenate(h.second);
    for (const auto& f : current.labels)
        s.labels[f.first] = delta.concatenate(f.second);
    return s;
}

// With statesAreTarget the given states are where start() will go, and the present state is kept
// for undo. Without it the models have already moved: the given states serve undo and the present
// one serves redo. Null models are skipped.
ModelTransformCommand::ModelTransformCommand(const States& states, bool statesAreTarget) : Command(false, false)
{
    for (const auto& entry : states) {
        if (!entry.first)
            continue;
        const FullState now = currentState(entry.first);
        const FullState given = derivedState(entry.first, entry.second, now);
        m_redoStates[entry.first] = statesAreTarget ? given : now;
        m_undoStates[entry.first] = statesAreTarget ? now : given;
    }
}

// Looks up each current child of the model in the snapshot, so a support, hole or label added
// since then keeps its matrix. Contacts follow once the supports are set, and the combined box is
// refreshed after all matrices are in place.
void ModelTransformCommand::apply(const FullStates& states)
{
    for (const auto& entry : states) {
        const auto& model = entry.first;
        const FullState& s = entry.second;
        model->setInitMatrix(s.transform.initMatrix);
        model->setTransformedMatrix(s.transform.transformedMatrix);
        if (auto raft = model->supportRaft())
            raft->setTransformMatrix(s.transform.raftMatrix);
        for (const auto& sup : model->supports()) {
            auto it = s.transform.supportMatrices.find(sup);
            if (it != s.transform.supportMatrices.end())
                sup->setTransformMatrix(it->second);
        }
        for (const auto& h : model->holes()) {
            auto it = s.holes.find(h);
            if (it != s.holes.end())
                h->setTransformMatrix(it->second);
        }
        for (const auto& f : model->fontModels()) {
            auto it = s.labels.find(f);
            if (it != s.labels.end())
                f->setTransformMatrix(it->second);
        }
        followContacts(model);
        model->needUpdateAllAABB();
    }
}

void ModelTransformCommand::start() { apply(m_redoStates); }

void ModelTransformCommand::cancel() { apply(m_undoStates); }

}  // namespace graph
