// Model-state marks, the drawing pin, the cut reset and the caches of the
// edit manager.
#include <memory>

#include "edit/EditSceneLink.h"
#include "graph/Command.h"
#include "graph/DataCache.h"
#include "graph/DrawingPin.h"
#include "graph/EditCommand.h"
#include "graph/EditManagerImpl.h"
#include "graph/Model.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"

namespace graph {

namespace {

Scene* scene() { return EditSceneLink::scene(); }
PickContainer* picks() { return Singleton<PickContainer>::instance(); }
DataCache* cache() { return Singleton<DataCache>::instance(); }
CommandManager* commands() { return Singleton<CommandManager>::instance(); }

// Compares exactly, with no tolerance, so even the smallest change of an element counts as a
// difference.
bool sameMatrix(const bvmesh::Matrix4& a, const bvmesh::Matrix4& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(a.m[r][c] == b.m[r][c]))  // a NaN counts as a difference
                return false;
    return true;
}

}  // namespace

// Marks all models of the scene, not just the selected ones, so either value of `pickedOnly` can
// be used later.
void EditManagerImpl::markModelState() { cache()->initModelMatrix(scene()->getModel()); }

void EditManagerImpl::clearModelMarkState() { cache()->clearModelMatrix(); }

// Compares the marked matrices with the current ones and makes one command of them.
// `statesAreTarget` tells whether the models are to take the marked state or the marks are the
// earlier side of a change already made. Returns false if a mark is missing or nothing differs.
bool EditManagerImpl::transformModel(bool pickedOnly, bool recordIt, bool statesAreTarget)
{
    const Models models = pickedOnly ? picks()->getModel() : scene()->getModel();
    auto& marks = cache()->modelMatrix();
    ModelTransformCommand::States states;
    for (const auto& m : models) {
        auto it = marks.find(m);
        if (it == marks.end()) {
            // One model without a mark makes the whole set outdated, so all marks are dropped and
            // no model is changed.
            clearModelMarkState();
            return false;
        }
        states[m] = it->second;
    }
    bool changed = false;
    for (const auto& entry : states)
        if (!sameMatrix(entry.second.initMatrix, entry.first->initMatrix()) ||
            !sameMatrix(entry.second.transformedMatrix, entry.first->transformedMatrix()))
            changed = true;
    // Without this an unchanged scene would still get an undo step that does nothing. An empty
    // model list ends here as well.
    if (!changed)
        return false;
    auto* cmd = new ModelTransformCommand(states, statesAreTarget);
    if (recordIt)
        commands()->callCommand(cmd, statesAreTarget);
    else
        runOnce(cmd);
    if (ModelManipulation* handles = scene()->modelManipulation())
        handles->update();
    return true;
}

// Records the change since marking as an undo step, with the marks as the old side.
bool EditManagerImpl::pushModelState(bool pickedOnly) { return transformModel(pickedOnly, true, false); }

// Puts the models back to their marks without an undo step.
bool EditManagerImpl::restoreModelState(bool pickedOnly) { return transformModel(pickedOnly, false, true); }

// More lenient than transformModel(): models without a mark simply stay where they are, and the
// marks are applied without testing for a difference. It fails only if no model in the scene is
// marked.
bool EditManagerImpl::restoreModelLayout(bool recordIt)
{
    auto& marks = cache()->modelMatrix();
    ModelTransformCommand::States states;
    for (const auto& m : scene()->getModel()) {
        auto it = marks.find(m);
        if (it != marks.end())
            states[m] = it->second;
    }
    if (states.empty())
        return false;
    auto* cmd = new ModelTransformCommand(states, true);
    if (recordIt)
        commands()->callCommand(cmd, true);
    else
        runOnce(cmd);
    return true;
}

// Turns the pinned model so that the pin's direction points straight down. It needs facet picking
// on and the pin shown, and refuses anything but a mesh model without supports.
bool EditManagerImpl::rotateModelByDrawingPin(bool recordIt)
{
    Scene* s = scene();
    if (!s->isFacetPickEnabled() || !s->isDrawingPinShown())
        return false;
    const std::shared_ptr<DrawingPin>& pin = s->drawingPin();
    const std::shared_ptr<Model> model = pin->model();
    if (!PublicFunc::isMeshModel(model) || !model->supports().empty())
        return false;
    bvmesh::Vector3 axis;
    float angle = 0.0f;
    faceDownRotation(pin->direction(), axis, angle);
    auto* cmd = new ModelOrientationCommand(model, axis, angle);
    if (recordIt)
        commands()->callCommand(cmd, true);
    else
        runOnce(cmd);
    // Comes last because `pin` refers to the scene's own pointer, and its model and direction had
    // to be read before the reset.
    s->resetDrawingPin();
    return true;
}

int EditManagerImpl::undoAllCutCommand()
{
    // If a cut reset was just undone, it is redone instead of building a new one, and the result
    // is 1 however many cuts it covers.
    if (dynamic_cast<ResetCutCommand*>(commands()->frontRedoCommand())) {
        commands()->redo();
        return 1;
    }
    // Takes the unbroken run of cuts off the top of the undo stack, newest first, and stops at the
    // first other command. From move, cut A, cut B it collects B and A, leaves the move, and
    // returns 2. The collected commands pass to one ResetCutCommand, so the reset is a single
    // step.
    std::vector<Command*> cuts;
    for (;;) {
        auto* replace = dynamic_cast<ReplaceModelCommand*>(commands()->frontUndoCommand());
        if (!replace || !replace->isCut())
            break;
        cuts.push_back(commands()->popUndoCommand());
    }
    if (!cuts.empty())
        commands()->callCommand(new ResetCutCommand(cuts), true);
    return static_cast<int>(cuts.size());
}

void EditManagerImpl::hideUnpickedModels()
{
    const Models models = scene()->getModel();
    for (const auto& m : models)
        if (!m->isPicked())
            m->hide();
}

void EditManagerImpl::showAllModels()
{
    const Models models = scene()->getModel();
    for (const auto& m : models)
        if (!m->isVisible())
            m->show();
}

// Resized to match, so counts[i] belongs to models[i] whatever the vector held before.
void EditManagerImpl::getModelSupCtCnt(const Models& models, std::vector<int>& counts)
{
    counts.resize(models.size());
    for (size_t i = 0; i < models.size(); ++i)
        counts[i] = static_cast<int>(models[i]->supportContacts().size());
}

// Appends one record per selected model without looking for an existing one, so caching a model
// twice leaves two records.
void EditManagerImpl::cachePickedModelSupport()
{
    for (const auto& m : picks()->getModel()) {
        ModelSupportData data;
        data.model = m;
        data.supports = m->supports();
        data.contacts = m->supportContacts();
        data.raft = m->supportRaft();
        cache()->modelSupportDatas().push_back(data);
    }
}

// Removes at most one record per listed model, the oldest. The break is needed because erase()
// invalidates the iterator the loop would go on with.
void EditManagerImpl::cachePickedModelSupportRemove(const Models& models)
{
    auto& records = cache()->modelSupportDatas();
    for (const auto& m : models) {
        for (auto it = records.begin(); it != records.end(); ++it) {
            if (it->model == m) {
                records.erase(it);
                break;
            }
        }
    }
}

bool EditManagerImpl::isSelAxis() const { return m_manipulation.isSelAxis(); }

}  // namespace graph
