#include "SliceDlgAid.h"

#include "GraphMgr.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "SceneSettings.h"
#include "Singleton.h"
#include "TaskMgr.h"
#include "TaskSlice.h"
#include "TextMgr.h"
#include "Utils.h"

#include "bvcommon/ConfigParser.h"
#include "bvcommon/VirtualFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <climits>
#include <cstdio>
#include <exception>

namespace {

// The file path as shown in the removal message: in a long path, two spaces
// before a backslash at or after position 30 and again at least 30
// characters after the previous break, so the box can wrap it.
QString wrapPath(QString path)
{
    if (path.size() < 31)
        return path;
    int from = 30;
    while (true) {
        const int at = path.indexOf('\\', from);
        if (at < 0)
            break;
        path.insert(at, QStringLiteral("  "));
        from = at + 2 + 30;
    }
    return path;
}

void showFailed(const QString& what)
{
    MsgDlg::critical(MainWndPtr::s_ptr, TextMgr::text(12), TextMgr::text(460).arg(wrapPath(what)));
}

}  // namespace

SliceDlgAid::SliceDlgAid() : m_task(new TaskSlice())
{
    qRegisterMetaType<SliceTaskParams>("SliceTaskParams");
    connect(TaskMgr::instance(), SIGNAL(taskFinished(TaskBase*)), this, SLOT(onTaskFinished(TaskBase*)));
    m_errorLink = connect(m_task, &TaskBase::errored, m_task, [this](TaskError error) { emit taskError(error); },
                          Qt::DirectConnection);
}

SliceDlgAid::~SliceDlgAid()
{
    // A job of this assistant may still run: its reports must not reach a
    // destroyed assistant, and the task goes only once the thread is done
    // with it. That is asked of the task thread itself: at the program's
    // close the task manager's reports are cut, its end report among them.
    disconnect(m_errorLink);
    TaskMgr* tasks = TaskMgr::instance();
    while (tasks->holds(m_task)) {
        tasks->waitTask(100);
        QThread::yieldCurrentThread(); // idle, but its end reports still go out
    }
    delete m_task;
}

SliceDlgAid* SliceDlgAid::instance()
{
    return Singleton<SliceDlgAid>::instance();
}

bool SliceDlgAid::getBaseProfile(engine::SliceProfile& profile)
{
    const QString cfgPath = Utils::joinPath(sceneSettings::engineDir(), "default-dlp.cfg");
    try {
        bvslicer::ConfigParser parser;
        bvslicer::DiskFile file(cfgPath.toStdString());
        parser.load(&file, profile.config);
    } catch (const std::exception&) {
        std::printf("engine default configuration not readable: %s\n", cfgPath.toLocal8Bit().constData());
        return false;
    }
    const int machineId = SceneUiState::instance()->machineId();
    const sceneSettings::Machine machine = sceneSettings::machine(machineId);
    profile.config.dlpBaseParam.color = machine.color.toStdString();
    profile.withSupports = 1;
    profile.tempFolder = sceneSettings::tempDir();
    profile.extraSearchPath = sceneSettings::programDir();
    profile.configPath = cfgPath;
    profile.enginePath = sceneSettings::enginePath();
    for (const auto& h : machine.holes) {
        engine::PlatHole hole;
        hole.x = h[0];
        hole.y = h[1];
        hole.radius = h[2];
        profile.platHoles.push_back(hole);
    }
    profile.materialName = sceneSettings::sliceMaterialName(machineId);
    getSliceProfile(profile.config);
    return true;
}

void SliceDlgAid::getSliceProfile(bvslicer::slicer_config_t& config)
{
    sceneSettings::applySliceProfile(SceneUiState::instance()->machineId(), config,
                                     GraphMgr::instance()->getSupportMaxTipSize());
}

bool SliceDlgAid::isValidTaskName(const QString& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.trimmed() != name)
        return false;
    for (const QChar c : name)
        if (c == '/' || c == '\\' || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString SliceDlgAid::storeRoot(int productId)
{
    QString root = sceneSettings::sliceProductDir();
    if (productId == 271)
        root += "_271";
    return root;
}

QString SliceDlgAid::packageExtension(int productId)
{
    return productId == 271 ? QStringLiteral("svgx") : QStringLiteral("dqz");
}

QString SliceDlgAid::taskFolder(int productId, const QString& taskName)
{
    return QDir::toNativeSeparators(storeRoot(productId) + '/' + taskName);
}

QString SliceDlgAid::packagePath(int productId, const QString& taskName)
{
    return QDir::toNativeSeparators(taskFolder(productId, taskName) + '/' + taskName + '.'
                                    + packageExtension(productId));
}

bool SliceDlgAid::removeTask(int productId, const QString& taskName)
{
    if (!isValidTaskName(taskName))
        return false;
    QDir folder(taskFolder(productId, taskName));
    return !folder.exists() || folder.removeRecursively();
}

bool SliceDlgAid::removeTaskOfPackage(const QString& packagePath)
{
    const QString path = QDir::fromNativeSeparators(packagePath);
    const int cut = path.lastIndexOf('/');
    if (cut <= 0)
        return false;
    const QFileInfo folder(path.left(cut));
    const QString store = QFileInfo(folder.absolutePath()).absoluteFilePath();
    const bool inStore = store == QFileInfo(storeRoot(280)).absoluteFilePath()
                         || store == QFileInfo(storeRoot(271)).absoluteFilePath();
    if (!inStore || !isValidTaskName(folder.fileName()))
        return false;
    QDir dir(folder.absoluteFilePath());
    return !dir.exists() || dir.removeRecursively();
}

bool SliceDlgAid::doSlice(const engine::SliceProfile& profile, const ModelPtrs& models, const QString& taskName,
                          SliceTaskParams params)
{
    Q_UNUSED(models);
    if (!isValidTaskName(taskName)) {
        showFailed(taskName);
        return false;
    }
    const QString missing = missingEngineFile(profile);
    if (!missing.isEmpty()) {
        std::printf("slicing needs a missing file: %s\n", missing.toLocal8Bit().constData());
        MsgDlg::critical(MainWndPtr::s_ptr, TextMgr::text(12),
                         TextMgr::text(466) + '\n' + TextMgr::text(451).arg(missing));
        return false;
    }
    m_params = params;
    // The package is named by the printer, as the slice panel looks for it;
    // the engine's own format check reports a profile that cannot write it.
    const int pid = sceneSettings::machine(SceneUiState::instance()->machineId()).pid;
    const QString root = storeRoot(pid);
    const QString fileName = taskName + '.' + packageExtension(pid);
    const QString folder = Utils::joinPath(root, taskName);
    if (!createDir(root))
        return false;
    // A task of the same name is replaced only when the user agrees.
    if (QFileInfo::exists(Utils::joinPath(folder, "file.ini"))
        && MsgDlg::question(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(430).arg(taskName)) != 0)
        return false;
    if (!createDir(folder))
        return false;
    const QString target = QDir::toNativeSeparators(folder + '/' + fileName);
    createTaskInfoFile(folder, params);
    // A package of the same name stays until the new one replaces it whole,
    // so a failed or cancelled slice keeps it.
    startSlice(target, taskName, profile);
    return true;
}

QString SliceDlgAid::missingEngineFile(const engine::SliceProfile& profile)
{
    // A profile names its engine only when the engine's default
    // configuration was read; a named engine that is missing is the
    // driver's to report, with its path.
    if (!profile.enginePath.isEmpty())
        return QString();
    const QString cfgPath = Utils::joinPath(sceneSettings::engineDir(), "default-dlp.cfg");
    return QFileInfo(cfgPath).isFile() ? sceneSettings::enginePath() : cfgPath;
}

bool SliceDlgAid::createDir(const QString& path)
{
    if (QDir(path).exists() || QDir().mkpath(path))
        return true;
    showFailed(path);
    return false;
}

void SliceDlgAid::createTaskInfoFile(const QString& folder, SliceTaskParams& params)
{
    {
        QSettings ini(Utils::joinPath(folder, "file.ini"), QSettings::IniFormat);
        ini.setValue("taskName", params.taskName);
        ini.setValue("materialName", params.materialName);
        ini.setValue("userName", params.userName);
        ini.setValue("consumeTime", params.consumeTime);
        ini.setValue("sliceParam", params.sliceParam);
        ini.setValue("macPid", params.macPid);
        ini.sync();
    }
    params.image.save(Utils::joinPath(folder, "image.png"), "PNG");
}

void SliceDlgAid::startSlice(const QString& target, const QString& taskName, const engine::SliceProfile& profile)
{
    m_taskName = taskName;
    m_target = target;
    GraphMgr* g = GraphMgr::instance();
    ModelPtrs models;
    g->getModelList(models);
    int sw = 44, sh = 44, nw = 200, nh = 240;
    if (SceneUiState::instance()->machineId() == 20) {
        const sceneSettings::Machine m = sceneSettings::machine(20);
        sw = m.smallThumb[0];
        sh = m.smallThumb[1];
        nw = m.normalThumb[0];
        nh = m.normalThumb[1];
    }
    QImage small, normal;
    g->getModelThumb(small, sw, sh, true, false, 0.1f);
    g->getModelThumb(normal, nw, nh, true, false, 0.1f);
    m_task->setArgs(models, profile, m_target, small, normal);
    TaskMgr::instance()->doTask(m_task);
}

void SliceDlgAid::onTaskFinished(TaskBase* task)
{
    if (task != m_task)
        return;
    if (m_target.contains(".dqz") || m_target.contains(".svgx"))
        emit dqzSliceProcFinished(m_params);
}
