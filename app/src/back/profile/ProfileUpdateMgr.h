#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>

#include <list>

// The online parameter update. This part holds its downloads: the item lists
// and descriptions of the service laid out as one folder per item in the
// temporary profile folder, and the pictures in the picture folder. All of
// it runs on the update thread and talks to nobody but the service and the
// standard output.
class ProfileUpdateMgr : public QThread {
    Q_OBJECT
public:
    ProfileUpdateMgr() = default;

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

    // The change text shown by the update dialog.
    QString m_summary;

private:
    bool readGroups(const QString& path, const QString& groupPrefix, const QString& nameKey, QStringList& names,
                    std::list<QTemporaryFile>& files);
    bool storeDescription(const QString& description);
};
