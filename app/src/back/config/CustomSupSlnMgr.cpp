/*
 * Keeps the user's support profiles in memory and mirrors them to INI files. Construction scans
 * the support-profile folder and fills m_slns by machine id and profile name, with the paths in
 * m_slnFiles under the same keys. Edits made through sln or slnMap stay in memory until saveSln
 * writes them. A profile here is a single SupportPref, so its keys lie at the top level of the
 * file and each save rewrites them together.
 */
#include "CustomSupSlnMgr.h"

#include "PathMgr.h"
#include "Singleton.h"
#include "UserProfileStore.h"

#include <QSettings>

CustomSupSlnMgr* CustomSupSlnMgr::instance() { return Singleton<CustomSupSlnMgr>::instance(); }

// The folder path is taken from PathMgr here, so it must be set before the shared instance is
// first made.
CustomSupSlnMgr::CustomSupSlnMgr()
{
    UserProfileStore::loadFolder(PathMgr::instance()->m_supportProfileDir, QStringLiteral("*.sprofile"),
                                 QDir::Files, m_slns,
                                 [this](const QString& path, DMachineId& id, QString& name, SupportPref& pref) {
                                     loadSlnSetting(path, id, name, pref);
                                 });
}

QString CustomSupSlnMgr::getSlnFileName(DMachineId id, const QString& name) const
{
    return UserProfileStore::fileName(PathMgr::instance()->m_supportProfileDir, id, name,
                                      QStringLiteral(".sprofile"));
}

// Each value falls back to what p already holds, so a key missing from the file leaves that field
// unchanged.
void CustomSupSlnMgr::loadSlnSetting(const QString& path, DMachineId& id, QString& name, SupportPref& p)
{
    QSettings ini(path, QSettings::IniFormat);
    UserProfileStore::readHeader(ini, path, "slnName", m_slnFiles, id, name);
    // The key's spelling is part of the file format. Changing it here or in saveSlnSetting alone
    // would make saved values fall back to the default.
    p.overhagThresh = ini.value("overhagThresh", p.overhagThresh).toDouble();
    p.space = ini.value("space", p.space).toDouble();
    p.raiseHeight = ini.value("raiseHeight", p.raiseHeight).toDouble();
    p.linkPosts = ini.value("linkPosts", p.linkPosts).toBool();
    p.yConnection = ini.value("yConnection", p.yConnection).toBool();
    p.exteriorSupport = ini.value("exteriorSupport", p.exteriorSupport).toBool();
    p.tipSize = ini.value("tipSize", p.tipSize).toDouble();
    p.tipAngle = ini.value("tipAngle", p.tipAngle).toDouble();
    p.postSize = ini.value("postSize", p.postSize).toDouble();
    p.baseSize = ini.value("baseSize", p.baseSize).toDouble();
    p.baseHeight = ini.value("baseHeight", p.baseHeight).toDouble();
    p.tipBall = ini.value("tipBall", p.tipBall).toBool();
    p.tipBallSize = ini.value("tipBallSize", p.tipBallSize).toDouble();
    p.bottomSupport = ini.value("bottomSupport", p.bottomSupport).toBool();
    p.bottomThickness = ini.value("bottomThickness", p.bottomThickness).toDouble();
}

bool CustomSupSlnMgr::saveSlnSetting(DMachineId id, const QString& name, const SupportPref& p)
{
    const QString path = getSlnFileName(id, name);
    // The path is recorded before the write, so it stays registered even when the save returns
    // false.
    m_slnFiles[id][name] = path;
    QSettings ini(path, QSettings::IniFormat);
    // Qt then swaps in the finished file or reports an error, and never leaves a half-written
    // profile.
    ini.setAtomicSyncRequired(true);
    ini.setValue("machineId", id);
    ini.setValue("slnName", name);
    ini.setValue("overhagThresh", p.overhagThresh);
    ini.setValue("space", p.space);
    ini.setValue("raiseHeight", p.raiseHeight);
    ini.setValue("linkPosts", p.linkPosts);
    ini.setValue("yConnection", p.yConnection);
    ini.setValue("exteriorSupport", p.exteriorSupport);
    ini.setValue("tipSize", p.tipSize);
    ini.setValue("tipAngle", p.tipAngle);
    ini.setValue("postSize", p.postSize);
    ini.setValue("baseSize", p.baseSize);
    ini.setValue("baseHeight", p.baseHeight);
    ini.setValue("tipBall", p.tipBall);
    ini.setValue("tipBallSize", p.tipBallSize);
    ini.setValue("bottomSupport", p.bottomSupport);
    ini.setValue("bottomThickness", p.bottomThickness);
    // Forces the buffered values out, so that the status below covers this write.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

// Asking for a machine without profiles inserts an empty map for it instead of throwing.
QMap<QString, SupportPref>& CustomSupSlnMgr::slnMap(DMachineId id) { return instance()->m_slns[id]; }

SupportPref& CustomSupSlnMgr::sln(DMachineId id, const QString& name)
{
    return UserProfileStore::find(instance()->m_slns, id, name, "invalid profile name");
}

bool CustomSupSlnMgr::saveSln(DMachineId id, const QString& name)
{
    // Throws for an unknown name before saveSlnSetting can register a path or create a file.
    const SupportPref& pref = sln(id, name);
    return instance()->saveSlnSetting(id, name, pref);
}

bool CustomSupSlnMgr::saveNewSln(DMachineId id, const QString& name, const SupportPref& pref)
{
    CustomSupSlnMgr* m = instance();
    // Memory is updated first: an existing profile of this name is overwritten, and the new one
    // remains usable in this session even if writing fails.
    m->m_slns[id][name] = pref;
    return m->saveSlnSetting(id, name, pref);
}

void CustomSupSlnMgr::removeSln(DMachineId id, const QString& name)
{
    CustomSupSlnMgr* m = instance();
    UserProfileStore::remove(m->m_slnFiles, m->m_slns, id, name);
}
