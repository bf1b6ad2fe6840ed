/*
 * Tracks edits as net differences from a snapshot, so that a mode's changes can be read back as
 * added and removed lists. enterRenderMode takes the snapshot of supports or holes from the Scene,
 * the add and remove calls then update the two change lists without touching the snapshot, and the
 * getters copy the result out. leaveRenderMode clears both snapshot and changes, so the lists have
 * to be read before it runs. Beside this it keeps source and destination model lists, two support
 * parameter records and a set of saved matrices.
 */
#include "graph/DataCache.h"

#include <algorithm>

#include "graph/MeshAttachment.h"
#include "graph/Model.h"
#include "graph/Scene.h"
#include "graph/Support.h"

namespace graph {

namespace {

// Objects match by address, not by content, so two supports with equal values count as different.
// The scan is linear.
template <typename T>
bool contains(const std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item)
{
    return std::any_of(list.begin(), list.end(), [&](const std::shared_ptr<T>& e) { return e.get() == item.get(); });
}

// Drops at most one entry and keeps the order of the rest; an item that is not listed changes
// nothing.
template <typename T>
void eraseFirst(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const std::shared_ptr<T>& e) { return e.get() == item.get(); });
    if (it != list.end())
        list.erase(it);
}

// An object enters the added list unless the snapshot holds it, and leaves
// the removed list; removing is the mirror image.
template <typename T>
void recordAdd(const std::shared_ptr<T>& item, const std::vector<std::shared_ptr<T>>& cached,
               std::vector<std::shared_ptr<T>>& added, std::vector<std::shared_ptr<T>>& removed)
{
    // The test is against the snapshot, not the added list, so recording the same new object twice
    // appends it twice.
    if (!contains(cached, item))
        added.push_back(item);
    eraseFirst(removed, item);
}

// Opposite edits cancel out. With snapshot {A}, removing A gives removed {A}, and adding A again
// empties it with nothing added. A new B goes into added, and removing it only takes it out again,
// since the snapshot never held it.
template <typename T>
void recordRemove(const std::shared_ptr<T>& item, const std::vector<std::shared_ptr<T>>& cached,
                  std::vector<std::shared_ptr<T>>& added, std::vector<std::shared_ptr<T>>& removed)
{
    if (contains(cached, item))
        removed.push_back(item);
    eraseFirst(added, item);
}

}  // namespace

DataCache::DataCache() = default;

// Appends to the snapshot without checking for repeats, so clearCachedSupport has to run first, as
// enterRenderMode does.
void DataCache::initCachedSupport()
{
    const auto& models = Scene::instance()->getModel();
    for (const auto& m : models) {
        const auto& supports = m->supports();
        m_cachedSupports.insert(m_cachedSupports.end(), supports.begin(), supports.end());
        // The first raft recorded for a model stays until the cache is cleared, even if the model
        // has since been given another one. A model without a raft is recorded with a null.
        if (m_cachedRafts.find(m) == m_cachedRafts.end())
            m_cachedRafts[m] = m->supportRaft();
    }
    // Heights are stored by position in the Scene's model list, so an index is meaningful only for
    // the order that list had at the snapshot.
    m_supportModelZ.resize(models.size());
    for (size_t i = 0; i < models.size(); ++i)
        m_supportModelZ[i] = models[i]->aabb().min.z;
}

void DataCache::addCachedSupport(const std::vector<std::shared_ptr<Support>>& supports)
{
    for (const auto& s : supports)
        recordAdd(s, m_cachedSupports, m_addedSupports, m_removedSupports);
}

void DataCache::removeCachedSupport(const std::vector<std::shared_ptr<Support>>& supports)
{
    for (const auto& s : supports)
        recordRemove(s, m_cachedSupports, m_addedSupports, m_removedSupports);
}

// Overwrites all three outputs. The supports are changes since the snapshot, whereas the rafts are
// the snapshot itself, for the caller to compare with the current ones.
void DataCache::getCachedSupport(std::vector<std::shared_ptr<Support>>& added,
                                 std::vector<std::shared_ptr<Support>>& removed,
                                 std::map<std::shared_ptr<Model>, std::shared_ptr<SupportRaft>>& rafts) const
{
    added = m_addedSupports;
    removed = m_removedSupports;
    rafts = m_cachedRafts;
}

// Snapshot and changes go together because the change lists mean nothing without the snapshot they
// were measured against.
void DataCache::clearCachedSupport()
{
    m_cachedSupports.clear();
    m_cachedRafts.clear();
    m_addedSupports.clear();
    m_removedSupports.clear();
    m_supportModelZ.clear();
}

// The index is written only on a match, so the caller's value survives a miss; pass null when the
// position is not needed.
bool DataCache::supportInCached(const std::shared_ptr<Support>& support,
                                const std::vector<std::shared_ptr<Support>>& list, size_t* index)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == support.get()) {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

// Keeping repeats out here lets removeUnattachedSupport get by with erasing a single entry.
void DataCache::addUnattachedSupport(const std::shared_ptr<Support>& support)
{
    if (!contains(m_unattachedSupports, support))
        m_unattachedSupports.push_back(support);
}

void DataCache::removeUnattachedSupport(const std::shared_ptr<Support>& support)
{
    eraseFirst(m_unattachedSupports, support);
}

// Picks the listed supports that have gained a parent model by the time of the call. They stay in
// the list until removed separately.
std::vector<std::shared_ptr<Support>> DataCache::getAttachedSupport() const
{
    std::vector<std::shared_ptr<Support>> out;
    for (const auto& s : m_unattachedSupports)
        if (isSupportAttached(s))
            out.push_back(s);
    return out;
}

bool DataCache::isSupportAttached(const std::shared_ptr<Support>& support)
{
    return support && support->parentModel() != nullptr;
}

// The old current record moves to the work record. Passing m_workSupportParam therefore swaps the
// two; without the copy, its values would be overwritten before they were read.
void DataCache::setSupportParam(const SupportParam& param)
{
    const SupportParam copy = param;  // param may be one of the two records
    m_workSupportParam = m_supportParam;
    m_supportParam = copy;
}

// In mode 2 the work record is the one in force, as enterRenderMode fills it and leaveRenderMode
// makes it current.
support::SupportType DataCache::getCurrentSupportType() const
{
    return Scene::instance()->renderMode() == 2 ? m_workSupportParam.param.type : m_supportParam.param.type;
}

void DataCache::initCachedHole()
{
    const auto& models = Scene::instance()->getModel();
    m_cachedModels = models;
    for (const auto& m : models)
        m_cachedHoles.insert(m_cachedHoles.end(), m->holes().begin(), m->holes().end());
}

void DataCache::addCachedHole(const std::shared_ptr<HoleStructure>& hole)
{
    recordAdd(hole, m_cachedHoles, m_addedHoles, m_removedHoles);
}

void DataCache::addCachedHole(const std::vector<std::shared_ptr<HoleStructure>>& holes)
{
    for (const auto& h : holes)
        addCachedHole(h);
}

void DataCache::removeCachedHole(const std::shared_ptr<HoleStructure>& hole)
{
    recordRemove(hole, m_cachedHoles, m_addedHoles, m_removedHoles);
}

void DataCache::removeCachedHole(const std::vector<std::shared_ptr<HoleStructure>>& holes)
{
    for (const auto& h : holes)
        removeCachedHole(h);
}

// Unlike recordAdd, this checks the added list rather than the snapshot, so repeats are ignored
// and a model from the snapshot can be listed as added too.
void DataCache::addCacheModel(const std::shared_ptr<Model>& model)
{
    if (!contains(m_addedModels, model))
        m_addedModels.push_back(model);
    eraseFirst(m_removedModels, model);
}

void DataCache::addCacheModels(const std::vector<std::shared_ptr<Model>>& models)
{
    for (const auto& m : models)
        addCacheModel(m);
}

void DataCache::removeCacheModel(const std::shared_ptr<Model>& model)
{
    recordRemove(model, m_cachedModels, m_addedModels, m_removedModels);
}

void DataCache::removeCacheModels(const std::vector<std::shared_ptr<Model>>& models)
{
    for (const auto& m : models)
        removeCacheModel(m);
}

void DataCache::getCachedHole(std::vector<std::shared_ptr<HoleStructure>>& addedHoles,
                              std::vector<std::shared_ptr<HoleStructure>>& removedHoles,
                              std::vector<std::shared_ptr<Model>>& addedModels,
                              std::vector<std::shared_ptr<Model>>& removedModels) const
{
    addedHoles = m_addedHoles;
    removedHoles = m_removedHoles;
    addedModels = m_addedModels;
    removedModels = m_removedModels;
}

void DataCache::clearCachedHole()
{
    m_cachedHoles.clear();
    m_addedHoles.clear();
    m_removedHoles.clear();
    m_cachedModels.clear();
    m_addedModels.clear();
    m_removedModels.clear();
}

bool DataCache::isHoleCached(const std::shared_ptr<HoleStructure>& hole,
                             const std::vector<std::shared_ptr<HoleStructure>>& list)
{
    return contains(list, hole);
}

bool DataCache::isModelCached(const std::shared_ptr<Model>& model, const std::vector<std::shared_ptr<Model>>& list)
{
    return contains(list, model);
}

// addDstModels accepts only models from this list, so it has to be set first.
void DataCache::setSceneModels(const std::vector<std::shared_ptr<Model>>& models)
{
    if (&models != &m_sceneModels)
        m_sceneModels = models;
}

void DataCache::addSrcModels(const std::vector<std::shared_ptr<Model>>& models)
{
    for (const auto& m : models) {
        if (!contains(m_srcModels, m))
            m_srcModels.push_back(m);
        else
            eraseFirst(m_dstModels, m);
    }
}

// A model that is already a destination, or is not among the scene models, is not appended but
// leaves the source list instead.
void DataCache::addDstModels(const std::vector<std::shared_ptr<Model>>& models)
{
    for (const auto& m : models) {
        if (!contains(m_dstModels, m) && contains(m_sceneModels, m))
            m_dstModels.push_back(m);
        else
            eraseFirst(m_srcModels, m);
    }
}

void DataCache::removeSrcModels(const std::vector<std::shared_ptr<Model>>& models)
{
    for (const auto& m : models)
        eraseFirst(m_srcModels, m);
}

void DataCache::removeDstModels(const std::vector<std::shared_ptr<Model>>& models)
{
    for (const auto& m : models)
        eraseFirst(m_dstModels, m);
}

// This empties the scene list as well, so addDstModels takes nothing until setSceneModels is
// called again.
void DataCache::clearCachedModels()
{
    m_dstModels.clear();
    m_srcModels.clear();
    m_sceneModels.clear();
}

void DataCache::addFontModel(const std::shared_ptr<FontModel>& label)
{
    if (!contains(m_fontModels, label))
        m_fontModels.push_back(label);
}

// Rebuilds the whole record from the models' present state. Support matrices are keyed by the
// support object, so supports created later have no entry.
void DataCache::initModelMatrix(const std::vector<std::shared_ptr<Model>>& models)
{
    m_modelMatrix.clear();
    for (const auto& m : models) {
        ModelTransform t;
        t.transformedMatrix = m->transformedMatrix();
        t.initMatrix = m->initMatrix();
        // A model without a raft gets the identity matrix, so readers need no special case.
        t.raftMatrix = m->supportRaft() ? m->supportRaft()->transformMatrix() : bvmesh::Matrix4::identity;
        for (const auto& s : m->supports())
            t.supportMatrices[s] = s->transformMatrix();
        m_modelMatrix[m] = t;
    }
}

void DataCache::enterRenderMode(RenderMode mode)
{
    if (mode == 2) {
        // Clearing comes first because the init calls append to what is there and keep rafts
        // already recorded.
        clearCachedSupport();
        initCachedSupport();
        m_workSupportParam = m_supportParam;
    } else if (mode == 3) {
        clearCachedHole();
        initCachedHole();
    }
}

void DataCache::leaveRenderMode(RenderMode mode)
{
    if (mode == 2) {
        // Say the current record is P, so entering made the work record P as well, and the work
        // record was then edited to Q: this leaves Q as current and P as work.
        const SupportParam work = m_workSupportParam;
        setSupportParam(work);
        clearCachedSupport();
        clearUnattachedSupport();
    } else if (mode == 3) {
        clearCachedHole();
    }
}

}  // namespace graph
