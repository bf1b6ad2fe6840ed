#include "BuiltInSecrets.h"

namespace BuiltInSecrets {

QString envelopePassphrase() { return QStringLiteral(BV_ENVELOPE_PASSPHRASE); }
std::string packagePassword() { return BV_PACKAGE_PASSWORD; }
std::string packagePassword2() { return BV_PACKAGE_PASSWORD2; }
std::string localProfilePassword() { return BV_LOCAL_PROFILE_PASSWORD; }

} // namespace BuiltInSecrets
