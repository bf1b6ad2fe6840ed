#pragma once

#include <QString>
#include <QStringList>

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

private:
    const std::string& password(bool flag) const { return flag ? m_packagePwd2 : m_packagePwd; }

    std::string m_packagePwd;
    std::string m_packagePwd2;
    std::string m_localProfilePwd;
};
