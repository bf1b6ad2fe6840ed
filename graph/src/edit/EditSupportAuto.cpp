// Automatic supports: preparing the generator's slice cache, generating
// supports for models without touching the scene, and committing the result
// as one undoable step.
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "edit/EditSceneLink.h"
#include "edit/EditSupportConvert.h"
#include "graph/Command.h"
#include "graph/DataCache.h"
#include "graph/EditManagerImpl.h"
#include "graph/Model.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "graph/Support.h"
#include "graph/SupportCommand.h"
#include "graph/SupportRaft.h"
#include "support/SupportGenerator.h"

namespace graph {

namespace {

constexpr float kEps = 0.001f;

Scene* scene() { return EditSceneLink::scene(); }
DataCache* cache() { return Singleton<DataCache>::instance(); }
CommandManager* commands() { return Singleton<CommandManager>::instance(); }

// Only pillar supports lift the models.
float liftFor(const support::SupportParam& p) { return p.type == 2 ? p.raiseHeight : 0.0f; }

// The raft the supports stand on: none without a lift, and never higher than
// the lifted model's bottom.
void settleRaft(SupportParam& p)
{
    // The generator reads the raft height from value1, so it is kept equal to the thickness in
    // use. With raiseHeight 5, a thickness of 2 gives value1 = 2, while a thickness of 6 is cut to
    // 5 in both fields. A lift within 0.001 of zero drops the raft and sets value1 to 0.
    const float h = p.param.raiseHeight;
    if (std::fabs(h) <= kEps) {
        p.raftType = RaftNone;
        p.param.value1 = 0.0f;
    } else if (p.raftThickness <= h) {
        p.param.value1 = p.raftThickness;
    } else {
        p.raftThickness = h;
        p.param.value1 = h;
    }
}

}  // namespace

// Prepares the generator for the whole scene and stores the model list that generateSupport later
// numbers its models by, so it belongs before that call. A model missing from that list gets no
// supports.
int EditManagerImpl::prepareForSupport(const SupportParam& param, void (*progress)(int, void*), void* user)
{
    Models models = scene()->getModel();
    ::support::ModelInfo info;
    // With an empty raise list no model is lifted here, whatever the height says. The call also
    // reorders models, and it is this order that goes to the cache.
    SupportConversion::convertModelToModelInfo(models, info, Models(), liftFor(param.param));
    ::support::SupportGenerator generator;
    generator.prepareForSupport(info, SupportConversion::toGenerator(param.param), progress, user);
    cache()->setSceneModels(models);
    return 0;
}

int EditManagerImpl::generateSupport(std::vector<std::shared_ptr<Support>>& supports,
                                     std::vector<std::shared_ptr<SupportContact>>& contacts,
                                     std::vector<std::shared_ptr<SupportRaft>>& rafts,
                                     const std::shared_ptr<Model>& model, const SupportParam& param,
                                     void (*progress)(int, void*), void* user)
{
    EditManager& self = *this;
    return self.generateSupport(supports, contacts, rafts, Models{model}, param, progress, user);
}

// Generates supports as loose objects that addSupport later commits. Supports are replaced, while
// contacts and rafts are appended to. The return value is the generator's own code, or 1 for an
// empty list or an unknown exception, 2 when memory runs out and 3 for other standard exceptions.
int EditManagerImpl::generateSupport(std::vector<std::shared_ptr<Support>>& supports,
                                     std::vector<std::shared_ptr<SupportContact>>& contacts,
                                     std::vector<std::shared_ptr<SupportRaft>>& rafts, const Models& models,
                                     const SupportParam& param, void (*progress)(int, void*), void* user)
{
    supports.clear();
    m_supportLeftContacts = 0;
    if (models.empty())
        return 1;
    // Declared outside the try block so that the handlers can still cut the links between
    // structures.
    std::vector<std::vector<SupportConversion::StructurePtr>> results;
    try {
        SupportParam p = param;
        Models described = cache()->sceneModels();
        ::support::ModelInfo info;
        SupportConversion::convertModelToModelInfo(described, info, models, liftFor(p.param));

        std::vector<int> indices;
        Models toSupModels;
        std::vector<::support::SupportDataParamPair> existing;
        for (size_t i = 0; i < described.size(); ++i) {
            const auto& m = described[i];
            bool wanted = false;
            for (const auto& w : models)
                wanted = wanted || w == m;
            if (!wanted)
                continue;
            // indices and toSupModels grow together, because result list i belongs to indices[i]
            // and convertSupport pairs it with toSupModels[i]. If the described order is A, B, C
            // and models holds C and A, they become 0, 2 and A, C.
            indices.push_back(static_cast<int>(i));
            toSupModels.push_back(m);
            for (const auto& s : m->supports()) {
                ::support::SupportDataParamPair pair;
                pair.data = SupportConversion::toGenerator(SupportConversion::sceneData(*s));
                pair.param = SupportConversion::toGenerator(s->param());
                existing.push_back(pair);
            }
        }

        settleRaft(p);
        const float h = p.param.raiseHeight;

        ::support::SupportGenerator generator;
        const int r = generator.generateSupport(results, indices, info, SupportConversion::toGenerator(p.param),
                                                existing, progress, user);
        m_supportLeftContacts = generator.leftContacts();
        if (r == 0) {
            // Conversion reads the links between structures, so it must come before
            // releaseStructures.
            SupportConversion::convertSupport(supports, contacts, results, toSupModels, p.param);
            cache()->workSupportParam() = p;
        }
        SupportConversion::releaseStructures(results);
        cache()->setSceneModels(described);

        if (p.raftType != RaftNone) {
            for (const auto& m : models) {
                int count = 0;
                for (const auto& s : supports)
                    if (s->parentModel() == m)
                        ++count;
                // A model without new supports gets a raft only if the raft fills the whole lift.
                // With a lift of 5 and a thickness of 2 it is passed over; a thickness that was
                // cut from 6 to 5 reaches the model's bottom, so its raft is made.
                if (count == 0 && h > p.raftThickness)
                    continue;
                auto raft = std::make_shared<SupportRaft>();
                raft->makeRaft(p.raftType, m, p.raftMargin, p.raftThickness);
                rafts.push_back(raft);
            }
        }
        // Kept for addSupport, which hands the list to its command and then clears it.
        m_supportedModels = models;
        return r;
    } catch (const std::bad_alloc& e) {
        SupportConversion::releaseStructures(results);
        std::printf("Bad Alloc: %s\n", e.what());
        return 2;
    } catch (const std::runtime_error& e) {
        SupportConversion::releaseStructures(results);
        std::printf("Runtime Error: %s\n", e.what());
        return 3;
    } catch (const std::exception& e) {
        // Stands after the two handlers above because both of their types derive from
        // std::exception and would be caught here first.
        SupportConversion::releaseStructures(results);
        std::printf("Unknown Error: %s\n", e.what());
        return 3;
    } catch (...) {
        SupportConversion::releaseStructures(results);
        std::printf("Unknown Error!\n");
        return 1;
    }
}

float EditManagerImpl::supportModelRaiseUp() { return cache()->modelUp(); }

bool EditManagerImpl::addSupport(const std::vector<std::shared_ptr<Support>>& supports,
                                 const std::vector<std::shared_ptr<SupportContact>>& contacts,
                                 const std::vector<std::shared_ptr<SupportRaft>>& rafts)
{
    if (supports.empty() && rafts.empty())
        return true;
    Command* command = nullptr;
    if (scene()->supportContactFlag())
        command = new SupportEditCommand(supports, contacts, rafts, m_supportedModels, true);
    else
        command = new SupportAddCommand(supports, contacts, rafts, m_supportedModels, true);
    commands()->callCommand(command, true);
    m_supportedModels.clear();
    return true;
}

int EditManagerImpl::getCurrentSupportType() { return static_cast<int>(cache()->getCurrentSupportType()); }

void EditManagerImpl::emptySupportEditCommand(const Models& models)
{
    // Takes its models from the caller and leaves m_supportedModels alone, so a generated result
    // still waiting for addSupport keeps its models.
    commands()->callCommand(new SupportEditCommand({}, {}, {}, models, true), true);
}

}  // namespace graph
