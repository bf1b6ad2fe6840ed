// The drain-hole and label panels over the scene façade with recording
// managers: what they store, what they ask the scene for, and that every
// placement ends with exactly one end signal.

#include "support/EditFixture.h"

#include "AddHoleWgt.h"
#include "AddLabelWgt.h"
#include "ComboBox.h"
#include "ConfigMgr.h"
#include "GraphMgr.h"
#include "TaskMgr.h"
#include "UiStateMgr.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class Placement : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture().reset();
        UiStateMgr::instance()->setFontSize(1, nullptr);
    }
    Fixture& f = fixture();
};

// The parts of a placement panel the flow test drives.
struct PanelParts {
    QWidget* panel;
    QAbstractButton* add;
    QPushButton* cancel;
    QPushButton* apply;
    const char* countSignal;  // façade signal that refreshes Cancel / Apply
    const char* countCall;    // scene call that counts the placed objects
    const char* removeCall;   // what Cancel asks the scene to do
    const char* taskCall;     // what the task asks the scene to do
    int renderMode;
};

// Add, place, Cancel, place again, Apply with the task's outcome; the end
// signal comes once per placement.
void runFlow(Fixture& f, const PanelParts& p, QSignalSpy& ends, int taskResult)
{
    ModelPtr a = newModel(), b = newModel();
    f.scene.pickedModels = {a};
    f.edit.ret["getPickedModelCount"] = 1;
    f.scene.ret["getModelCount"] = 2;
    UiStateMgr::instance()->setModelEditMode(2, nullptr);
    p.panel->show();
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 5);
    EXPECT_TRUE(p.add->isEnabled());
    EXPECT_FALSE(p.cancel->isEnabled());

    p.add->click();
    EXPECT_EQ(f.count("hideUnpickedModels"), 1) << "one of two models is picked";
    ASSERT_FALSE(f.scene.modes.empty());
    EXPECT_EQ(f.scene.modes.back(), p.renderMode);
    EXPECT_FALSE(p.add->isEnabled());

    // One object placed: Cancel and Apply come on.
    f.scene.ret[p.countCall] = 1;
    QMetaObject::invokeMethod(GraphMgr::instance(), p.countSignal);
    EXPECT_TRUE(p.cancel->isEnabled());
    EXPECT_TRUE(p.apply->isEnabled());

    p.cancel->click();
    EXPECT_EQ(f.count(p.removeCall), 1);
    EXPECT_EQ(f.count("showAllModels"), 1);
    EXPECT_EQ(f.scene.modes.back(), 0);
    EXPECT_EQ(ends.count(), 1);
    EXPECT_TRUE(p.panel->isVisible()) << "Cancel keeps the panel open";
    EXPECT_TRUE(p.add->isEnabled());

    p.add->click();
    QMetaObject::invokeMethod(GraphMgr::instance(), p.countSignal);
    f.port->result = taskResult;
    p.apply->click();
    EXPECT_FALSE(p.panel->isVisible());
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 5) << "the task's end hands the edit mode back";
    ASSERT_TRUE(settle());
    EXPECT_EQ(f.count(p.taskCall), 1);
    EXPECT_EQ(ends.count(), 2);
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 2);
    EXPECT_EQ(f.scene.modes.back(), 0);
}

// With the task thread taken, Apply ends the placement at once.
void runRefused(Fixture& f, const PanelParts& p, QSignalSpy& ends)
{
    f.scene.ret[p.countCall] = 1;
    UiStateMgr::instance()->setModelEditMode(1, nullptr);
    p.panel->show();
    p.add->click();
    QMetaObject::invokeMethod(GraphMgr::instance(), p.countSignal);
    ASSERT_TRUE(TaskMgr::instance()->doTask(blocker()));
    p.apply->click();
    EXPECT_EQ(ends.count(), 1);
    EXPECT_FALSE(p.panel->isVisible());
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 1);
    ASSERT_EQ(f.asked.size(), 1u);
    EXPECT_EQ(f.asked[0].text, "Task in progress, please wait...");
    blocker()->release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(ends.count(), 1) << "the blocking task is no placement task";
    EXPECT_EQ(f.count(p.taskCall), 0);
}

}  // namespace

TEST_F(Placement, HoleSettingsFollowTheShape)
{
    AddHoleWgt w(nullptr);
    ASSERT_EQ(w.styleBox()->count(), 3);
    EXPECT_EQ(w.styleBox()->currentIndex(), 0);
    EXPECT_TRUE(w.secondSizeBox()->isHidden());
    EXPECT_EQ(w.firstSizeLabel()->text(), "Diameter");
    EXPECT_EQ(w.directionBox()->itemText(4), "Y-axis");

    w.styleBox()->setCurrentIndex(1);
    EXPECT_FALSE(w.secondSizeBox()->isHidden());
    EXPECT_EQ(w.firstSizeLabel()->text(), "X Length");
    EXPECT_EQ(w.lengthLabel()->text(), "Z Length");
    EXPECT_EQ(w.secondSizeLabel()->text(), "Y Length");
    w.firstSizeBox()->setValue(2.5);
    w.secondSizeBox()->setValue(4.0);
    w.directionBox()->setCurrentIndex(3);
    QString text = settingsText();
    EXPECT_TRUE(text.contains("holeShape=1")) << qPrintable(text);
    EXPECT_TRUE(text.contains("cuboidXLength=2.5"));
    EXPECT_TRUE(text.contains("cuboidYLength=4"));
    EXPECT_TRUE(text.contains("cuboidHoleDirection=3"));
    EXPECT_DOUBLE_EQ(ConfigMgr::instance()->makeHole.cylinderDiameter, 1.0) << "the cylinder's key is untouched";

    // The cylinder hides the second size and keeps the cuboid's Y.
    w.styleBox()->setCurrentIndex(0);
    EXPECT_TRUE(w.secondSizeBox()->isHidden());
    EXPECT_DOUBLE_EQ(w.firstSizeBox()->value(), 1.0);
    EXPECT_EQ(w.directionBox()->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(ConfigMgr::instance()->makeHole.cuboidYLength, 4.0);
    EXPECT_TRUE(settingsText().contains("holeShape=0"));
    w.styleBox()->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(w.secondSizeBox()->value(), 4.0);
    EXPECT_EQ(w.directionBox()->currentIndex(), 3);

    // Penetrating disables the length, stores true and keeps the length.
    w.show();
    const double length = w.lengthBox()->value();
    QTest::mouseClick(w.penetratingBox(), Qt::LeftButton, {}, QPoint(8, w.penetratingBox()->height() / 2));
    EXPECT_TRUE(w.penetratingBox()->isChecked());
    EXPECT_FALSE(w.lengthBox()->isEnabled());
    EXPECT_TRUE(ConfigMgr::instance()->makeHole.cuboidPenetrating);
    EXPECT_FALSE(ConfigMgr::instance()->makeHole.cylinderPenetrating);
    EXPECT_DOUBLE_EQ(w.lengthBox()->value(), length);
    w.styleBox()->setCurrentIndex(2);
    EXPECT_TRUE(w.lengthBox()->isEnabled()) << "the cone is not penetrating";
    EXPECT_EQ(w.firstSizeLabel()->text(), "Top Diameter");
}

TEST_F(Placement, StoredHoleValuesAreClampedAndBadShapesReadAsCylinder)
{
    for (int stored : {7, -1}) {
        ConfigMgr::instance()->makeHole = CfgMakeHole();
        ConfigMgr::instance()->makeHole.holeShape = stored;
        ConfigMgr::instance()->makeHole.cylinderDiameter = 25;  // above the box's 10
        AddHoleWgt w(nullptr);
        EXPECT_EQ(w.styleBox()->currentIndex(), 0) << stored;
        EXPECT_FALSE(w.pictureLabel()->pixmap()->isNull());
        EXPECT_TRUE(w.secondSizeBox()->isHidden());
        EXPECT_EQ(ConfigMgr::instance()->makeHole.holeShape, 0) << "the fallback is stored, never -1";
        EXPECT_TRUE(settingsText().contains("holeShape=0"));
        EXPECT_DOUBLE_EQ(w.firstSizeBox()->value(), 10.0);
        EXPECT_DOUBLE_EQ(ConfigMgr::instance()->makeHole.cylinderDiameter, 10.0) << "the shown value is written back";
    }
}

TEST_F(Placement, PanelsFollowTheFontLevel)
{
    AddHoleWgt hole(nullptr);
    AddLabelWgt label(nullptr);
    const struct { int level, h, w; } sizes[] = {{0, 24, 90}, {1, 32, 120}, {2, 41, 156}};
    for (const auto& s : sizes) {
        UiStateMgr::instance()->setFontSize(s.level, nullptr);
        EXPECT_EQ(hole.minimumSize(), QSize(3 * s.w, 7 * s.h + 140)) << s.level;
        EXPECT_EQ(label.minimumSize(), QSize(3 * s.w, 6 * s.h + 140)) << s.level;
        EXPECT_EQ(hole.applyButton()->height(), s.h);
        EXPECT_EQ(label.contentEdit()->height(), s.h);
    }
}

TEST_F(Placement, HoleFlowEndsOncePerPlacement)
{
    AddHoleWgt w(nullptr);
    QSignalSpy ends(&w, &AddHoleWgt::endAddHole);
    runFlow(f, {&w, w.addHoleButton(), w.cancelButton(), w.applyButton(), "holeCntChanged", "getHoleCount",
                "removeModelHoles", "splitModelHoles", 3},
            ends, 0);
}

TEST_F(Placement, HoleTaskFailureEndsLikeAFinish)
{
    AddHoleWgt w(nullptr);
    QSignalSpy ends(&w, &AddHoleWgt::endAddHole);
    runFlow(f, {&w, w.addHoleButton(), w.cancelButton(), w.applyButton(), "holeCntChanged", "getHoleCount",
                "removeModelHoles", "splitModelHoles", 3},
            ends, 1);
    EXPECT_FALSE(w.isApplying());
    EXPECT_TRUE(f.asked.empty()) << "the status bar reports the task's failure, not the panel";
}

TEST_F(Placement, RefusedHoleTaskUnlocksAtOnce)
{
    AddHoleWgt w(nullptr);
    QSignalSpy ends(&w, &AddHoleWgt::endAddHole);
    runRefused(f, {&w, w.addHoleButton(), w.cancelButton(), w.applyButton(), "holeCntChanged", "getHoleCount",
                   "removeModelHoles", "splitModelHoles", 3},
               ends);
    EXPECT_FALSE(w.isApplying());
}

TEST_F(Placement, AddHoleHidesNothingWithNoneOrAllPicked)
{
    AddHoleWgt w(nullptr);
    f.scene.ret["getModelCount"] = 2;
    for (int picked : {0, 2}) {
        f.edit.ret["getPickedModelCount"] = picked;
        w.show();
        w.addHoleButton()->click();
        w.cancelButton()->click();
    }
    EXPECT_EQ(f.count("hideUnpickedModels"), 0);
}

TEST_F(Placement, LabelSettingsAreTrimmedCutAndRead)
{
    AddLabelWgt w(nullptr);
    EXPECT_EQ(w.contentEdit()->text(), "Brenthaval");
    EXPECT_TRUE(w.kindButton(0)->isChecked());
    EXPECT_FALSE(w.kindButton(1)->isEnabled());
    EXPECT_FALSE(w.kindButton(2)->isEnabled());

    w.contentEdit()->setText("  ABC  ");
    EXPECT_EQ(w.contentEdit()->text(), "  ABC  ");
    EXPECT_TRUE(settingsText().contains("content=ABC\n")) << qPrintable(settingsText());

    w.contentEdit()->clear();
    w.show();
    w.contentEdit()->setFocus();
    QTest::keyClicks(w.contentEdit(), QString(31, 'x'));
    EXPECT_EQ(w.contentEdit()->text().size(), 30) << "a 31st character is refused";
    EXPECT_EQ(ConfigMgr::instance()->fontModel.content, QString(30, 'x'));
    w.contentEdit()->clear();
    EXPECT_EQ(ConfigMgr::instance()->fontModel.content, QString());

    w.sizeBox()->setValue(4.5);
    w.heightBox()->setValue(7.0);  // clamped to 5
    EXPECT_FLOAT_EQ(ConfigMgr::instance()->fontModel.fontHeight, 4.5f);
    EXPECT_FLOAT_EQ(ConfigMgr::instance()->fontModel.reliefHeight, 5.0f);

    // Stored values: relief 2 is debossed; a bad kind reads as text label;
    // overlong content is cut and written back.
    CfgFontModel& cfg = ConfigMgr::instance()->fontModel;
    cfg.reliefType = 2;
    cfg.markMethod = 9;
    cfg.content = QString(40, 'y');
    w.updateWidgetState();
    EXPECT_EQ(w.styleBox()->currentText(), "Debossed");
    EXPECT_EQ(cfg.reliefType, 1) << "the box that changed writes its index back";
    EXPECT_TRUE(w.kindButton(0)->isChecked());
    EXPECT_EQ(cfg.markMethod, 0);
    EXPECT_EQ(cfg.content, QString(30, 'y'));
    w.styleBox()->setCurrentIndex(0);
    EXPECT_EQ(cfg.reliefType, 0);
    w.styleBox()->setCurrentIndex(1);
    EXPECT_TRUE(settingsText().contains("reliefType=1"));

    // A language change sets the item texts again and stores the same index.
    w.translate();
    EXPECT_EQ(cfg.reliefType, 1);
}

TEST_F(Placement, LabelFlowEndsOncePerPlacement)
{
    AddLabelWgt w(nullptr);
    QSignalSpy ends(&w, &AddLabelWgt::endAddLabel);
    runFlow(f, {&w, w.addLabelButton(), w.cancelButton(), w.applyButton(), "fontModelCntChanged",
                "getFontModelCount", "removeFontModels", "mergeFontModel", 4},
            ends, 0);
}

TEST_F(Placement, LabelTaskFailureEndsLikeAFinish)
{
    AddLabelWgt w(nullptr);
    QSignalSpy ends(&w, &AddLabelWgt::endAddLabel);
    runFlow(f, {&w, w.addLabelButton(), w.cancelButton(), w.applyButton(), "fontModelCntChanged",
                "getFontModelCount", "removeFontModels", "mergeFontModel", 4},
            ends, 1);
    EXPECT_FALSE(w.isApplying());
}

TEST_F(Placement, RefusedLabelTaskUnlocksAtOnce)
{
    AddLabelWgt w(nullptr);
    QSignalSpy ends(&w, &AddLabelWgt::endAddLabel);
    runRefused(f, {&w, w.addLabelButton(), w.cancelButton(), w.applyButton(), "fontModelCntChanged",
                   "getFontModelCount", "removeFontModels", "mergeFontModel", 4},
               ends);
}

// A placement that has placed nothing can always be left: Cancel is on from
// the start, and Escape presses it wherever the focus is in the window.
TEST_F(Placement, NothingPlacedStillLeavesByCancelOrEscape)
{
    AddHoleWgt hole(nullptr);
    AddLabelWgt label(nullptr);
    QSignalSpy holeEnds(&hole, &AddHoleWgt::endAddHole);
    QSignalSpy labelEnds(&label, &AddLabelWgt::endAddLabel);
    const struct {
        QWidget* panel;
        QAbstractButton* add;
        QPushButton* cancel;
        QSignalSpy* ends;
        int mode;
    } panels[] = {{&hole, hole.addHoleButton(), hole.cancelButton(), &holeEnds, 3},
                  {&label, label.addLabelButton(), label.cancelButton(), &labelEnds, 4}};
    for (const auto& p : panels) {
        p.panel->show();
        QApplication::setActiveWindow(p.panel);
        p.add->click();
        ASSERT_EQ(f.scene.modes.back(), p.mode);
        EXPECT_TRUE(p.cancel->isEnabled()) << "Cancel is on while placing, with nothing placed";
        QMetaObject::invokeMethod(GraphMgr::instance(), p.mode == 3 ? "holeCntChanged" : "fontModelCntChanged");
        EXPECT_TRUE(p.cancel->isEnabled()) << "a count of none keeps Cancel on while placing";
        p.cancel->click();
        EXPECT_EQ(f.scene.modes.back(), 0);
        EXPECT_EQ(p.ends->count(), 1);
        EXPECT_TRUE(p.add->isEnabled());
        EXPECT_FALSE(p.cancel->isEnabled()) << "nothing to cancel once placing ended";

        p.add->click();
        ASSERT_EQ(f.scene.modes.back(), p.mode);
        QTest::keyClick(p.add, Qt::Key_Escape);
        EXPECT_EQ(f.scene.modes.back(), 0) << "Escape leaves placing";
        EXPECT_EQ(p.ends->count(), 2);
        EXPECT_TRUE(p.add->isEnabled());
        // Outside placing Escape does nothing of the panel's.
        QTest::keyClick(p.add, Qt::Key_Escape);
        EXPECT_EQ(p.ends->count(), 2);
        p.panel->hide();
    }
}
