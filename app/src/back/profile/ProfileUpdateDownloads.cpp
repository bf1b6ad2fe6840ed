// Downloads of the online parameter update.

#include "ProfileUpdateMgr.h"

#include "FolderNames.h"
#include "HttpFetch.h"
#include "PathMgr.h"
#include "SliceCfgMgr.h"
#include "Utils.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Flushed after each line, so messages show at once even when the output is buffered.
void logLine(const QString& text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

QString tempProfileDir() { return PathMgr::instance()->m_tempProfileDir; }

// The temporary profile folder's contents get installed, so it and the
// program's temporary folder above it must belong to the user alone.
bool privateTempFolders()
{
    // The outer folder comes first, and the inner one is tried only if that succeeded. On false
    // the callers stop before they store any description.
    if (FolderNames::makePrivateFolder(PathMgr::instance()->m_tempDir)
        && FolderNames::makePrivateFolder(tempProfileDir()))
        return true;
    logLine(QStringLiteral("The temporary profile folder is not private to the user: %1").arg(tempProfileDir()));
    return false;
}

// The fields of an item's "info" file that name its folder and point to its download.
struct Description {
    QString name;
    int id = 0;
    QString type;
    QString factory, material, version, thickness, application, url;
};

// Reading never fails: a missing file gives empty strings and id 0. Its empty type then makes
// itemFolderName skip the item.
Description readDescription(const QString& path)
{
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    Description d;
    d.name = ini.value("name").toString();
    d.id = ini.value("id").toInt();
    d.type = ini.value("type").toString();
    d.factory = ini.value("factory").toString();
    d.material = ini.value("material").toString();
    d.version = ini.value("version").toString();
    d.thickness = ini.value("thickness").toString();
    d.application = ini.value("application").toString();
    d.url = ini.value("url").toString();
    return d;
}

// The item folder of a description; empty when the item gets none (another
// type, or a name part that would leave the folder).
QString itemFolderName(const Description& d)
{
    QStringList parts;
    QString folder;
    // Material folders are named by the same pattern as in updateLocalProfiles, so a package has
    // one folder name whether it came from the installer data or from the service.
    if (d.type == QLatin1String("material")) {
        parts = QStringList{d.type, d.factory, d.material, d.version, d.thickness};
        folder = QStringLiteral("%1_%2_%3_%4_%5_%6")
                     .arg(d.id)
                     .arg(d.type, d.factory, d.material, d.version, d.thickness);
    } else if (d.type == QLatin1String("image")) {
        // A picture's name is free text, so it is changed into a usable one before it becomes part
        // of the folder name.
        const QString safeName = Utils::changeInvalidName(d.name);
        parts = QStringList{d.type, d.application, safeName};
        folder = QStringLiteral("%1_%2_%3_%4").arg(d.id).arg(d.type, d.application, safeName);
    } else {
        logLine(QStringLiteral("Skipped item of unknown type: %1").arg(d.name));
        return QString();
    }
    // The parts are checked one by one as well as joined, since a part that is unusable alone
    // could pass unnoticed in the middle of the whole name.
    for (const QString& p : parts) {
        if (!FolderNames::staysInFolder(p)) {
            logLine(QStringLiteral("Skipped item with an unusable name: %1").arg(folder));
            return QString();
        }
    }
    return FolderNames::staysInFolder(folder) ? folder : QString();
}

} // namespace

// Fetches the whole body into memory before the file is opened, so a failed request leaves an
// existing file as it was. An empty answer counts as a failure too, but by then the file has been
// truncated.
bool ProfileUpdateMgr::downloadFile(QFile& file, const QString& address)
{
    const HttpFetchResult r = HttpFetch::get(address);
    if (!r.ok) {
        std::printf("downloadFile error: %d\n", r.networkError);
        std::fflush(stdout);
        return false;
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logLine(QStringLiteral("downloadFile error: open failed"));
        return false;
    }
    if (r.body.isEmpty()) {
        file.close();
        logLine(QStringLiteral("downloadFile error: bytes empty"));
        return false;
    }
    // The flush brings a write error out here, for instance on a full disk, where it can still be
    // returned; close reports nothing.
    if (file.write(r.body) != r.body.size() || !file.flush()) {
        file.close();
        std::printf("downloadFile error: bytes size--%d\n", int(r.body.size()));
        std::fflush(stdout);
        return false;
    }
    // A QTemporaryFile stays on disk after close until the object is destroyed, so callers can go
    // on reading it by its name.
    file.close();
    return true;
}

// Walks the groups with the given prefix, downloads what each "url" key points to and collects the
// values of the name keys. The first failed download ends it with false, and both lists then keep
// what they had so far. Names and files are filled independently, so equal positions belong
// together only if each group has one key of either kind.
bool ProfileUpdateMgr::readGroups(const QString& path, const QString& groupPrefix, const QString& nameKey,
                                  QStringList& names, std::list<QTemporaryFile>& files)
{
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    for (const QString& group : ini.childGroups()) {
        if (!group.startsWith(groupPrefix))
            continue;
        ini.beginGroup(group);
        for (const QString& key : ini.childKeys()) {
            if (key.startsWith(QLatin1String("url"))) {
                // The list builds the temporary file in place, because QTemporaryFile cannot be
                // copied, and later additions do not move it.
                files.emplace_back();
                if (!downloadFile(files.back(), ini.value(key).toString()))
                    return false;
            } else if (key.startsWith(nameKey)) {
                names.append(ini.value(key).toString());
            }
        }
        // Without this the next beginGroup would look for its group inside the current one.
        ini.endGroup();
    }
    ini.sync();
    // A file that is not valid INI gives false even if some groups could be read.
    return ini.status() == QSettings::NoError;
}

// First level of the index: each "machine_" group leads to a list file for one machine.
bool ProfileUpdateMgr::downloadProfileInfos(QStringList& names, std::list<QTemporaryFile>& files, const QString& path)
{
    return readGroups(path, QStringLiteral("machine_"), QStringLiteral("machine"), names, files);
}

// Second level: each "item_" group in a machine's list leads to the description of one item.
bool ProfileUpdateMgr::downloadMaterialInfo(QStringList& names, const QString& path, std::list<QTemporaryFile>& files)
{
    return readGroups(path, QStringLiteral("item_"), QStringLiteral("name"), names, files);
}

// Gives the description its own folder below the temporary profile folder, under the name "info",
// where the comparison looks for it. A skipped item counts as success, so one unknown type does
// not stop the whole update.
bool ProfileUpdateMgr::storeDescription(const QString& description)
{
    const QString name = itemFolderName(readDescription(description));
    if (name.isEmpty())
        return true; // skipped with its log line
    const QString folder = Utils::joinPath(tempProfileDir(), name);
    if (!QDir(folder).exists() && !QDir().mkdir(folder))
        return false;
    // Never over an existing "info": two items of one folder fail the step.
    return QFile::copy(description, Utils::joinPath(folder, QStringLiteral("info")));
}

// Follows the index down two levels, from "profileInfo" to the machine lists and from there to the
// item descriptions, and stores each description in its folder. Any failed download or copy ends
// the step with false, so the comparison never runs on a partial set, which would report the
// absent packages as removed.
bool ProfileUpdateMgr::downloadMaterialInfos()
{
    if (!privateTempFolders())
        return false;
    QStringList names;
    std::list<QTemporaryFile> lists;
    if (!downloadProfileInfos(names, lists, Utils::joinPath(tempProfileDir(), QStringLiteral("profileInfo"))))
        return false;
    for (QTemporaryFile& list : lists) {
        QStringList itemNames;
        // Declared inside the loop, so the temporary files of one machine's items are deleted
        // before the next list is read.
        std::list<QTemporaryFile> items;
        if (!downloadMaterialInfo(itemNames, list.fileName(), items))
            return false;
        for (QTemporaryFile& item : items)
            if (!storeDescription(item.fileName()))
                return false;
    }
    return true;
}

// Rebuilds the picture folder from the stored descriptions, so it has to run after
// downloadMaterialInfos. A picture that fails is left out and the rest go on; the result is true
// in any case.
bool ProfileUpdateMgr::downloadImages()
{
    const QString pictures = PathMgr::instance()->m_profileImgDir;
    QDir dir(pictures);
    // Old pictures go first, since the copy below does not replace existing files and would keep
    // outdated ones.
    if (dir.exists() && !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        dir.removeRecursively();
    QDir().mkpath(pictures);

    const QFileInfoList folders = QDir(tempProfileDir()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        const Description d = readDescription(Utils::joinPath(folder.absoluteFilePath(), QStringLiteral("info")));
        if (d.type != QLatin1String("image"))
            continue;
        // Pictures are grouped by id and application: id 7 with application "A" goes to the folder
        // "7_A".
        const QString target = QString::number(d.id) + QLatin1Char('_') + d.application;
        if (!FolderNames::staysInFolder(target) || !FolderNames::staysInFolder(d.name)) {
            logLine(QStringLiteral("Skipped picture with an unusable name: %1").arg(folder.fileName()));
            continue;
        }
        QTemporaryFile download;
        if (!downloadFile(download, d.url))
            continue;
        const QString targetDir = Utils::joinPath(pictures, target);
        if (!QDir(targetDir).exists() && !QDir().mkdir(targetDir))
            continue;
        // The copy has to happen within this round, as the temporary file is deleted at its end.
        // If two descriptions name the same target, the first picture stays.
        QFile::copy(download.fileName(), Utils::joinPath(targetDir, d.name));
    }
    return true;
}

// Pairs files and names by position. Fewer names than files gives false when the first unpaired
// file is reached; files written before that stay in the folder, while surplus names are ignored.
bool ProfileUpdateMgr::copyFiles(const QStringList& names, std::list<QTemporaryFile>& files, const QString& folder)
{
    int i = 0;
    for (QTemporaryFile& file : files) {
        if (i >= names.size() || !FolderNames::staysInFolder(names[i]))
            return false;
        if (!Utils::encryptFile(Utils::joinPath(folder, names[i]), file.fileName()))
            return false;
        ++i;
    }
    return true;
}

bool ProfileUpdateMgr::downloadMaterialFiles()
{
    if (!privateTempFolders())
        return false;
    bool ok = true;
    QDirIterator it(tempProfileDir(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    // Depth is measured by counting slashes. With the root "/t/p", which has two, "/t/p/a/b/c" has
    // five, and the difference of 3 selects it; folders above and below that level are passed
    // over.
    const int rootDepth = QDir::cleanPath(tempProfileDir()).count(QLatin1Char('/'));
    while (it.hasNext()) {
        const QString folder = QDir::cleanPath(it.next());
        if (folder.count(QLatin1Char('/')) - rootDepth != 3)
            continue;
        const QString info = Utils::joinPath(folder, QStringLiteral("info"));
        QTemporaryFile download;
        if (!downloadFile(download, readDescription(info).url)) {
            // A failure is remembered but does not stop the loop, so the remaining folders still
            // get their downloads.
            ok = false;
            continue;
        }
        // Checked as an installed package is before anything reads it.
        QTemporaryDir scratch;
        if (!scratch.isValid() || !SliceCfgMgr().importSliceCfg(download.fileName(), scratch.path(), true)) {
            logLine(QStringLiteral("Skipped a download that is no material package: %1").arg(folder));
            ok = false;
            continue;
        }
        if (!Utils::encryptFile(info, download.fileName()))
            ok = false;
    }
    return ok;
}

// Compares the fetched index with the installed one by their counts alone. Only a grown count adds
// text, so a replaced entry with an unchanged count goes unnoticed here. The text is appended to
// m_summary, which is not cleared first.
bool ProfileUpdateMgr::compareProfileInfo()
{
    QSettings installed(Utils::joinPath(PathMgr::instance()->m_profileDir, QStringLiteral("profileInfo")),
                        QSettings::IniFormat);
    QSettings fetched(Utils::joinPath(tempProfileDir(), QStringLiteral("profileInfo")), QSettings::IniFormat);
    installed.setIniCodec("UTF-8");
    fetched.setIniCodec("UTF-8");
    QString text;

    const int oldMachines = installed.value("machineCount").toInt();
    if (fetched.value("machineCount").toInt() > oldMachines) {
        QStringList added;
        int index = 0;
        for (const QString& group : fetched.childGroups()) {
            // The counter moves only for groups with the right prefix, because the second test is
            // not evaluated for others. With 5 old machines and 7 fetched ones, the first five
            // such groups are passed over and the last two listed.
            if (!group.startsWith(QLatin1String("machine_")) || ++index <= oldMachines)
                continue;
            fetched.beginGroup(group);
            for (const QString& key : fetched.childKeys())
                if (key.startsWith(QLatin1String("machine")))
                    added << fetched.value(key).toString();
            fetched.endGroup();
        }
        text += QStringLiteral("Added machines:\n");
        for (int i = 0; i < added.size(); ++i)
            text += QStringLiteral("%1. %2\n").arg(i + 1).arg(added[i]);
    }

    const int oldMaterials = installed.value("materialCount").toInt();
    if (fetched.value("materialCount").toInt() > oldMaterials) {
        QStringList added;
        int index = 0;
        for (const QString& group : fetched.childGroups()) {
            if (!group.startsWith(QLatin1String("material_")) || ++index <= oldMaterials)
                continue;
            fetched.beginGroup(group);
            for (const QString& key : fetched.childKeys()) {
                if (!key.startsWith(QLatin1String("url")))
                    continue;
                QTemporaryFile description;
                // The index holds only the address of a material, so its description is downloaded
                // to learn the name. If that fails the entry is missing from the list, but the
                // heading still appears.
                if (downloadFile(description, fetched.value(key).toString()))
                    added << readDescription(description.fileName()).name;
            }
            fetched.endGroup();
        }
        text += QStringLiteral("Added material files:\n");
        for (int i = 0; i < added.size(); ++i)
            text += QStringLiteral("%1. %2\n").arg(i + 1).arg(added[i]);
    }
    m_summary += text;
    return !text.isEmpty();
}

// Any value but 0 counts as ignored; a missing file or key reads as 0.
bool ProfileUpdateMgr::ignoreDeleteProfile(const QString& folder)
{
    QSettings ini(Utils::joinPath(folder, QStringLiteral("info")), QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    return ini.value("ignoreFlag").toInt() != 0;
}

// Stops at the first installed folder whose flag is exactly 1; folders without "info" read as 0.
bool ProfileUpdateMgr::hasIgnoreFlag()
{
    const QFileInfoList folders =
        QDir(PathMgr::instance()->m_profileDir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : folders) {
        QSettings ini(Utils::joinPath(f.absoluteFilePath(), QStringLiteral("info")), QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        if (ini.value("ignoreFlag").toInt() == 1)
            return true;
    }
    return false;
}

// Does the work of downloadMaterialInfos from archives: each address in the index yields one
// archive that holds many descriptions, instead of a list with one address per description.
bool ProfileUpdateMgr::downloadProfileDats()
{
    if (!privateTempFolders())
        return false;
    QStringList names;
    std::list<QTemporaryFile> archives;
    if (!downloadProfileInfos(names, archives, Utils::joinPath(tempProfileDir(), QStringLiteral("profileInfo"))))
        return false;
    for (QTemporaryFile& archive : archives) {
        // The same reader as the shipped installer data: nothing leaves the
        // scratch folder.
        QTemporaryDir scratch;
        if (!scratch.isValid() || !SliceCfgMgr().readInstallerData(archive.fileName(), scratch.path()))
            return false;
        QDirIterator it(scratch.path(), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            // The name test is a prefix test, so "info" files with an ending are taken as well.
            // storeDescription copies the file out before the scratch folder is deleted at the end
            // of the round.
            if (it.fileName().startsWith(QLatin1String("info")) && !storeDescription(it.filePath()))
                return false;
        }
    }
    return true;
}
