#pragma once

#include "AppTypes.h"
#include "SupportPref.h"

#include <QMap>
#include <QString>

// The user's own support profiles: one INI file "<machine>_<name>.sprofile"
// per profile in the support-profile folder, loaded when the manager is made.
// Lookups of a missing profile throw std::runtime_error "invalid profile name".
// GUI thread only.
class CustomSupSlnMgr {
public:
    CustomSupSlnMgr();
    static CustomSupSlnMgr* instance();

    static QMap<QString, SupportPref>& slnMap(DMachineId id);
    static SupportPref& sln(DMachineId id, const QString& name);
    static bool saveSln(DMachineId id, const QString& name);
    static bool saveNewSln(DMachineId id, const QString& name, const SupportPref& pref);
    static void removeSln(DMachineId id, const QString& name);

    void loadSlnSetting(const QString& path, DMachineId& id, QString& name, SupportPref& pref);
    // False when the file could not be written completely.
    bool saveSlnSetting(DMachineId id, const QString& name, const SupportPref& pref);
    QString getSlnFileName(DMachineId id, const QString& name) const;

    QMap<DMachineId, QMap<QString, QString>> m_slnFiles;
    QMap<DMachineId, QMap<QString, SupportPref>> m_slns;
};
