/*
 * Adapts the scene library's model manager to the writer interface the engine driver uses. Calls
 * pass straight through, without a progress callback, and installGraphModelIo makes createModelIo
 * hand out instances of this adapter.
 */
#include "GraphModelIo.h"

#include "graph/ModelManager.h"

namespace engine {

GraphModelIo::GraphModelIo()
    : m_manager(graph::GraphFactory().createModelManager())
{
}

GraphModelIo::~GraphModelIo()
{
    // A different factory object from the one in the constructor takes the manager back. The raw
    // pointer has a single owner; a copy of the adapter would hand the same manager back twice.
    graph::GraphFactory().deleteModelManager(m_manager);
}

int GraphModelIo::getModelType(const graph::ModelPtr& model)
{
    return m_manager->getModelType(model);
}

void GraphModelIo::getModelInfo(const graph::ModelPtr& model, QString& name, bool& flag)
{
    m_manager->getModelInfo(model, name, flag);
}

int GraphModelIo::saveMesh(const QString& path, const graph::ModelPtrs& models, bool withSupports, bool binary)
{
    return m_manager->saveMesh(path, models, withSupports, binary, nullptr, nullptr);
}

int GraphModelIo::saveSlc(const QString& path, const graph::ModelPtr& model)
{
    return m_manager->saveSlc(path, model, nullptr, nullptr);
}

void GraphModelIo::getSupportPartCount(int& tips, int& bottoms, int& others, const graph::ModelPtr& model)
{
    m_manager->getSupportPartCount(tips, bottoms, others, model);
}

int GraphModelIo::saveSupport(const QString& bodiesPath, const QString& tipsPath, const QString& bottomsPath,
                              const graph::ModelPtrs& models)
{
    return m_manager->saveSupport(bodiesPath, tipsPath, bottomsPath, models, true, nullptr, nullptr);
}

int GraphModelIo::getHoleCount(const graph::ModelPtr& model)
{
    return m_manager->getHoleCount(model);
}

int GraphModelIo::saveHole(const QString& path, const graph::ModelPtrs& models)
{
    return m_manager->saveHole(path, models, true, nullptr, nullptr);
}

void installGraphModelIo()
{
    // Each createModelIo call makes a new adapter with its own manager. The lambda captures
    // nothing, so it can outlive the caller.
    setModelIoFactory([] { return std::make_unique<GraphModelIo>(); });
}

} // namespace engine
