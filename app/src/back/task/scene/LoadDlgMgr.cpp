/*
 * Takes the user's file choices through the open and save dialogs to the load task, the save task
 * or the custom material store. Opening runs from the dialog to a filter by suffix and render
 * mode, then a question about unsaved work, and last the split between material packages, imported
 * at once, and the rest, handed to TaskMgr. The entry points that start a task refuse while
 * TaskMgr is busy. Saving hands over a file name and thumbnail and returns before the task ends;
 * questionSaveAndWait alone blocks, and learns the outcome through m_saveResult, which the TaskMgr
 * signals clear.
 */
#include "LoadDlgMgr.h"

#include "FileSaveDlg.h"
#include "GraphMgr.h"
#include "ImportReport.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "SceneSettings.h"
#include "TaskLoadFile.h"
#include "TaskSaveFile.h"
#include "Singleton.h"
#include "SliceCfgMgr.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "Utils.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>

#include <cstdio>

namespace {

// Empty functions mean the real dialogs are shown; setOpenFiles and setSaveName replace them for
// the whole process.
LoadDlgMgr::OpenFiles g_openFiles;
LoadDlgMgr::SaveName g_saveName;

// Takes only what follows the last dot, in lower case: "a.b.STL" gives "stl". The extension lists
// it is compared with must be lower case too, since contains() is case sensitive.
QString suffixOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

QStringList packageExtensions()
{
    QStringList list;
    for (const QString& e : Utils::getSliceCfgExt())
        list << e.toLower();
    return list;
}

// A cancelled dialog yields an empty string, which the callers take as "do not save".
QString askSaveName(QWidget* parent, const QString& caption, const QString& startPath, const QString& filter)
{
    if (g_saveName)
        return g_saveName(parent, caption, startPath, filter);
    FileSaveDlg dlg(parent, caption, startPath, filter);
    if (dlg.exec() != 1)
        return QString();
    return dlg.getSelectedFile(nullptr);
}

}  // namespace

// The two SIGNAL/SLOT connections are matched by text at run time, so renaming a parameter type in
// one place breaks them without a compile error.
LoadDlgMgr::LoadDlgMgr()
{
    connect(GraphMgr::instance(), SIGNAL(modelLoaded(ModelPtrs)), this, SLOT(onModelLoaded(ModelPtrs)));
    connect(TaskMgr::instance(), SIGNAL(taskErrored(TaskBase*, TaskError)), this,
            SLOT(onSaveProjErrored(TaskBase*, TaskError)));
    // A cancelled save saved nothing: whoever waits for it must not go on as
    // if the scene were stored.
    connect(TaskMgr::instance(), &TaskMgr::taskAborted, this, [this](TaskBase* task) {
        if (task == &saveTask())
            m_saveResult = false;
    });
}

LoadDlgMgr* LoadDlgMgr::instance()
{
    return Singleton<LoadDlgMgr>::instance();
}

// The object is never deleted, so the reference stays valid for a task that is still queued or
// running.
TaskLoadFile& LoadDlgMgr::loadTask()
{
    static TaskLoadFile* task = new TaskLoadFile();
    return *task;
}

TaskSaveFile& LoadDlgMgr::saveTask()
{
    static TaskSaveFile* task = new TaskSaveFile();
    return *task;
}

void LoadDlgMgr::setOpenFiles(OpenFiles source)
{
    g_openFiles = std::move(source);
}

void LoadDlgMgr::setSaveName(SaveName source)
{
    g_saveName = std::move(source);
}

void LoadDlgMgr::busyNotice()
{
    MsgDlg::information(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(471));
}

// Keeps the order of the input and drops unknown suffixes. With models and packages {a.stl, b.txt}
// gives {a.stl}, if stl is among the models.
QStringList LoadDlgMgr::acceptedFiles(const QStringList& files, int renderMode, const QStringList& projects,
                                      const QStringList& models, const QStringList& previews,
                                      const QStringList& packages)
{
    QStringList single, multi;
    if (renderMode == 0) {
        single = projects + previews;
        multi = models + packages;
    } else if (renderMode == 1) {
        single = previews;
    } else {
        return {};
    }
    QStringList accepted;
    for (const QString& file : files) {
        const QString suffix = suffixOf(file);
        if (single.contains(suffix)) {
            // The whole choice is counted, unknown files included: a project beside one b.txt
            // makes two files and gives an empty list, not the project alone.
            if (files.size() != 1)
                return {};
            accepted << file;
        } else if (multi.contains(suffix)) {
            accepted << file;
        }
    }
    return accepted;
}

QStringList LoadDlgMgr::getAcceptedFileList(const QStringList& files)
{
    GraphMgr* g = GraphMgr::instance();
    return acceptedFiles(files, g->renderMode(), g->getProjExtListR(), g->getModelExtList() + g->getSlcExtList(),
                         g->getXSvgExtList(), packageExtensions());
}

// Checks for a running task before the dialog opens, so that the user does not choose files in
// vain. The dialog's filter only guides the choice; loadChosenFiles decides what is accepted.
bool LoadDlgMgr::loadFile()
{
    if (TaskMgr::instance()->isBusy()) {
        busyNotice();
        return false;
    }
    GraphMgr* g = GraphMgr::instance();
    const QStringList projects = g->getProjExtListR();
    const QStringList models = g->getModelExtList() + g->getSlcExtList();
    const QStringList packages = packageExtensions();
    const QStringList all = projects + models + packages;
    // While no material type is set, only material packages are offered.
    const QString filter = SceneUiState::instance()->materialType().isEmpty()
                               ? Utils::toQtFilter(packages)
                               : Utils::toQtFilter(&all, &projects, &models, &packages, nullptr);
    const QString dir = sceneSettings::loadFileDir();
    QStringList files = g_openFiles ? g_openFiles(MainWndPtr::s_ptr, TextMgr::text(20), dir, filter)
                                    : QFileDialog::getOpenFileNames(MainWndPtr::s_ptr, TextMgr::text(20), dir, filter);
    if (files.isEmpty() || !loadChosenFiles(files))
        return false;
    // Reached only after loadChosenFiles found at least one accepted file, so first() has an
    // element to return.
    sceneSettings::setLoadFileDir(QFileInfo(getAcceptedFileList(files).first()).absolutePath());
    return true;
}

bool LoadDlgMgr::loadChosenFiles(const QStringList& chosen)
{
    const QStringList files = getAcceptedFileList(chosen);
    QStringList skipped;
    // A file missing from the accepted list is not always unusable: a project chosen with a model
    // empties the list, though each would open alone. Testing each file by itself keeps such files
    // out of skipped, so the warning can tell a bad combination from unsupported files.
    for (const QString& file : chosen)
        if (!files.contains(file) && getAcceptedFileList({file}).isEmpty())
            skipped << file;
    if (files.isEmpty()) {
        MsgDlg::warning(MainWndPtr::s_ptr, TextMgr::text(14), importRejectionText(chosen, skipped));
        return false;
    }
    // loadFile reads m_skipped while it sets up the load. Clearing it afterwards keeps these names
    // out of the report of a later load that calls loadFile directly.
    m_skipped = skipped;
    const bool started = loadFile(files);
    m_skipped.clear();
    return started;
}

bool LoadDlgMgr::loadFile(const QString& fileName)
{
    return loadFile(QStringList{fileName});
}

// Runs in a fixed order: busy check, question about unsaved work, package import, load task. The
// list is not filtered here. True means the load was handed over or the packages were passed on
// for import, not that the models are in the scene yet.
bool LoadDlgMgr::loadFile(const QStringList& fileList)
{
    if (TaskMgr::instance()->isBusy()) {
        busyNotice();
        return false;
    }
    GraphMgr* g = GraphMgr::instance();
    const QStringList projects = g->getProjExtListR();
    // Only a project asks about unsaved work; models and packages do not. The question comes
    // before any import, so cancelling leaves everything as it was.
    for (const QString& file : fileList)
        if (projects.contains(suffixOf(file)) && !questionSaveAndWait(QString()))
            return false;
    const QStringList packages = packageExtensions();
    QStringList found;
    // Packages are imported directly on this thread and must not reach the load task. From {a.stl,
    // b.pkg}, with pkg as a package suffix, b.pkg is imported and rest keeps a.stl.
    for (const QString& file : fileList)
        if (packages.contains(suffixOf(file)))
            found << file;
    QStringList rest = fileList;
    if (!found.isEmpty()) {
        importCustomMaterial(found);
        emit customMaterialLoaded();
        rest.clear();
        for (const QString& file : fileList)
            if (!found.contains(file))
                rest << file;
    }
    if (!rest.isEmpty()) {
        loadTask().setArgs(rest, QString(), false);
        loadTask().setSkipped(m_skipped);
        TaskMgr::instance()->doTask(&loadTask());
    } else if (!m_skipped.isEmpty()) {
        // Only material packages loaded: no load report will come.
        MsgDlg::warning(MainWndPtr::s_ptr, TextMgr::text(14), importRejectionText(m_skipped, m_skipped));
    }
    return true;
}

// With automatic layout on, a single model is levelled before the layout, and the user is not
// asked. Otherwise the question appears only when the models are not already in place, and only
// answer 0 moves them.
void LoadDlgMgr::onModelLoaded(ModelPtrs idList)
{
    GraphMgr* g = GraphMgr::instance();
    if (sceneSettings::autoLayout()) {
        if (idList.size() == 1)
            g->levelModel(idList.front(), false);
        g->layoutModelList(idList);
        return;
    }
    if (g->isModelListInPlatformOrCenter(idList))
        return;
    if (MsgDlg::question(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(448)) == 0)
        g->centerAndPlatformModelList(idList);
}

// Returns true when the caller may go on: nothing was unsaved, the user chose to go on without
// saving (1), or the save succeeded (0). Any other answer cancels the caller's action.
bool LoadDlgMgr::questionSaveAndWait(const QString& text)
{
    if (!GraphMgr::instance()->isDirty())
        return true;
    const int answer =
        MsgDlg::question3(MainWndPtr::s_ptr, TextMgr::text(14), text.isEmpty() ? TextMgr::text(456) : text);
    if (answer == 1)
        return true;
    if (answer != 0)
        return false;
    // The loop is connected and the result set to true before the save starts, so that neither the
    // stop signal nor a failure can come too early. If saveProj returns false no task was started,
    // and entering the loop would wait for a signal that may never come.
    QEventLoop loop;
    connect(TaskMgr::instance(), &TaskMgr::taskStoped, &loop, &QEventLoop::quit);
    m_saveResult = true;
    if (!saveProj())
        return false;
    // User input is held back while waiting, so the scene cannot be edited during the save, but
    // task signals still arrive. An error or abort must be delivered before taskStoped, because
    // m_saveResult is read as soon as the loop ends.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return m_saveResult;
}

// Does not look at which task failed. That is harmless for earlier failures because
// questionSaveAndWait resets the flag before each save it waits for.
void LoadDlgMgr::onSaveProjErrored(TaskBase*, TaskError)
{
    m_saveResult = false;
}

// True means only that the save task was handed over. A new project asks for a name first;
// otherwise path stays empty and the last argument of setFileName is false.
bool LoadDlgMgr::saveProj()
{
    if (TaskMgr::instance()->isBusy()) {
        busyNotice();
        return false;
    }
    GraphMgr* g = GraphMgr::instance();
    QString path;
    if (g->isProjNew()) {
        path = getSaveFileName(Utils::toQtFilter(g->getProjExtList()), MainWndPtr::s_ptr, QString());
        if (path.isEmpty())
            return false;
    }
    QImage thumb;
    g->getModelThumb(thumb, 256, 256, true, true, 0);
    saveTask().setFileName(thumb, path, !path.isEmpty());
    TaskMgr::instance()->doTask(&saveTask());
    return true;
}

void LoadDlgMgr::saveFileAs()
{
    if (TaskMgr::instance()->isBusy()) {
        busyNotice();
        return;
    }
    GraphMgr* g = GraphMgr::instance();
    const QStringList projects = g->getProjExtList();
    const QStringList meshes = g->getModelExtList();
    const QStringList both = projects + meshes;
    const QString filter = g->getModelCnt() > 0 && !g->hasSlc()
                               ? Utils::toQtFilter(&both, &projects, &meshes, nullptr)
                               : Utils::toQtFilter(projects);
    const QString path = getSaveFileName(filter, MainWndPtr::s_ptr, QString());
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix();
    const bool project = projects.contains(suffix);
    // A mesh file is confirmed separately for holes and for supports; any answer but 0 to either
    // question ends the save before a task starts.
    if (!project) {
        if (g->getHoleCnt() != 0
            && MsgDlg::question(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(432).arg(suffix)) != 0)
            return;
        if (g->getModelSupportCnt() != 0
            && MsgDlg::question(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(433).arg(suffix)) != 0)
            return;
    }
    // For a mesh file the thumbnail stays a null image.
    QImage thumb;
    if (project)
        g->getModelThumb(thumb, 256, 256, true, true, 0);
    saveTask().setFileName(thumb, path, true);
    TaskMgr::instance()->doTask(&saveTask());
}

// Without a name the scene's is proposed, less its last suffix: "part.v2.stl" becomes "part.v2".
// The chosen folder is remembered at once, even if the save fails later, and the open dialog
// starts there too.
QString LoadDlgMgr::getSaveFileName(const QString& filter, QWidget* parent, QString name)
{
    if (name.isEmpty())
        name = QFileInfo(GraphMgr::instance()->getSceneName()).completeBaseName();
    const QString start = Utils::joinPath(sceneSettings::loadFileDir(), name);
    const QString file = askSaveName(parent, TextMgr::text(21), start, filter);
    if (file.isEmpty())
        return QString();
    sceneSettings::setLoadFileDir(QFileInfo(file).absolutePath());
    sceneSettings::syncHistory();
    return file;
}

// Returns 0 when copied, 1 when the copy failed and 2 when the user cancelled. The copy runs on
// the calling thread, without a task or busy check.
int LoadDlgMgr::saveSliceFileAs(const QString& srcFilePath, const QString& format, const QString& fileName)
{
    const QString filter = Utils::toQtFilter(QStringList{format});
    const QString start = Utils::joinPath(sceneSettings::loadFileDir(), fileName);
    const QString file = askSaveName(MainWndPtr::s_ptr, TextMgr::text(21), start, filter);
    if (file.isEmpty()) {
        std::puts("saveName is empty");
        return 2;
    }
    // A package of that name stays whole until the copy replaces it.
    if (Utils::copyWhole(srcFilePath, file))
        return 0;
    std::puts("copyFile failed");
    return 1;
}

void LoadDlgMgr::importCustomMaterial(const QStringList& files)
{
    sceneSettings::importCustomMaterial(files);
}

namespace {

// If the machine lookup throws, machine() returns a default Machine, and its default pid is what
// gets compared.
int currentModelCode()
{
    return sceneSettings::machine(SceneUiState::instance()->machineId()).pid;
}

}  // namespace

// Exactly one signal follows a successful save. A replacement is announced with the old and new
// name only for the current printer; every other success sends customMaterialLoaded.
bool LoadDlgMgr::saveCustomMaterial(int modelCode, const QString& machineName, const QString& materialName,
                                    const QString& packagePath, const MaterialNameInfo& info)
{
    bool replaced = false;
    if (!SliceCfgMgr().saveCustomMaterial(modelCode, machineName, materialName, packagePath, info, replaced, true))
        return false;
    if (modelCode == currentModelCode() && replaced)
        emit customMaterialReplaced(info.name, materialName);
    else
        emit customMaterialLoaded();
    return true;
}

bool LoadDlgMgr::saveCustomMaterial_6K(int modelCode, const QString& machineName, const QString& materialName,
                                       const QString& thickness, const QString& packagePath,
                                       const MaterialNameInfo& info)
{
    if (modelCode != 271)
        return false;
    bool replaced = false;
    if (!SliceCfgMgr().saveCustomMaterial_6K(271, machineName, materialName, thickness, packagePath, info, replaced,
                                             true))
        return false;
    if (currentModelCode() == 271 && replaced)
        emit customMaterialReplaced(info.name, materialName);
    else
        emit customMaterialLoaded();
    return true;
}

// The store gets a local copy of the name, so the signal carries the name exactly as the caller
// gave it.
bool LoadDlgMgr::removeCustomMaterial(int modelCode, const QString& machineName, const QString& name,
                                      const MaterialNameInfo& info)
{
    QString material = name;
    if (!SliceCfgMgr().removeCustomMaterial(modelCode, machineName, material, info))
        return false;
    if (modelCode == currentModelCode())
        emit customMaterialRemoved(name);
    return true;
}

bool LoadDlgMgr::removeCustomMaterial_6K(int modelCode, const QString& machineName, const QString& name,
                                         const QString& thickness, const MaterialNameInfo& info)
{
    QString material = name;
    if (!SliceCfgMgr().removeCustomMaterial_6K(modelCode, machineName, material, thickness, info))
        return false;
    if (modelCode == currentModelCode())
        emit customMaterialRemoved_6K(name, thickness);
    return true;
}
