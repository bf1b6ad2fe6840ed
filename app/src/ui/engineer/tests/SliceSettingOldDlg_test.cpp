// The older slice-settings dialog end to end against the real store: its
// empty state, adding materials and thicknesses, saving, reopening and
// removing, importing beside existing thicknesses, its packages read by
// outside tools and the refusals.
#include "SliceSettingOldDlg.h"

#include "ComboBox.h"
#include "DataMgr.h"
#include "EngineerModeDlg.h"
#include "MaterialPackage.h"

#include "support/MaterialTestEnv.h"
#include "support/PackageMaker.h"
#include "support/PackageReader.h"
#include "support/SectionFixtures.h"
#include "support/ToolkitTestApp.h"

#include <bvcommon/ConfigParser.h>
#include <bvcommon/VirtualFile.h>

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

namespace {

// Drives the dialog through its own widgets, with the modal questions answered by the test.
// Answers are set first, then a button is clicked, and then the lists, the recorded messages and
// the stored packages are compared. The base fixture supplies the typed prompt answers, the
// message log and the store, while OldDlg adds the file questions. Packages made here describe a
// printer with model code 271, which this dialog accepts; 280 stands for one it refuses.
SliceCfgInfo sixInfo(const QString &material, const QString &label, int modelCode = 271)
{
    SliceCfgInfo i;
    i.machine = "Lirra 6K";
    i.id = modelCode;
    i.factory = "customResin";
    i.materialType = material;
    i.version = i.svssVersion = "1.0.0";
    i.cfgName = label;
    i.baseCfg = "default-dlp.cfg";
    i.extendCfg = "default-ref.json";
    return i;
}

// The dialog's file questions are replaced by functions that record what was asked and return
// saveAnswer or openAnswer. They read these members when called, so a test may change them at any
// time before the click.
class OldDlg : public MaterialTestEnv {
protected:
    void SetUp() override
    {
        // This override replaces the base version, so the base setup runs only because it is
        // called here. It comes before the dialog is built, which then starts in the prepared
        // environment.
        MaterialTestEnv::SetUp();
        dlg = std::make_unique<SliceSettingOldDlg>();
        FileAsk ask;
        ask.save = [this](QWidget *, const QString &caption, const QString &proposed, const QString &filter) {
            fileQuestions << caption + "|" + proposed + "|" + filter;
            return saveAnswer;
        };
        ask.open = [this](QWidget *, const QString &caption, const QString &start, const QString &filter) {
            fileQuestions << caption + "|" + start + "|" + filter;
            return openAnswer;
        };
        dlg->setFileAsk(ask);
        // An easily recognised value: the export test finds this 0.7 again as tipTopHeight in the
        // written configuration.
        dlg->setSupportTipSource([] { return 0.7f; });
    }

    // Finds a widget by its type and object name together, so renaming a widget or changing its
    // class in the dialog breaks the tests that use it.
    template <typename T>
    T *w(const char *name)
    {
        T *found = dlg->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QDoubleSpinBox *box(const char *name) { return w<QDoubleSpinBox>(name); }
    ComboBox *materials() { return w<ComboBox>("materialList"); }
    ComboBox *thicknesses() { return w<ComboBox>("thicknessList"); }
    static QStringList items(ComboBox *c)
    {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
    void click(const char *name) { w<QPushButton>(name)->click(); }
    // Reopening the dialog rebuilds everything from the store.
    void reopen()
    {
        // Showing a window that is already visible does nothing, so it must be hidden first.
        dlg->hide();
        dlg->show();
    }
    void importFile(const QString &path)
    {
        // Must be set before the click, because the click runs the whole import before it returns.
        openAnswer = path;
        click("import");
    }
    // The result follows the fixed order of this list, so expected lists must be written in the
    // same order.
    QStringList enabledButtons()
    {
        QStringList out;
        for (const char *name : {"add", "remove", "save", "import", "export", "addThickness"})
            if (w<QPushButton>(name)->isEnabled())
                out << name;
        return out;
    }

    std::unique_ptr<SliceSettingOldDlg> dlg;
    QStringList fileQuestions;
    QString saveAnswer;
    QString openAnswer;
};

} // namespace

TEST_F(OldDlg, WithoutMaterialsOnlyAddAndImportWork)
{
    dlg->show();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Parameter Setting"));
    ComboBox *printer = w<ComboBox>("printerList");
    EXPECT_EQ(printer->currentText(), QStringLiteral("Lirra 6K"));
    EXPECT_EQ(printer->currentData().toInt(), 21);
    EXPECT_FALSE(printer->isEnabled());
    EXPECT_EQ(w<QLabel>("resolutionValue")->text(), QStringLiteral("X:5760  Y:3600"));
    EXPECT_EQ(w<QLabel>("sizeValue")->text(), QStringLiteral("X:197  Y:122  Z:200"));

    EXPECT_EQ(materials()->count(), 0);
    EXPECT_FALSE(materials()->isEnabled());
    EXPECT_FALSE(thicknesses()->isEnabled());
    EXPECT_EQ(enabledButtons(), (QStringList{"add", "import"}));
    const struct {
        const char *name;
        double value;
    } shown[] = {{"normalExposure", 2.6}, {"baseExposure", 20},  {"timeGradientLayers", 2},
                 {"xAdjust", 100.2},      {"yAdjust", 100.2},   {"outlineCompensation", 0},
                 {"density", 60},         {"lineWidth", 1.5},   {"bottomThickness", 1.0}};
    // The fields show the defaults even though nothing can be edited. The tolerance allows for
    // values that pass through float.
    for (const auto &s : shown) {
        EXPECT_NEAR(box(s.name)->value(), s.value, 1e-4) << s.name;
        EXPECT_FALSE(box(s.name)->isEnabled()) << s.name;
    }
    EXPECT_EQ(w<ComboBox>("bottomGrid")->currentText(), QStringLiteral("No"));
    saveShot(dlg.get(), "slice-setting-old-empty");
}

TEST_F(OldDlg, AddMaterialAndThicknessesWithTheDuplicateRefused)
{
    dlg->show();
    // Each entry answers one prompt, with a name and a thickness in microns.
    typedThickness = {{"Resin", 50}};
    click("add");
    EXPECT_EQ(items(materials()), QStringList{"Resin"});
    EXPECT_EQ(items(thicknesses()), QStringList{"50um"});
    EXPECT_TRUE(box("normalExposure")->isEnabled());
    EXPECT_EQ(enabledButtons(), (QStringList{"add", "remove", "save", "import", "export", "addThickness"}));
    EXPECT_EQ(promptTexts.last(), QStringLiteral("Custom Material"));

    // One click uses both answers: 50 exists already and is refused, the prompt opens again and 25
    // is taken. The name is left blank because this prompt shows it read-only, as the two titles
    // below confirm.
    typedThickness = {{"", 50}, {"", 25}};
    click("addThickness");
    EXPECT_EQ(messages(), QStringList{"Error/The layer thickness already exists, please select again!"});
    EXPECT_EQ(promptTitles.mid(1), (QStringList{"Add Material(read-only)", "Add Material(read-only)"}));
    EXPECT_EQ(items(thicknesses()), (QStringList{"25um", "50um"}));
    EXPECT_EQ(thicknesses()->currentText(), QStringLiteral("25um"));

    // Names follow the shared rules and reopen the prompt.
    asked.clear();
    // Again one click: the first name is taken, the second contains a slash, and the third is
    // accepted. Tough then becomes the current material, so the thickness list shows only its
    // 100um.
    typedThickness = {{"Resin", 25}, {"a/b", 25}, {"Tough", 100}};
    click("add");
    EXPECT_EQ(messages(), (QStringList{"Error/Duplicate Material Name", "Error/Invalid Material Name"}));
    EXPECT_EQ(items(materials()), (QStringList{"Resin", "Tough"}));
    EXPECT_EQ(items(thicknesses()), QStringList{"100um"});
}

TEST_F(OldDlg, SavedValuesComeBackAndRemovalEmptiesTheLists)
{
    dlg->show();
    typedThickness = {{"Resin", 50}};
    click("add");
    box("normalExposure")->setValue(3.5);
    box("density")->setValue(40);
    box("outlineCompensation")->setValue(0.02);
    click("save");
    typedThickness = {{"", 100}};
    click("addThickness");
    // Belongs to the 100um set, which became current when it was added. The 50um set was saved
    // before and must not change.
    box("baseExposure")->setValue(33);
    click("save");
    EXPECT_EQ(messages().count("Tips/File Saving Succeeded"), 2);
    EXPECT_EQ(storedPackages().size(), 2);

    reopen();
    EXPECT_EQ(items(materials()), QStringList{"Resin"});
    // Ordered by number; as plain text "100um" would come before "50um". The 50um set is current
    // after reopening, so the fields below show its values.
    EXPECT_EQ(items(thicknesses()), (QStringList{"50um", "100um"}));
    EXPECT_NEAR(box("normalExposure")->value(), 3.5, 1e-4);
    EXPECT_NEAR(box("density")->value(), 40, 1e-3);
    EXPECT_NEAR(box("outlineCompensation")->value(), 0.02, 1e-4);
    // Read from the table, as 100um is not the current set. The base exposure is kept in
    // attachTime.
    EXPECT_FLOAT_EQ(dlg->thicknessTable()["Resin"]["100um"].attachTime, 33.0f);
    EXPECT_FLOAT_EQ(dlg->thicknessTable()["Resin"]["100um"].layerHeight, 0.1f);

    asked.clear();
    // The answer 0 lets the removal go ahead, and it stays in force for the second removal below.
    msgAnswer = 0;
    click("remove");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title + "/" + asked[0].text,
              QStringLiteral("Tips/Are you sure you want to remove material \"Resin-50um\"?"));
    EXPECT_EQ(items(thicknesses()), QStringList{"100um"});
    EXPECT_EQ(storedPackages().size(), 1);
    // Removing the last thickness takes the material with it, which brings the dialog back to its
    // empty state.
    click("remove");
    EXPECT_EQ(materials()->count(), 0);
    EXPECT_FALSE(materials()->isEnabled());
    EXPECT_FALSE(thicknesses()->isEnabled());
    EXPECT_TRUE(storedPackages().isEmpty());
    EXPECT_EQ(enabledButtons(), (QStringList{"add", "import"}));
    // Shows that the removal reached the store and not just the lists.
    reopen();
    EXPECT_EQ(materials()->count(), 0);
}

TEST_F(OldDlg, ImportsBesideAThicknessAreNumberedAndListedInOrder)
{
    dlg->show();
    for (const char *label : {"100um", "50um"})
        ASSERT_TRUE(makePackage(tmp(QString("r%1.svss").arg(label)), sixInfo("Resin", label), cfgText(0.05),
                                QByteArray("")));
    // The 100um package goes first so that import order and list order differ. The first 50um
    // keeps its plain label and the next two become copies 1 and 2.
    for (const char *label : {"100um", "50um", "50um", "50um"})
        importFile(tmp(QString("r%1.svss").arg(label)));
    EXPECT_EQ(messages().count("Tips/File Import Succeeded"), 4);
    EXPECT_EQ(items(materials()), QStringList{"Resin"});
    EXPECT_EQ(items(thicknesses()), (QStringList{"50um", "50um-1*", "50um-2*", "100um"}));
    EXPECT_EQ(thicknesses()->currentText(), QStringLiteral("50um-2*"));
    // The table key has no star; the star appears only in the label shown in the list.
    EXPECT_TRUE(dlg->nameTable()["Resin"]["50um-2"].isCopy);
    EXPECT_FALSE(dlg->nameTable()["Resin"]["50um-2"].saved);

    // Saved and reopened, the numbered sets keep their labels.
    click("save");
    reopen();
    EXPECT_TRUE(items(thicknesses()).contains("50um-2*")) << items(thicknesses()).join(',').toStdString();
}

// The label must start with a number above zero, so "0um" and "fifty" both fail to parse, and a
// material name containing a path is refused like the "a/b" typed by hand. Each case spoils one
// thing only, so the message can be traced to it.
TEST_F(OldDlg, ForeignBrokenAndUnsafePackagesAreRefused)
{
    dlg->show();
    const struct {
        SliceCfgInfo info;
        QByteArray cfg;
        const char *message; // empty: refused without a word
    } cases[] = {
        {sixInfo("Resin", "50um", 280), cfgText(0.05), "Error/Machine type mismatch!"},
        {sixInfo("Resin", "0um"), cfgText(0.05), "Error/Resin_Data Parse Failed"},
        {sixInfo("Resin", "fifty"), cfgText(0.05), "Error/Resin_Data Parse Failed"},
        {sixInfo("../Resin", "50um"), cfgText(0.05), "Error/Invalid Material Name"},
        {sixInfo("Resin", "50um"), QByteArray(), ""},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString path = tmp(QStringLiteral("p%1.svss").arg(n++));
        ASSERT_TRUE(makePackage(path, c.info, c.cfg, QByteArray("")));
        asked.clear();
        importFile(path);
        // The whole list is compared, so a second message after the expected one would fail too.
        EXPECT_EQ(messages(), *c.message ? QStringList{QString::fromLatin1(c.message)} : QStringList{})
            << c.info.materialType.toStdString() << " " << c.info.cfgName.toStdString();
        // A refused import must leave nothing behind, neither in the lists nor in the table.
        // Otherwise the next case would start from a changed dialog.
        EXPECT_EQ(materials()->count(), 0);
        EXPECT_TRUE(dlg->thicknessTable().isEmpty());
    }
}

TEST_F(OldDlg, PackageIsReadByOutsideToolsAndRefusedByTheEngineerDialog)
{
    dlg->show();
    typedThickness = {{"Resin", 50}};
    click("add");
    importFile(QString()); // cancelled: nothing
    // Never saved: the export must take the value from the field, and 4.2 is looked for in the
    // package below.
    box("normalExposure")->setValue(4.2);
    saveAnswer = tmp("old.svss");
    click("export");
    EXPECT_EQ(fileQuestions.last(), QStringLiteral("Export material svss file|Resin|*.svss"));
    EXPECT_EQ(messages(), QStringList{"Tips/File Export Succeeded"});

    const PackageContents c = readPackage(saveAnswer);
    ASSERT_TRUE(c.ok);
    QStringList names = c.names;
    // Sorted because the order of entries in the package is not part of what is checked.
    names.sort();
    EXPECT_EQ(names, (QStringList{"default-dlp.cfg", "default-ref.json", "info.json"}));
    // A lookup of an absent entry would come back empty as well, so it is the list of names above
    // that proves the entry exists.
    EXPECT_TRUE(c.plain.value("default-ref.json").isEmpty());
    const QJsonObject info = QJsonDocument::fromJson(c.rawInfo).object();
    // Checked on the raw text, because parsing would hide the spacing and whether the number was
    // written as a number.
    EXPECT_TRUE(c.rawInfo.contains("\"id\": 271"));
    EXPECT_EQ(info.value("thickness").toString(), QStringLiteral("50um"));
    EXPECT_EQ(info.value("cfgName").toString(), QStringLiteral("50um"));
    EXPECT_EQ(info.value("materialType").toString(), QStringLiteral("Resin"));
    EXPECT_EQ(info.value("machine").toString(), QStringLiteral("Lirra 6K"));

    const QByteArray ini = c.plain.value("default-dlp.cfg");
    const QStringList lines = QString::fromUtf8(ini).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("precision = "));
    EXPECT_TRUE(lines[1].startsWith("layerHeight = "));
    EXPECT_EQ(lines[2], QStringLiteral("printMode = ref"));
    bvslicer::slicer_config_t cfg;
    bvslicer::MemFile mem(ini.constData(), ini.size());
    bvslicer::ConfigParser().load(&mem, cfg);
    EXPECT_FLOAT_EQ(cfg.dlpBaseParam.baseTime, 4.2f);
    // The raft thickness of 0.2 over the layer height of 0.05 gives 4 layers.
    EXPECT_EQ(cfg.dlpBaseParam.attachLayerCnt, 4);
    EXPECT_FLOAT_EQ(cfg.supportSpace.tipTopHeight, 0.7f);
    EXPECT_FLOAT_EQ(cfg.poly2img.sizeX, 197.0f);
    EXPECT_EQ(cfg.poly2img.pixelX, 5760);

    // The engineer dialog names the package as one for another printer.
    EngineerModeDlg engineer;
    // The screen and the machine id are supplied before initialize, so the result does not depend
    // on the computer running the test.
    engineer.setScreenSource([] { return DlgScreen{QSize(1920, 1200), QRect(0, 0, 1920, 1160)}; });
    engineer.setMachineIdSource([] { return 20; });
    engineer.initialize();
    asked.clear();
    EXPECT_FALSE(engineer.loadSingleSvssFile(saveAnswer, false));
    EXPECT_EQ(messages(), QStringList{"Error/Machine type mismatch!"});
    // The false result alone would not show that the list stayed untouched.
    EXPECT_EQ(engineer.materialList()->count(), 0);

    // And this dialog names the engineer dialog's packages the same way.
    ASSERT_TRUE(makePackage(tmp("eng.svss"), sixInfo("PLA", "PLA", 280), cfgText(0.05), refJson({{0, 9}})));
    asked.clear();
    importFile(tmp("eng.svss"));
    EXPECT_EQ(messages(), QStringList{"Error/Machine type mismatch!"});
    saveShot(dlg.get(), "slice-setting-old-filled");
}

// A package must not go out without its engine configuration.
TEST_F(OldDlg, MissingDefaultConfigurationFailsSaveAndExport)
{
    dlg->show();
    typedThickness = {{"Resin", 50}};
    click("add");
    // Changed only after the material was added, so the failures below come from saving and
    // exporting.
    MaterialPackage::setDefaultCfgPath(tmp("engine/absent.cfg"));
    saveAnswer = tmp("x.svss");
    click("save");
    click("export");
    EXPECT_EQ(messages(), (QStringList{"Tips/File Saving Failed", "Error/File Export Failed"}));
    // A failed export must not leave a partial file at the chosen path, and the failed save must
    // leave no package in the store.
    EXPECT_FALSE(QFileInfo::exists(saveAnswer));
    EXPECT_TRUE(storedPackages().isEmpty());
}
