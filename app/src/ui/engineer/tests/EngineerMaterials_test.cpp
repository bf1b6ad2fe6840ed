// Custom materials and packages of the engineer dialog against the real
// store: listing, adding, renaming, removing and saving, package contents
// read by outside tools, export and import, and the refusals.
#include "EngineerModeDlg.h"

#include "ComboBox.h"
#include "ConfigMgr.h"
#include "DataMgr.h"
#include "MaterialPackage.h"
#include "SectionRules.h"

#include "support/MaterialTestEnv.h"
#include "support/PackageMaker.h"
#include "support/PackageReader.h"
#include "support/SectionFixtures.h"

#include <bvcommon/ConfigParser.h>
#include <bvcommon/VirtualFile.h>

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using bvslicer::ref_config_t;

namespace {

const DlgScreen kScreen{QSize(1920, 1200), QRect(0, 0, 1920, 1160)};

// Writes a profile through RefParser into memory, so that two profiles can be compared byte for
// byte without naming their fields. Only what the parser saves takes part in the comparison.
QByteArray profileJson(const ref_config_t &p)
{
    std::vector<char> bytes;
    bvslicer::MemFile mem(bytes);
    mem.open(bvslicer::IVirtualFile::openWrite);
    bvslicer::RefParser().save(&mem, p);
    return QByteArray(bytes.data(), int(bytes.size()));
}

// Package information as a custom material of machine 20 carries it: 280 is the id that an export
// for this machine writes. Another modelCode makes a package the dialog must refuse, and an empty
// cfgName falls back to the material name.
SliceCfgInfo infoFor(const QString &material, int modelCode = 280, const QString &cfgName = QString())
{
    SliceCfgInfo i;
    i.machine = "M";
    i.id = modelCode;
    i.factory = "customResin";
    i.materialType = material;
    i.version = i.svssVersion = "1.0.0";
    i.cfgName = cfgName.isEmpty() ? material : cfgName;
    i.baseCfg = "default-dlp.cfg";
    i.extendCfg = "default-ref.json";
    return i;
}

// The store's calls, recorded; answers true and stores nothing.
struct RecordingStore : CustomMaterialStore {
    QStringList saved;
    MaterialNameInfo lastInfo;
    bool saveCustomMaterial(int, const QString &, const QString &name, const QString &path,
                            const MaterialNameInfo &info) override
    {
        // Whether the file exists is looked up during the call, so the entry tells if the package
        // was already written when the store received it. A typical entry is
        // "Resin*|Resin.svss|file".
        saved << name + "|" + QFileInfo(path).fileName() + "|" + (QFileInfo::exists(path) ? "file" : "none");
        lastInfo = info;
        return true;
    }
};

// Runs the dialog against the store of MaterialTestEnv with the file questions replaced. The
// replacements read saveAnswer and openAnswer when a question comes up, so a test can change them
// between clicks; an empty answer stands for a cancelled question.
class EngineerMaterials : public MaterialTestEnv {
protected:
    void SetUp() override
    {
        MaterialTestEnv::SetUp();
        dlg = std::make_unique<EngineerModeDlg>();
        // Screen, machine and file questions are set before initialize(), so that loading the
        // materials already runs with machine 20.
        dlg->setScreenSource([] { return kScreen; });
        dlg->setMachineIdSource([] { return 20; });
        FileAsk ask;
        ask.save = [this](QWidget *, const QString &caption, const QString &proposed, const QString &filter) {
            // Recorded before answering, so a cancelled question leaves its entry too.
            fileQuestions << caption + "|" + proposed + "|" + filter;
            return saveAnswer;
        };
        ask.open = [this](QWidget *, const QString &caption, const QString &start, const QString &filter) {
            fileQuestions << caption + "|" + start + "|" + filter;
            return openAnswer;
        };
        dlg->setFileAsk(ask);
        dlg->initialize();
    }

    // The names in list order; their positions are also the indexes into materialProfiles().
    QStringList listed() const
    {
        QStringList names;
        for (int i = 0; i < dlg->materialList()->count(); ++i)
            names << dlg->materialList()->itemText(i);
        return names;
    }
    void add(const QString &name)
    {
        // The name has to be queued before the click, because the click runs the prompt that takes
        // it.
        typedNames.push_back(name);
        dlg->findChild<QPushButton *>("materialAdd")->click();
    }
    void click(const char *name) { dlg->findChild<QPushButton *>(name)->click(); }

    std::unique_ptr<EngineerModeDlg> dlg;
    // One "caption|proposed or start path|filter" entry per question, in the order asked.
    QStringList fileQuestions;
    QString saveAnswer;
    QString openAnswer;
};

} // namespace

// Exports one material and reads the package back with the test's own reader instead of the
// dialog's import, so an error made alike in writing and reading cannot hide.
TEST_F(EngineerMaterials, PackageHoldsThreeFilesThatOutsideToolsRead)
{
    add("Resin");
    ASSERT_EQ(listed(), QStringList{"Resin"});
    // Layers count from 0 and the two ranges join without a gap; the export refuses a list that
    // does not.
    dlg->currentProfile()->sections = sectionList({{0, 9}, {10, kLayerToTheEnd}});
    // Selects the second platform size, whose measures are compared with the engine configuration
    // further down.
    ConfigMgr::platformSize(20) = 1;
    saveAnswer = tmp("out/Resin.svss");
    QDir().mkpath(tmp("out"));
    click("materialExport");
    EXPECT_EQ(messages(), QStringList{"Tips/File Export Succeeded"});
    EXPECT_EQ(fileQuestions, QStringList{"Save File|Resin|*.svss"});

    const PackageContents c = readPackage(saveAnswer);
    ASSERT_TRUE(c.ok);
    // Sorted because the order of the files inside the package does not matter.
    QStringList names = c.names;
    names.sort();
    EXPECT_EQ(names, (QStringList{"default-dlp.cfg", "default-ref.json", "info.json"}));

    const QJsonObject info = QJsonDocument::fromJson(c.rawInfo).object();
    // Compared as raw text, which also pins that the id is written as a number without quotes and
    // with one space after the colon.
    EXPECT_TRUE(c.rawInfo.contains("\"id\": 280")) << c.rawInfo.constData();
    EXPECT_EQ(info.value("factory").toString(), QStringLiteral("customResin"));
    EXPECT_EQ(info.value("baseCfg").toString(), QStringLiteral("default-dlp.cfg"));
    EXPECT_EQ(info.value("extendCfg").toString(), QStringLiteral("default-ref.json"));
    EXPECT_EQ(info.value("materialType").toString(), QStringLiteral("Resin"));
    // The thickness entry of such a package carries the material's name, not a layer height.
    EXPECT_EQ(info.value("thickness").toString(), QStringLiteral("Resin"));
    EXPECT_EQ(info.value("machine").toString(), DataMgr::machine(20).name);
    EXPECT_EQ(info.value("version").toString(), QStringLiteral("1.0.0"));

    // The engine configuration: ref mode and the stored (second) platform.
    bvslicer::slicer_config_t cfg;
    const QByteArray ini = c.plain.value("default-dlp.cfg");
    // The readable first key shows that the contents were unpacked to plain text before the parser
    // gets them.
    ASSERT_TRUE(ini.startsWith("precision = ")) << ini.left(80).constData();
    // The memory file is opened on the bytes of ini, which stays alive until the parser is done.
    bvslicer::MemFile mem(ini.constData(), ini.size());
    bvslicer::ConfigParser().load(&mem, cfg);
    EXPECT_EQ(cfg.printMode, bvslicer::ref);
    const DatPlatformSize &p = DataMgr::machine(20).platform(1);
    EXPECT_FLOAT_EQ(cfg.poly2img.sizeX, p.imageX);
    EXPECT_FLOAT_EQ(cfg.poly2img.sizeY, p.imageY);
    EXPECT_FLOAT_EQ(cfg.poly2img.sizeZ, p.imageZ);
    EXPECT_EQ(cfg.poly2img.pixelX, DataMgr::machine(20).resolution[0]);
    EXPECT_EQ(cfg.poly2img.pixelY, DataMgr::machine(20).resolution[1]);

    const QJsonObject ref = QJsonDocument::fromJson(c.plain.value("default-ref.json")).object();
    EXPECT_EQ(ref.value("sections").toArray().size(), 2);
    EXPECT_TRUE(ref.contains("image") && ref.contains("preparation"));
}

// Exports a changed profile and imports it twice. The second import has to avoid the name the
// first one took, and its profile must still equal the one exported.
TEST_F(EngineerMaterials, ExportThenImportGivesTheSameProfile)
{
    add("Resin");
    ref_config_t *p = dlg->currentProfile();
    p->sections = sectionList({{0, 4}, {5, kLayerToTheEnd}});
    p->image.adjustX = 101.5;
    p->image.outlineOffset = 0.03;
    // Taken before the export, so a change the export made to the profile would show as a
    // difference.
    const QByteArray before = profileJson(*p);
    saveAnswer = tmp("r.svss");
    click("materialExport");
    openAnswer = saveAnswer;
    click("materialImport");
    click("materialImport");
    EXPECT_EQ(listed(), (QStringList{"Resin", "Resin-1", "Resin-2"}));
    ASSERT_EQ(dlg->materialProfiles().size(), 3u);
    // Index 2 is the second import, "Resin-2"; it is a profile of its own, not the exported one.
    EXPECT_EQ(profileJson(*dlg->materialProfiles()[2]), before);
    EXPECT_EQ(dlg->currentMaterialIndex(), 2);
    EXPECT_EQ(messages().count("Tips/File Import Succeeded"), 2);
    EXPECT_EQ(fileQuestions.last(), QStringLiteral("save svss||*.svss"));

    // Cancelling either question changes nothing and says nothing.
    asked.clear();
    openAnswer.clear();
    saveAnswer.clear();
    click("materialImport");
    click("materialExport");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(listed().size(), 3);
}

// Two section lists that must not be exported. With 0-9 and 11-20 layer 10 is uncovered, and the
// export stops before asking for a file. A list starting at layer 1 has no gap but misses layer 0,
// and ends with two messages.
TEST_F(EngineerMaterials, GapsAndLateStartsWriteNoPackage)
{
    add("Resin");
    dlg->currentProfile()->sections = sectionList({{0, 9}, {11, 20}});
    saveAnswer = tmp("gap.svss");
    click("materialExport");
    EXPECT_EQ(messages(), QStringList{"Error/Nonsequential Layers"});
    EXPECT_TRUE(fileQuestions.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(saveAnswer));

    asked.clear();
    dlg->currentProfile()->sections = sectionList({{1, 9}});
    click("materialExport");
    EXPECT_EQ(messages(), (QStringList{"Error/Invalid Start Layer", "Error/File Export Failed"}));
    EXPECT_FALSE(QFileInfo::exists(saveAnswer));
}

// A package must not go out without its engine configuration.
TEST_F(EngineerMaterials, MissingDefaultConfigurationFailsSaveAndExport)
{
    add("Resin");
    // Breaks the default configuration in two ways: a file that is not there, and the path of its
    // folder in place of a file. Saving and exporting must both fail, leaving neither a package
    // file nor a store entry.
    for (const QString &broken : {tmp("engine/absent.cfg"), tmp("engine")}) {
        MaterialPackage::setDefaultCfgPath(broken);
        asked.clear();
        click("materialSave");
        saveAnswer = tmp("x.svss");
        click("materialExport");
        EXPECT_EQ(messages(), (QStringList{"Tips/File Saving Failed", "Error/File Export Failed"}));
        EXPECT_FALSE(QFileInfo::exists(saveAnswer));
        EXPECT_TRUE(storedPackages().isEmpty());
    }
}

// Follows materials through the store over several initialize() calls, each of which builds the
// list anew from what was stored.
TEST_F(EngineerMaterials, StoreRoundTripAddRenameSaveRemoveReopen)
{
    add("Resin");
    dlg->currentProfile()->image.adjustX = 101;
    click("materialSave");
    add("Tough");
    click("materialSave");
    EXPECT_EQ(messages().count("Tips/File Saving Succeeded"), 2);
    // Saving clears the unsaved mark, so only the rename below can set it again.
    EXPECT_TRUE(dlg->modifiedNames().isEmpty());

    // Rename the stored "Tough" to "Hard" and save: the store keeps one entry.
    typedNames = {"Hard"};
    // The prompt opens with the current name "Tough" and takes "Hard" from the queue.
    click("materialModify");
    EXPECT_EQ(promptTexts.last(), QStringLiteral("Tough"));
    EXPECT_EQ(promptTitles.last(), QStringLiteral("Modify Material Name"));
    EXPECT_EQ(dlg->modifiedNames(), QStringList{"Hard"});
    click("materialSave");

    dlg->initialize();
    QStringList names = listed();
    // Sorted for the comparison, since the order after reloading is not what is tested; the index
    // of "Resin" is looked up for the same reason.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Hard", "Resin"}));
    // Two packages and not three: saving "Hard" replaced the package stored as "Tough".
    EXPECT_EQ(storedPackages().size(), 2);
    const int resin = listed().indexOf("Resin");
    ASSERT_GE(resin, 0);
    EXPECT_DOUBLE_EQ(dlg->materialProfiles()[resin]->image.adjustX, 101.0);
    EXPECT_TRUE(dlg->nameTable().value("Resin").saved);

    // Removing a stored material asks first; No keeps it.
    dlg->materialList()->setCurrentIndex(resin);
    // Answer 1 is No and 0 is Yes.
    msgAnswer = 1;
    asked.clear();
    click("materialRemove");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Tips"));
    EXPECT_TRUE(asked[0].text.contains("\"Resin\"")) << asked[0].text.toStdString();
    EXPECT_EQ(listed().size(), 2);

    msgAnswer = 0;
    click("materialRemove");
    EXPECT_EQ(listed(), QStringList{"Hard"});
    EXPECT_EQ(storedPackages().size(), 1);
    // Loading again shows that the material is gone from the store and not just from the list.
    dlg->initialize();
    EXPECT_EQ(listed(), QStringList{"Hard"});
    EXPECT_EQ(dlg->materialProfiles().size(), 1u);
}

// "Draft" was never saved, so removing it asks nothing. The one package still stored is that of
// "Resin", and the profile count shrinks together with the list.
TEST_F(EngineerMaterials, UnsavedMaterialsGoAtOnceAndTouchNoStore)
{
    add("Resin");
    click("materialSave");
    add("Draft");
    asked.clear();
    click("materialRemove");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(listed(), QStringList{"Resin"});
    EXPECT_EQ(storedPackages().size(), 1);
    EXPECT_EQ(dlg->materialProfiles().size(), 1u);
}

// Feeds five names to a single click on Add. The first four are refused, each with a message and a
// new prompt, and the fifth is accepted.
TEST_F(EngineerMaterials, RefusedNamesReopenThePromptWithTheEnteredText)
{
    add("Resin");
    asked.clear();
    promptTexts.clear();
    typedNames = {"Tough*", "Resin", "", "../up", "Tough"};
    click("materialAdd");
    EXPECT_EQ(messages(), (QStringList{"Error/Material Name Can Not End With *", "Error/Duplicate Material Name",
                                       "Error/Invalid Material Name", "Error/Invalid Material Name"}));
    // The first prompt offers the default name; each later one shows the text just refused,
    // including the empty one.
    EXPECT_EQ(promptTexts, (QStringList{"Custom Material", "Tough*", "Resin", "", "../up"}));
    EXPECT_EQ(listed(), (QStringList{"Resin", "Tough"}));
    EXPECT_EQ(dlg->materialProfiles().size(), 2u);

    // Renaming to its own name is a duplicate too; closing the prompt stops.
    asked.clear();
    // Only one name is queued: it is refused, and the prompt that follows finds none left and
    // closes.
    typedNames = {"Tough"};
    click("materialModify");
    EXPECT_EQ(messages(), QStringList{"Error/Duplicate Material Name"});
    EXPECT_EQ(listed(), (QStringList{"Resin", "Tough"}));
}

// Profiles are matched to names by position. If B's name were dropped without its profile, or the
// reverse, C would show the values of another material.
TEST_F(EngineerMaterials, MissingPackageIsDroppedAndTheNextKeepsItsProfile)
{
    for (const char *name : {"A", "B", "C"}) {
        add(name);
        // Only C gets 120, so a shifted profile would show as 100.
        dlg->currentProfile()->image.adjustX = name[0] == 'C' ? 120 : 100;
        click("materialSave");
    }
    ASSERT_EQ(storedPackages().size(), 3);
    // Takes the package away behind the dialog's back; the file name is made of the model id 280
    // and the material name.
    ASSERT_TRUE(QFile::remove(storeFolder() + "/280_B.svss"));
    dlg->initialize();
    QStringList names = listed();
    // Checked before indexing, so that the position of C is valid in both lists.
    ASSERT_EQ(dlg->materialProfiles().size(), size_t(names.size()));
    EXPECT_FALSE(names.contains("B"));
    const int c = names.indexOf("C");
    ASSERT_GE(c, 0);
    EXPECT_DOUBLE_EQ(dlg->materialProfiles()[c]->image.adjustX, 120.0);
}

// Each package has one thing wrong: model id 271 instead of 280, a name that would lead out of the
// folder, or a profile that is not JSON. A refusal shows exactly one message and adds neither a
// name nor a profile.
TEST_F(EngineerMaterials, ForeignAndUnsafePackagesAreRefused)
{
    const struct {
        SliceCfgInfo info;
        QByteArray ref;
        const char *message;
    } cases[] = {
        {infoFor("Six", 271), refJson({{0, 9}}), "Error/Machine type mismatch!"},
        {infoFor("../../evil"), refJson({{0, 9}}), "Error/Invalid Material Name"},
        {infoFor("Broken"), QByteArray("{not json"), "Error/Broken_Data Parse Failed"},
    };
    int n = 0;
    for (const auto &c : cases) {
        // A new file name per case, so no package is written over an earlier one.
        const QString path = tmp(QStringLiteral("p%1.svss").arg(n++));
        ASSERT_TRUE(makePackage(path, c.info, cfgText(0.05), c.ref));
        asked.clear();
        openAnswer = path;
        click("materialImport");
        EXPECT_EQ(messages(), QStringList{QString::fromLatin1(c.message)});
        EXPECT_TRUE(listed().isEmpty());
        EXPECT_TRUE(dlg->materialProfiles().empty());
    }
    asked.clear();
    openAnswer = tmp("absent.svss");
    click("materialImport");
    // Replacing the start of the string puts "Error/" in front, the form in which messages() lists
    // title and text.
    EXPECT_EQ(messages(), QStringList{openAnswer + "_Decompression Failed!"}.replaceInStrings(QRegExp("^"), "Error/"));
}

// The mark is part of the listed name and of the name given to the store, but not of the package's
// file name. Saving sets saved and leaves isCopy as it was.
TEST_F(EngineerMaterials, SavingAMarkedNameNamesTheFileWithoutTheMark)
{
    auto store = std::make_shared<RecordingStore>();
    dlg->setCustomMaterialStore(store);
    // A name ending in a star is refused when typed, so the marked material has to come from a
    // package.
    ASSERT_TRUE(makePackage(tmp("m.svss"), infoFor("Resin*"), cfgText(0.05), refJson({{0, 9}})));
    openAnswer = tmp("m.svss");
    click("materialImport");
    ASSERT_EQ(listed(), QStringList{"Resin*"});
    EXPECT_TRUE(dlg->nameTable().value("Resin*").isCopy);
    click("materialSave");
    EXPECT_EQ(store->saved, QStringList{"Resin*|Resin.svss|file"});
    EXPECT_TRUE(dlg->nameTable().value("Resin*").isCopy);
    EXPECT_TRUE(dlg->nameTable().value("Resin*").saved);
    // The export proposes the listed name, mark included.
    saveAnswer.clear();
    // The question is recorded before its empty answer cancels the export, so the proposed name
    // can still be read.
    click("materialExport");
    EXPECT_EQ(fileQuestions.last(), QStringLiteral("Save File|Resin*|*.svss"));
}

// A marked and an unmarked name count as the same one. With "PLA*" listed, the first plain "PLA"
// becomes "PLA-1" and the next "PLA-2".
TEST_F(EngineerMaterials, ImportedNamesAvoidListedOnesMarkedOrNot)
{
    ASSERT_TRUE(makePackage(tmp("marked.svss"), infoFor("PLA*"), cfgText(0.05), refJson({{0, 9}})));
    ASSERT_TRUE(makePackage(tmp("plain.svss"), infoFor("PLA"), cfgText(0.05), refJson({{0, 9}}, 110)));
    for (const char *file : {"marked.svss", "plain.svss", "plain.svss"}) {
        openAnswer = tmp(file);
        click("materialImport");
    }
    EXPECT_EQ(listed(), (QStringList{"PLA*", "PLA-1", "PLA-2"}));
    EXPECT_EQ(dlg->materialList()->currentText(), QStringLiteral("PLA-2"));
    // 110 is the calibration of the plain package, so the editors show the profile just imported.
    EXPECT_DOUBLE_EQ(dlg->findChild<QDoubleSpinBox *>("xCalibration")->value(), 110.0);
    // An import only fills the list; the material counts as unsaved until Save is clicked.
    EXPECT_FALSE(dlg->nameTable().value("PLA-1").saved);
}
