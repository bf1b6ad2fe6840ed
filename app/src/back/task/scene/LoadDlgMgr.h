#pragma once

#include "ScenePorts.h"
#include "TaskTypes.h"

#include <QObject>
#include <QStringList>

#include <functional>

struct MaterialNameInfo;
class QWidget;
class TaskBase;
class TaskLoadFile;
class TaskSaveFile;

// The user-facing part of opening and saving: which files may be opened
// together, whether unsaved work is saved first, the open and save dialogs,
// the load and save tasks, placing newly loaded models, exporting a copy of
// a sliced file. GUI thread only.
class LoadDlgMgr : public QObject {
    Q_OBJECT
public:
    LoadDlgMgr();
    static LoadDlgMgr* instance();

    // The two long-lived task objects, made on first use and moved to the
    // task thread.
    static TaskLoadFile& loadTask();
    static TaskSaveFile& saveTask();

    // The paths that may be opened together under the façade's render mode.
    static QStringList getAcceptedFileList(const QStringList& files);
    // The rule itself: mode 0 accepts one project or preview alone, or any
    // number of models (mesh and contour-stack) and material packages; mode
    // 1 one preview alone; other modes nothing.
    static QStringList acceptedFiles(const QStringList& files, int renderMode, const QStringList& projects,
                                     const QStringList& models, const QStringList& previews,
                                     const QStringList& packages);

    static QString getSaveFileName(const QString& filter, QWidget* parent, QString name);
    static void importCustomMaterial(const QStringList& files);
    bool questionSaveAndWait(const QString& text);

    // Custom materials stored or removed for a printer model code; the
    // material menus learn of changes for the current printer.
    bool saveCustomMaterial(int modelCode, const QString& machineName, const QString& materialName,
                            const QString& packagePath, const MaterialNameInfo& info);
    // Only for the model code 271.
    bool saveCustomMaterial_6K(int modelCode, const QString& machineName, const QString& materialName,
                               const QString& thickness, const QString& packagePath, const MaterialNameInfo& info);
    bool removeCustomMaterial(int modelCode, const QString& machineName, const QString& name,
                              const MaterialNameInfo& info);
    bool removeCustomMaterial_6K(int modelCode, const QString& machineName, const QString& name,
                                 const QString& thickness, const MaterialNameInfo& info);

    // Dialog sources, replaceable for tests: the open-files dialog and the
    // save dialog (returning the accepted file or an empty string).
    using OpenFiles = std::function<QStringList(QWidget* parent, const QString& caption, const QString& dir,
                                                const QString& filter)>;
    using SaveName = std::function<QString(QWidget* parent, const QString& caption, const QString& startPath,
                                           const QString& filter)>;
    static void setOpenFiles(OpenFiles source);
    static void setSaveName(SaveName source);

public slots:
    bool loadFile();
    bool loadFile(const QString& fileName);
    bool loadFile(const QStringList& fileList);
    // Loads what of a user's choice (the open dialog's, a drop's) can be
    // opened: files that would not open even alone are named in the load's
    // report, the others load; a choice of which nothing opens is refused
    // with a warning. False when no load was started.
    bool loadChosenFiles(const QStringList& chosen);
    bool saveProj();
    void saveFileAs();
    int saveSliceFileAs(const QString& srcFilePath, const QString& format, const QString& fileName);

signals:
    void customMaterialLoaded();
    void customMaterialReplaced(QString oldName, QString newName);
    void customMaterialRemoved(QString name);
    void customMaterialRemoved_6K(QString name, QString thickness);

private slots:
    void onModelLoaded(ModelPtrs idList);
    void onSaveProjErrored(TaskBase* task, TaskError error);

private:
    static void busyNotice();
    bool m_saveResult = true;
    // Chosen in the open dialog beside the files that load, but no model
    // files: the load's report names them.
    QStringList m_skipped;
};
