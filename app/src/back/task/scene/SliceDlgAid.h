#pragma once

#include "ScenePorts.h"
#include "TaskTypes.h"
#include "engine/EngineTypes.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

class TaskBase;
class TaskSlice;

// What the slice panel knows of a job; stored as the task's "file.ini" and
// "image.png".
struct SliceTaskParams {
    QImage image;
    QString taskName;
    QString materialName;
    QString userName;
    QString consumeTime;
    QString sliceParam;
    int macPid = 0;
};
Q_DECLARE_METATYPE(SliceTaskParams)

// The slicing assistant behind the slice panel: builds the job-independent
// part of the slicing profile, prepares the task's folder in the store of
// slice tasks, renders the thumbnails and starts the slicing task; reports
// the finished package or the failure. GUI thread only.
class SliceDlgAid : public QObject {
    Q_OBJECT
public:
    SliceDlgAid();
    ~SliceDlgAid() override;
    static SliceDlgAid* instance();

    // False when the engine's default configuration cannot be read.
    bool getBaseProfile(engine::SliceProfile& profile);
    void getSliceProfile(bvslicer::slicer_config_t& config);
    // False (after a message) when the task name is not a plain folder name,
    // the user declines to replace an existing task, a folder cannot be made
    // or an old package cannot be removed; no job starts then.
    bool doSlice(const engine::SliceProfile& profile, const ModelPtrs& models, const QString& taskName,
                 SliceTaskParams params);
    void startSlice(const QString& target, const QString& taskName, const engine::SliceProfile& profile);

    // The file of the program folder that a profile without an engine
    // program lacks: the engine's default configuration when it is missing,
    // otherwise the engine program. Empty when the profile names its engine.
    static QString missingEngineFile(const engine::SliceProfile& profile);
    static bool createDir(const QString& path);
    static void createTaskInfoFile(const QString& folder, SliceTaskParams& params);
    // A task name may become one folder of the store: not empty, not "." or
    // "..", without path separators or control characters, and without white
    // space at either end (two tasks must not differ only by such spaces).
    static bool isValidTaskName(const QString& name);
    // The store of slice tasks of a printer product id.
    static QString storeRoot(int productId);
    // The package format of a printer product id, without the dot: "svgx"
    // for 271, "dqz" for every other model. The one place that decides it,
    // for the job's output and for everyone who looks for a stored package.
    static QString packageExtension(int productId);
    // The folder of a stored task and the package in it.
    static QString taskFolder(int productId, const QString& taskName);
    static QString packagePath(int productId, const QString& taskName);
    // Removes one task's folder with its content; nothing for a name that is
    // not a valid task name, so the store itself or a folder beside it can
    // never go. False when the folder stays.
    static bool removeTask(int productId, const QString& taskName);
    // Removes the folder that holds a job's output file, but only when that
    // folder is a task folder directly inside a store of slice tasks.
    static bool removeTaskOfPackage(const QString& packagePath);

    TaskSlice& task() { return *m_task; }
    const QString& target() const { return m_target; }

signals:
    void dqzSliceProcFinished(SliceTaskParams params);
    void taskError(TaskError error);

public slots:
    void onTaskFinished(TaskBase* task);

private:
    QString m_taskName;
    QString m_target;
    TaskSlice* m_task;
    SliceTaskParams m_params;
    QMetaObject::Connection m_errorLink;
};
