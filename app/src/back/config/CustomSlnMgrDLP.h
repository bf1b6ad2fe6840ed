#pragma once

#include "AppTypes.h"
#include "DataMgr.h"
#include "SlicePrefDLP.h"

#include <QMap>
#include <QString>
#include <QVector>

// The user's own slicing profiles: one INI file "<machine>_<name>.profile_dlp"
// per profile in the slicing-profile folder, loaded when the manager is made.
// Lookups of a missing profile throw std::runtime_error
// "invalid DLP profile name". GUI thread only.
class CustomSlnMgrDLP {
public:
    using PrefList = QVector<SlicePrefDLP>;

    CustomSlnMgrDLP();
    static CustomSlnMgrDLP* instance();

    static PrefList& sln(DMachineId id, const QString& name);
    static QMap<QString, PrefList>& slnMap(DMachineId id);
    static bool saveSlnPref(DMachineId id, const QString& name, int index);
    static bool saveNewSln(DMachineId id, const QString& name, const DatDLPSln& sln);
    static void removeSln(DMachineId id, const QString& name);

    void loadSlnSetting(const QString& path, DMachineId& id, QString& name, PrefList& list);
    // False when the file could not be written completely.
    bool saveSlnSetting(DMachineId id, const QString& name, const PrefList& list, int index);
    QString getSlnFileName(DMachineId id, const QString& name) const;

    // The profile name with the ten file-system characters replaced by their
    // decimal character codes.
    static QString encodeName(const QString& name);

    QMap<DMachineId, QMap<QString, QString>> m_slnFiles;
    QMap<DMachineId, QMap<QString, PrefList>> m_slns;
};
