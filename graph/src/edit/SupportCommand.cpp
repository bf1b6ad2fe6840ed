/*
 * Carries out changes to supports, contacts and rafts as undoable steps: start() does or redoes a
 * step and cancel() takes it back. The constructors record what both directions need, such as
 * parent models, old rafts and parameters, in lists that run parallel by index, so a command has
 * to be built while models and supports are still in the state it reads. Supports go on and off
 * their models through shared helpers, and several commands keep the data cache's own record of
 * supports in step with the models. Nothing here changes a model before start() is called.
 */
#include "graph/SupportCommand.h"

#include <cmath>

#include "graph/Model.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "graph/Support.h"
#include "graph/SupportRaft.h"

namespace graph {

namespace {

// Heights and parameters that differ by no more than this count as equal, and a negative update
// value has to lie beyond it to mean "keep the support's own".
constexpr float kEps = 0.001f;

DataCache* cache() { return Singleton<DataCache>::instance(); }

// Sets both sides of the link: the model holds the support and the support names the model. A null
// on either side is passed over, so the parallel lists may contain gaps.
void attach(const std::shared_ptr<Support>& support, const std::shared_ptr<Model>& model)
{
    if (!model || !support)
        return;
    model->addSupport(support);
    support->setParentModel(model, false);
}

// The model is handed in by the caller, not read from the support, so the support leaves the model
// that the command recorded for it.
void detach(const std::shared_ptr<Support>& support, const std::shared_ptr<Model>& model)
{
    if (!model || !support)
        return;
    model->removeSupport(support);
    // The model lets go of the support, but the support keeps naming it (as
    // after Model::clearSupport): the step that records a whole stay in
    // support editing takes the parents of the removed supports from them.
    support->setParentModel(model, false);
}

// Attached: the support names a model and that model holds it.
bool isHeld(const std::shared_ptr<Support>& support)
{
    const auto model = support->parentModel();
    if (!model)
        return false;
    // Naming a model is not enough, because a detached support goes on naming its old one; only
    // the model's own list tells whether it is still there.
    for (const auto& s : model->supports())
        if (s == support)
            return true;
    return false;
}

void attachContact(const std::shared_ptr<SupportContact>& contact)
{
    if (!contact)
        return;
    // The model is taken from the contact itself, so a contact can be put back after detachContact
    // only as long as it still names its model.
    auto model = contact->parentModel();
    if (!model)
        return;
    // Attaching is idempotent, as for supports: a contact listed twice is
    // held once.
    for (const auto& c : model->supportContacts())
        if (c.get() == contact.get())
            return;
    model->addSupportContact(contact);
}

void detachContact(const std::shared_ptr<SupportContact>& contact)
{
    if (!contact)
        return;
    if (auto model = contact->parentModel())
        model->removeSupportContact(contact);
}

// The supports of the list that the data cache records (in its snapshot or
// as added). Taking out one that it never recorded changes nothing there, so
// putting it back must not record it as added either.
SupportList trackedByCache(const SupportList& supports)
{
    // Call this before removeCachedSupport: it reads the cache's present record, and afterwards
    // the supports just taken out could no longer be told from ones never recorded.
    SupportList added, removed;
    std::map<std::shared_ptr<Model>, std::shared_ptr<SupportRaft>> rafts;
    // Only the added list is used below; the call fills the removed supports and the rafts as
    // well.
    cache()->getCachedSupport(added, removed, rafts);
    SupportList out;
    for (const auto& s : supports)
        if (DataCache::supportInCached(s, cache()->cachedSupports()) || DataCache::supportInCached(s, added))
            out.push_back(s);
    return out;
}

// Entry i of the result belongs to support i. A null support yields a null model instead of being
// skipped, since skipping it would shift the models of the supports after it.
ModelList parentsOf(const SupportList& supports)
{
    ModelList out;
    out.reserve(supports.size());
    for (const auto& s : supports)
        out.push_back(s ? s->parentModel() : nullptr);
    return out;
}

}  // namespace

// ---- add ---------------------------------------------------------------------

SupportAddCommand::SupportAddCommand(const SupportList& supports, const ContactList& contacts, const RaftList& rafts,
                                     const ModelList& models, bool raise)
    : Command(false, true), m_supports(supports), m_contacts(contacts), m_rafts(rafts), m_models(models)
{
    // A raise height within the tolerance counts as none, for the models and
    // for the recorded raise-up height alike.
    const float height = raise ? cache()->workSupportParam().param.raiseHeight : 0.0f;
    // With a tolerance of 0.001, a height of 0.0005 is stored as 0, so start() neither moves the
    // models nor reports a raise to the cache.
    m_raiseHeight = height > kEps ? height : 0.0f;
    for (const auto& m : m_models) {
        // The offset brings the model's lowest point to the raise height, whatever its height now.
        // With a raise height of 5, a model whose lowest point is at 2 moves up by 3, and one at 7
        // moves down by 2.
        const float offset = (m && m_raiseHeight > kEps) ? m_raiseHeight - m->aabb().min.z : 0.0f;
        m_raiseOffsets.push_back(offset);
        m_oldRafts.push_back(m ? m->supportRaft() : nullptr);
    }
    // Parents are read once, here, so the supports must already name their models when the command
    // is built, although the models need not hold them yet.
    m_supportModels = parentsOf(m_supports);
}

void SupportAddCommand::start()
{
    // The models move before the new supports are attached; cancel() keeps the mirror order and
    // lowers them only after the supports are off again.
    for (size_t i = 0; i < m_models.size(); ++i)
        if (m_models[i] && m_raiseOffsets[i] != 0.0f)
            m_models[i]->translate(bvmesh::Vector3(0.0f, 0.0f, m_raiseOffsets[i]), true);
    cache()->addCachedSupport(m_supports);
    for (size_t i = 0; i < m_supports.size(); ++i)
        attach(m_supports[i], m_supportModels[i]);
    for (const auto& c : m_contacts)
        attachContact(c);
    // Old rafts come off in a pass of their own, so a model that had a raft but gets no new one
    // ends up without any.
    for (const auto& r : m_oldRafts)
        if (r)
            if (auto m = r->model())
                m->setSupportRaft(nullptr);
    for (const auto& r : m_rafts)
        if (r)
            if (auto m = r->model())
                m->setSupportRaft(r);
    cache()->setModelUp(m_raiseHeight);
}

void SupportAddCommand::cancel()
{
    cache()->removeCachedSupport(m_supports);
    for (const auto& r : m_rafts)
        if (r)
            if (auto m = r->model())
                m->setSupportRaft(nullptr);
    // This has to follow the removal of the new rafts, otherwise a model with both an old and a
    // new raft would lose the one just given back.
    for (const auto& r : m_oldRafts)
        if (r)
            if (auto m = r->model())
                m->setSupportRaft(r);
    for (size_t i = 0; i < m_supports.size(); ++i)
        detach(m_supports[i], m_supportModels[i]);
    for (const auto& c : m_contacts)
        detachContact(c);
    for (size_t i = 0; i < m_models.size(); ++i)
        if (m_models[i] && m_raiseOffsets[i] != 0.0f)
            m_models[i]->translate(bvmesh::Vector3(0.0f, 0.0f, -m_raiseOffsets[i]), true);
    cache()->setModelUp(0.0f);
}

// ---- edit --------------------------------------------------------------------

SupportEditCommand::SupportEditCommand(const SupportList& supports, const ContactList& contacts,
                                       const RaftList& rafts, const ModelList& models, bool)
    : Command(false, true)
{
    // The earlier state is taken over from the cache, which is left with an empty list. Building
    // the command therefore uses that record up, and a second command built straight after would
    // find no old state.
    m_oldDatas.swap(cache()->modelSupportDatas());
    cache()->modelSupportDatas().clear();
    for (const auto& model : models) {
        ModelSupportData data;
        data.model = model;
        // Supports, contacts and rafts are sorted by the model they name. An item whose model is
        // not in the list goes into no entry, so neither direction touches it through the new
        // state.
        for (const auto& s : supports)
            if (s && model && s->parentModel() == model)
                data.supports.push_back(s);
        for (const auto& c : contacts)
            if (c && model && c->parentModel() == model)
                data.contacts.push_back(c);
        for (const auto& r : rafts)
            if (r && model && r->model() == model)
                data.raft = r;
        m_newDatas.push_back(data);
    }
}

// Brings the models from one recorded state to the other; start() and cancel() differ only in the
// order of the two arguments.
void SupportEditCommand::apply(const std::vector<ModelSupportData>& from, const std::vector<ModelSupportData>& to)
{
    // Everything in the old state leaves before anything in the new one arrives. A support found
    // in both is thus taken off and put back; with the passes swapped it would end up removed.
    for (const auto& d : from) {
        for (const auto& s : d.supports)
            detach(s, d.model);
        if (d.model)
            for (const auto& c : d.contacts)
                d.model->removeSupportContact(c);
    }
    for (const auto& d : to) {
        for (const auto& s : d.supports)
            attach(s, d.model);
        if (d.model) {
            for (const auto& c : d.contacts)
                d.model->addSupportContact(c);
            // Set even when no raft was recorded: the null then clears the raft that the model
            // carries from the other state.
            d.model->setSupportRaft(d.raft);
        }
    }
}

void SupportEditCommand::start() { apply(m_oldDatas, m_newDatas); }

void SupportEditCommand::cancel() { apply(m_newDatas, m_oldDatas); }

// ---- remove ------------------------------------------------------------------

SupportRemoveCommand::SupportRemoveCommand(const SupportList& supports, const ContactList& contacts)
    : Command(true, false), m_savedParam(cache()->workSupportParam()), m_supports(supports), m_contacts(contacts)
{
    // Supports that hang on the listed ones go with them. They are appended before the parents are
    // read, so that both lists keep the same length and order.
    const SupportList dependents = findConnections(supports);
    m_supports.insert(m_supports.end(), dependents.begin(), dependents.end());
    m_supportModels = parentsOf(m_supports);
}

// Collects the supports that depend on the listed ones. A listed support of type 1 is followed
// only while a model holds it, one of type 0 in either case, and other types contribute nothing.
SupportList SupportRemoveCommand::findConnections(const SupportList& supports)
{
    SupportList result;
    // Shared by all the searches started below, so a dependent reached from two listed supports is
    // collected once.
    std::map<std::shared_ptr<Support>, bool> visited;
    for (const auto& s : supports) {
        if (!s)
            continue;
        visited[s] = true;
        if (s->supportType() == 1) {
            if (isHeld(s)) {
                const SupportList more = findConnections(s, visited);
                result.insert(result.end(), more.begin(), more.end());
            }
        } else if (s->supportType() == 0) {
            const SupportList more = findConnections(s, visited);
            result.insert(result.end(), more.begin(), more.end());
        }
    }
    return result;
}

// Walks depth first through the connections and returns the supports found, without the starting
// one. With links A to B and B to C, both unflagged and all of type 1 and held, a search from A
// gives B, then C.
SupportList SupportRemoveCommand::findConnections(const std::shared_ptr<Support>& support,
                                                  std::map<std::shared_ptr<Support>, bool>& visited)
{
    SupportList result;
    for (const auto& link : support->connections()) {
        auto linked = link.support();
        // The visited test also ends the recursion when connections form a ring; without it two
        // supports linked to each other would call this without end.
        if (!linked || link.flag || visited.count(linked))
            continue;
        if (!isHeld(linked) || linked->supportType() != 1)
            continue;
        result.push_back(linked);
        // Marked before the recursive call, so that a link leading back here finds it already
        // visited.
        visited[linked] = true;
        const SupportList more = findConnections(linked, visited);
        result.insert(result.end(), more.begin(), more.end());
    }
    return result;
}

void SupportRemoveCommand::start()
{
    // Worked out on every start() and not in the constructor, because the cache's record may have
    // changed between construction and a later redo.
    m_tracked = trackedByCache(m_supports);
    cache()->removeCachedSupport(m_supports);
    for (size_t i = 0; i < m_supports.size(); ++i)
        detach(m_supports[i], m_supportModels[i]);
    for (const auto& c : m_contacts)
        detachContact(c);
}

void SupportRemoveCommand::cancel()
{
    cache()->addCachedSupport(m_tracked);
    // Puts back the working parameters as they were at construction, so edits made to them since
    // then are undone with the removal.
    cache()->workSupportParam() = m_savedParam;
    for (size_t i = 0; i < m_supports.size(); ++i)
        attach(m_supports[i], m_supportModels[i]);
    for (const auto& c : m_contacts)
        attachContact(c);
}

// ---- update ------------------------------------------------------------------

SupportUpdateCommand::SupportUpdateCommand(const SupportList& supports, const support::SupportStructureParam& update)
    : Command(false, false), m_supports(supports)
{
    // A clearly negative value means "leave as it is". If a support has a post diameter of 1.2, an
    // update of -1 keeps 1.2, while 0 is a real value and replaces it.
    auto pick = [](float value, float own) { return value < -kEps ? own : value; };
    for (const auto& s : m_supports) {
        const support::SupportStructureParam old = s ? s->param() : support::SupportStructureParam();
        support::SupportStructureParam next = old;
        next.postDiameter = pick(update.postDiameter, old.postDiameter);
        next.tipDiameter = pick(update.tipDiameter, old.tipDiameter);
        next.tipAngle = pick(update.tipAngle, old.tipAngle);
        next.tipBallDiameter = pick(update.tipBallDiameter, old.tipBallDiameter);
        next.baseDiameter = pick(update.baseDiameter, old.baseDiameter);
        next.baseHeight = pick(update.baseHeight, old.baseHeight);
        // For the tip type, 0 plays the part of the negative value and keeps the support's own
        // type.
        if (update.tipType != 0)
            next.tipType = update.tipType;
        // Both lists get an entry for a null support too, so they can be indexed by the position
        // in m_supports.
        m_oldParams.push_back(old);
        m_newParams.push_back(next);
    }
}

bool SupportUpdateCommand::isSame(const support::SupportStructureParam& a, const support::SupportStructureParam& b)
{
    auto near = [](float x, float y) { return std::fabs(x - y) <= kEps; };
    return a.tipType == b.tipType && near(a.postDiameter, b.postDiameter) && near(a.tipDiameter, b.tipDiameter) &&
           near(a.tipAngle, b.tipAngle) && near(a.tipBallDiameter, b.tipBallDiameter) &&
           near(a.baseDiameter, b.baseDiameter) && near(a.baseHeight, b.baseHeight);
}

// Tells whether start() would change a parameter by more than the tolerance, so that a step
// without effect can be recognised beforehand.
bool SupportUpdateCommand::needUpdate() const
{
    for (size_t i = 0; i < m_supports.size(); ++i)
        if (!isSame(m_newParams[i], m_oldParams[i]))
            return true;
    return false;
}

void SupportUpdateCommand::apply(const std::vector<support::SupportStructureParam>& params)
{
    for (size_t i = 0; i < m_supports.size(); ++i) {
        const auto& s = m_supports[i];
        // The test compares new with old whichever list is being applied, so undo reaches exactly
        // the supports that start() updated.
        if (!s || isSame(m_newParams[i], m_oldParams[i]))
            continue;
        // The raft height is read at the moment of applying, not recorded, so the support is
        // rebuilt for the raft its model has now; without model or raft it is 0.
        float raftHeight = 0.0f;
        if (auto model = s->parentModel())
            if (auto raft = model->supportRaft())
                raftHeight = raft->height();
        s->updateData(params[i], raftHeight);
    }
}

void SupportUpdateCommand::start() { apply(m_newParams); }

void SupportUpdateCommand::cancel() { apply(m_oldParams); }

// ---- replace -----------------------------------------------------------------

SupportReplaceCommand::SupportReplaceCommand(const SupportList& added, const SupportList& removed,
                                             const std::map<std::shared_ptr<Model>, std::shared_ptr<SupportRaft>>& rafts)
    : Command(true, true),
      m_currentParam(cache()->supportParam()),
      m_savedParam(cache()->workSupportParam()),
      m_addedSupports(added),
      m_addedSupportModels(parentsOf(added)),
      m_removedSupports(removed),
      m_removedSupportModels(parentsOf(removed)),
      m_rafts(rafts)
{
    const auto& models = Scene::instance()->getModel();
    // The cached heights are matched to the scene's models by position, so the index counts null
    // models too, although those get no entry in the lists below.
    const auto& cachedZ = cache()->getSupportModelZCached();
    for (size_t i = 0; i < models.size(); ++i) {
        if (!models[i])
            continue;
        const float minZ = models[i]->aabb().min.z;
        m_heightModels.push_back(models[i]);
        m_minZ.push_back(minZ);
        // This is how far the model has already moved since its height was cached. Cached at 0 and
        // now at 5 gives 5, which cancel() subtracts; a model beyond the end of the cached list
        // gets 0 and stays put.
        m_zOffsets.push_back(i < cachedZ.size() ? minZ - cachedZ[i] : 0.0f);
    }
}

void SupportReplaceCommand::start()
{
    // The shift is measured from where the model stands now. On a first run it is normally at its
    // recorded height and nothing moves; after an undo by 5 the difference is 5 and it goes back
    // up. Models are held weakly, so one that no longer exists is skipped.
    for (size_t i = 0; i < m_heightModels.size(); ++i)
        if (auto m = m_heightModels[i].lock()) {
            const float dz = m_minZ[i] - m->aabb().min.z;
            if (dz != 0.0f)
                m->translate(bvmesh::Vector3(0.0f, 0.0f, dz), false);
        }
    for (size_t i = 0; i < m_addedSupports.size(); ++i)
        attach(m_addedSupports[i], m_addedSupportModels[i]);
    for (size_t i = 0; i < m_removedSupports.size(); ++i)
        detach(m_removedSupports[i], m_removedSupportModels[i]);
    if (!m_addedSupports.empty())
        cache()->setSupportParam(m_currentParam);
    updateRaft();
}

void SupportReplaceCommand::cancel()
{
    for (size_t i = 0; i < m_heightModels.size(); ++i)
        if (auto m = m_heightModels[i].lock())
            if (m_zOffsets[i] != 0.0f)
                m->translate(bvmesh::Vector3(0.0f, 0.0f, -m_zOffsets[i]), false);
    for (size_t i = 0; i < m_addedSupports.size(); ++i)
        detach(m_addedSupports[i], m_addedSupportModels[i]);
    for (size_t i = 0; i < m_removedSupports.size(); ++i)
        attach(m_removedSupports[i], m_removedSupportModels[i]);
    if (!m_removedSupports.empty())
        cache()->setSupportParam(m_savedParam);
    updateRaft();
}

// Swaps each model's raft with the one stored in the map, so the same call serves both directions:
// the first puts the new raft on and keeps the old, the second reverses that. It gives the right
// raft only if start() and cancel() strictly alternate.
void SupportReplaceCommand::updateRaft()
{
    for (auto& entry : m_rafts) {
        if (!entry.first)
            continue;
        std::shared_ptr<SupportRaft> present = entry.first->supportRaft();
        entry.first->setSupportRaft(entry.second);
        entry.second = present;
    }
}

// ---- clear -------------------------------------------------------------------

ModelSupportClearCommand::ModelSupportClearCommand(const ModelList& models, bool withUnattached)
    : Command(true, false), m_savedParam(cache()->workSupportParam()), m_models(models)
{
    // Null models still get an entry in each list, which keeps the lists aligned with m_models.
    for (const auto& m : m_models) {
        m_supports.push_back(m ? m->supports() : SupportList());
        m_contacts.push_back(m ? m->supportContacts() : ContactList());
        m_rafts.push_back(m ? m->supportRaft() : nullptr);
    }
    if (withUnattached)
        m_unattachedSupports = cache()->unattachedSupports();
}

void ModelSupportClearCommand::start()
{
    // Rebuilt from empty on each start(), so a redo does not carry over what an earlier run found
    // in the cache.
    m_tracked.assign(m_models.size(), SupportList());
    for (size_t i = 0; i < m_models.size(); ++i) {
        if (!m_models[i])
            continue;
        m_tracked[i] = trackedByCache(m_supports[i]);
        cache()->removeCachedSupport(m_supports[i]);
        // This empties the model completely, while cancel() gives back only what was listed at
        // construction. The model must therefore hold the same supports and contacts at both
        // moments.
        m_models[i]->clearSupport();
        m_models[i]->clearSupportContacts();
        m_models[i]->setSupportRaft(nullptr);
    }
    // Only the free-standing supports listed at construction go, so that
    // redo takes away exactly what undo gave back.
    for (const auto& s : m_unattachedSupports)
        cache()->removeUnattachedSupport(s);
}

void ModelSupportClearCommand::cancel()
{
    for (size_t i = 0; i < m_models.size(); ++i) {
        if (!m_models[i])
            continue;
        // Until start() has run m_tracked is empty, and the size check keeps the index within it.
        if (i < m_tracked.size())
            cache()->addCachedSupport(m_tracked[i]);
        for (const auto& s : m_supports[i])
            m_models[i]->addSupport(s);
        m_models[i]->setSupportRaft(m_rafts[i]);
    }
    for (size_t i = 0; i < m_models.size(); ++i)
        if (m_models[i])
            m_models[i]->addSupportContacts(m_contacts[i]);
    for (const auto& s : m_unattachedSupports)
        cache()->addUnattachedSupport(s);
    cache()->workSupportParam() = m_savedParam;
}

// ---- free-standing supports --------------------------------------------------

UnattachedSupportAddCommand::UnattachedSupportAddCommand(const std::shared_ptr<Support>& support)
    : Command(false, true), m_support(support)
{
}

void UnattachedSupportAddCommand::start() { cache()->addUnattachedSupport(m_support); }

void UnattachedSupportAddCommand::cancel() { cache()->removeUnattachedSupport(m_support); }

// Free-standing supports have no model to leave, so only the cache changes. They can stand in its
// record of supports as well as in its unattached list, and both are handled.
UnattachedSupportRemoveCommand::UnattachedSupportRemoveCommand(const SupportList& supports)
    : Command(true, false), m_supports(supports)
{
}

void UnattachedSupportRemoveCommand::start()
{
    // As with attached supports, the recorded ones are noted before they are removed, so undo
    // returns only those to the record but all of them to the unattached list.
    m_tracked = trackedByCache(m_supports);
    cache()->removeCachedSupport(m_supports);
    for (const auto& s : m_supports)
        cache()->removeUnattachedSupport(s);
}

void UnattachedSupportRemoveCommand::cancel()
{
    cache()->addCachedSupport(m_tracked);
    for (const auto& s : m_supports)
        cache()->addUnattachedSupport(s);
}

}  // namespace graph
