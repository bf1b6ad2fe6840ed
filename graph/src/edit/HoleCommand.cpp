/*
 * Changes holes and the models that carry them as commands, where start applies a change and
 * cancel takes it back. The constructors record what cancel will need, such as parent models, old
 * parameters or hole lists, so a command must be built before the change it describes. Adding,
 * removing and clearing keep two places in step, the hole list in DataCache and the one on each
 * model. Lists that belong together are matched by index.
 */
#include "graph/HoleCommand.h"

#include <utility>

#include "graph/DataCache.h"
#include "graph/Model.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"

namespace graph {

namespace {

DataCache* cache() { return Singleton<DataCache>::instance(); }
Scene* scene() { return Scene::instance(); }

// The parent is asked from the hole at the moment of the call; a hole without one is left alone.
void attach(const std::shared_ptr<HoleStructure>& hole, bool add)
{
    if (auto parent = hole->parentModel()) {
        if (add)
            parent->addHole(hole);
        else
            parent->removeHole(hole);
    }
}

}  // namespace

// ---- add -------------------------------------------------------------------

HoleAddCommand::HoleAddCommand(std::shared_ptr<HoleStructure> hole, std::shared_ptr<Model> model)
    : Command(false, true), m_hole(std::move(hole)), m_model(std::move(model))
{
}

void HoleAddCommand::start()
{
    cache()->addCachedHole(m_hole);
    if (m_model)
        m_model->addHole(m_hole);
}

void HoleAddCommand::cancel()
{
    cache()->removeCachedHole(m_hole);
    if (m_model)
        m_model->removeHole(m_hole);
}

// ---- remove ----------------------------------------------------------------

HoleRemoveCommand::HoleRemoveCommand(const HolePtrs& holes) : Command(true, false), m_holes(holes)
{
    // Parents are read now and kept index for index, so cancel does not depend on what a removed
    // hole still knows about its model. A null hole or parent gives a null entry, which the loops
    // skip.
    m_models.reserve(holes.size());
    for (const auto& h : holes)
        m_models.push_back(h ? h->parentModel() : nullptr);
}

void HoleRemoveCommand::start()
{
    cache()->removeCachedHole(m_holes);
    for (size_t i = 0; i < m_holes.size(); ++i)
        if (m_models[i])
            m_models[i]->removeHole(m_holes[i]);
}

void HoleRemoveCommand::cancel()
{
    cache()->addCachedHole(m_holes);
    for (size_t i = 0; i < m_holes.size(); ++i)
        if (m_models[i])
            m_models[i]->addHole(m_holes[i]);
}

// ---- update ----------------------------------------------------------------

HoleUpdateCommand::HoleUpdateCommand(const HolePtrs& holes, const HoleParam& update)
    : Command(false, false), m_holes(holes)
{
    // A value below -0.001 means "keep what the hole has": given -1 with an own length of 3 yields
    // 3, while given 5 yields 5 and given 0 yields 0.
    auto pick = [](float given, float own) { return given < -0.001f ? own : given; };
    for (const auto& h : holes) {
        const HoleParam old = h->param();
        HoleParam next = old;
        // A shape given as "differs among the selection" keeps each own.
        if (update.shape >= 0)
            next.shape = update.shape;
        next.topDiameter = pick(update.topDiameter, old.topDiameter);
        next.bottomDiameter = pick(update.bottomDiameter, old.bottomDiameter);
        next.length = pick(update.length, old.length);
        m_oldParams.push_back(old);
        m_newParams.push_back(next);
    }
}

bool HoleUpdateCommand::isSame(const HoleParam& a, const HoleParam& b) { return a == b; }

bool HoleUpdateCommand::needUpdate() const
{
    for (size_t i = 0; i < m_holes.size(); ++i)
        if (!isSame(m_newParams[i], m_oldParams[i]))
            return true;
    return false;
}

void HoleUpdateCommand::start()
{
    // Holes whose parameters stay the same are not touched, here or in cancel, which uses the same
    // test.
    for (size_t i = 0; i < m_holes.size(); ++i)
        if (!isSame(m_newParams[i], m_oldParams[i]))
            m_holes[i]->setParam(m_newParams[i]);
}

void HoleUpdateCommand::cancel()
{
    for (size_t i = 0; i < m_holes.size(); ++i)
        if (!isSame(m_newParams[i], m_oldParams[i]))
            m_holes[i]->setParam(m_oldParams[i]);
}

// ---- replace ---------------------------------------------------------------

HoleReplaceCommand::HoleReplaceCommand(const HolePtrs& addedHoles, const HolePtrs& removedHoles,
                                       const HoleModels& addedModels, const HoleModels& removedModels)
    : Command(true, true),
      m_addedHoles(addedHoles),
      m_removedHoles(removedHoles),
      m_addedModels(addedModels),
      m_removedModels(removedModels)
{
}

void HoleReplaceCommand::start()
{
    for (const auto& h : m_addedHoles)
        attach(h, true);
    for (const auto& h : m_removedHoles)
        attach(h, false);
    // Outgoing models leave the scene before the incoming ones enter, and cancel keeps that order
    // with the two lists exchanged. Holes are moved before either, and this command does not touch
    // the cache itself.
    for (const auto& m : m_removedModels)
        scene()->removeModel(m);
    for (const auto& m : m_addedModels)
        scene()->addModel(m);
}

void HoleReplaceCommand::cancel()
{
    for (const auto& h : m_addedHoles)
        attach(h, false);
    for (const auto& h : m_removedHoles)
        attach(h, true);
    for (const auto& m : m_addedModels)
        scene()->removeModel(m);
    for (const auto& m : m_removedModels)
        scene()->addModel(m);
}

// ---- clear -----------------------------------------------------------------

ModelHoleClearCommand::ModelHoleClearCommand(const HoleModels& models) : Command(true, false), m_models(models)
{
    // The lists are saved here because start empties them on the models, and cancel has nothing
    // else to restore from.
    for (const auto& m : models)
        m_holes.push_back(m->holes());
}

void ModelHoleClearCommand::start()
{
    for (const auto& m : m_models) {
        // The cache comes first, since holes() has nothing left to hand over after clearHoles.
        cache()->removeCachedHole(m->holes());
        m->clearHoles();
    }
}

void ModelHoleClearCommand::cancel()
{
    for (size_t i = 0; i < m_models.size(); ++i) {
        cache()->addCachedHole(m_holes[i]);
        for (const auto& h : m_holes[i])
            m_models[i]->addHole(h);
    }
}

// ---- replacement by cut models ---------------------------------------------

ReplaceHoleModelCommand::ReplaceHoleModelCommand(const HoleModels& newModels, const HoleModels& oldModels)
    : Command(true, true), m_newModels(newModels), m_oldModels(oldModels)
{
    for (const auto& m : oldModels)
        m_oldHoles.push_back(m->holes());
}

void ReplaceHoleModelCommand::start()
{
    cache()->addCacheModels(m_newModels);
    cache()->removeCacheModels(m_oldModels);
    for (size_t i = 0; i < m_oldModels.size(); ++i) {
        scene()->removeModel(m_oldModels[i]);
        if (!m_oldHoles[i].empty()) {
            // The model is cleared first here, so the cache is given the list saved by the
            // constructor, not the model's own. An old model without holes skips both steps.
            m_oldModels[i]->clearHoles();
            cache()->removeCachedHole(m_oldHoles[i]);
        }
    }
    for (const auto& m : m_newModels)
        scene()->addModel(m);
}

void ReplaceHoleModelCommand::cancel()
{
    // New models go before the old ones return. Each old model is put back in the scene, then
    // regains its saved holes, and those go back to the cache.
    for (const auto& m : m_newModels)
        scene()->removeModel(m);
    for (size_t i = 0; i < m_oldModels.size(); ++i) {
        scene()->addModel(m_oldModels[i]);
        for (const auto& h : m_oldHoles[i])
            m_oldModels[i]->addHole(h);
        cache()->addCachedHole(m_oldHoles[i]);
    }
    cache()->addCacheModels(m_oldModels);
    cache()->removeCacheModels(m_newModels);
}

}  // namespace graph
