/*
 * Builds the program's folder and file paths from two roots, the executable's folder and the
 * user's home, and creates part of the per-user ones. Program resources and the engine hang off
 * the first root, and per-user data off a dot folder in the second, while the temporary root comes
 * from workfolder. The constructor works in order, because later paths are joined from members set
 * earlier. workDir is resolved on each call instead of being stored.
 */
#include "PathMgr.h"

#include "Singleton.h"
#include "Utils.h"
#include "WorkFolder.h"

#include <QCoreApplication>
#include <QDir>

QString PathMgr::productFolderName() { return QStringLiteral(".%1").arg(QStringLiteral("Solvandrel")); }

PathMgr* PathMgr::instance() { return Singleton<PathMgr>::instance(); }

PathMgr::PathMgr()
{
    // applicationDirPath needs a live QCoreApplication, so the first instance() call has to come
    // after the application object is constructed.
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString homeDir = QDir::homePath();
    const QString user = Utils::joinPath(homeDir, productFolderName());

    m_adDir = Utils::joinPath(user, "ad");
    m_userDir = user;
    m_sliceProfileDir = Utils::joinPath(user, "slice_profile");
    m_supportProfileDir = Utils::joinPath(user, "support_resolution");
    m_dataDir = Utils::joinPath(appDir, "data");
    m_docDir = Utils::joinPath(appDir, "doc");
    m_engineDir = Utils::joinPath(appDir, "engine");
    m_firmwareDir = Utils::joinPath(appDir, "firmware");
    // The two literals join into one folder name, "firmware2.00", not into two levels.
    m_userFirmwareDir = Utils::joinPath(user, QStringLiteral("firmware") + QStringLiteral("2.00"));
    m_homeDir = homeDir;
    // The user's own folder: its log, downloads and work folders must not
    // be where another user can reach them.
    m_tempDir = workfolder::userTempRoot(QStringLiteral("Solvandrel"));
    m_appDir = appDir;
    m_documentsDir = Utils::joinPath(homeDir, "Documents", "Solvandrel");
    m_booleanModulePath = Utils::joinPath(appDir, "zurovavazid.so");
    m_modelDir = Utils::joinPath(appDir, "resource", "model");
    m_fontDir = Utils::joinPath(appDir, "resource", "font");
    m_profileDir = Utils::joinPath(user, "profile");
    // An empty temp root must give an empty path here as well, since the creation loop skips only
    // empty entries.
    m_tempProfileDir = m_tempDir.isEmpty() ? QString() : Utils::joinPath(m_tempDir, "profile");
    m_connectedMachineDir = Utils::joinPath(user, "connected_machine");
    m_auxModelDir = Utils::joinPath(appDir, "resource", "auxModel");
    m_sliceProductDir = Utils::joinPath(user, "resource", "sliceProduct");
    m_profileImgDir = Utils::joinPath(user, "profile_img");
    m_svssDir = Utils::joinPath(user, "svss");
    m_installerProfilePath = Utils::joinPath(appDir, "profile.dat");
    m_enginePath = Utils::joinPath(m_engineDir, "bvslicer-dlp");
    m_threeMfReaderPath = Utils::joinPath(m_engineDir, "bvthreemf-reader");

    // One level each, parents first; a folder that cannot be made stays
    // missing and the write that needs it fails where it happens.
    const QString created[] = {
        m_userDir, m_adDir, m_sliceProfileDir, m_supportProfileDir, m_userFirmwareDir,
        m_tempDir, m_documentsDir, m_profileDir, m_tempProfileDir, m_connectedMachineDir,
        m_profileImgDir,
    };
    QDir dir;
    // mkdir makes a single level and its result is dropped: if ~/Documents is missing,
    // m_documentsDir is not created and the loop goes on.
    for (const QString& path : created)
        if (!path.isEmpty() && !dir.exists(path))
            dir.mkdir(path);
    // What an instance that was killed left.
    if (!m_tempDir.isEmpty())
        workfolder::removeAbandoned(m_tempDir);
}

QString PathMgr::workDir() const
{
    return workfolder::processFolder(m_tempDir);
}
