/*
 * Loads the user's slicing profiles from INI files into memory and writes them back. The
 * constructor fills m_slns, keyed by machine id and then by profile name, while m_slnFiles keeps
 * file paths under the same keys. The static functions work on the shared instance: a caller edits
 * a profile through the reference from sln and then calls saveSlnPref to put it on disk. A profile
 * is a list of settings stored as numbered groups, so one entry can be rewritten without the
 * others.
 */
#include "CustomSlnMgrDLP.h"

#include "PathMgr.h"
#include "Singleton.h"
#include "UserProfileStore.h"

#include <QSettings>

CustomSlnMgrDLP* CustomSlnMgrDLP::instance() { return Singleton<CustomSlnMgrDLP>::instance(); }

// PathMgr must already hold the slicing-profile folder, because the folder is scanned only during
// construction.
CustomSlnMgrDLP::CustomSlnMgrDLP()
{
    // Folders named like a profile are read too (as profiles without groups).
    UserProfileStore::loadFolder(PathMgr::instance()->m_sliceProfileDir, QStringLiteral("*.profile_dlp"),
                                 QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, m_slns,
                                 [this](const QString& path, DMachineId& id, QString& name, PrefList& list) {
                                     loadSlnSetting(path, id, name, list);
                                 });
}

QString CustomSlnMgrDLP::encodeName(const QString& name) { return UserProfileStore::encodeName(name); }

QString CustomSlnMgrDLP::getSlnFileName(DMachineId id, const QString& name) const
{
    return UserProfileStore::fileName(PathMgr::instance()->m_sliceProfileDir, id, name,
                                      QStringLiteral(".profile_dlp"));
}

// Appends to list without clearing it, so pass an empty list unless the entries are meant to be
// joined.
void CustomSlnMgrDLP::loadSlnSetting(const QString& path, DMachineId& id, QString& name, PrefList& list)
{
    QSettings ini(path, QSettings::IniFormat);
    UserProfileStore::readHeader(ini, path, "profileName", m_slnFiles, id, name);
    const QStringList groups = ini.childGroups();
    // Groups must be numbered from 0 without gaps, because the loop stops at the first missing
    // number. With profile0, profile1 and profile3 in the file, two entries are loaded and
    // profile3 is ignored.
    for (int i = 0; groups.contains(QStringLiteral("profile%1").arg(i)); ++i) {
        ini.beginGroup(QStringLiteral("profile%1").arg(i));
        SlicePrefDLP p;
        // A key missing from the file gets the default written here, whatever SlicePrefDLP itself
        // starts with.
        p.layerHeight = ini.value("layerHeight", 0.05f).toFloat();
        p.baseTime = ini.value("baseTime", 3.0f).toFloat();
        p.attachTime = ini.value("attachTime", 6.0f).toFloat();
        // Held as a float but read as a whole number, so a fraction does not survive a reload.
        p.gradualTimeLayer = float(ini.value("gradualTimeLayer", 8).toInt());
        p.lightIntensity = ini.value("lightIntensity", 1.0f).toFloat();
        p.xAdjust = ini.value("xAdjust", 100.0f).toFloat();
        p.yAdjust = ini.value("yAdjust", 100.0f).toFloat();
        p.innerOfs = ini.value("innerOfs", 0.0f).toFloat();
        p.outerOfs = ini.value("outerOfs", 0.0f).toFloat();
        p.fillDensity = ini.value("fillDensity", 1.0f).toFloat();
        p.shellThickness = ini.value("shellThickness", 2.0f).toFloat();
        p.fillThickness = ini.value("fillThickness", 1.0f).toFloat();
        p.hollowTouchPlat = ini.value("hollowTouchPlat", false).toBool();
        p.raftMode = ini.value("raftMode", 0).toInt();
        p.raftSquared = ini.value("raftSquared", true).toBool();
        p.raftThickness = ini.value("raftThickness", 0.2f).toFloat();
        p.raftMargin = ini.value("raftMargin", 10.0f).toFloat();
        p.supportSpace = ini.value("supportSpace", 0.0f).toFloat();
        p.raftName = ini.value("raftName", false).toBool();
        p.baseInfillEnable = ini.value("baseInfillEnable", false).toBool();
        p.baseInfillDensity = ini.value("baseInfillDensity", 0.6f).toFloat();
        p.baseInfillThickness = ini.value("baseInfillThickness", 1.5f).toFloat();
        p.baseInfillHeight = ini.value("baseInfillHeight", 1.0f).toFloat();
        ini.endGroup();
        list.append(p);
    }
}

// An index of -1 writes the header and every entry; another index rewrites just that entry's
// group. For a list of three, index 1 touches profile1 and leaves profile0, profile2 and the
// header as they are on disk.
bool CustomSlnMgrDLP::saveSlnSetting(DMachineId id, const QString& name, const PrefList& list, int index)
{
    const QString path = getSlnFileName(id, name);
    QSettings ini(path, QSettings::IniFormat);
    // Makes Qt replace the file as a whole or fail, so a failed write leaves the previous content
    // in place.
    ini.setAtomicSyncRequired(true);
    if (index == -1) {
        m_slnFiles[id][name] = path;
        ini.setValue("machineId", id);
        ini.setValue("profileName", name);
    }
    for (int i = 0; i < list.size(); ++i) {
        if (index != -1 && i != index)
            continue;
        const SlicePrefDLP& p = list[i];
        // The list position becomes the group number, which is how loadSlnSetting restores the
        // order.
        ini.beginGroup(QStringLiteral("profile%1").arg(i));
        ini.setValue("layerHeight", p.layerHeight);
        ini.setValue("baseTime", p.baseTime);
        ini.setValue("attachTime", p.attachTime);
        ini.setValue("gradualTimeLayer", p.gradualTimeLayer);
        ini.setValue("lightIntensity", p.lightIntensity);
        ini.setValue("xAdjust", p.xAdjust);
        ini.setValue("yAdjust", p.yAdjust);
        ini.setValue("innerOfs", p.innerOfs);
        ini.setValue("outerOfs", p.outerOfs);
        ini.setValue("fillDensity", p.fillDensity);
        ini.setValue("shellThickness", p.shellThickness);
        ini.setValue("fillThickness", p.fillThickness);
        ini.setValue("hollowTouchPlat", p.hollowTouchPlat);
        ini.setValue("raftMode", p.raftMode);
        ini.setValue("raftSquared", p.raftSquared);
        ini.setValue("raftThickness", p.raftThickness);
        ini.setValue("raftMargin", p.raftMargin);
        ini.setValue("supportSpace", p.supportSpace);
        ini.setValue("raftName", p.raftName);
        ini.setValue("baseInfillEnable", p.baseInfillEnable);
        ini.setValue("baseInfillDensity", p.baseInfillDensity);
        ini.setValue("baseInfillThickness", p.baseInfillThickness);
        ini.setValue("baseInfillHeight", p.baseInfillHeight);
        ini.endGroup();
    }
    // Values are buffered until sync, so the status says nothing about the write before this call.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

CustomSlnMgrDLP::PrefList& CustomSlnMgrDLP::sln(DMachineId id, const QString& name)
{
    return UserProfileStore::find(instance()->m_slns, id, name, "invalid DLP profile name");
}

// Unlike sln, this does not throw for an unknown machine: operator[] adds an empty map for it.
QMap<QString, CustomSlnMgrDLP::PrefList>& CustomSlnMgrDLP::slnMap(DMachineId id)
{
    return instance()->m_slns[id];
}

// The lookup comes first, so a missing profile throws before any file is opened.
bool CustomSlnMgrDLP::saveSlnPref(DMachineId id, const QString& name, int index)
{
    const PrefList& list = sln(id, name);
    return instance()->saveSlnSetting(id, name, list, index);
}

// Replaces a profile of the same name in memory before writing. If the write fails, the new
// settings stay in memory although the result is false. Only sln.prefs is kept; the material id is
// not stored.
bool CustomSlnMgrDLP::saveNewSln(DMachineId id, const QString& name, const DatDLPSln& sln)
{
    CustomSlnMgrDLP* m = instance();
    m->m_slns[id][name] = sln.prefs;
    return m->saveSlnSetting(id, name, sln.prefs, -1);
}

void CustomSlnMgrDLP::removeSln(DMachineId id, const QString& name)
{
    // Both maps are handed over because a profile has an entry in each.
    CustomSlnMgrDLP* m = instance();
    UserProfileStore::remove(m->m_slnFiles, m->m_slns, id, name);
}
