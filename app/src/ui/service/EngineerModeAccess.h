#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

// The rules of the engineer-mode gate: the access password (a setting with
// a built-in default, never logged or shown) and the remembered permission,
// stored as the Base64 text of the last day on which it holds.
namespace EngineerModeAccess {

// The setting "engineerModePassword" of the group "engineerMode", or the
// built-in default when the settings name none.
QString password();
// Case-sensitive, exact comparison with the setting; its time does not
// depend on where the texts first differ.
bool matches(const QString& entered);

// The stored text for a permission granted at now: one calendar month
// ahead (a missing day becomes the month's last), "yyyy-MM-dd", Base64.
QString expiryFor(const QDateTime& now);

enum class Expiry {
    None,    // nothing stored
    Valid,   // today or later
    Passed,  // before today: erase it
    Invalid, // decodes to no date, or to nothing: erase it
};
// What the settings made of the stored text: an invalid variant when
// nothing is stored, a string list when the text holds a comma, and so on.
// Only a single text that is strictly Base64 of a real date counts.
Expiry readExpiry(const QVariant& stored, const QDate& today);
// The same for the value the settings file holds now.
Expiry readStoredExpiry(const QDate& today);

} // namespace EngineerModeAccess
