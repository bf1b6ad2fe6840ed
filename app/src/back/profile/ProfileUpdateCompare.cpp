// Comparison of the installed material packages with the installer data and
// with the service's descriptions, and the installation from installer data.

#include "ProfileUpdateMgr.h"

#include "FolderNames.h"
#include "PathMgr.h"
#include "SliceCfgMgr.h"
#include "TextMgr.h"
#include "Utils.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QString kInfo = QStringLiteral("info");

QString profileDir() { return PathMgr::instance()->m_profileDir; }
QString tempProfileDir() { return PathMgr::instance()->m_tempProfileDir; }

// Sub-folders in name order, so lists and summaries do not depend on the
// file system's order.
QFileInfoList subFolders(const QString& dir)
{
    // Links are left out, so a linked folder is never taken for a package.
    return QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
}

// The parts of an "info" file that decide about updates. With ignoreFlag 1 the user has skipped an
// offer, and updateTimeBack then holds the time of that offer; localData marks a package that came
// from the installer data.
struct InfoFile {
    MachineMaterial m;
    QDateTime updateTime;
    QDateTime updateTimeBack;
    int ignoreFlag = 0;
    bool localData = false;
};

// A missing file or key is no error here: it gives empty strings, 0, false and invalid times.
// Callers that must tell a missing description from an empty one ask hasInfo first.
InfoFile readInfo(const QString& path)
{
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    InfoFile f;
    f.m.name = ini.value("name").toString();
    f.m.machine = ini.value("machine").toString();
    f.m.id = ini.value("id").toInt();
    f.m.type = ini.value("type").toString();
    f.m.factory = ini.value("factory").toString();
    f.m.material = ini.value("material").toString();
    f.m.version = ini.value("version").toString();
    f.m.thickness = ini.value("thickness").toString();
    f.updateTime = ini.value("updateTime").toDateTime();
    f.updateTimeBack = ini.value("updateTimeBack").toDateTime();
    f.ignoreFlag = ini.value("ignoreFlag").toInt();
    f.localData = ini.value("localData").toBool();
    return f;
}

// An empty date-time is earlier than any real one; equal is not earlier.
bool earlier(const QDateTime& a, const QDateTime& b)
{
    // An offer without a time never counts as newer, even against an installed package that has
    // none either; this test therefore comes before the one for a.
    if (!b.isValid())
        return false;
    if (!a.isValid())
        return true;
    return a < b;
}

QString summaryLine(const MachineMaterial& m)
{
    // All five fields go into one arg call, which replaces them in a single pass, so a "%2" inside
    // a material name stays as it is.
    return QStringLiteral("%1--%2--%3--%4--%5").arg(m.machine, m.factory, m.material, m.version, m.thickness);
}

QString block(TextId heading, const QStringList& lines)
{
    // Numbers the lines from 1: the entries "a" and "b" become "1. a" and "2. b" under the
    // heading, each with its own line end.
    QString text = TextMgr::text(heading) + QStringLiteral(":\n");
    for (int i = 0; i < lines.size(); ++i)
        text += QStringLiteral("%1%2%3%4").arg(i + 1).arg(QStringLiteral(". "), lines[i], QStringLiteral("\n"));
    return text;
}

bool hasInfo(const QString& folder) { return QFileInfo(Utils::joinPath(folder, kInfo)).isFile(); }

} // namespace

// A folder counts as holding a profile once it has a file besides "info", hidden ones included. A
// folder with "info" alone is what remains of a skipped new package.
bool ProfileUpdateMgr::existsProfile(const QString& folder)
{
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& f : files)
        if (f != kInfo)
            return true;
    return false;
}

// For a skipped package the offer is measured against the time that was skipped, not the installed
// one. If the offer of day 5 was skipped, the same offer gives false on later rounds, and one of
// day 6 gives true.
bool ProfileUpdateMgr::compareInfoFile(const QString& installed, const QString& offered)
{
    const InfoFile local = readInfo(Utils::joinPath(installed, kInfo));
    const InfoFile remote = readInfo(Utils::joinPath(offered, kInfo));
    if (local.ignoreFlag == 1)
        return earlier(local.updateTimeBack, remote.updateTime);
    return earlier(local.updateTime, remote.updateTime);
}

// The installed folder that denotes the same package as the description at
// descriptionPath; empty when there is none.
QString ProfileUpdateMgr::installedCounterpart(const QString& descriptionPath)
{
    const MachineMaterial m = readInfo(descriptionPath).m;
    const QString idText = QString::number(m.id);
    // The folder name starts with the id, so the prefix test saves reading most descriptions. It
    // is only a coarse filter: id 2 also lets "20_..." through, and sameMaterialAttr makes the
    // decision.
    for (const QFileInfo& u : subFolders(profileDir())) {
        if (!u.fileName().startsWith(idText))
            continue;
        const QString folder = u.absoluteFilePath();
        if (!hasInfo(folder))
            continue;
        const InfoFile local = readInfo(Utils::joinPath(folder, kInfo));
        // Without a profile file the folder counts only as the record of a skipped offer. Once the
        // flag is back to 0, such a folder is passed over and the package appears as new again.
        if (local.ignoreFlag == 0 && !existsProfile(folder))
            continue;
        if (Utils::sameMaterialAttr(local.m, m))
            return folder;
    }
    return QString();
}

bool ProfileUpdateMgr::compareLocalProfiles()
{
    const QString dat = PathMgr::instance()->m_installerProfilePath;
    if (!QFileInfo::exists(dat))
        return false;
    // Has to live until updateLocalProfiles has returned, since the install list holds paths into
    // this folder and the destructor deletes it.
    QTemporaryDir extracted;
    if (!extracted.isValid() || !SliceCfgMgr().readInstallerData(dat, extracted.path())) {
        std::printf("Read local profiles failed!");
        std::fflush(stdout);
        return false;
    }

    QStringList install;
    const QFileInfoList printers = subFolders(extracted.path());
    // The extracted data has two levels: a folder per printer and, inside it, a folder per package
    // with its "info" and the profile file named by the "name" key.
    for (const QFileInfo& printer : printers) {
        for (const QFileInfo& e : subFolders(printer.absoluteFilePath())) {
            const QString folder = e.absoluteFilePath();
            const QString info = Utils::joinPath(folder, kInfo);
            const MachineMaterial m = readInfo(info).m;
            const QString installed = installedCounterpart(info);
            // Two entries per package, the profile file and then its folder, in the order
            // updateLocalProfiles reads them.
            if (installed.isEmpty() || compareInfoFile(installed, folder))
                install << Utils::joinPath(folder, m.name) << folder;
        }
    }

    // Packages the installer data no longer holds lose their "localData".
    for (const QFileInfo& u : subFolders(profileDir())) {
        const QString folder = u.absoluteFilePath();
        if (!existsProfile(folder) || !hasInfo(folder))
            continue;
        const QString infoPath = Utils::joinPath(folder, kInfo);
        const InfoFile local = readInfo(infoPath);
        // Skipped packages keep their mark, and packages without it need no search.
        if (local.ignoreFlag == 1 || !local.localData)
            continue;
        bool held = false;
        for (const QFileInfo& printer : printers) {
            if (!printer.fileName().startsWith(local.m.machine))
                continue;
            for (const QFileInfo& e : subFolders(printer.absoluteFilePath())) {
                if (Utils::sameMaterialAttr(readInfo(Utils::joinPath(e.absoluteFilePath(), kInfo)).m, local.m)) {
                    held = true;
                    break;
                }
            }
            if (held)
                break;
        }
        // Without the mark the package depends on the service alone: compareSliceProfiles may now
        // list it as removed when it is no longer offered.
        if (!held) {
            QSettings ini(infoPath, QSettings::IniFormat);
            ini.setIniCodec("UTF-8");
            ini.setValue("localData", false);
            ini.sync();
        }
    }
    return updateLocalProfiles(install);
}

bool ProfileUpdateMgr::updateLocalProfiles(const QStringList& pairs)
{
    // Takes the list two entries at a time. A package that cannot be installed is left out and the
    // others still follow, so the result is true in any case.
    for (int i = 0; i + 1 < pairs.size(); i += 2) {
        const QString source = pairs[i];
        const QString sourceFolder = pairs[i + 1];
        const MachineMaterial m = readInfo(Utils::joinPath(sourceFolder, kInfo)).m;
        // The id comes first because installedCounterpart looks for it at the start of the folder
        // name. Id 20 with type "material", factory "F", material "M", version "1.0" and thickness
        // "50" gives "20_material_F_M_1.0_50".
        const QString name = QStringLiteral("%1_%2_%3_%4_%5_%6")
                                 .arg(m.id)
                                 .arg(m.type, m.factory, m.material, m.version, m.thickness);
        const QString fileName = QFileInfo(source).fileName();
        // All three names stem from the description or its path, so they are checked before a path
        // is built from them.
        if (!FolderNames::staysInFolder(name) || !FolderNames::staysInFolder(fileName)
            || !FolderNames::staysInFolder(m.name))
            continue;
        const QString target = Utils::joinPath(profileDir(), name);
        if (!QDir(target).exists() && !QDir().mkpath(target))
            continue;
        // Each file is replaced whole: an update that stops keeps the old one.
        if (!Utils::copyWhole(source, Utils::joinPath(target, fileName)))
            continue;
        const QString targetInfo = Utils::joinPath(target, kInfo);
        if (!Utils::copyWhole(Utils::joinPath(sourceFolder, kInfo), targetInfo))
            continue;
        // The owner needs write access, because the "localData" mark is written into this copy
        // next.
        QFile::setPermissions(targetInfo, QFile::ReadOwner | QFile::WriteOwner);
        QSettings ini(targetInfo, QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        ini.setValue("localData", true);
        ini.sync();
    }
    return true;
}

// Compares in both directions: offered folders against installed ones for additions and updates,
// then installed against offered for removals. Each list takes pairs of folder name and full path,
// which updateSliceProfiles reads back in steps of two. The result is true only if at least one
// line was written to the summary.
bool ProfileUpdateMgr::compareSliceProfiles()
{
    m_summary.clear();
    m_removed.clear();
    m_added.clear();
    m_updated.clear();
    QStringList removedLines, addedLines, updatedLines;

    const QFileInfoList offered = subFolders(tempProfileDir());
    for (const QFileInfo& d : offered) {
        const QString folder = d.absoluteFilePath();
        if (!FolderNames::staysInFolder(d.fileName()))
            continue;
        const QString info = Utils::joinPath(folder, kInfo);
        const MachineMaterial m = readInfo(info).m;
        const QString installed = installedCounterpart(info);
        if (installed.isEmpty()) {
            m_added << d.fileName() << folder;
            addedLines << summaryLine(m);
        } else if (compareInfoFile(installed, folder)) {
            m_updated << d.fileName() << folder;
            updatedLines << summaryLine(m);
        }
    }

    for (const QFileInfo& u : subFolders(profileDir())) {
        const QString folder = u.absoluteFilePath();
        // Only a folder with both a profile file and a description can be reported as removed.
        if (!existsProfile(folder) || !hasInfo(folder))
            continue;
        const InfoFile local = readInfo(Utils::joinPath(folder, kInfo));
        if (local.ignoreFlag == 1)
            continue;
        const QString idText = QString::number(local.m.id);
        bool offeredStill = false;
        for (const QFileInfo& d : offered) {
            if (d.fileName().startsWith(idText)
                && Utils::sameMaterialAttr(readInfo(Utils::joinPath(d.absoluteFilePath(), kInfo)).m, local.m)) {
                offeredStill = true;
                break;
            }
        }
        // Packages from the installer data stay even when the service does not offer them.
        if (!offeredStill && !local.localData) {
            m_removed << u.fileName() << folder;
            removedLines << summaryLine(local.m);
        }
    }

    // Removed and added blocks end with an empty line to set them apart from what follows; the
    // updated block comes last and needs none.
    if (!removedLines.isEmpty())
        m_summary += block(399, removedLines) + QLatin1Char('\n');
    if (!addedLines.isEmpty())
        m_summary += block(400, addedLines) + QLatin1Char('\n');
    if (!updatedLines.isEmpty())
        m_summary += block(401, updatedLines);
    return !m_summary.isEmpty();
}
