#pragma once

#include "SupportPref.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

// The rules of the support profile dialog and its export file, apart from
// the dialog.
namespace supportProfile {

// Range of one editor of the support profile dialog.
struct Range {
    double min;
    double max;
};
// Ranges of the numeric editors: overhang (degrees), support point, tip
// angle (degrees), density, pillar, base height, base diameter, tip ball.
constexpr Range kOverhang{15, 60};
constexpr Range kTipSize{0.25, 2.0};
constexpr Range kTipAngle{1, 60};
constexpr Range kSpace{1.0, 10.0};
constexpr Range kPostSize{0.25, 2.0};
constexpr Range kBaseHeight{0, 5};
constexpr Range kBaseSize{0.25, 3.0};
constexpr Range kTipBallSize{0.25, 3.0};

// The next free "-N" suffix for every base name of a profile list, so new
// names stay apart from the listed ones.
class NameCounters {
public:
    // Names in list order: user profiles by stored name, built-ins by their
    // shown (translated) name.
    void rebuild(const QStringList& names);
    // A rename to name: the name with the next suffix when its base is
    // counted, else the name itself (which is counted from then on).
    QString claimForRename(const QString& name);
    // An imported profile of name: name, or name with the next free suffix
    // when name is counted or a user profile of that name exists.
    QString claimForImport(const QString& name, bool userProfileExists);
    const QMap<QString, int>& map() const { return m_map; }

private:
    QMap<QString, int> m_map;
};

// The file's keys in writing order, with the record's field each maps to.
const QStringList& exportKeys();

// One profile as the file's key/value text pairs in key order.
std::vector<std::pair<QString, QString>> exportValues(const SupportPref& pref);

// A profile read from the file's values (key -> value, missing keys absent).
// A value that is not a finite number takes the default; numbers are
// clamped to the editor ranges and the support point kept within the pillar
// and the tip ball, so no value support generation cannot use gets in.
SupportPref importValues(const std::function<QVariant(const QString&)>& value);

// An INI section or key name escaped as Qt's INI format writes it ("/"
// becomes a nesting level).
QString iniEscapedKey(const QString& key);

// The whole export file: [General] with DateTime, MachineID and Version,
// then one group per profile with the keys in order. Written whole, or not
// at all; false when it could not be written.
bool writeExportFile(const QString& path, const QString& dateTime, int machineId,
                     const std::vector<std::pair<QString, SupportPref>>& profiles);

}  // namespace supportProfile
