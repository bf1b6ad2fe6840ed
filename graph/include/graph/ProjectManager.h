#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include "graph/Project.h"

namespace graph {

// The scene library's face for projects: an untitled project, opening svp
// (and legacy) files into a project, putting a project into the scene, saving
// the scene as an svp file, and the name, new and modified state.
// openProject and saveProject answer 0 success, 1 cannot open or save,
// 2 out of memory, 3 unreadable or failed write, 5 unsupported version,
// -1 unknown file type.
class ProjectManager {
public:
    typedef void (*Progress)(int percent, void* user);

    virtual ~ProjectManager() = default;
    virtual int newProject() = 0;
    virtual int openProject(ProjectPtr& project, QString path, Progress callback, void* user) = 0;
    virtual int applyProject(ProjectPtr project) = 0;
    virtual int saveProject(QImage thumbnail, QImage secondThumbnail, Progress callback, void* user) = 0;
    virtual int saveProject(QString path, QImage thumbnail, QImage secondThumbnail, Progress callback,
                            void* user) = 0;
    virtual int clearProject() = 0;
    virtual bool isNewProject() = 0;
    virtual bool isDirty() = 0;
    virtual QString getProjectName() = 0;
    virtual QString getOtherProjectName() = 0;
    virtual QStringList getSupportedProjectExt() = 0;
    virtual QStringList getSupportedProjectExtR() = 0;
};

}  // namespace graph
