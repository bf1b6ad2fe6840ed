/*
 * Checks how custom material packages are saved, copied, renamed, removed and imported through
 * SliceCfgMgr, with the real folder on disk as the witness. Each stored package is a .svss file
 * with an _info companion in ini form, and ConfigMgr keeps a table that has to agree with that
 * folder. The fixture empties the folder and rebuilds the table before each test, then builds
 * input packages in a temporary directory. Message boxes are answered by a scripted responder, so
 * an import runs through without a user.
 */
#include "SliceCfgMgr.h"

#include "ConfigMgr.h"
#include "CurrentMachine.h"
#include "MsgDlg.h"
#include "PathMgr.h"
#include "Utils.h"
#include "support/ProfileTestFiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <vector>

namespace {

// Marks numbered copies in file names: "Resin-2*" is stored as 280_Resin-2_#Rename#.svss. A 6K
// thickness such as "50um-2" gets the mark although the caller passes no asterisk.
const QString kRename = "_#Rename#";

class CustomMaterials : public ::testing::Test {
protected:
    // The private home has to come first, because the later steps may already look up paths. The
    // screen source is set before the instance() call, which may be what builds the singleton.
    static void SetUpTestSuite()
    {
        usePrivateHome();
        ensureTestApp(true);
        ConfigMgr::setScreenSource([] { return ScreenInfo(); });
        ConfigMgr::instance();
    }

    // The folder and the table outlive a single test, so both are reset here, files first and
    // table second. Only files are deleted: a test that creates a directory in the folder has to
    // remove it itself.
    void SetUp() override
    {
        QDir f(folder());
        for (const QString& e : f.entryList(QDir::Files | QDir::Hidden))
            f.remove(e);
        rebuild();
        useMachine(20);
    }
    // The source is set for the whole process, so it is emptied to keep this test's machine id out
    // of later tests.
    void TearDown() override { CurrentMachine::setSource({}); }

    // Id 20 goes with packages of id 280 and id 21 with the 6K packages of id 271. Under 20, a 271
    // package is refused as a mismatch.
    static void useMachine(int id) { CurrentMachine::setSource([id] { return id; }); }
    static QString folder() { return PathMgr::instance()->m_sliceProfileDir; }
    static void rebuild()
    {
        // Reading into a new object and assigning it whole drops entries whose files are gone,
        // which filling the existing one might not do.
        MaterialParams fresh;
        Utils::getCustomMaterialParams(fresh);
        ConfigMgr::instance()->machineMaterials[0] = fresh;
    }
    // Files of the custom-material folder, hidden ones too, by name.
    static QStringList listing()
    {
        // Sorting is by character code, and the expected lists depend on it: space comes before
        // "-", and "-" before ".". So "280_Resin X.svss" precedes "280_Resin-2...", which precedes
        // "280_Resin.svss". Directories are not listed.
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Opens the file anew on each call. A missing key gives an invalid QVariant whose toString()
    // is also empty, so only isValid() tells a missing key from an empty one.
    static QVariant key(const QString& base, const QString& k)
    {
        QSettings ini(folder() + "/" + base + "_info", QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        return ini.value(k);
    }
    // Companion file names the settings' table holds, sorted.
    static QStringList tableNames()
    {
        QStringList names;
        // value(0) returns a copy, empty if there is no key 0, and does not insert one. Binding
        // its params member keeps that copy alive for the whole loop.
        for (const auto& list : ConfigMgr::instance()->machineMaterials.value(0).params)
            for (const MachineMaterial& m : list)
                names << m.name;
        // Gives the same order as listing(), so the result can be compared directly with
        // packagesIn(listing()).
        names.sort();
        return names;
    }
    static QStringList packagesIn(const QStringList& files)
    {
        QStringList out;
        for (const QString& f : files)
            if (f.endsWith(".svss"))
                out << f;
        return out;
    }

    // A package file (flag false) with an info record; content tells it apart.
    QString package(int pid, const QString& type, const QString& thickness = "0.05", const QString& tag = "x")
    {
        const QString src = m_dir.filePath("src-" + QString::number(m_count));
        QDir().mkpath(src);
        // The tag goes into the content, so packages with different tags differ in their bytes.
        // EXPECT is used because ASSERT needs a function returning void; after a failure the path
        // is still returned.
        EXPECT_TRUE(Utils::encryptFile(src + "/default-dlp.cfg", ("layerHeight = 0.05\n;" + tag).toUtf8()));
        SliceCfgInfo info;
        info.id = pid;
        info.materialType = type;
        info.cfgName = thickness;
        // Version and machine differ from what a save writes ("1.0.0" and the printer's name), so
        // a test can tell which companion keys were taken from the package.
        info.version = "2.1.0";
        info.machine = "someone";
        EXPECT_TRUE(SliceCfgMgr().saveInfoJson(src + "/info.json", info));
        // Each package gets its own numbered directory, so several may share a file name such as
        // x.svss. The counter moves on only here, which keeps src-0 and pkg-0 paired.
        const QString pkg = m_dir.filePath(QString("pkg-%1/%2.svss").arg(m_count++).arg(tag));
        QDir().mkpath(QFileInfo(pkg).absolutePath());
        EXPECT_TRUE(SliceCfgMgr().exportSliceCfg(pkg, src, true, false));
        return pkg;
    }

    bool save(const QString& name, const QString& pkg, const MaterialNameInfo& info, bool& replaced)
    {
        return SliceCfgMgr().saveCustomMaterial(280, "Lirra Ultra", name, pkg, info, replaced);
    }
    // replaced starts as true, so the check below proves that the call really set it to false. A
    // failed ASSERT leaves only this helper, not the calling test.
    void saveNew(const QString& name, const QString& pkg)
    {
        bool replaced = true;
        ASSERT_TRUE(save(name, pkg, MaterialNameInfo{}, replaced));
        EXPECT_FALSE(replaced);
    }

    QTemporaryDir m_dir;
    int m_count = 0;
};

// Records each message box and answers it while the object lives. A newer Answers takes over from
// one still in scope. The responder holds this, so the object must stay where it was made, and it
// is declared last so that both lists exist before it and outlive it.
struct Answers {
    std::vector<MsgRequest> asked;
    std::vector<int> replies; // for question3, in order
    ScopedMsgResponder responder{[this](const MsgRequest& r) {
        asked.push_back(r);
        // A box without a third button is a plain notice: it is recorded and answered with 0, and
        // uses up no reply.
        if (r.thirdText.isEmpty())
            return 0;
        // For the overwrite question 0 replaces, 1 stores a numbered copy and 2 cancels. With no
        // reply left the answer is 2, so an unplanned question changes nothing.
        const int a = replies.empty() ? 2 : replies.front();
        if (!replies.empty())
            replies.erase(replies.begin());
        return a;
    }};
    QStringList texts() const
    {
        QStringList t;
        for (const MsgRequest& r : asked)
            t << r.text;
        return t;
    }
};

} // namespace

TEST_F(CustomMaterials, SaveCopyAndRenameKeepFolderAndTableInStep)
{
    const QString resin = package(280, "Resin", "0.05", "first");
    saveNew("Resin", resin);
    EXPECT_EQ(listing(), (QStringList{"280_Resin.svss", "280_Resin_info"}));
    EXPECT_EQ(readFile(folder() + "/280_Resin.svss"), readFile(resin));
    EXPECT_EQ(key("280_Resin", "machine").toString(), "Lirra Ultra");
    EXPECT_EQ(key("280_Resin", "id").toInt(), 280);
    EXPECT_EQ(key("280_Resin", "factory").toString(), "customResin");
    EXPECT_EQ(key("280_Resin", "version").toString(), "1.0.0");
    // A standard save puts the material name here, not the "0.05" the package carries.
    EXPECT_EQ(key("280_Resin", "thickness").toString(), "Resin");
    EXPECT_EQ(key("280_Resin", "path").toString(), folder() + "/280_Resin.svss");
    EXPECT_FALSE(key("280_Resin", "materialDef").isValid());

    // A numbered copy beside the stored type.
    MaterialNameInfo copy;
    copy.isCopy = true;
    copy.name = "Resin-2*";
    bool replaced = true;
    ASSERT_TRUE(save("Resin-2*", package(280, "Resin"), copy, replaced));
    EXPECT_FALSE(replaced);
    const QString copyBase = "280_Resin-2" + kRename;
    EXPECT_EQ(listing(), (QStringList{copyBase + ".svss", copyBase + "_info", "280_Resin.svss", "280_Resin_info"}));
    // The name is split: material keeps the base type "Resin", while materialDef holds the
    // numbered name without its asterisk.
    EXPECT_EQ(key(copyBase, "material").toString(), "Resin");
    EXPECT_EQ(key(copyBase, "materialDef").toString(), "Resin-2");
    EXPECT_EQ(tableNames(), packagesIn(listing()));

    // Renaming the stored type replaces its pair.
    MaterialNameInfo renamed;
    // The info carries the earlier name, and the name passed to save() is the new one. The pair
    // 280_Resin goes away, while the copy Resin-2 stays untouched.
    renamed.name = "Resin";
    renamed.wasRenamed = true;
    renamed.saved = true;
    const QString second = package(280, "Resin", "0.05", "second");
    ASSERT_TRUE(save("Resin X", second, renamed, replaced));
    EXPECT_TRUE(replaced);
    EXPECT_EQ(listing(),
              (QStringList{"280_Resin X.svss", "280_Resin X_info", copyBase + ".svss", copyBase + "_info"}));
    EXPECT_EQ(readFile(folder() + "/280_Resin X.svss"), readFile(second));
    EXPECT_EQ(tableNames(), packagesIn(listing()));
}

TEST_F(CustomMaterials, SixKSaveAndRemovals)
{
    bool replaced = false;
    MaterialNameInfo fresh;
    ASSERT_TRUE(
        SliceCfgMgr().saveCustomMaterial_6K(271, "Lirra 6K", "T", "50um-2", package(271, "T"), fresh, replaced));
    const QString base = "271_T_50um-2" + kRename;
    EXPECT_EQ(listing(), (QStringList{base + ".svss", base + "_info"}));
    EXPECT_EQ(key(base, "thickness").toString(), "50um-2");
    ASSERT_TRUE(
        SliceCfgMgr().saveCustomMaterial_6K(271, "Lirra 6K", "T", "50um", package(271, "T"), fresh, replaced));
    EXPECT_EQ(key("271_T_50um", "materialDef").toString(), ""); // material already stored
    // toString() would be empty for a missing key too, so this line proves that the key was
    // written.
    EXPECT_TRUE(key("271_T_50um", "materialDef").isValid());

    // The 6K removal takes one thickness; a package already gone still loses its companion.
    QFile::remove(folder() + "/" + base + ".svss");
    MaterialNameInfo stored;
    stored.saved = true;
    QString name = "T";
    ASSERT_TRUE(SliceCfgMgr().removeCustomMaterial_6K(271, "Lirra 6K", name, "50um-2", stored));
    EXPECT_EQ(listing(), (QStringList{"271_T_50um.svss", "271_T_50um_info"}));

    // A companion whose path points elsewhere: only the folder's file of its name goes.
    ASSERT_TRUE(writeFile(m_dir.filePath("outside/271_T_50um.svss"), "keep me"));
    // The temporary QSettings writes its change to disk when it is destroyed at the end of this
    // statement, before rebuild() reads the folder.
    QSettings(folder() + "/271_T_50um_info", QSettings::IniFormat)
        .setValue("path", m_dir.filePath("outside/271_T_50um.svss"));
    rebuild();
    ASSERT_TRUE(SliceCfgMgr().removeCustomMaterial_6K(271, "Lirra 6K", name, "50um", stored));
    EXPECT_TRUE(listing().isEmpty());
    EXPECT_EQ(readFile(m_dir.filePath("outside/271_T_50um.svss")), QByteArray("keep me"));
    EXPECT_TRUE(tableNames().isEmpty());

    // Standard removal of a copy drops the asterisk from the caller's name.
    MaterialNameInfo copy;
    copy.isCopy = true;
    copy.name = "Resin-1*";
    saveNew("Resin", package(280, "Resin"));
    ASSERT_TRUE(save("Resin-1*", package(280, "Resin"), copy, replaced));
    copy.saved = true;
    QString copyName = "Resin-1*";
    ASSERT_TRUE(SliceCfgMgr().removeCustomMaterial(280, "Lirra Ultra", copyName, copy));
    // The name is passed by reference and comes back changed; only the asterisk goes, the number
    // stays.
    EXPECT_EQ(copyName, "Resin-1");
    EXPECT_EQ(listing(), (QStringList{"280_Resin.svss", "280_Resin_info"}));
}

TEST_F(CustomMaterials, StoredPackagesAreNeverLost)
{
    const QString first = package(280, "Resin", "0.05", "first");
    saveNew("Resin", first);

    // The new package cannot be read: the entry under the earlier name stays.
    MaterialNameInfo renamed;
    renamed.name = "Resin";
    renamed.wasRenamed = true;
    renamed.saved = true;
    bool replaced = false;
    EXPECT_FALSE(save("Resin X", m_dir.filePath("missing.svss"), renamed, replaced));
    EXPECT_EQ(listing(), (QStringList{"280_Resin.svss", "280_Resin_info"}));

    // The companion cannot be written: the stored package of before comes back.
    ASSERT_TRUE(QFile::remove(folder() + "/280_Resin_info"));
    // A directory under the companion's name makes the companion impossible to write as a file,
    // while the package itself can still be stored. That forces the failure after the first half
    // of the save.
    ASSERT_TRUE(QDir().mkdir(folder() + "/280_Resin_info"));
    EXPECT_FALSE(save("Resin", package(280, "Resin", "0.05", "second"), MaterialNameInfo{}, replaced));
    EXPECT_EQ(readFile(folder() + "/280_Resin.svss"), readFile(first));
    // ... and a new entry does not stay half made.
    ASSERT_TRUE(QDir().mkdir(folder() + "/280_Other_info"));
    EXPECT_FALSE(save("Other", package(280, "Other"), MaterialNameInfo{}, replaced));
    EXPECT_FALSE(QFileInfo::exists(folder() + "/280_Other.svss"));
    // SetUp deletes files only, so these directories would otherwise remain for the next test.
    QDir(folder()).rmdir("280_Resin_info");
    QDir(folder()).rmdir("280_Other_info");
    EXPECT_EQ(listing(), (QStringList{"280_Resin.svss"})); // no staged leftovers

    // Names that would leave the folder are refused.
    for (const char* bad : {"../up", "a/b", "tab\there", ".."}) {
        EXPECT_FALSE(save(bad, first, MaterialNameInfo{}, replaced)) << bad;
        EXPECT_FALSE(
            SliceCfgMgr().saveCustomMaterial_6K(271, "Lirra 6K", "T", bad, first, MaterialNameInfo{}, replaced))
            << bad;
    }
    EXPECT_EQ(listing(), (QStringList{"280_Resin.svss"}));
}

TEST_F(CustomMaterials, ImportRefusesForeignDamagedAndUnsafePackages)
{
    Answers answers;
    const QString foreign = package(271, "Resin");
    ASSERT_TRUE(writeFile(m_dir.filePath("damaged.svss"), "not a package at all"));
    const QString unsafe = package(280, "../escape");
    // All three go in one call, and three messages are expected, so a refused package must not
    // stop the ones after it.
    SliceCfgMgr().importCustomMaterial({foreign, m_dir.filePath("damaged.svss"), unsafe});
    EXPECT_EQ(answers.texts(), (QStringList{"Machine type mismatch!",
                                            "Failed to import material parameter file damaged.svss!",
                                            "Failed to import material parameter file x.svss!"}));
    for (const MsgRequest& r : answers.asked)
        EXPECT_EQ(r.title, "Tips");
    EXPECT_TRUE(listing().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(folder()).absolutePath() + "/escape_info"));
}

TEST_F(CustomMaterials, ImportNumbersCopiesAndAsksForEachPackage)
{
    saveNew("Resin", package(280, "Resin"));
    // Number 2 is left free on purpose. The imports below must go above the highest number, to 4
    // and then 5, and not fill the gap.
    for (const char* n : {"Resin-1*", "Resin-3*"}) {
        MaterialNameInfo copy;
        copy.isCopy = true;
        copy.name = n;
        bool replaced = false;
        ASSERT_TRUE(save(n, package(280, "Resin"), copy, replaced));
    }
    Answers answers;
    answers.replies = {1, 1};
    SliceCfgMgr().importCustomMaterial({package(280, "Resin", "0.05", "a"), package(280, "Resin", "0.05", "b")});
    EXPECT_EQ(answers.texts(), (QStringList{"The material type Resin already exists. Do you want to overwrite it?",
                                            "Import slice profile file a.svss succeeded!",
                                            "The material type Resin already exists. Do you want to overwrite it?",
                                            "Import slice profile file b.svss succeeded!"}));
    const QString four = "280_Resin-4" + kRename, five = "280_Resin-5" + kRename;
    EXPECT_TRUE(listing().contains(four + ".svss"));
    EXPECT_TRUE(listing().contains(five + ".svss"));
    EXPECT_EQ(key(four, "materialDef").toString(), "Resin-4");
    EXPECT_EQ(key(four, "material").toString(), "Resin");
    // A copy made by import keeps the package's version, but its machine becomes the current
    // printer's name instead of "someone".
    EXPECT_EQ(key(four, "version").toString(), "2.1.0");
    EXPECT_EQ(key(four, "machine").toString(), "Lirra Ultra");
    EXPECT_EQ(tableNames(), packagesIn(listing()));

    // Two packages of a new type: the first is stored, the second asked about.
    Answers more;
    more.replies = {1};
    SliceCfgMgr().importCustomMaterial({package(280, "Clear"), package(280, "Clear")});
    // One success notice for the first package, then a question and a success notice for the
    // second, make three.
    EXPECT_EQ(more.asked.size(), 3u);
    EXPECT_TRUE(listing().contains("280_Clear.svss"));
    EXPECT_TRUE(listing().contains("280_Clear-1" + kRename + ".svss"));
}

TEST_F(CustomMaterials, ImportYesKeepsCompanionKeysAndCancelChangesNothing)
{
    saveNew("Resin", package(280, "Resin", "0.05", "old"));
    QSettings(folder() + "/280_Resin_info", QSettings::IniFormat).setValue("machine", "kept name");
    const QStringList before = listing();
    const QByteArray oldBytes = readFile(folder() + "/280_Resin.svss");

    Answers cancel;
    cancel.replies = {2};
    SliceCfgMgr().importCustomMaterial({package(280, "Resin", "0.05", "new")});
    // The question is the only box: cancelling brings neither a success nor a failure notice.
    EXPECT_EQ(cancel.asked.size(), 1u);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(readFile(folder() + "/280_Resin.svss"), oldBytes);

    Answers yes;
    yes.replies = {0};
    const QString fresh = package(280, "Resin", "0.05", "new");
    SliceCfgMgr().importCustomMaterial({fresh});
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(readFile(folder() + "/280_Resin.svss"), readFile(fresh));
    // Overwriting swaps the package bytes but leaves the companion alone: the edited machine name
    // survives, and version stays 1.0.0 although the new package says 2.1.0.
    EXPECT_EQ(key("280_Resin", "machine").toString(), "kept name");
    EXPECT_EQ(key("280_Resin", "version").toString(), "1.0.0");
    EXPECT_EQ(key("280_Resin", "thickness").toString(), "Resin");
}

TEST_F(CustomMaterials, SixKImportNumbersThicknessCopies)
{
    useMachine(21);
    bool replaced = false;
    for (const char* k : {"50um", "50um-2"})
        ASSERT_TRUE(SliceCfgMgr().saveCustomMaterial_6K(271, "Lirra 6K", "T", k, package(271, "T"), MaterialNameInfo{},
                                                        replaced));
    Answers answers;
    answers.replies = {1};
    // The standard import hands a 6K printer's list on; a new thickness is stored without a question.
    SliceCfgMgr().importCustomMaterial({package(271, "T", "50um"), package(271, "T", "30um")});
    // The 50um package brings a question and a notice, the 30um one just a notice. The single
    // reply is therefore enough.
    EXPECT_EQ(answers.asked.size(), 3u);
    const QString base = "271_T_50um-3" + kRename;
    EXPECT_TRUE(listing().contains(base + ".svss"));
    EXPECT_EQ(key(base, "thickness").toString(), "50um-3");
    EXPECT_EQ(key(base, "materialDef").toString(), "");
    EXPECT_TRUE(listing().contains("271_T_30um.svss"));

    std::map<int, int> thicks;
    ASSERT_TRUE(SliceCfgMgr().getCustomThicks("T", thicks));
    // Maps each thickness to the next copy number: 50um has copies up to 3, so 4; 30um has none,
    // so 1.
    EXPECT_EQ(thicks, (std::map<int, int>{{30, 1}, {50, 4}}));
}

TEST_F(CustomMaterials, OpenedPackageShowsInTheCurrentPrintersMaterials)
{
    Answers answers;
    const QString pkg = package(280, "Opened");
    // The upper-case ending must still be recognised as a package. Paths that are not packages are
    // handed back to the caller, here model.stl, which need not exist.
    const QString upper = m_dir.filePath("Opened.SVSS");
    ASSERT_TRUE(QFile::copy(pkg, upper));
    EXPECT_EQ(SliceCfgMgr::importOpened({m_dir.filePath("model.stl"), upper}),
              QStringList{m_dir.filePath("model.stl")});
    QStringList types;
    // Reads the table without a rebuild() in between, so the import itself must have updated it.
    Utils::getMaterialTypes(CurrentMachine::productId(), "customResin", ConfigMgr::instance()->machineMaterials[0],
                            types, true);
    EXPECT_EQ(types, QStringList{"Opened"});
}
