/*
 * Adapts the scene library's project manager to the project port, so that code written against the
 * port needs no knowledge of the manager. Each override is a plain forward through one borrowed
 * pointer.
 */
#pragma once

#include "ScenePorts.h"

namespace graph {
class ProjectManager;
}

// Project files through the scene library's project manager.
class GraphProjectPort : public SceneProjectPort {
public:
    // Not owned.
    explicit GraphProjectPort(graph::ProjectManager* manager) : m_manager(manager) {}

    void newProject() override;
    void clearProject() override;
    int openProject(ProjectPtr& project, const QString& path, ProcessCB callback, void* data) override;
    void applyProject(const ProjectPtr& project) override;
    int saveProject(const QString& path, const QImage& thumb, const QImage& second, ProcessCB callback,
                    void* data) override;
    int saveProject(const QImage& thumb, const QImage& second, ProcessCB callback, void* data) override;
    bool isNewProject() override;
    bool isDirty() override;
    QString getProjectName() override;
    QStringList getSupportedProjectExt() override;
    QStringList getSupportedProjectExtR() override;

private:
    // Must be non-null and outlive this object: every method dereferences it without a check.
    graph::ProjectManager* m_manager;
};
