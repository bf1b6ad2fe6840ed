#pragma once

#include <QString>

// The program's temporary files live in a folder of the user's own, never in
// one that every user of the machine shares: there another user could make
// the folder first, or plant links under names we would write.
//
// Inside it each running instance has a work folder of its own, holding a
// file "lock" that the instance keeps locked (flock) for its whole life; the
// lock goes with the process, also when it is killed. An instance removes
// its work folder when it ends; a start removes the work folders whose lock
// nobody holds, the ones a killed instance left. What is removed is what an
// instance provably made, whatever the folder's name.
namespace workfolder {

// Makes folder (one level) when missing and checks it is the user's own
// private folder: a directory, not a link, owned by the user, mode 0700 (a
// folder of the user's that only the user can write is narrowed to 0700),
// in a parent that others cannot rearrange (theirs alone, or sticky as the
// system's temporary folder). False, with why, otherwise.
bool makePrivate(const QString& folder, QString* why = nullptr);

// The program's temporary folder: productName in $XDG_RUNTIME_DIR when that
// is set and private; else "." + productName in the system temporary folder,
// else that name with "-" and the user id, when either passes the check of
// makePrivate; else a fresh folder made there under a random name. Empty
// when none can be made.
QString userTempRoot(const QString& productName);

// This instance's work folder inside root, made and locked at the first call
// for that root; later calls give the same folder. Empty when root is not
// private or the folder cannot be made. Any thread.
QString processFolder(const QString& root);

// Removes the folders in root whose lock file nobody holds; folders
// without a lock file, other files and the folders of running instances
// stay.
void removeAbandoned(const QString& root);

// Removes this instance's work folders and gives up their locks. Runs by
// itself when the process exits normally; an end that skips the exit
// handlers (_Exit) calls it first.
void removeOwn();

}  // namespace workfolder
