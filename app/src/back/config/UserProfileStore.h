#pragma once

#include "AppTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include <stdexcept>

class QSettings;

// What the managers of the user's own profiles (slicing and support) share:
// one INI file "<machine>_<name><suffix>" per profile in one folder, and per
// machine the profiles by name next to the files they were read from. Each
// manager keeps the two maps; these functions work on them.
namespace UserProfileStore {

using FileMap = QMap<DMachineId, QMap<QString, QString>>;
template <typename Profile>
using ProfileMap = QMap<DMachineId, QMap<QString, Profile>>;

// The profile name with the ten file-system characters replaced by their
// decimal character codes.
QString encodeName(const QString& name);

// "<folder>/<machine>_<encoded name><suffix>".
QString fileName(const QString& folder, DMachineId id, const QString& name, const QString& suffix);

// The machine ("machineId", 20 when missing) and the name (the value of
// nameKey, else the file's base name) of an open profile file; the file is
// remembered under them.
void readHeader(QSettings& ini, const QString& path, const char* nameKey, FileMap& files, DMachineId& id,
                QString& name);

// Reads every entry of the folder that matches the pattern with
// read(path, id, name, profile). Entries go in case-insensitive name order,
// so a later one replaces an earlier one of the same machine and name.
template <typename Profile, typename Read>
void loadFolder(const QString& folder, const QString& pattern, QDir::Filters filters, ProfileMap<Profile>& profiles,
                Read read)
{
    const QFileInfoList entries = QDir(folder).entryInfoList({pattern}, filters, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        DMachineId id = 20;
        QString name;
        Profile profile;
        read(entry.absoluteFilePath(), id, name, profile);
        profiles[id][name] = profile;
    }
}

// The profile of the machine by name; throws std::runtime_error(error) when
// there is none.
template <typename Profile>
Profile& find(ProfileMap<Profile>& profiles, DMachineId id, const QString& name, const char* error)
{
    QMap<QString, Profile>& map = profiles[id];
    auto it = map.find(name);
    if (it == map.end())
        throw std::runtime_error(error);
    return it.value();
}

// Forgets the profile and deletes the file it was read from or saved to.
template <typename Profile>
void remove(FileMap& files, ProfileMap<Profile>& profiles, DMachineId id, const QString& name)
{
    auto machineFiles = files.find(id);
    if (machineFiles != files.end() && machineFiles->contains(name)) {
        QFile::remove(machineFiles->value(name));
        machineFiles->remove(name);
    }
    auto machineProfiles = profiles.find(id);
    if (machineProfiles != profiles.end())
        machineProfiles->remove(name);
}

} // namespace UserProfileStore
