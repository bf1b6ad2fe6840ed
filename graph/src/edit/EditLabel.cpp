// Text labels of the edit manager: placing with a preview that follows the
// cursor, merging the labels into their models' meshes, and dropping them.

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "bvmesh/MeshBoolean.h"
#include "GuardedCall.h"
#include "edit/EditSceneLink.h"
#include "graph/Command.h"
#include "graph/DataCache.h"
#include "graph/EditCommand.h"
#include "graph/EditManagerImpl.h"
#include "graph/MeshModel.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"

namespace graph {

namespace {

Scene* scene() { return EditSceneLink::scene(); }
CommandManager* commands() { return Singleton<CommandManager>::instance(); }
DataCache* cache() { return Singleton<DataCache>::instance(); }

using Labels = std::vector<std::shared_ptr<FontModel>>;
using MeshMap = std::map<std::shared_ptr<MeshModel>, std::shared_ptr<bvmesh::Mesh>>;

// One step for a whole merge: the models get their merged meshes and lose
// their labels; undo gives both back.
class LabelMergeCommand : public Command {
public:
    // The label lists are copied here because start() empties them on the models; cancel() puts
    // back exactly these copies. Null models are skipped.
    LabelMergeCommand(const MeshMap& meshes, const EditManager::Models& models)
        : Command(false, false), m_meshes(meshes)
    {
        for (const auto& m : models)
            if (m)
                m_labels.emplace_back(m, m->fontModels());
    }

    // The cached labels are read afresh on each start, so a redo saves what the cache holds at
    // that moment. That has to happen before clearFontModels(), or cancel() would have nothing to
    // put back.
    void start() override
    {
        m_meshes.start();
        m_cached = cache()->fontModels();
        for (auto& entry : m_labels)
            entry.first->clearFontModel();
        cache()->clearFontModels();
    }

    // Mirrors start(): meshes go back first, then each model gets its own labels, then the cache
    // gets the list saved by the last start.
    void cancel() override
    {
        m_meshes.cancel();
        for (auto& entry : m_labels)
            for (const auto& label : entry.second)
                entry.first->addFontModel(label);
        for (const auto& label : m_cached)
            cache()->addFontModel(label);
    }

private:
    // Driven directly through its start() and cancel(), so mesh change and label removal form a
    // single undo step.
    ModelMeshUpdateCommand m_meshes;
    std::vector<std::pair<std::shared_ptr<Model>, Labels>> m_labels;
    Labels m_cached;
};

// Runs `apply` on the GUI thread: at once when called there (or without an
// application), else queued behind what the task thread has already sent,
// so the signals a task emits after the merge arrive after the change.
template <class Apply>
void onGuiThread(Apply apply)
{
    // In the queued case this returns before `apply` has run, so `apply` must own whatever it
    // uses; references to the caller's locals would dangle.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, apply, Qt::QueuedConnection);
    else
        apply();
}

}  // namespace

// Returns false once the label is previewed or placed, and true when the cursor meets no usable
// model. The early exit on a wrong mode or an empty scene gives false only if it has just taken a
// preview away.
bool EditManagerImpl::addFontModel(int x, int y, const FontModelParam& param, bool preview)
{
    // The local pointer keeps the label alive while the scene lets go of it. Only the last step
    // hands it back, so every other exit leaves the scene without a preview.
    std::shared_ptr<FontModel> label = scene()->previewFontModel();
    scene()->setPreviewFontModel(nullptr);
    const bool hadPreview = label != nullptr;
    if (scene()->renderMode() != FontModelMode || scene()->getModel().empty())
        return !hadPreview;
    // A preview label is reused from one cursor move to the next, so creating and initializing
    // happens only for the first call or after the preview was placed or dropped.
    if (!label) {
        label = std::make_shared<FontModel>(scene());
        const Models models = scene()->getModel();
        label->initialize(models);
    }
    label->setParam(param);
    PickInfo pick;
    if (!scene()->pointPickModel(pick, bvmesh::Vector2(static_cast<float>(x), static_cast<float>(y))) ||
        !pick.model || PublicFunc::isSlcModel(pick.model))
        return true;
    label->setPosition(pick.point, pick.normal, pick.model);
    // A label that ends up without a model is not recorded, even when placing was asked for; it
    // stays a preview instead.
    if (!preview && label->model()) {
        commands()->callCommand(new FontAddCommand(label->model(), label), true);
        cache()->addFontModel(label);
        return false;
    }
    scene()->setPreviewFontModel(label);
    return false;
}

// Merged meshes are collected first and handed over in one command at the end, so a failed boolean
// returns 3 with no model changed. Having nothing to merge counts as success and returns 0.
int EditManagerImpl::mergeFontModel(const Models& models, void (*progress)(int, void*), void* user)
{
    return guardedCall([&]() -> int {
        if (progress)
            progress(5, user);
        int percent = 5;
        const int count = static_cast<int>(models.size());
        MeshMap merged;
        Models mergedModels;
        for (const auto& model : models) {
            const std::shared_ptr<MeshModel> meshModel = PublicFunc::modelToMeshModel(model);
            // The mesh test stands first, so `model` is read only after the conversion succeeded.
            // Skipping models without labels also keeps the divisor `product` below from being
            // zero.
            if (!meshModel || model->fontModels().empty() || !meshModel->getModelMesh())
                continue;
            Labels debossed, embossed;
            for (const auto& label : model->fontModels())
                (label->param().isDebossed ? debossed : embossed).push_back(label);
            // Each model gets at most 95 / count percent, shared among its labels. With 2 models,
            // one with 3 labels steps by 95 / 6 = 15 and one with 1 label by 95 / 2 = 47, ending
            // at 5 + 45 + 47 = 97. Rounding down keeps the total within 100.
            const int product = static_cast<int>(debossed.size() + embossed.size()) * count;
            const int step = product > 95 ? 0 : 95 / product;

            // The merged mesh replaces the model's own mesh and so must stay in model coordinates.
            // The glyphs are brought there by the label's full matrix followed by the inverse of
            // the model's, while the model operand gets the identity.
            const bvmesh::Matrix4 toModel = model->fullTransformedMatrix().inverse();
            const std::shared_ptr<bvmesh::Mesh> original = meshModel->getModelMesh();
            std::shared_ptr<bvmesh::Mesh> result;
            // Labels are chained: the first works on the original mesh, each later one on the
            // result of the one before.
            auto apply = [&](const std::shared_ptr<FontModel>& label, bvmesh::BooleanMode mode) {
                bvmesh::MeshBoolean op;
                const std::shared_ptr<bvmesh::Mesh> first = result ? result : original;
                const std::shared_ptr<bvmesh::Mesh> glyphs = label->mesh();
                if (!op.addMesh({first, bvmesh::Matrix4::identity}, bvmesh::BooleanChannelModel) ||
                    !op.addMesh({glyphs, toModel.concatenate(label->fullMatrix())}, bvmesh::BooleanChannelTool) ||
                    !op.doBoolean(mode))
                    return false;
                // Each result goes into a mesh of its own: the operands stay
                // untouched until the whole merge is recorded.
                auto out = std::make_shared<bvmesh::Mesh>(original->name());
                if (!op.getMesh(out))
                    return false;
                result = out;
                percent += step;
                if (progress)
                    progress(percent, user);
                return true;
            };
            // Cuts come before unions, so a debossed label cannot cut into letters raised by an
            // embossed one.
            for (const auto& label : debossed)
                if (!apply(label, bvmesh::BooleanSubtraction))
                    return 3;
            for (const auto& label : embossed)
                if (!apply(label, bvmesh::BooleanUnion))
                    return 3;
            merged[meshModel] = result;
            mergedModels.push_back(model);
        }
        // Only merged models lose their labels.
        if (!merged.empty())
            onGuiThread([merged, mergedModels]() {
                commands()->callCommand(new LabelMergeCommand(merged, mergedModels), true);
            });
        return 0;
    });
}

// Works on the models directly and records no undo step. The label cache is emptied as a whole,
// whichever models are passed.
int EditManagerImpl::removeFontModels(const Models& models)
{
    for (const auto& m : models)
        if (m)
            m->clearFontModel();
    cache()->clearFontModels();
    return 0;
}

// Without a preview label the answer is false.
bool EditManagerImpl::validFontModel()
{
    const std::shared_ptr<FontModel>& label = scene()->previewFontModel();
    return label && label->validFontModel();
}

}  // namespace graph
