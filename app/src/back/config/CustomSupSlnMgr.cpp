#include "CustomSupSlnMgr.h"

#include "CustomSlnMgrDLP.h"
#include "PathMgr.h"
#include "Singleton.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <stdexcept>

CustomSupSlnMgr* CustomSupSlnMgr::instance() { return Singleton<CustomSupSlnMgr>::instance(); }

CustomSupSlnMgr::CustomSupSlnMgr()
{
    const QDir dir(PathMgr::instance()->m_supportProfileDir);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.sprofile")}, QDir::Files,
                                                  QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files) {
        DMachineId id = 20;
        QString name;
        SupportPref pref;
        loadSlnSetting(file.absoluteFilePath(), id, name, pref);
        m_slns[id][name] = pref;
    }
}

QString CustomSupSlnMgr::getSlnFileName(DMachineId id, const QString& name) const
{
    return Utils::joinPath(PathMgr::instance()->m_supportProfileDir,
                           QString::number(id) + QLatin1Char('_') + CustomSlnMgrDLP::encodeName(name)
                               + QStringLiteral(".sprofile"));
}

void CustomSupSlnMgr::loadSlnSetting(const QString& path, DMachineId& id, QString& name, SupportPref& p)
{
    QSettings ini(path, QSettings::IniFormat);
    id = ini.value("machineId", 20).toInt();
    name = ini.value("slnName", QFileInfo(path).completeBaseName()).toString();
    m_slnFiles[id][name] = path;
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
    m_slnFiles[id][name] = path;
    QSettings ini(path, QSettings::IniFormat);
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
    ini.sync();
    return ini.status() == QSettings::NoError;
}

QMap<QString, SupportPref>& CustomSupSlnMgr::slnMap(DMachineId id) { return instance()->m_slns[id]; }

SupportPref& CustomSupSlnMgr::sln(DMachineId id, const QString& name)
{
    QMap<QString, SupportPref>& map = instance()->m_slns[id];
    auto it = map.find(name);
    if (it == map.end())
        throw std::runtime_error("invalid profile name");
    return it.value();
}

bool CustomSupSlnMgr::saveSln(DMachineId id, const QString& name)
{
    const SupportPref& pref = sln(id, name);
    return instance()->saveSlnSetting(id, name, pref);
}

bool CustomSupSlnMgr::saveNewSln(DMachineId id, const QString& name, const SupportPref& pref)
{
    CustomSupSlnMgr* m = instance();
    m->m_slns[id][name] = pref;
    return m->saveSlnSetting(id, name, pref);
}

void CustomSupSlnMgr::removeSln(DMachineId id, const QString& name)
{
    CustomSupSlnMgr* m = instance();
    auto files = m->m_slnFiles.find(id);
    if (files != m->m_slnFiles.end() && files->contains(name)) {
        QFile::remove(files->value(name));
        files->remove(name);
    }
    auto slns = m->m_slns.find(id);
    if (slns != m->m_slns.end())
        slns->remove(name);
}
