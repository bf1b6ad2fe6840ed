// The engineer dialog end to end, offscreen: its controls and defaults,
// loading profiles into the size settings and the table, the row buttons
// with their checks and messages, the linked limits and the automatic
// second descent, closing with unsaved sections, sizes per font level and
// opening with exec.
#include "EngineerModeDlg.h"

#include "ComboBox.h"
#include "ConfigMgr.h"
#include "DataMgr.h"
#include "MsgDlg.h"
#include "ParamTblWgt.h"

#include "support/SectionFixtures.h"
#include "support/ToolkitTestApp.h"

#include <cmath>

#include <gtest/gtest.h>
#include <limits>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

using bvslicer::ref_config_t;
using bvslicer::ref_dlp_section_t;

namespace {

const DlgScreen kScreen{QSize(1920, 1200), QRect(0, 0, 1920, 1160)};

// Builds one profile per section list, in the same order. The calibrations are set to 100 percent,
// which is also what the editors start with, so a test has to set another value to see a profile
// being loaded.
RefProfiles profilesOf(std::vector<RefSections> sectionLists)
{
    RefProfiles profiles;
    for (RefSections &list : sectionLists) {
        auto p = std::make_unique<ref_config_t>();
        p->image.adjustX = 100;
        p->image.adjustY = 100;
        p->sections = std::move(list);
        profiles.push_back(std::move(p));
    }
    return profiles;
}

// Runs the dialog with a fixed screen and machine, so that sizes and the printer choice do not
// depend on the computer running the tests. Font level and language are shared by the whole
// program and are therefore set again before each test.
class EngineerDlg : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureToolkitApp();
        setTestFontLevel(1);
        ConfigMgr::instance()->language = QStringLiteral("en_US");
        dlg = std::make_unique<EngineerModeDlg>();
        dlg->setScreenSource([] { return kScreen; });
        dlg->setMachineIdSource([] { return 20; });
    }

    // Finds a control by its object name and type. A wrong name fails with that name in the
    // message, but the caller still receives null.
    template <typename T>
    T *w(const char *name)
    {
        T *found = dlg->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QDoubleSpinBox *dbox(const char *name) { return w<QDoubleSpinBox>(name); }
    QPushButton *button(const char *name) { return w<QPushButton>(name); }
    QString cell(int row, int column)
    {
        QTableWidgetItem *it = dlg->table()->item(row, column);
        return it ? it->text() : QStringLiteral("<none>");
    }

    // Two materials: "A" with layers 1-10 and 11 to the end, "B" with 1-5.
    void loadTwoMaterials()
    {
        // The sections of "A" are given last one first, so that tests also see the dialog sort
        // them. Layers count from 0 here and from 1 on screen: 0 to 9 is shown as 1 to 10.
        dlg->setMaterials({QStringLiteral("A"), QStringLiteral("B")},
                          profilesOf({sectionList({{10, kLayerToTheEnd}, {0, 9}}), sectionList({{0, 4}})}));
    }

    // Answers every message box with answer and keeps what they showed.
    std::vector<MsgRequest> asked;
    // Install the result with ScopedMsgResponder. The tests use 0 for Yes, 1 for No and 2 for a
    // dismissed box. It keeps a pointer to the fixture, and asked grows until a test clears it.
    MsgDlg::Responder answering(int answer)
    {
        return [this, answer](const MsgRequest &r) {
            asked.push_back(r);
            return answer;
        };
    }

    std::unique_ptr<EngineerModeDlg> dlg;
};

TEST_F(EngineerDlg, ControlsStartWithTheirDefaults)
{
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Engineer Mode"));

    ComboBox *printers = w<ComboBox>("printerList");
    const DatMachine &m20 = DataMgr::machine(20);
    ASSERT_EQ(printers->count(), 1); // machine 21 has its own dialog
    EXPECT_EQ(printers->itemText(0), m20.name);
    EXPECT_EQ(printers->itemData(0).toInt(), 20);
    EXPECT_EQ(w<QLabel>("resolutionValue")->text(),
              QStringLiteral("X: %1    Y: %2").arg(m20.resolution[0]).arg(m20.resolution[1]));

    ComboBox *thickness = w<ComboBox>("thicknessList");
    const QStringList texts = {"0.2mm", "0.175mm", "0.15mm", "0.125mm", "0.10mm", "0.075mm", "0.05mm", "0.025mm"};
    ASSERT_EQ(thickness->count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(thickness->itemText(i), texts[i]);
        // The item data repeats the index, so index 4 stands for 0.10 mm and index 6 for 0.05 mm
        // throughout these tests.
        EXPECT_EQ(thickness->itemData(i).toInt(), i);
    }
    EXPECT_EQ(thickness->currentIndex(), 4);
    EXPECT_EQ(w<ComboBox>("printModeList")->currentText(), QStringLiteral("DLP"));

    struct Box {
        const char *name;
        double min, max, value;
        int decimals;
        const char *suffix;
    } const boxes[] = {
        {"xCalibration", 1, 200, 100, 2, "%"},       {"yCalibration", 1, 200, 100, 2, "%"},
        {"contourCompensation", -10, 10, 0, 2, "mm"}, {"waitBeforeLift", 0.4, 10, 0.4, 2, "s"},
        {"firstLiftDistance", 3, 4.999, 3, 3, "mm"}, {"firstLiftSpeed", 1, 1.5, 1.5, 2, "mm/s"},
        {"secondLiftDistance", 5, 10, 5, 3, "mm"},   {"secondLiftSpeed", 1.51, 4, 4, 2, "mm/s"},
        {"waitAfterLift", 0.1, 10, 0.1, 2, "s"},     {"firstDescentDistance", 5, 10, 5, 3, "mm"},
        {"firstDescentSpeed", 1.51, 4, 4, 2, "mm/s"}, {"secondDescentDistance", 0.001, 4.999, 2.9, 3, "mm"},
        {"secondDescentSpeed", 1, 1.5, 1.5, 2, "mm/s"}, {"waitAfterDescent", 1, 10, 1, 2, "s"},
        {"projectionTime", 1, 50, 2, 2, "s"},
    };
    // Several limits follow from a neighbour's value: the first lift ends at 4.999 mm, one step
    // below the second lift's 5 mm. The second descent of 2.9 mm is the sum 3 + 5 - 5 - 0.1.
    for (const Box &b : boxes) {
        QDoubleSpinBox *box = dbox(b.name);
        EXPECT_DOUBLE_EQ(box->minimum(), b.min) << b.name;
        EXPECT_DOUBLE_EQ(box->maximum(), b.max) << b.name;
        EXPECT_DOUBLE_EQ(box->value(), b.value) << b.name;
        EXPECT_EQ(box->decimals(), b.decimals) << b.name;
        EXPECT_EQ(box->suffix(), QString::fromLatin1(b.suffix)) << b.name;
    }
    // Disabled because its value is calculated from the other distances and the layer thickness.
    EXPECT_FALSE(dbox("secondDescentDistance")->isEnabled());
    QSpinBox *strength = w<QSpinBox>("projectionStrength");
    EXPECT_EQ(strength->value(), 7500);
    EXPECT_FALSE(strength->isEnabled());
    EXPECT_TRUE(w<QCheckBox>("antiAliasing")->isChecked());
    EXPECT_EQ(w<QSpinBox>("startLayer")->value(), 1);
    EXPECT_EQ(w<QSpinBox>("endLayer")->maximum(), 99999);

    EXPECT_EQ(w<QLabel>("secondDescentHint")->toolTip(),
              QStringLiteral("Auto Infill :\n Second Descent = ( First Lift + Second Lift ) \n"
                             " - ( First Descent + Layer Thickness ),\n This option is for Auto Infill."));

    ParamTblWgt *table = dlg->table();
    // Just the three header rows, as no section is loaded yet.
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->columnCount(), 11);
    EXPECT_EQ(cell(0, 0), QStringLiteral("Start Layer"));
    EXPECT_EQ(table->rowSpan(0, 0), 3);
    EXPECT_EQ(cell(0, 1), QStringLiteral("End Layer "));
    EXPECT_EQ(cell(0, 8), QStringLiteral("Second Descent"));
    EXPECT_EQ(cell(1, 8), QStringLiteral("Distance"));
    EXPECT_EQ(cell(2, 10), QStringLiteral("Strength"));
    // Without flags a header cell can be neither selected nor edited.
    EXPECT_EQ(table->item(0, 0)->flags(), Qt::NoItemFlags);

    // No material yet: only adding and importing materials.
    dlg->setMaterials({}, {});
    for (const char *name : {"materialAdd", "materialImport"})
        EXPECT_TRUE(button(name)->isEnabled()) << name;
    for (const char *name : {"materialModify", "materialRemove", "materialSave", "materialExport", "rowAdd",
                             "rowModify", "rowRemove"})
        EXPECT_FALSE(button(name)->isEnabled()) << name;
}

// The platform size is written straight into the configuration, and onPlatformSizeChanged() makes
// the dialog read it again. Type 0 runs last, so the shared setting ends on 0.
TEST_F(EngineerDlg, BuildVolumeFollowsThePlatformSize)
{
    QLabel *volume = w<QLabel>("buildVolumeValue");
    struct Case {
        int type;
        const char *text;
    } const cases[] = {{1, "X: 40    Y: 58    Z: 180"}, {0, "X: 197    Y: 122    Z: 180"}};
    for (const Case &c : cases) {
        ConfigMgr::platformSize(20) = c.type;
        dlg->onPlatformSizeChanged();
        EXPECT_EQ(volume->text(), QString::fromLatin1(c.text)) << c.type;
    }
}

// Loading fills editors whose changes are written into the profile. The test makes sure that the
// loading itself neither alters the profile nor marks the material as modified, and that later
// edits reach only the field they belong to.
TEST_F(EngineerDlg, LoadedProfileFillsTableAndEditorsWithoutWritingBack)
{
    auto profiles = profilesOf({sectionList({{10, kLayerToTheEnd}, {0, 9}}), sectionList({{0, 4}})});
    profiles[0]->image = {false, false, 2, 98.5, 101.25, -0.05};
    // Taken before the list is moved away. Moving it hands over the owning pointers and leaves the
    // profiles where they are, so this pointer stays good while the dialog keeps the profile.
    ref_config_t *first = profiles[0].get();
    dlg->setMaterials({QStringLiteral("A"), QStringLiteral("B")}, std::move(profiles));

    EXPECT_DOUBLE_EQ(dbox("xCalibration")->value(), 98.5);
    EXPECT_DOUBLE_EQ(dbox("yCalibration")->value(), 101.25);
    EXPECT_DOUBLE_EQ(dbox("contourCompensation")->value(), -0.05);
    EXPECT_FALSE(w<QCheckBox>("antiAliasing")->isChecked());
    EXPECT_TRUE(dlg->modifiedNames().isEmpty());

    // Sorted into layer order, two rows per section.
    ASSERT_EQ(dlg->table()->rowCount(), 7);
    // The first of a section's two rows holds layers, thickness, waits, distances and projection
    // time; the row below holds the speeds and the strength.
    const QString firstRow[] = {"1", "10", "0.1mm", "0.4s", "3mm", "5mm", "0.1s", "5mm", "2.9mm", "1s", "2s"};
    for (int c = 0; c < 11; ++c)
        EXPECT_EQ(cell(3, c), firstRow[c]) << c;
    EXPECT_EQ(cell(4, 4), QStringLiteral("1.5mm/s"));
    EXPECT_EQ(cell(4, 5), QStringLiteral("4mm/s"));
    EXPECT_EQ(cell(4, 10), QStringLiteral("7500uw/cm2"));
    EXPECT_EQ(cell(5, 0), QStringLiteral("11"));
    EXPECT_EQ(cell(5, 1), QStringLiteral("the End"));
    EXPECT_EQ(dlg->table()->rowSpan(5, 1), 2);
    // The profile's own list was sorted as well, not only the table: the section from layer 0 was
    // given second.
    EXPECT_EQ(first->sections[0]->general.firstLayer, 0);

    // The first pair is selected and shown, without a highlight.
    EXPECT_EQ(dlg->selectedTablePair(), 0);
    EXPECT_EQ(w<QSpinBox>("endLayer")->value(), 10);
    // This is the highlight colour; a selection made by loading must not show it.
    EXPECT_NE(dlg->table()->item(3, 0)->background().color(), QColor(0xF5, 0xF2, 0xFE));

    // Size-setting edits go straight into the profile but do not count as
    // unsaved sections.
    dbox("xCalibration")->setValue(97);
    EXPECT_DOUBLE_EQ(first->image.adjustX, 97);
    // The other two size values keep what was loaded, so changing one editor does not spoil the
    // rest.
    EXPECT_DOUBLE_EQ(first->image.adjustY, 101.25);
    EXPECT_DOUBLE_EQ(first->image.outlineOffset, -0.05);
    w<QCheckBox>("antiAliasing")->setChecked(true);
    EXPECT_TRUE(first->image.xyAliasing);
    EXPECT_TRUE(dlg->modifiedNames().isEmpty());

    // The second material shows its own profile.
    w<ComboBox>("materialList")->setCurrentIndex(1);
    EXPECT_EQ(dlg->currentMaterialIndex(), 1);
    EXPECT_EQ(dlg->table()->rowCount(), 5);
    EXPECT_DOUBLE_EQ(dbox("xCalibration")->value(), 100);

    // An emptied list (index -1) changes nothing but the index.
    dlg->onCurrentMaterialChanged(-1);
    // The index falls back to 0 although the table still shows the five rows of "B".
    EXPECT_EQ(dlg->currentMaterialIndex(), 0);
    EXPECT_EQ(dlg->table()->rowCount(), 5);

    // No material at all: defaults and only the header.
    dlg->setMaterials({}, {});
    EXPECT_EQ(dlg->table()->rowCount(), 3);
    EXPECT_DOUBLE_EQ(dbox("xCalibration")->value(), 100);
    EXPECT_TRUE(w<QCheckBox>("antiAliasing")->isChecked());
}

// The material starts with layers 20 to 30. Adding 10 to 20 fails on the shared layer 20, while 10
// to 19 only touches the range and is accepted. A section of one layer is allowed once and refused
// the second time.
TEST_F(EngineerDlg, AddChecksTheSectionAndSortsItIn)
{
    dlg->setMaterials({QStringLiteral("A")}, profilesOf({sectionList({{19, 29}})}));
    ScopedMsgResponder responder(answering(0));
    QSpinBox *start = w<QSpinBox>("startLayer");
    QSpinBox *end = w<QSpinBox>("endLayer");

    struct Case {
        int start, end;
        const char *refusal; // nullptr: accepted
    } const cases[] = {
        {10, 20, "Repeating Layers"},
        {6, 5, "Start Layer = 6 > End Layer  = 5"},
        {10, 19, nullptr},
        {1, 1, nullptr},
        {1, 1, "Repeating Layers"},
    };
    for (const Case &c : cases) {
        asked.clear();
        // The size before the click shows for each case whether a section was added or the list
        // left alone.
        const size_t before = dlg->currentProfile()->sections.size();
        // Editor values of the section to add (a loaded pair has set them).
        dlg->initPrintModeValue(false);
        start->setValue(c.start);
        end->setValue(c.end);
        button("rowAdd")->click();
        if (c.refusal) {
            ASSERT_EQ(asked.size(), 1u) << c.start;
            EXPECT_EQ(asked[0].title, QStringLiteral("Error"));
            EXPECT_EQ(asked[0].text, QString::fromUtf8(c.refusal));
            EXPECT_EQ(dlg->currentProfile()->sections.size(), before);
            // A refusal leaves the editors as they were, while a successful add may load other
            // values into them.
            EXPECT_EQ(start->value(), c.start); // kept for correcting
        } else {
            EXPECT_TRUE(asked.empty()) << c.start;
            EXPECT_EQ(dlg->currentProfile()->sections.size(), before + 1);
        }
    }
    const RefSections &sections = dlg->currentProfile()->sections;
    ASSERT_EQ(sections.size(), 3u);
    // Layers 1, 10 and 20 on screen are stored as 0, 9 and 19, in layer order whatever the order
    // of adding.
    EXPECT_EQ(sections[0]->general.firstLayer, 0);
    EXPECT_EQ(sections[1]->general.firstLayer, 9);
    EXPECT_EQ(sections[2]->general.firstLayer, 19);
    // Three header rows and two for each of the three sections; the second section begins at row
    // 5.
    EXPECT_EQ(dlg->table()->rowCount(), 9);
    EXPECT_EQ(cell(5, 0), QStringLiteral("10"));
    const auto *added = dynamic_cast<const ref_dlp_section_t *>(sections[0].get());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->slowDrop.accDecTime, 50);
    EXPECT_DOUBLE_EQ(added->general.layerHeight, 0.1);
    EXPECT_EQ(dlg->modifiedNames(), QStringList{QStringLiteral("A")});
    EXPECT_TRUE(button("rowModify")->isEnabled());
}

// Modify first asks for confirmation, then checks the new range, then replaces the section. A No
// must leave both the stored values and the modified mark alone.
TEST_F(EngineerDlg, ModifyAsksThenReplacesTheSelectedSection)
{
    loadTwoMaterials();
    // Selected right after loading: the first pair (layers 1-10).
    ASSERT_EQ(dlg->selectedTablePair(), 0);
    dbox("projectionTime")->setValue(3.5);

    {
        // The responder holds only inside this block, so the next block can answer differently.
        ScopedMsgResponder no(answering(1));
        button("rowModify")->click();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, QStringLiteral("Confirm Modification"));
        EXPECT_DOUBLE_EQ(dlg->currentProfile()->sections[0]->projector.baseTime, 2);
        EXPECT_TRUE(dlg->modifiedNames().isEmpty());
    }
    asked.clear();
    {
        // Its own range overlaps only itself: accepted.
        ScopedMsgResponder yes(answering(0));
        // The section being replaced is left out of the overlap check; otherwise no section could
        // be modified without moving it.
        button("rowModify")->click();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_DOUBLE_EQ(dlg->currentProfile()->sections[0]->projector.baseTime, 3.5);
        EXPECT_EQ(cell(3, 10), QStringLiteral("3.5s"));
        EXPECT_EQ(dlg->modifiedNames(), QStringList{QStringLiteral("A")});

        // Moving it onto the second section is refused.
        asked.clear();
        // Layer 11 on screen is layer 10 in the profile, the first layer of the second section.
        w<QSpinBox>("endLayer")->setValue(11);
        button("rowModify")->click();
        // The first box is the confirmation, answered Yes, and the second is the refusal; the
        // stored section still ends at layer 9.
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1].text, QStringLiteral("Repeating Layers"));
        EXPECT_EQ(dlg->currentProfile()->sections[0]->general.lastLayer, 9);
    }
}

// onPressTblRow() counts rows below the header, two per section: 0 is the first pair, 2 the
// second, and -1 a header row. Modify and Remove work on the pair chosen this way.
TEST_F(EngineerDlg, RemoveDropsTheSelectedPairAndHeaderPressClearsTheSelection)
{
    loadTwoMaterials();
    ScopedMsgResponder answer(answering(0));

    // A press on a header row selects nothing: Modify and Remove do nothing.
    dlg->onPressTblRow(-1);
    button("rowRemove")->click();
    button("rowModify")->click();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(dlg->currentProfile()->sections.size(), 2u);
    EXPECT_TRUE(dlg->modifiedNames().isEmpty());

    // Selecting the second pair loads it; Remove takes it away without asking.
    dlg->onPressTblRow(2);
    EXPECT_TRUE(button("toTheEnd")->isChecked());
    EXPECT_FALSE(w<QSpinBox>("endLayer")->isEnabled());
    button("rowRemove")->click();
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(dlg->currentProfile()->sections.size(), 1u);
    EXPECT_EQ(dlg->currentProfile()->sections[0]->general.lastLayer, 9);
    EXPECT_EQ(dlg->table()->rowCount(), 5);
    // Nothing is selected after a removal, so a second click on Remove cannot take away the next
    // section by accident.
    EXPECT_EQ(dlg->selectedTablePair(), -1);
    EXPECT_EQ(dlg->modifiedNames(), QStringList{QStringLiteral("A")});

    // A pair beyond the list resets the editors.
    dlg->onPressTblRow(8);
    EXPECT_DOUBLE_EQ(dbox("projectionTime")->value(), 2);
    button("rowRemove")->click();
    EXPECT_EQ(dlg->currentProfile()->sections.size(), 1u);

    // Right after a material switch the first pair is selected.
    w<ComboBox>("materialList")->setCurrentIndex(1);
    // No row is pressed here; the switch alone selected the pair, which is why the click removes
    // the only section of "B".
    button("rowRemove")->click();
    EXPECT_TRUE(dlg->currentProfile()->sections.empty());
    EXPECT_EQ(dlg->table()->rowCount(), 3);
    EXPECT_FALSE(button("rowRemove")->isEnabled());
    // The marks belong to the materials and outlast the switch, so "A" is still listed.
    EXPECT_EQ(dlg->modifiedNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));

    // Switching materials refreshes the row buttons for the shown table.
    w<ComboBox>("materialList")->setCurrentIndex(0);
    EXPECT_TRUE(button("rowRemove")->isEnabled());
    w<ComboBox>("materialList")->setCurrentIndex(1);
    EXPECT_FALSE(button("rowRemove")->isEnabled());
    EXPECT_FALSE(button("rowModify")->isEnabled());
}

// The second descent is first lift + second lift - first descent - layer thickness, held within
// its limits. With a first lift of 4.5 mm this gives 4.5 + 5 - 5 - 0.1 = 4.4.
TEST_F(EngineerDlg, SecondDescentFollowsTheOtherDistancesAndTheThickness)
{
    QDoubleSpinBox *l1d = dbox("firstLiftDistance");
    QDoubleSpinBox *l2d = dbox("secondLiftDistance");
    QDoubleSpinBox *d1d = dbox("firstDescentDistance");
    QDoubleSpinBox *d2d = dbox("secondDescentDistance");
    ComboBox *thickness = w<ComboBox>("thicknessList");

    l1d->setValue(4.5);
    EXPECT_DOUBLE_EQ(d2d->value(), 4.4);
    thickness->setCurrentIndex(6); // 0.05 mm
    EXPECT_DOUBLE_EQ(d2d->value(), 4.45);
    l2d->setValue(7);
    // The first lift has to stay at least one step of 0.001 below the second, so 7 mm allows
    // 6.999.
    EXPECT_DOUBLE_EQ(l1d->maximum(), 6.999);
    EXPECT_DOUBLE_EQ(d2d->value(), 4.999); // 6.45 held at its maximum
    // A first-descent change recomputes the second descent before it
    // widens its maximum; the next change uses the wider range.
    d1d->setValue(6);
    EXPECT_DOUBLE_EQ(d2d->value(), 4.999);
    EXPECT_DOUBLE_EQ(d2d->maximum(), 5.999);
    l1d->setValue(4.4);
    // 4.4 + 7 - 6 - 0.05 = 5.35, which the new maximum of 5.999 lets through; the first descent
    // may then not go below 5.351.
    EXPECT_DOUBLE_EQ(d2d->value(), 5.35);
    EXPECT_DOUBLE_EQ(d1d->minimum(), 5.351);

    // Held at its maximum, the balance fails and Add says so.
    dlg->setMaterials({QStringLiteral("A")}, profilesOf({{}}));
    dlg->initPrintModeValue(false);
    // Both lifts near their largest values ask for a second descent of about 9.9 mm, far above the
    // 4.999 its editor allows. Add must refuse this rather than store distances that do not return
    // the platform to its height.
    l2d->setValue(10);
    l1d->setValue(4.999);
    EXPECT_DOUBLE_EQ(d2d->value(), 4.999);
    ScopedMsgResponder answer(answering(0));
    button("rowAdd")->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("Lift and descent distances are not equal. + Layer Thickness"));
}

// Each pair of speeds stays at least 0.01 mm/s apart, and a change on one side moves the limit of
// the other. For the lifts the second is the faster one, for the descents the first.
TEST_F(EngineerDlg, SpeedLimitsKeepLiftsRisingAndDescentsFalling)
{
    QDoubleSpinBox *l1s = dbox("firstLiftSpeed");
    QDoubleSpinBox *l2s = dbox("secondLiftSpeed");
    QDoubleSpinBox *d1s = dbox("firstDescentSpeed");
    QDoubleSpinBox *d2s = dbox("secondDescentSpeed");
    l1s->setValue(1.2);
    EXPECT_DOUBLE_EQ(l2s->minimum(), 1.21);
    // This has to come before the first descent is lowered: with the second at 1.5 the first could
    // not go below 1.51, and 1.31 would be held there.
    d2s->setValue(1.3);
    EXPECT_DOUBLE_EQ(d1s->minimum(), 1.31);
    d1s->setValue(1.31);
    EXPECT_DOUBLE_EQ(d2s->maximum(), 1.3);
    d1s->setValue(2);
    // One step below 2 would be 1.99, but the slow speed's own upper limit of 1.5 still holds.
    EXPECT_DOUBLE_EQ(d2s->maximum(), 1.5);
    // Possible only because the first lift was lowered to 1.2 above, which brought this minimum
    // down to 1.21.
    l2s->setValue(1.25);
    EXPECT_DOUBLE_EQ(l1s->maximum(), 1.24);
}

// The balance check needs a tolerance. With an exact comparison of doubles, values the dialog
// calculated itself would be refused.
TEST_F(EngineerDlg, BalancedSectionIsNotRefusedForDoubleRounding)
{
    // 3 + 6.1 - 5 - 0.05 = 4.05 balances exactly in decimals but not in
    // doubles.
    dlg->setMaterials({QStringLiteral("A")}, profilesOf({{}}));
    dbox("secondLiftDistance")->setValue(6.1);
    // Index 6 is 0.05 mm; before this line the second descent was 3 + 6.1 - 5 - 0.1 = 4.
    w<ComboBox>("thicknessList")->setCurrentIndex(6);
    ASSERT_DOUBLE_EQ(dbox("secondDescentDistance")->value(), 4.05);
    ScopedMsgResponder answer(answering(0));
    button("rowAdd")->click();
    EXPECT_TRUE(asked.empty()) << (asked.empty() ? "" : asked[0].text.toStdString());
    EXPECT_EQ(dlg->currentProfile()->sections.size(), 1u);
}

// Loading a section sets several editors whose limits depend on each other, so the limits left by
// the section shown before must not cut off the new values.
TEST_F(EngineerDlg, LoadedSectionIsShownAsStoredNotClampedByThePreviousOne)
{
    // Slow descents (1.2 then 1.1 mm/s) are valid, but the previous pair's
    // second descent of 1.5 mm/s made 1.51 the first descent's minimum.
    auto slow = defaultSection(0, 9);
    slow->fastDrop.speed = 1.2;
    slow->slowDrop.speed = 1.1;
    slow->fastLift = {6, 50, 3};
    // Matches the other distances, 3 + 6 - 5 - 0.1 = 3.9, so the Modify below passes the balance
    // check.
    slow->slowDrop.dist = 3.9;
    slow->projector.releaseTime = 0.2; // below the editor's range
    RefSections list{slow, defaultSection(10, 19)};
    dlg->setMaterials({QStringLiteral("A")}, profilesOf({list}));

    // Shows the ordinary section first, so that its tighter limits are in force when the slow one
    // is loaded.
    dlg->onPressTblRow(2);
    dlg->onPressTblRow(0);
    EXPECT_DOUBLE_EQ(dbox("firstDescentSpeed")->value(), 1.2);
    EXPECT_DOUBLE_EQ(dbox("secondDescentSpeed")->value(), 1.1);
    EXPECT_DOUBLE_EQ(dbox("secondLiftDistance")->value(), 6);
    EXPECT_DOUBLE_EQ(dbox("secondDescentDistance")->value(), 3.9);
    // Outside an editor's range a value is clamped into it.
    EXPECT_DOUBLE_EQ(dbox("waitBeforeLift")->value(), 0.4);
    // The limits follow the loaded values.
    EXPECT_DOUBLE_EQ(dbox("firstDescentSpeed")->minimum(), 1.11);
    EXPECT_DOUBLE_EQ(dbox("secondDescentSpeed")->maximum(), 1.19);

    // Modify writes back what was loaded, apart from the clamped wait.
    ScopedMsgResponder answer(answering(0));
    button("rowModify")->click();
    ASSERT_EQ(asked.size(), 1u);
    const auto *s = dynamic_cast<const ref_dlp_section_t *>(dlg->currentProfile()->sections[0].get());
    ASSERT_NE(s, nullptr);
    EXPECT_DOUBLE_EQ(s->fastDrop.speed, 1.2);
    EXPECT_DOUBLE_EQ(s->slowDrop.speed, 1.1);
    // Modify writes what the editor shows, so the 0.2 from the profile has become the editor's
    // minimum of 0.4.
    EXPECT_DOUBLE_EQ(s->projector.releaseTime, 0.4);
}

// Converting a double outside the range of int, or NaN, is undefined in C++, so the value has to
// be limited before the conversion. A huge number ends at the maximum and NaN at the minimum.
TEST_F(EngineerDlg, BrokenValuesFromAFileAreBroughtIntoTheEditorsRanges)
{
    // A profile file may hold anything: a huge or NaN intensity must never be
    // cast to int, a NaN wait must not reach the editor.
    auto huge = defaultSection(0, 9);
    huge->projector.lightIntensity = 1e300;
    huge->projector.releaseTime = std::nan("");
    auto broken = defaultSection(10, 19);
    broken->projector.lightIntensity = std::nan("");
    // Minus infinity stands for a value that compares as smaller than any limit; the test only
    // asks that a finite speed is shown.
    broken->fastDrop.speed = -std::numeric_limits<double>::infinity();
    RefSections list{huge, broken};
    dlg->setMaterials({QStringLiteral("A")}, profilesOf({list}));

    auto *strength = w<QSpinBox>("projectionStrength");
    ASSERT_NE(strength, nullptr);
    dlg->onPressTblRow(0);
    EXPECT_EQ(strength->value(), strength->maximum());
    EXPECT_DOUBLE_EQ(dbox("waitBeforeLift")->value(), dbox("waitBeforeLift")->minimum());
    dlg->onPressTblRow(2);
    EXPECT_EQ(strength->value(), strength->minimum());
    EXPECT_TRUE(std::isfinite(dbox("firstDescentSpeed")->value()));
}

// Goes through a section open to the end, one with an unlisted thickness and an ordinary one, to
// check that each leaves the editors right for the next.
TEST_F(EngineerDlg, SectionsLoadIntoTheLayerAndThicknessEditors)
{
    auto odd = defaultSection(4, 6);
    odd->general.layerHeight = 0.06; // none of the eight
    RefSections list{defaultSection(0, 3), odd, defaultSection(7, kLayerToTheEnd)};
    dlg->setMaterials({QStringLiteral("A")}, profilesOf({list}));
    QPushButton *toEnd = button("toTheEnd");
    QSpinBox *end = w<QSpinBox>("endLayer");

    // Row 4 below the header is the third pair, which starts at layer 7 and is shown as 8.
    dlg->onPressTblRow(4);
    EXPECT_TRUE(toEnd->isChecked());
    EXPECT_FALSE(end->isEnabled());
    EXPECT_EQ(w<QSpinBox>("startLayer")->value(), 8);
    toEnd->click(); // a click while checked leaves it checked
    EXPECT_TRUE(toEnd->isChecked());
    ref_dlp_section_t packed;
    // packageTableData() reads the editors back into a section. With the button checked it must
    // store the special end value and not the number in the disabled layer box.
    dlg->packageTableData(&packed);
    EXPECT_EQ(packed.general.lastLayer, kLayerToTheEnd);

    dlg->onPressTblRow(2);
    EXPECT_FALSE(toEnd->isChecked());
    EXPECT_TRUE(end->isEnabled());
    EXPECT_EQ(end->value(), 7);
    // An unknown thickness leaves the list without a selection and counts
    // as 0 in the automatic second descent.
    EXPECT_EQ(w<ComboBox>("thicknessList")->currentIndex(), -1);
    // 3 + 5 - 5 - 0 = 3, with nothing subtracted for the thickness.
    EXPECT_DOUBLE_EQ(dbox("secondDescentDistance")->value(), 3);
    dlg->packageTableData(&packed);
    EXPECT_EQ(packed.general.layerHeight, 0.0);

    dlg->onPressTblRow(0);
    EXPECT_EQ(w<ComboBox>("thicknessList")->currentIndex(), 4);
}

// Both checks read layers from 0. In "B" layer 10 lies in neither section, so the list is not
// continuous; the last check fails because the first section starts at layer 1.
TEST_F(EngineerDlg, ContinuityOfTheSelectedMaterial)
{
    dlg->setMaterials({QStringLiteral("A"), QStringLiteral("B")},
                      profilesOf({sectionList({{0, 9}, {10, 19}}), sectionList({{0, 9}, {11, 19}})}));
    EXPECT_TRUE(dlg->verifyIntervalContinuity());
    w<ComboBox>("materialList")->setCurrentIndex(1);
    EXPECT_FALSE(dlg->verifyIntervalContinuity());
    EXPECT_FALSE(EngineerModeDlg::verifyFirstLayerLegality(sectionList({{1, 9}})));
}

// The unsaved mark is set only by changes to sections. Closing and Escape must put the same
// question, and only the answer 0 lets the dialog go.
TEST_F(EngineerDlg, ClosingAsksOnlyWithUnsavedSections)
{
    dlg->setMaterials({QStringLiteral("A")}, profilesOf({sectionList({{0, 9}})}));
    dlg->show();
    dbox("xCalibration")->setValue(90); // size edits alone do not ask
    {
        ScopedMsgResponder answer(answering(0));
        EXPECT_TRUE(dlg->close());
        EXPECT_TRUE(asked.empty());
    }

    dlg->show();
    // Sets the mark directly, without going through the row buttons.
    dlg->recordMaterialModify();
    struct Case {
        const char *how;
        int answer;
        bool closes;
    } const cases[] = {{"close No", 1, false}, {"close dismissed", 2, false}, {"Escape No", 1, false},
                       {"Escape Yes", 0, true}, {"close Yes", 0, true}};
    for (const Case &c : cases) {
        // The cases answered Yes hide the dialog, so it is shown again each time. Closing does not
        // clear the mark, which is why the last case is asked as well.
        dlg->show();
        asked.clear();
        ScopedMsgResponder answer(answering(c.answer));
        // Escape reaches a dialog through reject() and not through a close event, so it needs a
        // case of its own.
        if (QByteArray(c.how).startsWith("Escape"))
            QTest::keyClick(dlg.get(), Qt::Key_Escape);
        else
            dlg->close();
        ASSERT_EQ(asked.size(), 1u) << c.how;
        EXPECT_EQ(asked[0].title, QStringLiteral("Error"));
        EXPECT_EQ(asked[0].text, QStringLiteral("Some Content is not Saved. Do You Still Want to Quit?"));
        EXPECT_EQ(dlg->isVisible(), !c.closes) << c.how;
    }
}

// Turning the wheel over an editor must not alter a print value. The events are sent straight to
// the controls, so no real pointer has to be over them.
TEST_F(EngineerDlg, WheelDoesNotChangeTheEditors)
{
    dlg->show();
    for (const char *name : {"waitBeforeLift", "xCalibration"}) {
        QDoubleSpinBox *box = dbox(name);
        const double before = box->value();
        QWheelEvent wheel(QPointF(5, 5), box->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &wheel);
        EXPECT_DOUBLE_EQ(box->value(), before) << name;
    }
    ComboBox *thickness = w<ComboBox>("thicknessList");
    QWheelEvent wheel(QPointF(5, 5), thickness->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(thickness, &wheel);
    EXPECT_EQ(thickness->currentIndex(), 4);
}

// The layout depends on font level and language, and onFontSizeChanged() applies both at once. The
// sizes hold for the screen set in SetUp().
TEST_F(EngineerDlg, SizeFollowsTheFontLevel)
{
    struct Case {
        int level;
        QSize size;
        int buttonHeight;
    } const cases[] = {{0, QSize(994, 911), 42}, {1, QSize(1326, 932), 42}, {2, QSize(1723, 1016), 42}};
    for (const Case &c : cases) {
        setTestFontLevel(c.level);
        dlg->onFontSizeChanged(c.level);
        // The small level widens to its content (the buttons keep their
        // size); the screenshot test checks that nothing is cut off.
        if (c.level == 0) {
            // Only a lower bound here, as the width needed by the content depends on the fonts at
            // hand.
            EXPECT_GE(dlg->width(), c.size.width());
            EXPECT_EQ(dlg->height(), c.size.height());
        } else {
            EXPECT_EQ(QSize(dlg->width(), dlg->height()), c.size) << c.level;
        }
        EXPECT_EQ(button("rowAdd")->height(), c.buttonHeight);
    }
    dlg->onFontSizeChanged(2);
    EXPECT_EQ(dlg->table()->columnWidth(10), 220);

    // Chinese layout: lists scale with the level, buttons too.
    ConfigMgr::instance()->language = QStringLiteral("zh_CN");
    // The level is the same as before, so the differences come from the language: the height, for
    // one, drops from 1016 to 957.
    dlg->onFontSizeChanged(2);
    EXPECT_EQ(w<ComboBox>("materialList")->width(), 312);
    EXPECT_EQ(button("materialAdd")->size(), QSize(110, 36));
    EXPECT_EQ(QSize(dlg->width(), dlg->height()), QSize(1723, 957));
    // The language is shared by the whole program, so the test puts it back.
    ConfigMgr::instance()->language = QStringLiteral("en_US");
}

// Every title and value of the step table shows whole at every font level
// and in both layouts: a title over several rows may wrap between words,
// a one-row cell must fit on its line.
TEST_F(EngineerDlg, StepTableTextsFitAtEveryFontLevel)
{
    auto profiles = profilesOf({sectionList({{0, 9}, {10, kLayerToTheEnd}})});
    dlg->setMaterials({QStringLiteral("Resin A")}, std::move(profiles));
    dlg->show();
    for (const char *language : {"en_US", "zh_CN"}) {
        ConfigMgr::instance()->language = QString::fromLatin1(language);
        // The texts have to be in the new language before the sizes are set, or the widths would
        // be measured against the old ones.
        dlg->translate();
        for (int level : {0, 1, 2}) {
            setTestFontLevel(level);
            dlg->onFontSizeChanged(level);
            // Lets pending layout work finish, so that the column widths read below are the final
            // ones.
            QApplication::processEvents();
            ParamTblWgt *table = dlg->table();
            const QFontMetrics metrics(table->font());
            for (int row = 0; row < table->rowCount(); ++row) {
                for (int column = 0; column < table->columnCount(); ++column) {
                    const QTableWidgetItem *it = table->item(row, column);
                    // A cell over several columns has more room than columnWidth() tells, so it is
                    // left out.
                    if (!it || it->text().isEmpty() || table->columnSpan(row, column) != 1)
                        continue;
                    // "Start Layer" covers three rows and may break at the space, so "Start" and
                    // "Layer" are measured one by one; "4mm/s" in a single row is measured whole.
                    const QStringList pieces = table->rowSpan(row, column) > 1
                                                   ? it->text().split(QLatin1Char(' '), Qt::SkipEmptyParts)
                                                   : QStringList{it->text()};
                    for (const QString &piece : pieces)
                        EXPECT_LT(metrics.horizontalAdvance(piece), table->columnWidth(column))
                            << language << " level " << level << ": " << it->text().toStdString();
                }
            }
        }
    }
    ConfigMgr::instance()->language = QStringLiteral("en_US");
}

// Draws the dialog at the smallest and the largest level. The pictures are for looking at; the
// checks cover the grab itself and, at level 0, the width of the content.
TEST_F(EngineerDlg, ScreenshotsAtSmallAndLargeFonts)
{
    auto profiles = profilesOf({sectionList({{0, 9}, {10, kLayerToTheEnd}})});
    dlg->setMaterials({QStringLiteral("Resin A")}, std::move(profiles));
    for (int level : {0, 2}) {
        setTestFontLevel(level);
        dlg->show();
        dlg->onFontSizeChanged(level);
        QApplication::processEvents();
        dlg->onPressTblRow(2);
        // Table row 5 is the first row of the second section, which lies at row 2 below the
        // header.
        dlg->table()->setBackGroundColor(5);
        const QImage shot = dlg->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (level == 0) {
            // Every button of the first row is inside the visible area and
            // the content needs no horizontal scrolling.
            auto *scroll = dlg->findChild<QScrollArea *>(QStringLiteral("engineerScroll"));
            ASSERT_NE(scroll, nullptr);
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
            QWidget *exportBtn = button("materialExport");
            // The right edge of the last button in the coordinates of the visible area; beyond its
            // width the button would be cut off.
            const int right = exportBtn->mapTo(scroll->viewport(), QPoint(exportBtn->width(), 0)).x();
            EXPECT_LE(right, scroll->viewport()->width());
        }
        shot.save(QStringLiteral("/tmp/engineer-mode-level%1.png").arg(level));
        dlg->table()->grab().save(QStringLiteral("/tmp/engineer-table-level%1.png").arg(level));
        // Hidden so that the next level starts with a fresh show().
        dlg->hide();
    }
}

// Opening with exec() has to choose the printer, load its materials and forget the marks of the
// last session before the dialog appears. The checks run inside the handler while the dialog is
// open.
TEST_F(EngineerDlg, ExecSelectsTheCurrentPrinterAndLoadsItsMaterials)
{
    // Hides the fixture's list of the same name; this one collects the machine ids for which
    // materials were requested.
    std::vector<DMachineId> asked;
    dlg->setMaterialSource([&](DMachineId id, QStringList &names, RefProfiles &profiles) {
        asked.push_back(id);
        names << QStringLiteral("A");
        profiles = profilesOf({sectionList({{0, 4}})});
    });
    // A leftover mark that exec() has to clear; if it stayed, the close below would bring up the
    // question about unsaved content.
    dlg->recordMaterialModify();
    bool shown = false;
    onNextModal([&](QWidget *modal) {
        shown = modal == dlg.get();
        EXPECT_EQ(w<ComboBox>("printerList")->currentIndex(), 0);
        EXPECT_TRUE(dlg->modifiedNames().isEmpty());
        EXPECT_EQ(dlg->table()->rowCount(), 5);
        // exec() returns only once the dialog is closed, so the handler has to end it.
        modal->close();
    });
    dlg->exec();
    EXPECT_TRUE(shown);
    // The materials are fetched exactly once per opening, although choosing the printer in the
    // list might ask for them too.
    EXPECT_EQ(asked, std::vector<DMachineId>{20});

    // A machine that is not in the printer list leaves none selected.
    dlg->setMachineIdSource([] { return 21; });
    onNextModal([](QWidget *modal) { modal->close(); });
    dlg->exec();
    EXPECT_EQ(w<ComboBox>("printerList")->currentIndex(), -1);
    EXPECT_EQ(dlg->getCurSelectMachineInfo().id, 0);
}

} // namespace
