#pragma once

#include <QString>

#include <mutex>

namespace engine {

// The folder of the engine driver's work files and their names. The files of
// a job live in a folder of their own, "slice" in this instance's work
// folder (see workfolder::processFolder): the job removes it whole at its
// end, whatever the end, with whatever the engine left in it (the package's
// half-written temporary included), and a start of the program removes the
// work folders of instances that were killed.
class TempFileMgr {
public:
    TempFileMgr();
    ~TempFileMgr();
    TempFileMgr(const TempFileMgr&) = delete;
    TempFileMgr& operator=(const TempFileMgr&) = delete;

    static TempFileMgr* instance();

    // Makes root (with parents) the folder of the work folders. It must be
    // private to this user: it is created with mode 0700, an existing one of
    // this user that only the user may write is narrowed to 0700, and one
    // that is a symbolic link, belongs to somebody else, may be written by
    // others or sits in a folder others may rearrange is refused (false, with
    // a message). The job folder is this instance's work folder there.
    bool setPath(const QString& root);
    // The job folder.
    QString path() const;

    // A fresh, empty job folder; false when it cannot be made.
    bool beginJob();
    // Removes the job folder with everything in it.
    void endJob();

    // folder/<name up to its first dot>_<pid>[.<extension>]
    QString getTempFile(const QString& name) const;

    // A private per-user folder for work files when the caller has none:
    // below the user's runtime folder, which only the user can enter.
    static QString defaultFolder();

private:
    mutable std::mutex m_mutex;
    QString m_path = QStringLiteral(".");
};

} // namespace engine
