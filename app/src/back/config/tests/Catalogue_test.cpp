/*
 * Exercises the material queries of Utils on two kinds of input. The first tests build a
 * MaterialParams in memory with record and collection, so they need no files and can place the
 * records in a chosen order. The last test writes package folders and custom material files under
 * a temporary home and lets Utils read them back into the same structure. Its folders come from
 * PathMgr, so the temporary home has to be set before anything is written.
 */
#include "PathMgr.h"
#include "Utils.h"

#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utime.h>

namespace {

// The name is joined as material_version_thickness, for example "Grey_1.1.0_0.05"; the tests
// compare it to tell which record a query picked. A def does not enter the name.
MachineMaterial record(const QString& factory, const QString& material, const QString& version,
                       const QString& thickness, const QString& def = QString(), int id = 280)
{
    MachineMaterial m;
    m.id = id;
    m.factory = factory;
    m.material = material;
    m.materialDef = def;
    m.version = version;
    m.thickness = thickness;
    m.name = material + "_" + version + "_" + thickness;
    m.path = "/p/" + m.name;
    return m;
}

// Groups the records by id and keeps their order within an id. That order matters: some queries
// answer in order of first appearance or let a later record win.
MaterialParams collection(const QList<MachineMaterial>& list)
{
    MaterialParams p;
    for (const MachineMaterial& m : list)
        p.params[m.id].append(m);
    return p;
}

// Sets access and modification time alike, in seconds since the epoch, so a test need not wait for
// files to differ in age.
void setModified(const QString& path, time_t when)
{
    struct utimbuf t {when, when};
    utime(QFile::encodeName(path).constData(), &t);
}

} // namespace

TEST(MaterialCatalogue, VersionComparison)
{
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.1.0", "1.0.9", true}, {"1.0.9", "1.1.0", false}, {"1.10.0", "1.9.0", true},
        {"2.0.0", "2.0.0", false}, {"2.0.0.1", "2.0.0", false}, {"2.0.0", "2.0.0.1", false},
        {"1.2", "1.2.0", false}, {"1.2.1", "1.2", true}, {"", "0.0.1", false}, {"x.1.0", "0.0.9", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utils::compareVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(MaterialCatalogue, Queries)
{
    // The last record has another machine's id and the highest Grey version. If a query ignored
    // the id, 9.0.0 would turn up in the versions and as the newest package.
    const MaterialParams maker = collection({
        record("Acme", "Grey", "1.0.9", "0.05"), record("Acme", "Grey", "1.0.9", "0.1"),
        record("Acme", "Grey", "1.1.0", "0.05"), record("Acme", "Clear", "2.0.0", "0.05"),
        record("Acme", "Clear", "2.0.0.1", "0.1"), record("Other", "Blue", "1.0.0", "0.05"),
        record("Acme", "Grey", "9.0.0", "0.05", QString(), 271),
    });
    // The list already holds an entry to show that the query adds to it and skips names that are
    // present: "Other" stays single, and "Acme", found in several records, is added once.
    QStringList factories = {"Other"};
    Utils::getFactorys(280, maker, factories);
    EXPECT_EQ(factories, (QStringList{"Other", "Acme"}));

    QStringList types;
    Utils::getMaterialTypes(280, "Acme", maker, types, false);
    EXPECT_EQ(types, (QStringList{"Grey", "Clear"}));
    QStringList versions;
    Utils::getVersions(280, "Acme", "Grey", maker, versions, false);
    EXPECT_EQ(versions, (QStringList{"1.0.9", "1.1.0"}));

    // The newest version has no 0.1 package: only its own thicknesses.
    MaterialInfos newest;
    Utils::getNewestMaterisls(280, "Acme", "Grey", maker, newest, false);
    EXPECT_EQ(newest.infos.keys(), QStringList{"0.05"});
    EXPECT_EQ(newest.infos["0.05"].name, "Grey_1.1.0_0.05");
    EXPECT_TRUE(newest.infos["0.05"].isOfficial);

    // Equal versions: the later one in the list wins.
    MaterialInfos clear;
    Utils::getNewestMaterisls(280, "Acme", "Clear", maker, clear, false);
    EXPECT_EQ(clear.infos.keys(), QStringList{"0.1"});

    MaterialInfos none;
    Utils::getNewestMaterisls(280, "Acme", "Nothing", maker, none, false);
    EXPECT_TRUE(none.infos.isEmpty());
}

TEST(MaterialCatalogue, CustomTypeNames)
{
    // The third record shares material, version and thickness with the first and differs only in
    // its def, which makes it a type of its own.
    const MaterialParams custom = collection({
        record("customResin", "Grey", "1.0.0", "0.05"), record("customResin", "Grey", "1.0.0", "0.1"),
        record("customResin", "Grey", "1.0.0", "0.05", "Grey-2"),
    });
    // The caller provides both slots: slot 0 receives the plain material names, slot 1 the names
    // taken from materialDef.
    QVector<QStringList> lists(2);
    Utils::getMaterialRealTypes(280, "customResin", custom, lists, true);
    EXPECT_EQ(lists[0], QStringList{"Grey"});
    EXPECT_EQ(lists[1], QStringList{"Grey-2"});

    QStringList types;
    Utils::getMaterialTypes(280, "customResin", custom, types, true);
    EXPECT_EQ(types, (QStringList{"Grey", "Grey-2"}));
    // This overload maps each type name to whether it came from a materialDef, so "Grey" is false
    // and "Grey-2" is true.
    std::map<QString, bool> kinds;
    Utils::getMaterialTypes(280, "customResin", custom, kinds, true);
    EXPECT_FALSE(kinds.at("Grey"));
    EXPECT_TRUE(kinds.at("Grey-2"));

    MaterialInfos grey;
    Utils::getNewestMaterisls(280, "customResin", "Grey", custom, grey, true);
    EXPECT_EQ(grey.infos.keys(), (QStringList{"0.05", "0.1"}));
    EXPECT_EQ(grey.infos["0.05"].name, "Grey_1.0.0_0.05");
    EXPECT_FALSE(grey.infos["0.05"].isOfficial);

    // Path and materialDef play no part in the comparison, while a different thickness alone makes
    // two records unequal.
    MachineMaterial a = custom.params[280][0], b = a;
    b.path = "/elsewhere";
    b.materialDef = "x";
    EXPECT_TRUE(Utils::sameMaterialAttr(a, b));
    b.thickness = "0.1";
    EXPECT_FALSE(Utils::sameMaterialAttr(a, b));
}

TEST(MaterialCatalogue, ReadsTheFolders)
{
    useTemporaryHome();
    const PathMgr* p = PathMgr::instance();

    // Installed packages: folder per package with "info" and the package.
    const QString pkg = p->m_profileDir + "/280_material_acme_grey";
    // The info file is UTF-8, and the umlaut in the material name checks that it is decoded as
    // such.
    ASSERT_TRUE(writeTextFile(pkg + "/info", QString::fromUtf8("machine=Lirra Ultra\nid=280\nname=Grey pkg\n"
                                                              "factory=Acme\nmaterial=Grau-Ä\nversion=1.0.0\n"
                                                              "thickness=0.05\n").toUtf8()));
    ASSERT_TRUE(writeTextFile(pkg + "/grey.svss", "pkg"));
    // Three folders that must not count for 280: one whose name says 280 while its info says 271,
    // one without a package file, and one that belongs to 271 throughout.
    ASSERT_TRUE(writeTextFile(p->m_profileDir + "/280_material_other/info", "id=271\nname=x\n"));
    ASSERT_TRUE(writeTextFile(p->m_profileDir + "/280_material_other/x.svss", "pkg"));
    ASSERT_TRUE(writeTextFile(p->m_profileDir + "/280_material_nopkg/info", "id=280\nname=y\n"));
    ASSERT_TRUE(writeTextFile(p->m_profileDir + "/271_material_z/info", "id=271\nname=z\n"));
    ASSERT_TRUE(writeTextFile(p->m_profileDir + "/271_material_z/z.svss", "pkg"));

    MaterialParams maker;
    Utils::getMaterialParams(280, maker);
    ASSERT_EQ(maker.params.value(280).size(), 1);
    const MachineMaterial& m = maker.params[280][0];
    EXPECT_EQ(m.material, QString::fromUtf8("Grau-Ä"));
    EXPECT_EQ(m.factory, "Acme");
    // The path names the package file inside the folder, not the folder.
    EXPECT_EQ(m.path, pkg + "/grey.svss");
    EXPECT_TRUE(m.type.isEmpty());

    // Custom materials: newest first; a companion without its package is skipped.
    const QString dir = p->m_sliceProfileDir;
    // Custom materials lie flat in one folder, as pairs of "name.svss" and "name_info". The
    // factory given in the info is not used; the reader puts "customResin" there.
    ASSERT_TRUE(writeTextFile(dir + "/280_Old.svss", "pkg"));
    ASSERT_TRUE(writeTextFile(dir + "/280_Old_info", "id=280\nmaterial=Old\nfactory=ignored\n"));
    ASSERT_TRUE(writeTextFile(dir + "/271_New.svss", "pkg"));
    ASSERT_TRUE(writeTextFile(dir + "/271_New_info", "id=271\nmaterial=New\nmaterialDef=New-2\n"));
    ASSERT_TRUE(writeTextFile(dir + "/280_Lost_info", "id=280\nmaterial=Lost\n"));
    // One million seconds after the epoch is January 1970, which makes this entry far older than
    // the one for 271 written a moment ago.
    setModified(dir + "/280_Old_info", 1000000);
    MaterialParams custom;
    Utils::getCustomMaterialParams(custom);
    EXPECT_EQ(custom.params.keys(), (QList<int>{271, 280}));
    ASSERT_EQ(custom.params[280].size(), 1);
    EXPECT_EQ(custom.params[280][0].material, "Old");
    EXPECT_EQ(custom.params[280][0].factory, "customResin");
    EXPECT_EQ(custom.params[280][0].type, "customResin");
    EXPECT_EQ(custom.params[271][0].materialDef, "New-2");
}
