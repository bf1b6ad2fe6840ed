#pragma once

#include <QString>

#include <map>
#include <mutex>

namespace engine {

// The folder of the engine driver's work files, their names and the removal
// of stale ones. Several instances of the program may share the folder: every
// name carries the process id, and each instance holds a marker "KV_<pid>"
// (a file in the folder with an exclusive lock) for its whole life, so one
// instance never removes the files of another that still runs. The lock goes
// away with its process, also when the process crashes.
class TempFileMgr {
public:
    TempFileMgr();
    ~TempFileMgr();
    TempFileMgr(const TempFileMgr&) = delete;
    TempFileMgr& operator=(const TempFileMgr&) = delete;

    static TempFileMgr* instance();

    // Makes folder (with parents) the work-file folder. The folder must be
    // private to this user: it is created with mode 0700, an existing one of
    // this user is narrowed to 0700, and one that is a symbolic link, belongs
    // to somebody else or sits in a folder others may rearrange is refused
    // (false, with a message). Takes this instance's marker in the folder.
    bool setPath(const QString& folder);
    QString path() const;

    // folder/<name up to its first dot>_<pid>[.<extension>]
    QString getTempFile(const QString& name) const;
    // Removes the entries named prefix* whose owner (the text after the last
    // "_" of the base name, or the whole base name) is no running instance,
    // and markers of instances that ended.
    void removeTempFiles(const QString& prefix);
    // True when the instance with that process id still runs.
    bool isLock(const QString& pidText) const;
    // Takes this instance's marker in the current folder; a failure is ignored.
    void lock();

    // A private per-user folder for work files when the caller has none:
    // below the user's runtime folder, which only the user can enter.
    static QString defaultFolder();

private:
    mutable std::mutex m_mutex;
    QString m_path = QStringLiteral(".");
    std::map<QString, int> m_markers; // folder -> open, locked marker file
};

} // namespace engine
