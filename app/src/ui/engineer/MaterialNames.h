#pragma once

#include "TextId.h"

#include <QString>
#include <QStringList>

// Name rules of custom materials in the engineer-mode dialogs. listed are
// the material list's texts as shown (a trailing "*" included).
namespace MaterialNames {

// The name without one trailing "*".
QString withoutStar(const QString &name);

// True when name equals one of the listed names taken without "*".
bool existMaterialName(const QString &name, const QStringList &listed);

// The text of the refusal of a typed name, or -1 when it is accepted: a
// trailing "*", a listed name, then anything that is no single file name
// (empty, a path separator, "..", a control character), since the name
// becomes the stored package's file name.
TextId refusal(const QString &name, const QStringList &listed);

// name, or "name-1", "name-2", ... the first not listed.
QString renameMaterialName(const QString &name, const QStringList &listed);

// True when a package's material type may become a material name.
bool usablePackageName(const QString &materialType);

} // namespace MaterialNames
