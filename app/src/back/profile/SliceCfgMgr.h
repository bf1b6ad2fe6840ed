#pragma once

#include <QString>
#include <QStringList>

#include <fstream>
#include <map>
#include <string>

class QFile;

// Description record of a material package, stored as info.json in it.
struct SliceCfgInfo {
    QString machine;
    int id = 0;             // product id of the printer model
    QString factory;
    QString materialType;
    QString version;
    QString svssVersion;
    QString cfgName;        // configuration (layer-thickness) name
    QString baseCfg;        // "default-dlp.cfg"
    QString extendCfg;      // "default-ref.json"

    bool operator==(const SliceCfgInfo& o) const
    {
        return machine == o.machine && id == o.id && factory == o.factory && materialType == o.materialType
            && version == o.version && svssVersion == o.svssVersion && cfgName == o.cfgName
            && baseCfg == o.baseCfg && extendCfg == o.extendCfg;
    }
};

// The caller's record about one custom material (on the 6K model one
// material and thickness) as its dialog shows it.
struct MaterialNameInfo {
    QString name;            // name under which the entry was last stored
    bool isCopy = false;     // a numbered copy
    bool wasRenamed = false; // renamed in the dialog since it was stored
    bool saved = false;      // stored in the custom-material folder
};

// Material packages: a file-encryption envelope around a zip archive whose
// entries are encrypted with one of two passwords (the package flag: false
// the first, true the maker's). Every operation returns false on failure,
// prints nothing and throws nothing.
class SliceCfgMgr {
public:
    SliceCfgMgr();

    bool exportSliceCfg(const QString& pkgPath, const QString& src, bool srcIsFolder, bool flag);
    bool compressSliceCfg(const QString& pkgPath, const QStringList& files, bool flag);
    bool compressSliceCfg(const QString& pkgPath, const QString& file, bool flag);
    bool importSliceCfg(const QString& pkgPath, const QString& destDir, bool flag);
    bool importSliceCfg(const QString& pkgPath, const QString& destDir, SliceCfgInfo& info, bool flag);
    bool verifyUncompress(const QString& dir);
    bool readInfoJson(const QString& path, SliceCfgInfo& info);
    bool saveInfoJson(const QString& path, const SliceCfgInfo& info);
    bool base64Zip(const QString& src, const QString& dest);
    bool unbase64Zip(const QString& src, QFile& target);

    // Installer data: a flat sequence of (name, data) records of the files
    // two folder levels below a source folder.
    bool writeInsatllerData(QString srcDir, QString outFile);
    bool readInstallerData(QString file, QString destDir);
    std::string readName(std::fstream& in, unsigned length);
    bool openFileStream(std::fstream& stream, const std::string& path, bool binary, bool write);
    std::wstring utf8ToWStr(const std::string& text);

    // Local profile archives: packages made with the local-profile password.
    bool compressLocalProfile(const QString& archivePath, const QString& srcDir);
    bool uncompressLocalProfile(const QString& archivePath, const QString& destDir);

    // Custom materials in the folder "slice_profile": the package copy and
    // its "_info" companion. GUI thread only.
    bool saveCustomMaterial(int pid, const QString& machineName, QString materialName, const QString& packagePath,
                            const MaterialNameInfo& info, bool& replaced, bool = false);
    bool saveCustomMaterial_6K(int pid, const QString& machineName, QString materialName, QString thickness,
                               const QString& packagePath, const MaterialNameInfo& info, bool& replaced,
                               bool = false);
    bool removeCustomMaterial(int pid, const QString& machineName, QString& materialName,
                              const MaterialNameInfo& info);
    bool removeCustomMaterial_6K(int pid, const QString& machineName, QString& materialName, QString thickness,
                                 const MaterialNameInfo& info);

    // Import of package files as custom materials of the current printer,
    // asking through the message boxes. GUI thread only.
    void importCustomMaterial(const QStringList& files);
    void importCustomMaterial_6K(const QStringList& files);
    bool getCustomMaterials(std::map<QString, int>& numbers);
    // Files opened like models: the packages among them (by suffix, any
    // case) are imported after the custom-material table was read again;
    // returns the other files. The caller announces the loaded materials.
    static QStringList importOpened(const QStringList& files);
    bool getCustomThicks(QString material, std::map<int, int>& numbers);

private:
    const std::string& password(bool flag) const { return flag ? m_packagePwd2 : m_packagePwd; }
    QStringList folderEntries(const QString& dir) const;

    std::string m_packagePwd;
    std::string m_packagePwd2;
    std::string m_localProfilePwd;
};
