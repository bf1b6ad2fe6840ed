/*
 * Passes each project operation of the port straight to the scene library's project manager and
 * hands its result back unchanged. No state, checks or signals are added, so error codes and
 * progress callbacks mean here what they mean to the manager.
 */
#include "GraphProjectPort.h"

#include "graph/ProjectManager.h"

void GraphProjectPort::newProject() { m_manager->newProject(); }
void GraphProjectPort::clearProject() { m_manager->clearProject(); }

// The opened project comes back through the reference, and applyProject takes it as a separate
// call, so reading a file and applying it can happen at different times.
int GraphProjectPort::openProject(ProjectPtr& project, const QString& path, ProcessCB callback, void* data)
{
    return m_manager->openProject(project, path, callback, data);
}

void GraphProjectPort::applyProject(const ProjectPtr& project) { m_manager->applyProject(project); }

int GraphProjectPort::saveProject(const QString& path, const QImage& thumb, const QImage& second,
                                  ProcessCB callback, void* data)
{
    return m_manager->saveProject(path, thumb, second, callback, data);
}

// Takes no path, unlike the overload above; choosing the target is left to the manager.
int GraphProjectPort::saveProject(const QImage& thumb, const QImage& second, ProcessCB callback, void* data)
{
    return m_manager->saveProject(thumb, second, callback, data);
}

bool GraphProjectPort::isNewProject() { return m_manager->isNewProject(); }
bool GraphProjectPort::isDirty() { return m_manager->isDirty(); }
QString GraphProjectPort::getProjectName() { return m_manager->getProjectName(); }
QStringList GraphProjectPort::getSupportedProjectExt() { return m_manager->getSupportedProjectExt(); }
QStringList GraphProjectPort::getSupportedProjectExtR() { return m_manager->getSupportedProjectExtR(); }
