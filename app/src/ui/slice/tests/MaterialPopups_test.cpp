// The three material popups over the machine-material table: rows and marks,
// thickness orders, choosing a row and deleting custom materials with their
// files.

#include "ManufacturerWgt.h"
#include "MaterialMenuWgt.h"
#include "MaterialThickWgt.h"
#include "MaterialTypeWgt.h"

#include "ConfigMgr.h"
#include "MaterialTypes.h"
#include "MsgDlg.h"
#include "PathMgr.h"
#include "SliceResources.h"
#include "UiStateMgr.h"
#include "Utils.h"
#include "support/ToolkitTestApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

// Fills the material table with known records, clicks rows of the manufacturer, type and thickness
// popups, and checks lists, marks, stored choices and files. The popups share no pointers with
// each other here: a choice made in one lands in the UiStateMgr singleton, and the next popup is
// read back to see its list follow. Because that singleton and ConfigMgr outlive a test, the
// fixture resets machine, manufacturer, type and table before the body runs. The deletion tests
// then put real files on disk and reload the custom table from them before building a popup.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

MachineMaterial record(int pid, const QString& factory, const QString& material, const QString& thickness,
                       const QString& def = QString())
{
    MachineMaterial m;
    m.id = pid;
    m.factory = factory;
    m.material = material;
    m.materialDef = def;
    m.version = "1.0.0";
    m.thickness = thickness;
    m.name = material;
    return m;
}

QStringList rows(MaterialPopup& p)
{
    // Without this pass the labels would still be unfilled, so the rows must be read through here
    // after a change and not straight from the widget.
    QCoreApplication::processEvents();   // rows fill their labels from the event loop
    QStringList out;
    for (int i = 0; i < p.rowCount(); ++i)
        out << p.row(i)->text();
    return out;
}

QStringList marked(MaterialPopup& p)
{
    QStringList out;
    for (int i = 0; i < p.rowCount(); ++i)
        if (p.row(i)->isSelected())
            out << p.row(i)->text();
    return out;
}

// Opening for writing creates the file or empties an old one. One byte is enough, since the tests
// look only at whether the package exists. The QFile destructor closes it.
void touch(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
}

// A custom material on disk as the material code stores it: the package and
// its info file, under base.
void writeCustom(const QString& dir, const QString& base, int pid, const QString& material, const QString& def,
                 const QString& thickness)
{
    touch(dir + "/" + base + ".svss");
    // The name has no .ini ending, so the format is passed explicitly. The keys written here are
    // the ones the reload finds the material by.
    QSettings info(dir + "/" + base + "_info", QSettings::IniFormat);
    info.setValue("id", pid);
    info.setValue("material", material);
    info.setValue("materialDef", def);
    info.setValue("version", "1.0.0");
    info.setValue("thickness", thickness);
    // Puts the values on disk now, so that a following reloadCustom() reads them.
    info.sync();
}

void reloadCustom()
{
    // Entry 0 of the table holds the custom materials and entry 1 the packages, as SetUp fills
    // them. Call this after writeCustom() and before building a popup that should list the new
    // files.
    Utils::getCustomMaterialParams(ConfigMgr::instance()->machineMaterials[0]);
}

class Popups : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureToolkitApp();
        initSliceResources();
        UiStateMgr* s = UiStateMgr::instance();
        // The last test may have left another machine chosen; when it is already 20 the switch and
        // its side effects are skipped.
        if (s->m_machineId != 20)
            s->setMachineId(20, nullptr);
        s->setManufacturer(ManufacturerInfo(), true);
        s->setMaterialType(QString(), true);
        auto& table = ConfigMgr::instance()->machineMaterials;
        table[1].clear();
        // The thicknesses are out of order on purpose, so the sorted list proves a sort. Three
        // records share Maker and Grey, yet each of the two names must show as one row. The key
        // 280 is the product id whose materials machine 20 lists.
        table[1].params[280] = {record(280, "Maker", "Grey", "100um"), record(280, "Maker", "Grey", "25um"),
                                record(280, "Maker", "Grey", "50um"), record(280, "Other", "Clear", "50um")};
        table[0].clear();
        // Only the last record has a materialDef, which is what makes its row count as edited and
        // show "PLA*".
        table[0].params[280] = {record(280, "customResin", "Mine", "100um"), record(280, "customResin", "Mine", "50um"),
                                record(280, "customResin", "PLA", "50um", "PLA")};
        m_dir = PathMgr::instance()->m_sliceProfileDir;
        QDir().mkpath(m_dir);
    }
    QString m_dir;
};

TEST_F(Popups, ListsMarksAndTheThicknessOrder)
{
    ManufacturerWgt makers(nullptr);
    MaterialTypeWgt types(nullptr);
    MaterialThickWgt thicks(nullptr);
    UiStateMgr* s = UiStateMgr::instance();
    makers.initListWgt();
    // The custom row comes last and shows "Custom Resin", although its records carry
    // "customResin".
    EXPECT_EQ(rows(makers), QStringList({"Maker", "Other", "Custom Resin"}));
    EXPECT_TRUE(marked(makers).isEmpty());
    // With no manufacturer chosen there is nothing to list types for.
    EXPECT_EQ(types.rowCount(), 0);

    // Choosing a manufacturer clears the type; the type popup lists its types.
    makers.row(0)->setSelected(false);
    // Calls the slot by name through the meta-object. Sender and receiver live in this thread, so
    // it runs before the call returns and the state can be checked on the next line.
    QMetaObject::invokeMethod(makers.row(0), "emitSelected");
    EXPECT_EQ(s->m_manufacturer.name, "Maker");
    EXPECT_EQ(s->m_manufacturer.id, 1);
    EXPECT_EQ(rows(types), QStringList{"Grey"});
    QMetaObject::invokeMethod(types.row(0), "emitSelected");
    EXPECT_EQ(s->m_materialType, "Grey");
    // Package thicknesses by number, not by text.
    EXPECT_EQ(rows(thicks), QStringList({"25um", "50um", "100um"}));
    // A separate QSettings object on the same file sees the choice, so picking a type also stores
    // it in the history.
    EXPECT_EQ(QSettings(ConfigMgr::filePath(), QSettings::IniFormat).value("history/materialType").toString(),
              "Grey");

    // Clicking the marked row hides the popup and changes nothing.
    thicks.updateMaterialThickness(false);
    types.show();
    QMetaObject::invokeMethod(types.row(0), "emitSelected");
    EXPECT_FALSE(types.isVisible());
    EXPECT_EQ(s->m_materialType, "Grey");

    // Custom Resin: id 0 and the internal name; custom thicknesses of this
    // model in text order; an edited type shows "*".
    QMetaObject::invokeMethod(makers.row(2), "emitSelected");
    EXPECT_EQ(s->m_manufacturer.id, 0);
    EXPECT_EQ(s->m_manufacturer.name, "customResin");
    EXPECT_TRUE(s->m_materialType.isEmpty());
    EXPECT_EQ(rows(types), QStringList({"Mine", "PLA"}));
    EXPECT_TRUE(types.row(1)->isEdited());
    EXPECT_EQ(types.row(1)->nameLabel()->text(), "PLA*");
    // isVisibleTo() asks whether the button would show if the row did. The popup was hidden by the
    // click above, so isVisible() would be false whatever the button's own state.
    EXPECT_TRUE(types.row(0)->deleteButton()->isVisibleTo(types.row(0)));
    QMetaObject::invokeMethod(types.row(0), "emitSelected");
    // Text order compares characters, so "100um" comes before "50um" because '1' sorts before '5'.
    // The package list above gives the opposite order for the same two.
    EXPECT_EQ(rows(thicks), QStringList({"100um", "50um"}));

    // Heights: level 1 rows of 32, the frame 9 more.
    types.onFontSizeChanged(1);
    // Two rows, Mine and PLA, of 32 each.
    EXPECT_EQ(types.list()->height(), 64);
    types.row(0)->onFontSizeChanged(0);
    EXPECT_EQ(types.row(0)->height(), 24);
    EXPECT_EQ(types.row(0)->deleteButton()->size(), QSize(16, 24));
    types.row(0)->onFontSizeChanged(2);
    // 32 scaled by 1.3 is 41.6, cut to 41; level 0 gives 32 x 0.75 = 24.
    EXPECT_EQ(types.row(0)->height(), 41);
    EXPECT_EQ(types.row(0)->deleteButton()->size(), QSize(28, 41));
    types.row(0)->onFontSizeChanged(1);
    types.onFontSizeChanged(1);
    types.show();
    // Runs the event loop for a moment so that layout and painting are done before the picture is
    // taken.
    QTest::qWait(50);
    saveShot(&types, "material_type_popup");
}

TEST_F(Popups, DeletingCustomTypesRemovesTheirFiles)
{
    // Leftover packages from another test would be read by the reload and add rows.
    QDir(m_dir).removeRecursively();
    QDir().mkpath(m_dir);
    writeCustom(m_dir, "280_Mine", 280, "Mine", "", "50um");
    // The material is stored with the "_#Rename#" ending, but its row reads "PLA" and is marked
    // edited. Deletion therefore has to get from the shown name back to the stored one to find
    // these files.
    writeCustom(m_dir, "280_PLA_#Rename#", 280, "PLA_#Rename#", "PLA", "50um");
    reloadCustom();
    UiStateMgr* s = UiStateMgr::instance();
    ManufacturerInfo custom;
    custom.id = 0;
    custom.name = "customResin";
    s->setManufacturer(custom, true);
    MaterialTypeWgt types(nullptr);
    ASSERT_EQ(rows(types), QStringList({"Mine", "PLA"}));
    ASSERT_TRUE(types.row(1)->isEdited());
    s->setMaterialType("Mine", true);

    // The edited type goes under its "_#Rename#" key, at once on this model;
    // the current type stays chosen.
    std::vector<QString> asked;
    // The responder holds a reference to asked, so asked is declared first and outlives it.
    ScopedMsgResponder answer([&](const MsgRequest& r) {
        asked.push_back(r.text);
        return 0;
    });
    QMetaObject::invokeMethod(types.row(1), "emitDelete");
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(QFileInfo::exists(m_dir + "/280_PLA_#Rename#.svss"));
    EXPECT_FALSE(QFileInfo::exists(m_dir + "/280_PLA_#Rename#_info"));
    EXPECT_TRUE(QFileInfo::exists(m_dir + "/280_Mine.svss"));
    EXPECT_EQ(s->m_materialType, "Mine");
    EXPECT_EQ(rows(types), QStringList{"Mine"});

    // The last custom material: the choice falls back to no manufacturer.
    QMetaObject::invokeMethod(types.row(0), "emitDelete");
    EXPECT_FALSE(QFileInfo::exists(m_dir + "/280_Mine.svss"));
    EXPECT_FALSE(QFileInfo::exists(m_dir + "/280_Mine_info"));
    // The default choice after the fallback has id -1, distinct from 0, which stands for the
    // custom resin.
    EXPECT_EQ(s->m_manufacturer.id, -1);
    EXPECT_TRUE(s->m_materialType.isEmpty());
    EXPECT_EQ(QSettings(ConfigMgr::filePath(), QSettings::IniFormat).value("history/matId").toInt(), -1);
}

TEST_F(Popups, OnThe6KModelDeletingAsksAndRemovesEveryThickness)
{
    QDir(m_dir).removeRecursively();
    QDir().mkpath(m_dir);
    UiStateMgr* s = UiStateMgr::instance();
    // Machine 21 lists the materials of product id 271, so the files below carry that number.
    s->setMachineId(21, nullptr);
    // On this model the file name includes the thickness, so one material can own several
    // packages. Keep is there to show that deleting Mine leaves other materials alone.
    writeCustom(m_dir, "271_Mine_50um", 271, "Mine", "", "50um");
    writeCustom(m_dir, "271_Mine_50um-2_#Rename#", 271, "Mine", "", "50um-2");
    writeCustom(m_dir, "271_Mine_25um-1_#Rename#", 271, "Mine", "", "25um-1");
    writeCustom(m_dir, "271_Keep_50um", 271, "Keep", "", "50um");
    reloadCustom();
    ManufacturerInfo custom;
    custom.id = 0;
    custom.name = "customResin";
    s->setManufacturer(custom, true);
    s->setMaterialType("Mine", true);
    MaterialTypeWgt types(nullptr);
    MaterialThickWgt thicks(nullptr);
    thicks.initListWgt(true);
    // Sorted by thickness and then by variant: 25-1, 50 without a variant, 50-2.
    EXPECT_EQ(rows(thicks), QStringList({"25um-1", "50um", "50um-2"}));
    EXPECT_EQ(thicks.row(2)->nameLabel()->text(), "50um-2*");
    const QStringList listed = rows(types);
    ASSERT_EQ(listed.size(), 2);
    // The row is looked up by name, as the order of the types is not what this test checks. A
    // missing name gives -1, which the next check stops before it is used as a row index.
    const int mine = listed.indexOf("Mine");
    ASSERT_GE(mine, 0);

    std::vector<QString> asked;
    // Captured by reference, so changing it later changes the next answer: 1 refuses the deletion
    // and 0 confirms it.
    int reply = 1;
    ScopedMsgResponder answer([&](const MsgRequest& r) {
        asked.push_back(r.text);
        return reply;
    });
    QMetaObject::invokeMethod(types.row(mine), "emitDelete");
    EXPECT_EQ(asked, std::vector<QString>{"Are you sure to delete all layer thickness of the material: Mine?"});
    EXPECT_TRUE(QFileInfo::exists(m_dir + "/271_Mine_50um.svss"));
    reply = 0;
    // The refused attempt left the list as it was, so the same index still points at Mine.
    QMetaObject::invokeMethod(types.row(mine), "emitDelete");
    for (const char* base : {"271_Mine_50um", "271_Mine_50um-2_#Rename#", "271_Mine_25um-1_#Rename#"}) {
        EXPECT_FALSE(QFileInfo::exists(m_dir + "/" + base + ".svss")) << base;
        EXPECT_FALSE(QFileInfo::exists(m_dir + "/" + base + "_info")) << base;
    }
    EXPECT_TRUE(QFileInfo::exists(m_dir + "/271_Keep_50um.svss"));
    // The current type was deleted: empty, and the popup stays open.
    EXPECT_TRUE(s->m_materialType.isEmpty());
    EXPECT_EQ(rows(types), QStringList{"Keep"});
    // Restores the shared machine for later tests. A failed ASSERT above returns before this line,
    // and the check in SetUp then does the switch.
    s->setMachineId(20, nullptr);
}
}  // namespace
