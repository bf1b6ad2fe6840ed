// Build tool: writes the installer data "profile.dat" from a slicing
// configuration, an exposure profile and the package list.
//
//   appprofile_datwriter <packages.ini> <config.cfg> <profile.json> <out.dat>
//
// For each printer model of the list it makes the folder tree the parameter
// update expects, <printer>/<id>_material_<factory>_<material>_<version>_<thickness>/
// holding "info" and the package (the maker's flag), then packs the tree.

#include "SliceCfgMgr.h"
#include "Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Returns the exit code, so main can report and leave in one statement.
int fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "appprofile_datwriter: %s: %s\n", what, qPrintable(detail));
    return 1;
}

// An unreadable file and an empty one both give empty bytes; only ok tells them apart.
QByteArray readAll(const QString& path, bool& ok)
{
    QFile f(path);
    ok = f.open(QIODevice::ReadOnly);
    return ok ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name is the first argument, so four real ones make five.
    if (args.size() != 5)
        return fail("usage", "<packages.ini> <config.cfg> <profile.json> <out.dat>");
    bool ok = false;
    const QByteArray cfg = readAll(args[2], ok);
    if (!ok)
        return fail("cannot read", args[2]);
    const QByteArray ref = readAll(args[3], ok);
    if (!ok)
        return fail("cannot read", args[3]);

    // Holds both the sources and the tree, and is removed on each return from main, the failing
    // ones included.
    QTemporaryDir work;
    if (!work.isValid())
        return fail("no temporary folder", work.errorString());
    const QString tree = work.filePath("tree");
    QSettings list(args[1], QSettings::IniFormat);
    // The codec has to be set before the first access to the data, or the names would be read with
    // the default one.
    list.setIniCodec("UTF-8");
    SliceCfgMgr mgr;
    for (const QString& printer : list.childGroups()) {
        // Groups nest, so endGroup() must run before the next printer's group is opened. All
        // values are therefore fetched into info and updateTime first.
        list.beginGroup(printer);
        SliceCfgInfo info;
        info.machine = printer;
        // A missing or non-numeric id becomes 0.
        info.id = list.value("id").toInt();
        info.factory = list.value("factory").toString();
        info.materialType = list.value("material").toString();
        info.version = list.value("version").toString();
        info.svssVersion = QStringLiteral("1.0.0");
        info.cfgName = list.value("thickness").toString();
        info.baseCfg = QStringLiteral("default-dlp.cfg");
        info.extendCfg = QStringLiteral("default-ref.json");
        const QString updateTime = list.value("updateTime").toString();
        list.endGroup();

        // Sources stay outside the tree, so they do not end up in the packed data. Entries with
        // the same id share this folder.
        const QString src = work.filePath(QString::number(info.id) + "-src");
        QDir().mkpath(src);
        // The two file names must equal baseCfg and extendCfg in the info record. The chain stops
        // at the first step that fails.
        if (!Utils::encryptFile(src + "/default-dlp.cfg", cfg) || !Utils::encryptFile(src + "/default-ref.json", ref)
            || !mgr.saveInfoJson(src + "/info.json", info))
            return fail("cannot prepare the package of", printer);

        // For id 7, factory F, material M, version 1.2.0 and thickness 0.05 the last folder is
        // 7_material_F_M_1.2.0_0.05 and the package M_1.2.0_0.05.svss.
        const QString folder = QStringLiteral("%1/%2/%3_material_%4_%5_%6_%7")
                                   .arg(tree, printer)
                                   .arg(info.id)
                                   .arg(info.factory, info.materialType, info.version, info.cfgName);
        const QString name = QStringLiteral("%1_%2_%3.svss").arg(info.materialType, info.version, info.cfgName);
        QDir().mkpath(folder);
        if (!mgr.exportSliceCfg(folder + "/" + name, src, true, true))
            return fail("cannot pack the package of", printer);

        QSettings desc(folder + "/info", QSettings::IniFormat);
        desc.setIniCodec("UTF-8");
        desc.setValue("name", name);
        desc.setValue("machine", printer);
        desc.setValue("id", info.id);
        desc.setValue("type", "material");
        desc.setValue("factory", info.factory);
        desc.setValue("material", info.materialType);
        desc.setValue("version", info.version);
        desc.setValue("thickness", info.cfgName);
        desc.setValue("url", QString());
        desc.setValue("updateTime", updateTime);
        // Writes the file now, so that status() reports the result of the write and the file is
        // complete before the tree is packed.
        desc.sync();
        if (desc.status() != QSettings::NoError)
            return fail("cannot write", folder + "/info");
    }
    // Runs once, after the last printer. Any earlier failure has already returned, so the output
    // file is not written from a partial tree.
    if (!mgr.writeInsatllerData(tree, args[4]))
        return fail("cannot write", args[4]);
    return 0;
}
