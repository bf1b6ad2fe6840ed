// The online parameter update's thread, its hand-over to the GUI thread and
// the installation of the user's answer.

#include "ProfileUpdateMgr.h"

#include "ClosingGate.h"
#include "FolderNames.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "PathMgr.h"
#include "Singleton.h"
#include "SliceCfgMgr.h"
#include "TextMgr.h"
#include "UrlMgr.h"
#include "Utils.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <climits>
#include <cstdio>

namespace {

const QString kInfo = QStringLiteral("info");

void logLine(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

QString profileDir() { return PathMgr::instance()->m_profileDir; }

// Changes only the given keys and keeps the others. A missing file is created, so callers that do
// not want that check for it first. The sync puts the values on disk before the file is copied or
// read by another object.
void setInfoValues(const QString& path, std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    for (const auto& v : values)
        ini.setValue(QLatin1String(v.first), v.second);
    ini.sync();
}

// A missing key gives an invalid value, which converts to an empty string, 0 or an invalid time.
QVariant infoValue(const QString& path, const char* key)
{
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    return ini.value(QLatin1String(key));
}

} // namespace

ProfileUpdateMgr::ProfileUpdateMgr()
{
    // Queued signals can only carry registered types. The second call adds the alias for
    // signatures that spell the type that way.
    qRegisterMetaType<ProfileUpdateAsker*>();
    qRegisterMetaType<ProfileUpdateAsker*>("ProfileUpdateDlgPtr");
}

ProfileUpdateMgr::~ProfileUpdateMgr()
{
    // The first call only asks the worker to stop and does not wait; the second blocks until run
    // has returned, because destroying a QThread that still runs ends the program.
    exit(0);
    wait();
}

ProfileUpdateMgr* ProfileUpdateMgr::instance() { return Singleton<ProfileUpdateMgr>::instance(); }

// Starts the worker on the first call and wakes it on later ones, as start does nothing while the
// thread runs. An earlier dialog is dismissed before its pointer is replaced. The skip marks are
// cleared before the wake-up, so a refresh offers skipped packages again in the same round.
void ProfileUpdateMgr::doProcess(ProfileUpdateAsker* profileUpdateDlg, bool refresh)
{
    if (m_dlg)
        m_dlg->dismiss();
    m_dlg = profileUpdateDlg;
    m_refresh = refresh;
    if (refresh)
        cancelIgnore();
    m_event.set(true);
    start(QThread::InheritPriority);
}

bool ProfileUpdateMgr::exit(int ms)
{
    // The flag is set before the events: a worker woken earlier would find it false and go back to
    // waiting. Both events are needed, since the worker may be waiting for the next round or for
    // an answer. The result tells whether the thread ended within the given time, with negative
    // times taken as 0.
    m_exit = true;
    m_event.set(true);
    m_answerApplied.set(true);
    // Ends the local event loops of the worker: a running download or
    // address wait is aborted instead of holding the thread.
    QThread::exit(0);
    return wait(ulong(ms < 0 ? 0 : ms));
}

bool ProfileUpdateMgr::cancelIgnore()
{
    const QFileInfoList folders = QDir(profileDir()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& f : folders) {
        const QString info = Utils::joinPath(f.absoluteFilePath(), kInfo);
        // Without this test setInfoValues would create an "info" in folders that have none.
        if (!QFileInfo(info).isFile())
            continue;
        setInfoValues(info, {{"ignoreFlag", 0}, {"updateTimeBack", QDateTime()}});
    }
    return true;
}

// Empties the folder but keeps the folder itself. Links are removed as links, without touching
// what they point to. False means only that the folder does not exist; an entry that cannot be
// removed is not reported.
bool ProfileUpdateMgr::removeDirFiles(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return false;
    for (const QFileInfo& e : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (e.isDir() && !e.isSymLink())
            QDir(e.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(e.absoluteFilePath());
    }
    return true;
}

void ProfileUpdateMgr::run()
{
    while (!m_exit) {
        // A time-out goes on to the check just like a request does, so the update also runs
        // periodically. The event is reset only after a real request, before the work starts, so
        // one that arrives during the check is kept for the next round.
        if (m_event.waitTrue(m_periodMs))
            m_event.set(false);
        if (m_exit)
            return;
        // The previous offer's folders and lists stay as they are until its
        // answer has been applied.
        m_answerApplied.waitTrue(ULONG_MAX);
        // Tested again because exit sets m_answerApplied as well, to free a worker that waits for
        // an answer.
        if (m_exit)
            return;
        check();
    }
}

// One round on the worker thread: installer data first, which needs no network, then index,
// descriptions, pictures and comparison, and last the hand-over to the GUI thread. Each failed
// step except the pictures ends the round, and the next one starts from an emptied folder.
void ProfileUpdateMgr::check()
{
    if (compareLocalProfiles())
        QMetaObject::invokeMethod(this, "onUpdateProfile", Qt::QueuedConnection);

    const QString temp = PathMgr::instance()->m_tempProfileDir;
    // Leftovers would break the round: storeDescription does not copy over an existing "info", and
    // old folders would count as still offered.
    removeDirFiles(temp);
    QFile index(Utils::joinPath(temp, QStringLiteral("profileInfo")));
    const QString address = UrlMgr::getAndWait(UrlId::ProfileInfo);
    if (m_exit)
        return;
    if (!downloadFile(index, address)) {
        logLine("Download profileInfo failed, please check network!");
        return;
    }
    {
        QSettings ini(index.fileName(), QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        // Only index versions that start with "1." are understood: "1.4" goes on, while "2.0",
        // "10.0" or a missing version ends the round.
        if (!ini.value("version").toString().startsWith(QLatin1String("1.")))
            return;
    }
    if (!downloadMaterialInfos()) {
        logLine("Download material infos failed!");
        return;
    }
    downloadImages();
    if (!compareSliceProfiles()) {
        logLine("Material parameter do not need to update!");
        return;
    }
    // The lists are copied, so the GUI thread works on its own m_offer and not on members the
    // worker fills.
    const ProfileUpdateOffer offer{m_summary, m_removed, m_added, m_updated};
    // Must come before the call is queued. In the other order the GUI thread could finish first,
    // and its "applied" would be overwritten, leaving the worker waiting without end.
    m_answerApplied.set(false);
    QMetaObject::invokeMethod(
        this,
        [this, offer] {
            m_offer = offer;
            onDownloadReady();
        },
        Qt::QueuedConnection);
}

void ProfileUpdateMgr::onUpdateProfile() { emit emitUpdateProfile(true); }

void ProfileUpdateMgr::onCompareResult()
{
    if (m_refresh)
        MsgDlg::complete(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(454));
}

void ProfileUpdateMgr::onDownloadReady()
{
    // Releases the worker on every way out of this method, early returns included. As the
    // destructor runs last, the offered folders stay in place until updateSliceProfiles has
    // finished with them.
    struct Applied {
        WaitEvent& e;
        ~Applied() { e.set(true); }
    } applied{m_answerApplied};

    // An offer that comes in while the program closes is not made.
    if (!m_dlg || closinggate::closing())
        return;
    // Any other result leaves the installed packages and their marks unchanged, so the same offer
    // can come back in the next round.
    if (m_dlg->exec(m_offer.summary, true) != 1)
        return;
    const UpdateStatus status = m_dlg->status();
    const bool ok = updateSliceProfiles(status);
    if (status == UpdateStatus::Yes && ok)
        MsgDlg::complete(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(455));
    // Sent even when the installation failed, because packages handled before the failure have
    // already changed.
    emit emitUpdateProfile(m_refresh);
}

// Downloads the payload named by the offered description and puts it in
// place of the local profile file only when it opens as a package of the
// offered printer and material; the file is replaced in one rename.
bool ProfileUpdateMgr::installPayload(const QString& offeredInfo, const QString& localFolder)
{
    const QString url = infoValue(offeredInfo, "url").toString();
    // Takes the last part of the path without the query: a path ending in "/a/b.cfg?x=1" gives
    // "b.cfg".
    const QString fileName = QUrl(url, QUrl::TolerantMode).fileName();
    if (!FolderNames::staysInFolder(fileName))
        return false;
    QTemporaryFile download;
    if (!downloadFile(download, url))
        return false;

    // Unpacked here only to learn the package's printer and material. The files are deleted with
    // the scratch folder; what gets installed is the packed download itself.
    QTemporaryDir scratch;
    SliceCfgInfo info;
    if (!scratch.isValid() || !SliceCfgMgr().importSliceCfg(download.fileName(), scratch.path(), info, true)) {
        logLine("Skipped a download that is no material package");
        return false;
    }
    if (info.id != infoValue(offeredInfo, "id").toInt()
        || info.materialType != infoValue(offeredInfo, "material").toString()) {
        logLine("Skipped a package of another printer or material");
        return false;
    }
    // downloadFile closed the file, so it is opened again to read from the start.
    if (!download.open())
        return false;
    const QByteArray bytes = download.readAll();
    // Writes go to a temporary file until commit renames it, so each return before that leaves the
    // old profile in place.
    QSaveFile target(Utils::joinPath(localFolder, fileName));
    if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size())
        return false;
    return target.commit();
}

// Applies one answer to all three lists of the offer: Yes installs or deletes, Skip only records
// the decision in "info", and No changes no description. The first failure ends it with false, and
// entries already handled stay changed.
bool ProfileUpdateMgr::updateSliceProfiles(UpdateStatus status)
{
    const QString p = profileDir();
    // Empties the address in the offered description before copying it, so it has to run after
    // installPayload, which reads that address. The old file is removed first because QFile::copy
    // does not replace an existing one.
    const auto copyInfo = [](const QString& offeredInfo, const QString& localInfo) {
        setInfoValues(offeredInfo, {{"url", QString()}});
        if (QFileInfo::exists(localInfo) && !QFile::remove(localInfo))
            return false;
        return QFile::copy(offeredInfo, localInfo);
    };

    for (int i = 0; i + 1 < m_offer.updated.size(); i += 2) {
        const QString name = m_offer.updated[i];
        if (!FolderNames::staysInFolder(name))
            return false;
        const QString local = Utils::joinPath(p, name);
        const QString offeredInfo = Utils::joinPath(m_offer.updated[i + 1], kInfo);
        const QString localInfo = Utils::joinPath(local, kInfo);
        if (status == UpdateStatus::Yes) {
            // Payload before description: if the download fails, the old update time stays and the
            // next round offers the update again.
            if (!installPayload(offeredInfo, local) || !copyInfo(offeredInfo, localInfo))
                return false;
        } else if (status == UpdateStatus::Skip) {
            // Keeps the time of the skipped offer, so compareInfoFile stays quiet until a later
            // one appears. The installed profile and its own time remain unchanged.
            setInfoValues(localInfo,
                          {{"updateTimeBack", infoValue(offeredInfo, "updateTime").toDateTime()}, {"ignoreFlag", 1}});
        }
    }

    for (int i = 0; i + 1 < m_offer.removed.size(); i += 2) {
        const QString name = m_offer.removed[i];
        if (name.isEmpty())
            continue;
        if (!FolderNames::staysInFolder(name))
            return false;
        const QString local = Utils::joinPath(p, name);
        // Yes deletes the whole folder, and one that is already gone counts as done. Skip sets the
        // flag that makes compareSliceProfiles pass over the package from then on.
        if (status == UpdateStatus::Yes) {
            if (QDir(local).exists() && !QDir(local).removeRecursively())
                return false;
        } else if (status == UpdateStatus::Skip) {
            setInfoValues(Utils::joinPath(local, kInfo), {{"ignoreFlag", 1}});
        }
    }

    for (int i = 0; i + 1 < m_offer.added.size(); i += 2) {
        const QString name = m_offer.added[i];
        if (!FolderNames::staysInFolder(name))
            return false;
        const QString local = Utils::joinPath(p, name);
        // Remembers whether the folder is new, so a failed download removes only a folder made
        // here and not one that already had contents.
        const bool created = !QDir(local).exists();
        if (created && !QDir().mkpath(local))
            return false;
        const QString offeredInfo = Utils::joinPath(m_offer.added[i + 1], kInfo);
        const QString localInfo = Utils::joinPath(local, kInfo);
        if (status == UpdateStatus::Yes && !installPayload(offeredInfo, local)) {
            if (created) // no empty folder is left behind
                QDir(local).removeRecursively();
            return false;
        }
        if (status == UpdateStatus::No)
            continue;
        if (!copyInfo(offeredInfo, localInfo))
            return false;
        // A skipped new package leaves a folder with "info" alone. Its time moves from updateTime
        // to updateTimeBack, and flag 1 lets installedCounterpart accept the folder without a
        // profile file, so the package is not offered as new each round. The time is read before
        // updateTime is emptied.
        if (status == UpdateStatus::Skip) {
            const QDateTime offeredTime = infoValue(localInfo, "updateTime").toDateTime();
            setInfoValues(localInfo,
                          {{"updateTime", QDateTime()}, {"updateTimeBack", offeredTime}, {"ignoreFlag", 1}});
        }
    }
    return true;
}
