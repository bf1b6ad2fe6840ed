// Material catalogue queries over the installed packages and the custom
// materials.

#include "PathMgr.h"
#include "Utils.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

// Serves as both the type and the factory of every custom record, so passing
// getCustomManufacturerName() as the factory selects the custom materials.
const QString kCustomResin = QStringLiteral("customResin");

// Records of printer pid made by factory, from a copy of the collection.
QList<MachineMaterial> recordsOf(int pid, const QString& factory, const MaterialParams& params)
{
    // A pid without an entry gives an empty list, so the queries below then add nothing to their
    // results.
    QList<MachineMaterial> out;
    for (const MachineMaterial& m : params.params.value(pid))
        if (m.id == pid && m.factory == factory)
            out.append(m);
    return out;
}

// materialDef counts only in custom queries, and a custom record that leaves it empty falls back
// to material.
bool usesDef(const MachineMaterial& m, bool custom) { return custom && !m.materialDef.isEmpty(); }

// The queries compare against this name, so a type passed to getVersions or getMaterials must come
// from a type query made with the same custom flag.
QString typeName(const MachineMaterial& m, bool custom) { return usesDef(m, custom) ? m.materialDef : m.material; }

// A part that is not a number also reads as 0, since toInt gives 0 on failure.
int versionPart(const QStringList& parts, int i) { return i < parts.size() ? parts[i].toInt() : 0; }

} // namespace

QStringList Utils::getSliceCfgExt() { return {QStringLiteral("svss")}; }

QString Utils::getCustomManufacturerName() { return kCustomResin; }

void Utils::getMaterialParams(int pid, MaterialParams& params)
{
    // Earlier content is dropped, so afterwards params holds the packages of this pid alone.
    params.clear();
    // The underscore after the number keeps printers apart: the prefix "27_material_" does not
    // match a folder "271_material_x".
    const QString prefix = QString::number(pid) + QStringLiteral("_material_");
    const QDir root(PathMgr::instance()->m_profileDir);
    const QFileInfoList folders = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& folder : folders) {
        if (!folder.fileName().startsWith(prefix))
            continue;
        // One record is built per folder from two kinds of file, met in no fixed order: "info"
        // fills the attributes and any other file supplies the path. With several other files the
        // last one listed wins, so a package should hold just one.
        MachineMaterial m;
        const QFileInfoList files = QDir(folder.absoluteFilePath()).entryInfoList(QDir::Files, QDir::Unsorted);
        for (const QFileInfo& file : files) {
            if (file.fileName() != QLatin1String("info")) {
                m.path = file.absoluteFilePath();
                continue;
            }
            QSettings ini(file.absoluteFilePath(), QSettings::IniFormat);
            // The codec has to be set before the first value is read, or non-ASCII names are
            // decoded wrongly.
            ini.setIniCodec("UTF-8");
            m.machine = ini.value("machine").toString();
            m.id = ini.value("id").toInt();
            // An info file for another printer leaves the name empty, which makes the check after
            // the loop drop the whole folder.
            if (m.id == pid) {
                m.name = ini.value("name").toString();
                m.factory = ini.value("factory").toString();
                m.material = ini.value("material").toString();
                m.materialDef = ini.value("materialDef").toString();
                m.version = ini.value("version").toString();
                m.thickness = ini.value("thickness").toString();
            }
        }
        if (!m.path.isEmpty() && !m.name.isEmpty())
            params.params[pid].append(m);
    }
}

void Utils::getCustomMaterialParams(MaterialParams& params)
{
    params.clear();
    const QDir dir(PathMgr::instance()->m_sliceProfileDir);
    const QString ext = getSliceCfgExt().first();
    // QDir::Time lists the most recently changed file first, and the records of each printer keep
    // that order.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Time);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (!name.endsWith(QLatin1String("_info")))
            continue;
        // Five is the length of "_info". The info file "grey_info" belongs to the profile
        // "grey.svss", and without that profile the entry is skipped.
        const QString base = name.chopped(5);
        if (!QFileInfo(dir.filePath(base + QLatin1Char('.') + ext)).isFile())
            continue;
        QSettings ini(file.absoluteFilePath(), QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        MachineMaterial m;
        m.machine = ini.value("machine").toString();
        m.id = ini.value("id").toInt();
        m.material = ini.value("material").toString();
        m.materialDef = ini.value("materialDef").toString();
        m.version = ini.value("version").toString();
        m.thickness = ini.value("thickness").toString();
        m.name = ini.value("name").toString();
        m.path = ini.value("path").toString();
        // Type and factory are set here whatever the info file says, since custom records are
        // found by this name.
        m.type = kCustomResin;
        m.factory = kCustomResin;
        // Records are grouped by the id in their own file, so one call covers all printers; a
        // missing or unreadable id lands under 0.
        params.params[m.id].append(m);
    }
}

// Appends in order of first appearance and does not clear factories, so names already in the list
// are kept and not repeated.
void Utils::getFactorys(int pid, MaterialParams params, QStringList& factories)
{
    for (const MachineMaterial& m : params.params.value(pid))
        if (m.id == pid && !factories.contains(m.factory))
            factories.append(m.factory);
}

void Utils::getMaterialTypes(int pid, QString factory, MaterialParams params, QStringList& types, bool custom)
{
    for (const MachineMaterial& m : recordsOf(pid, factory, params)) {
        const QString t = typeName(m, custom);
        if (!types.contains(t))
            types.append(t);
    }
}

void Utils::getMaterialTypes(int pid, QString factory, MaterialParams params, std::map<QString, bool>& types,
                             bool custom)
{
    // emplace keeps the first entry for a name. If one record uses the name as its materialDef and
    // another as its plain material, the earlier record decides the flag.
    for (const MachineMaterial& m : recordsOf(pid, factory, params))
        types.emplace(typeName(m, custom), usesDef(m, custom));
}

void Utils::getMaterialRealTypes(int pid, QString factory, MaterialParams params, QVector<QStringList>& lists,
                                 bool custom)
{
    // Index 0 takes plain material names and index 1 names from materialDef. Existing entries
    // stay, because the lists are grown but not cleared.
    if (lists.size() < 2)
        lists.resize(2);
    for (const MachineMaterial& m : recordsOf(pid, factory, params)) {
        QStringList& list = lists[usesDef(m, custom) ? 1 : 0];
        const QString t = typeName(m, custom);
        if (!list.contains(t))
            list.append(t);
    }
}

void Utils::getVersions(int pid, QString factory, QString type, MaterialParams params, QStringList& versions,
                        bool custom)
{
    // Versions come out in record order, unsorted; getNewestMaterisls does its own comparison.
    for (const MachineMaterial& m : recordsOf(pid, factory, params))
        if (typeName(m, custom) == type && !versions.contains(m.version))
            versions.append(m.version);
}

void Utils::getMaterials(int pid, QString factory, QString type, QString version, MaterialParams params,
                         MaterialInfos& infos, bool custom)
{
    // Results are keyed by thickness, so of two records with the same thickness the later one
    // replaces the earlier. The version must match as text, so "1.2" does not find "1.2.0".
    for (const MachineMaterial& m : recordsOf(pid, factory, params))
        if (m.version == version && typeName(m, custom) == type)
            infos.infos[m.thickness] = MaterialInfo{!custom, m.name, m.path};
}

void Utils::getNewestMaterisls(int pid, QString factory, QString type, MaterialParams params,
                               MaterialInfos& infos, bool custom)
{
    QStringList versions;
    getVersions(pid, factory, type, params, versions, custom);
    // With no matching version infos is left as it was, neither cleared nor filled.
    if (versions.isEmpty())
        return;
    QString newest = versions.first();
    // A candidate replaces newest unless newest is strictly greater, so among equal versions the
    // last listed wins. From "1.9" and "1.10" this picks "1.10".
    for (int i = 1; i < versions.size(); ++i)
        if (!compareVersion(newest, versions[i]))
            newest = versions[i];
    getMaterials(pid, factory, type, newest, params, infos, custom);
}

bool Utils::compareVersion(QString a, QString b)
{
    // Three numbers at most; a version with fewer reads its missing numbers as 0.
    const QStringList pa = a.split(QLatin1Char('.'));
    const QStringList pb = b.split(QLatin1Char('.'));
    for (int i = 0; i < 3; ++i) {
        // Parts are compared as numbers, so 1.10 is above 1.9, which a text comparison would
        // reverse. Equal versions fall through to false, which keeps this a strict "a is newer
        // than b"; a fourth part is ignored.
        const int x = versionPart(pa, i);
        const int y = versionPart(pb, i);
        if (x != y)
            return x > y;
    }
    return false;
}

// The path, machine and materialDef are left out, so the same material stored in another place
// still counts as equal.
bool Utils::sameMaterialAttr(const MachineMaterial& a, const MachineMaterial& b)
{
    return a.id == b.id && a.type == b.type && a.factory == b.factory && a.material == b.material
        && a.version == b.version && a.thickness == b.thickness && a.name == b.name;
}

void Utils::getApplicationImgs(int pid, MachineApplication& images)
{
    // Links each image type to a folder suffix: for pid 269, type 1 reads the folder "269_dental".
    static const struct {
        ImgType type;
        const char* use;
    } kUses[] = {{0, "_model"}, {1, "_dental"}, {2, "_engineer"}};
    const QDir root(PathMgr::instance()->m_profileImgDir);
    for (const auto& use : kUses) {
        const QDir folder(root.filePath(QString::number(pid) + QLatin1String(use.use)));
        // A missing folder creates no entry for its type, because images is touched only when a
        // picture is appended.
        if (!folder.exists())
            continue;
        // Sorting by name fixes the picture order. The suffix test is case-sensitive, so "a.PNG"
        // is passed over. Pictures are appended to what images already holds, so calling twice on
        // one object lists them twice.
        for (const QFileInfo& f : folder.entryInfoList(QDir::Files, QDir::Name))
            if (f.suffix().contains(QLatin1String("png")))
                images[pid][use.type].append(MaterialInfo{false, f.fileName(), f.absoluteFilePath()});
    }
}
