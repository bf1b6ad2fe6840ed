#include "BuiltInSecrets.h"

// The engineer-mode default may come from the build like the others.
#ifndef BV_ENGINEER_MODE_PASSWORD
#define BV_ENGINEER_MODE_PASSWORD "KT847395QW"
#endif

namespace BuiltInSecrets {

QString envelopePassphrase() { return QStringLiteral(BV_ENVELOPE_PASSPHRASE); }
std::string packagePassword() { return BV_PACKAGE_PASSWORD; }
std::string packagePassword2() { return BV_PACKAGE_PASSWORD2; }
std::string localProfilePassword() { return BV_LOCAL_PROFILE_PASSWORD; }
QString engineerModePassword() { return QStringLiteral(BV_ENGINEER_MODE_PASSWORD); }

} // namespace BuiltInSecrets
