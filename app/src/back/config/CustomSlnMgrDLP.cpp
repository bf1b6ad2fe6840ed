#include "CustomSlnMgrDLP.h"

#include "PathMgr.h"
#include "Singleton.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <stdexcept>

CustomSlnMgrDLP* CustomSlnMgrDLP::instance() { return Singleton<CustomSlnMgrDLP>::instance(); }

CustomSlnMgrDLP::CustomSlnMgrDLP()
{
    const QDir dir(PathMgr::instance()->m_sliceProfileDir);
    const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.profile_dlp")},
                                                    QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                                    QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        DMachineId id = 20;
        QString name;
        PrefList list;
        loadSlnSetting(entry.absoluteFilePath(), id, name, list);
        m_slns[id][name] = list;
    }
}

QString CustomSlnMgrDLP::encodeName(const QString& name)
{
    static const QString kReplaced = QStringLiteral("\\/:*?\"<>|") + QChar(0);
    QString out;
    for (QChar c : name) {
        if (kReplaced.contains(c))
            out += QString::number(c.unicode());
        else
            out += c;
    }
    return out;
}

QString CustomSlnMgrDLP::getSlnFileName(DMachineId id, const QString& name) const
{
    return Utils::joinPath(PathMgr::instance()->m_sliceProfileDir,
                           QString::number(id) + QLatin1Char('_') + encodeName(name)
                               + QStringLiteral(".profile_dlp"));
}

void CustomSlnMgrDLP::loadSlnSetting(const QString& path, DMachineId& id, QString& name, PrefList& list)
{
    QSettings ini(path, QSettings::IniFormat);
    id = ini.value("machineId", 20).toInt();
    name = ini.value("profileName", QFileInfo(path).completeBaseName()).toString();
    m_slnFiles[id][name] = path;
    const QStringList groups = ini.childGroups();
    for (int i = 0; groups.contains(QStringLiteral("profile%1").arg(i)); ++i) {
        ini.beginGroup(QStringLiteral("profile%1").arg(i));
        SlicePrefDLP p;
        p.layerHeight = ini.value("layerHeight", 0.05f).toFloat();
        p.baseTime = ini.value("baseTime", 3.0f).toFloat();
        p.attachTime = ini.value("attachTime", 6.0f).toFloat();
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

bool CustomSlnMgrDLP::saveSlnSetting(DMachineId id, const QString& name, const PrefList& list, int index)
{
    const QString path = getSlnFileName(id, name);
    QSettings ini(path, QSettings::IniFormat);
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
    ini.sync();
    return ini.status() == QSettings::NoError;
}

CustomSlnMgrDLP::PrefList& CustomSlnMgrDLP::sln(DMachineId id, const QString& name)
{
    QMap<QString, PrefList>& map = instance()->m_slns[id];
    auto it = map.find(name);
    if (it == map.end())
        throw std::runtime_error("invalid DLP profile name");
    return it.value();
}

QMap<QString, CustomSlnMgrDLP::PrefList>& CustomSlnMgrDLP::slnMap(DMachineId id)
{
    return instance()->m_slns[id];
}

bool CustomSlnMgrDLP::saveSlnPref(DMachineId id, const QString& name, int index)
{
    const PrefList& list = sln(id, name);
    return instance()->saveSlnSetting(id, name, list, index);
}

bool CustomSlnMgrDLP::saveNewSln(DMachineId id, const QString& name, const DatDLPSln& sln)
{
    CustomSlnMgrDLP* m = instance();
    m->m_slns[id][name] = sln.prefs;
    return m->saveSlnSetting(id, name, sln.prefs, -1);
}

void CustomSlnMgrDLP::removeSln(DMachineId id, const QString& name)
{
    CustomSlnMgrDLP* m = instance();
    auto files = m->m_slnFiles.find(id);
    if (files != m->m_slnFiles.end() && files->contains(name)) {
        QFile::remove(files->value(name));
        files->remove(name);
    }
    auto slns = m->m_slns.find(id);
    if (slns != m->m_slns.end())
        slns->remove(name);
}
