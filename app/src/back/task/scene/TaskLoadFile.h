#pragma once

#include "ImportReport.h"
#include "ScenePorts.h"
#include "TaskBase.h"

#include <QList>
#include <QStringList>

#include <atomic>

// Loads files one after the other; a file that does not load is passed by
// and loading goes on with the next. After the last file one report (code 5)
// names every file that did not load and why, and what a loaded file came
// without. The load can be cancelled: the file being read stops at its
// loader's next progress step (a 3MF reader process is ended) and adds
// nothing to the scene; files loaded before it stay.
class TaskLoadFile : public TaskBase {
    Q_OBJECT
public:
    TaskLoadFile();
    void setArgs(const QStringList& files, const QString& name, bool temporary);
    // Files of the same choice that were left out before loading as no
    // model files; the report names them first. setArgs forgets them.
    void setSkipped(const QStringList& files);
    bool isTemp() const { return m_temp; }
    QStringList fileList() const { return m_files; }
    QString description() override;
    void run() override;
    bool canAbort() override { return true; }
    void abort() override;
    // Whether a cancel was asked for since the run began.
    bool isCancelling() const { return m_cancel; }
    static void progress(int percent, void* task);

private:
    // A mesh file whose content cannot be a model (the model manager's code).
    static constexpr int kNoUsableMesh = 5;
    // Loads one model file; notes a failed, refused or cut-short file.
    void loadModel(const QString& path);
    // Whether the models of file `index` may still join the scene.
    bool stillWanted(int index) const;
    void refuse(const QString& path, ImportOutcome::Kind kind, const QString& reason = QString());

    bool m_temp = false;
    QString m_name;
    QStringList m_files;
    QStringList m_skipped;
    QList<ImportOutcome> m_outcomes;
    // The file being loaded; the scene's thread reads it too.
    std::atomic<int> m_current{0};
    std::atomic<bool> m_cancel{false};
    // The file that was being loaded when the cancel came: it and the files
    // after it add nothing, the files before it stay.
    std::atomic<int> m_cancelledFile{0};
};
