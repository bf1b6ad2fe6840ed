#pragma once

#include <QString>

// Names that come from outside (a package's info.json, a dialog, the web
// service, the installer data) become file and folder names. These checks
// keep every such name inside the folder it is meant for.
namespace FolderNames {

// True when name is one usable file or folder name: not empty, no path
// separator, no "..", no control character.
bool staysInFolder(const QString& name);

// True when relPath is a relative path of such names joined by "/".
bool staysInFolderPath(const QString& relPath);

// True when path, once cleaned, lies inside folder (both absolute or both
// relative to the same place); links are resolved where they exist.
bool liesInside(const QString& path, const QString& folder);

// Makes dir (one level) when missing and checks that it is private to the
// user: a real folder, not a link, owned by the user, mode 0700 (a wider
// mode of the user's own folder is narrowed). False when it is not.
bool makePrivateFolder(const QString& dir);

} // namespace FolderNames
