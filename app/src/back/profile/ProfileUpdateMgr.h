#pragma once

#include "WaitEvent.h"

#include <QFile>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>

#include <atomic>
#include <list>

// The user's answer to an offered parameter update.
enum class UpdateStatus : int {
    Yes = 0,  // install the offered changes
    Skip = 1, // mark them as ignored
    No = 2,   // change nothing
};

// What the update needs of its dialog. The dialog lives with the user
// interface (ProfileUpdateDlg); this side only asks it, on the GUI thread.
class ProfileUpdateAsker {
public:
    virtual ~ProfileUpdateAsker() = default;
    // Shows text modally when show is true; 1 when the user accepted.
    virtual int exec(const QString& text, bool show) = 0;
    virtual UpdateStatus status() const = 0;
    // Closes the dialog (rejecting it) when it is open.
    virtual void dismiss() = 0;
};
Q_DECLARE_METATYPE(ProfileUpdateAsker*)

// One offer of the service: the readable summary and the flat lists of
// (folder name, folder path) pairs of removed, added and updated packages.
struct ProfileUpdateOffer {
    QString summary;
    QStringList removed;
    QStringList added;
    QStringList updated;
};

// The online parameter update: a worker thread that keeps the material
// packages of the user profile folder in step with the installer data and
// the maker's web service. It checks when asked (doProcess) and otherwise
// once per period, and reaches the GUI thread only through queued calls; the
// user's answer is applied on the GUI thread.
//
// A check waits until the answer to the previous offer has been applied, so
// the folders and lists an open dialog relies on never change under it; the
// offer itself goes to the GUI thread as a copy.
class ProfileUpdateMgr : public QThread {
    Q_OBJECT
public:
    static constexpr unsigned long kPeriodMs = 3600000; // one hour

    ProfileUpdateMgr();
    // Stops the worker (aborting its requests) and waits for it to end.
    ~ProfileUpdateMgr() override;

    static ProfileUpdateMgr* instance();

    // Sets the stop flag, wakes the worker, aborts its running request and
    // waits at most ms for the thread to end; true when it ended.
    bool exit(int ms);
    bool cancelIgnore();
    // Applies the answer to the offer now held by the GUI thread.
    bool updateSliceProfiles(UpdateStatus status);
    bool removeDirFiles(const QString& folder);

    // Comparison and installation.
    bool existsProfile(const QString& folder);
    bool compareInfoFile(const QString& installed, const QString& offered);
    bool compareLocalProfiles();
    bool updateLocalProfiles(const QStringList& pairs);
    bool compareSliceProfiles();

    // Downloads.
    bool downloadMaterialInfos();
    bool downloadImages();
    bool downloadProfileInfos(QStringList& names, std::list<QTemporaryFile>& files, const QString& path);
    bool downloadMaterialInfo(QStringList& names, const QString& path, std::list<QTemporaryFile>& files);
    // One GET into file; every fetch of the update goes through it.
    bool downloadFile(QFile& file, const QString& address);

    // Operations nothing in the program calls yet.
    bool copyFiles(const QStringList& names, std::list<QTemporaryFile>& files, const QString& folder);
    bool downloadMaterialFiles();
    bool compareProfileInfo();
    bool ignoreDeleteProfile(const QString& folder);
    bool hasIgnoreFlag();
    bool downloadProfileDats();

    // The wait between checks (tests shorten it); set before the thread starts.
    void setPeriodMs(unsigned long ms) { m_periodMs = ms; }
    // The offer the GUI thread holds (set by the queued hand-over).
    const ProfileUpdateOffer& offer() const { return m_offer; }
    void setOffer(const ProfileUpdateOffer& offer) { m_offer = offer; }

    // Written by compareSliceProfiles on the worker.
    QString m_summary;
    QStringList m_removed;
    QStringList m_added;
    QStringList m_updated;

signals:
    // The installed packages may have changed.
    void emitUpdateProfile(bool refresh);

public slots:
    void doProcess(ProfileUpdateAsker* profileUpdateDlg, bool refresh = true);
    void onDownloadReady();
    void onCompareResult();
    void onUpdateProfile();

protected:
    void run() override;

private:
    void check();
    bool readGroups(const QString& path, const QString& groupPrefix, const QString& nameKey, QStringList& names,
                    std::list<QTemporaryFile>& files);
    bool storeDescription(const QString& description);
    QString installedCounterpart(const QString& descriptionPath);
    bool installPayload(const QString& offeredInfo, const QString& localFolder);

    WaitEvent m_event{true};
    ProfileUpdateAsker* m_dlg = nullptr;
    std::atomic<bool> m_exit{false};
    bool m_refresh = false;
    // False from the hand-over of an offer until its answer is applied.
    WaitEvent m_answerApplied{true};
    unsigned long m_periodMs = kPeriodMs;
    ProfileUpdateOffer m_offer; // GUI thread
};
