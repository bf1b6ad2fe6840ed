#pragma once

#include <QString>

#include <string>

// The passphrase of the file-encryption envelope and the three zip passwords
// of material packages. Packages made by the maker's tools can only be opened
// with the same values, so they are fixed, but they are build settings kept
// in this one place (see CMakeLists.txt) and never appear in logs or on
// screen.
namespace BuiltInSecrets {
QString envelopePassphrase();
std::string packagePassword();       // package flag false
std::string packagePassword2();      // package flag true: the maker's packages
std::string localProfilePassword();  // local profile archives
// Default of the setting "engineerModePassword" (group "engineerMode"): the
// password that opens engineer mode when the settings name none.
QString engineerModePassword();
} // namespace BuiltInSecrets
