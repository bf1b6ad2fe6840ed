// The hollowing, cut and dental-base panels over the scene façade with
// recording managers.

#include "support/EditFixture.h"

#include "ComboBox.h"
#include "ConfigMgr.h"
#include "CutWgt.h"
#include "DentalBaseWgt.h"
#include "HollowWgt.h"
#include "TaskMakeDentalBase.h"
#include "TaskMgr.h"
#include "UiStateMgr.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class Shaping : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture().reset();
        UiStateMgr::instance()->setFontSize(1, nullptr);
    }
    void pick(int picked, int models)
    {
        f.scene.pickedModels.clear();
        for (int i = 0; i < picked; ++i)
            f.scene.pickedModels.push_back(newModel());
        f.edit.ret["getPickedModelCount"] = picked;
        f.scene.ret["getModelCount"] = models;
    }
    std::vector<QString> texts() const
    {
        std::vector<QString> t;
        for (const MsgRequest& r : f.asked)
            t.push_back(r.text);
        return t;
    }
    Fixture& f = fixture();
};

}  // namespace

TEST_F(Shaping, HollowingSkipsSlcModelsAndEndsOnce)
{
    HollowWgt w(nullptr);
    QSignalSpy begins(&w, &HollowWgt::beginHollow);
    QSignalSpy ends(&w, &HollowWgt::endHollow);
    EXPECT_FALSE(w.infillBox()->isEnabled());
    pick(3, 3);
    f.scene.slc.insert(f.scene.pickedModels[1].get());
    f.port->pieces = {newModel(), newModel()};
    UiStateMgr::instance()->setModelEditMode(2, nullptr);
    w.show();
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 5);
    EXPECT_DOUBLE_EQ(w.thicknessBox()->value(), 2.5);
    w.thicknessBox()->setValue(2.0);
    w.applyButton()->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(begins.count(), 1);
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 5) << "held until the shells arrive";
    ASSERT_TRUE(settle());
    EXPECT_EQ(f.port->hollowed, 2u) << "the contour-stack model is left out";
    EXPECT_FLOAT_EQ(f.port->hollow.wall, 2.0f);
    EXPECT_EQ(ends.count(), 1);
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 2);
    EXPECT_EQ(texts(), (std::vector<QString>{"Slc model cannot be hollowed!", "Hollowing completed!"}));
    EXPECT_TRUE(settingsText().contains("shellThickness=2")) << qPrintable(settingsText());
}

TEST_F(Shaping, HollowingEndsOnFailureAndWhenNoShellComes)
{
    HollowWgt w(nullptr);
    QSignalSpy ends(&w, &HollowWgt::endHollow);
    pick(1, 1);
    // The task fails: the status bar reports it; the panel only ends.
    f.port->result = 1;
    w.show();
    w.applyButton()->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(ends.count(), 1);
    EXPECT_TRUE(f.asked.empty());
    EXPECT_FALSE(w.isApplying());

    // The task succeeds without a shell: ended as a failure, with a message.
    f.port->result = 0;
    f.port->pieces.clear();
    w.show();
    w.applyButton()->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(ends.count(), 2);
    ASSERT_EQ(f.asked.size(), 1u);
    EXPECT_EQ(f.asked[0].title, "Error");
    EXPECT_EQ(f.asked[0].text, "Error occurred while hollowing the selected model.");
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 0);
}

TEST_F(Shaping, HollowingDeclinedOrRefusedLeavesNothingLocked)
{
    HollowWgt w(nullptr);
    QSignalSpy begins(&w, &HollowWgt::beginHollow);
    QSignalSpy ends(&w, &HollowWgt::endHollow);
    pick(1, 1);
    f.edit.ret["getPickedModelSupportCount"] = 3;
    f.answer = 1;  // No
    UiStateMgr::instance()->setModelEditMode(3, nullptr);
    w.show();
    w.thicknessBox()->setValue(3.5);
    w.applyButton()->click();
    EXPECT_TRUE(settingsText().contains("shellThickness=3.5")) << "stored before the question";
    EXPECT_EQ(begins.count(), 0);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 3);
    ASSERT_EQ(f.asked.size(), 1u);
    EXPECT_EQ(f.asked[0].text, "If the model is successfully hollowed out, its supports will be removed. Continue?");

    // Only contour-stack models: a warning, nothing starts.
    f.asked.clear();
    f.edit.ret["getPickedModelSupportCount"] = 0;
    f.scene.slc.insert(f.scene.pickedModels[0].get());
    EXPECT_FALSE(w.hollow());
    EXPECT_EQ(texts(), (std::vector<QString>{"Slc model cannot be hollowed!"}));
    EXPECT_EQ(begins.count(), 0);

    // The task thread is taken: begin and end come together.
    f.asked.clear();
    f.scene.slc.clear();
    ASSERT_TRUE(TaskMgr::instance()->doTask(blocker()));
    w.show();
    w.applyButton()->click();
    EXPECT_EQ(begins.count(), 1);
    EXPECT_EQ(ends.count(), 1);
    EXPECT_EQ(texts(), (std::vector<QString>{"Task in progress, please wait..."}));
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 3);
    blocker()->release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(ends.count(), 1);
}

TEST_F(Shaping, CutPlaneFollowsButtonsAndBoxes)
{
    CutWgt w(nullptr);
    pick(1, 1);
    UiStateMgr::instance()->setModelEditMode(2, nullptr);
    w.show();
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 5);
    EXPECT_FALSE(w.cutButton()->isEnabled());
    EXPECT_FALSE(w.positionBox(0)->isEnabled());
    EXPECT_TRUE(w.moveCheck()->isChecked());

    f.edit.plane[0] = 10;
    w.planeButton(1)->click();
    EXPECT_EQ(f.count("addCutPlane"), 1);
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 4);
    EXPECT_EQ(UiStateMgr::instance()->m_modelCutDir, 1);
    EXPECT_TRUE(w.planeButton(1)->isChecked());
    EXPECT_TRUE(w.positionBox(0)->isEnabled());
    EXPECT_FALSE(w.positionBox(1)->isEnabled());
    EXPECT_TRUE(w.cutButton()->isEnabled());
    EXPECT_TRUE(w.rotationBox(2)->isEnabled());
    EXPECT_DOUBLE_EQ(w.positionBox(0)->value(), 10.0) << "a new plane shows its position";
    w.planeButton(1)->click();
    EXPECT_EQ(f.count("addCutPlane"), 1) << "the same axis twice adds one plane";

    // Moves: 5 mm moves, a change within 0.001 mm does not.
    w.positionBox(0)->setValue(15);
    EXPECT_EQ(f.count("translateCutPlane"), 1);
    EXPECT_FLOAT_EQ(f.edit.plane[0], 15);
    f.edit.plane[0] = 20.0005f;
    w.positionBox(0)->setValue(20);
    EXPECT_EQ(f.count("translateCutPlane"), 1);

    // Turns: 0.01 degrees does nothing; 30 does and is remembered.
    w.rotationBox(1)->setValue(0.01);
    EXPECT_EQ(f.count("rotateCutPlane"), 0);
    EXPECT_FLOAT_EQ(w.appliedAngle(1), 0);
    w.rotationBox(1)->setValue(30);
    EXPECT_EQ(f.count("rotateCutPlane"), 1);
    EXPECT_FLOAT_EQ(w.appliedAngle(1), 30);
    EXPECT_DOUBLE_EQ(w.rotationBox(1)->value(), 30) << "the panel's own turn keeps its boxes";

    // A plane moved in the view resets the rotation boxes.
    f.edit.plane[2] = 4;
    emit GraphMgr::instance()->cutPosChanged();
    EXPECT_DOUBLE_EQ(w.positionBox(2)->value(), 4);
    EXPECT_DOUBLE_EQ(w.rotationBox(1)->value(), 0);
    EXPECT_FLOAT_EQ(w.appliedAngle(1), 0);

    // Another model picked: a fresh plane of the same axis.
    const int removed = f.count("removeCutPlane");
    emit GraphMgr::instance()->pickedModelChanged();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(f.count("removeCutPlane"), removed + 1);
    EXPECT_EQ(f.count("addCutPlane"), 2);

    // Supports on the pick: no rotation, no cut; a pick change closes.
    f.edit.ret["getPickedModelSupportCount"] = 1;
    w.planeButton(2)->click();
    EXPECT_FALSE(w.cutButton()->isEnabled());
    EXPECT_FALSE(w.rotationBox(0)->isEnabled());
    emit GraphMgr::instance()->pickedModelChanged();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 2);
}

TEST_F(Shaping, PickChangeBeforeAPlaneClosesAndCutStoresTheMoveChoice)
{
    CutWgt w(nullptr);
    pick(1, 1);
    w.show();
    emit GraphMgr::instance()->pickedModelChanged();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(f.count("addCutPlane"), 0);

    w.show();
    w.planeButton(3)->click();
    w.moveCheck()->setChecked(false);
    w.cutButton()->click();
    EXPECT_FALSE(ConfigMgr::instance()->moveToBaseAfterCut);
    EXPECT_TRUE(settingsText().contains("moveToBaseAfterCut=false")) << qPrintable(settingsText());
    ASSERT_TRUE(settle());
    EXPECT_EQ(f.count("cutModel"), 1);
    ConfigMgr::instance()->moveToBaseAfterCut = true;
    ConfigMgr::syncGeneral();

    // Font levels.
    const struct { int level; QSize min; } sizes[] = {{0, {180, 285}}, {1, {240, 380}}, {2, {312, 494}}};
    for (const auto& s : sizes) {
        UiStateMgr::instance()->setFontSize(s.level, nullptr);
        EXPECT_EQ(w.minimumSize(), s.min) << s.level;
    }
}

TEST_F(Shaping, DentalBaseStoresOnGenerateAndReports)
{
    DentalBaseWgt w(nullptr);
    CfgDentalBase& cfg = ConfigMgr::instance()->dentalBase;
    cfg.height = 12;
    cfg.smooth = false;
    pick(1, 1);
    UiStateMgr::instance()->setModelEditMode(2, nullptr);
    w.show();
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 5);
    EXPECT_DOUBLE_EQ(w.heightBox()->value(), 12);
    EXPECT_FALSE(w.smoothBox()->isChecked());
    EXPECT_EQ(w.positionBox()->currentText(), "Auto Detected");

    // Closing without Generate stores nothing.
    w.heightBox()->setValue(30);
    w.close();
    EXPECT_DOUBLE_EQ(cfg.height, 12);
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 2);
    w.show();
    EXPECT_DOUBLE_EQ(w.heightBox()->value(), 12);

    w.heightBox()->setValue(10);
    w.positionBox()->setCurrentIndex(2);
    w.generateButton()->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_DOUBLE_EQ(cfg.height, 10);
    EXPECT_EQ(cfg.holePosition, 2);
    EXPECT_TRUE(settingsText().contains("height=10"));
    EXPECT_TRUE(settingsText().contains("smooth=false"));
    EXPECT_FALSE(settingsText().contains("holePosition")) << "the direction is never stored";
    ASSERT_TRUE(settle());
    EXPECT_EQ(f.count("generateBase"), 1);
    EXPECT_EQ(f.port->base.height, 10.0f);
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 2) << "the result hands the mode back";
    // The fake made no new model: flat base.
    EXPECT_EQ(texts(), (std::vector<QString>{"Flat base detected. Selected model(s) do not need bases to be generated. "}));

    // Results: a clean one is reported, a marked one is not.
    f.asked.clear();
    emit GraphMgr::instance()->dentalBaseGenerated({newModel(), newModel()}, {false, false});
    emit GraphMgr::instance()->dentalBaseGenerated({newModel()}, {true});
    EXPECT_EQ(texts(), (std::vector<QString>{"Successfully generated base."}));

    // Heights by font level.
    const int heights[3] = {172, 204, 242};
    for (int level = 0; level < 3; ++level) {
        UiStateMgr::instance()->setFontSize(level, nullptr);
        EXPECT_EQ(w.height(), heights[level]) << level;
    }
}

TEST_F(Shaping, DentalBaseHandsTheModeBackWhenNothingRuns)
{
    DentalBaseWgt w(nullptr);
    pick(1, 1);
    f.edit.ret["getPickedModelHoleCount"] = 2;
    f.answer = 1;  // No
    UiStateMgr::instance()->setModelEditMode(2, nullptr);
    w.show();
    w.generateButton()->click();
    EXPECT_EQ(f.asked.size(), 1u);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 2) << "declined: not left in mode 5";
    ASSERT_TRUE(settle());
    EXPECT_EQ(f.count("generateBase"), 0);

    // Refused by a busy task thread.
    f.answer = 0;
    ASSERT_TRUE(TaskMgr::instance()->doTask(blocker()));
    w.show();
    w.generateButton()->click();
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 2) << "refused: not left in mode 5";
    EXPECT_FALSE(w.isGenerating());
    blocker()->release();
    ASSERT_TRUE(settle());

    // The task fails: no result comes, the mode comes back with the error.
    f.port->result = 1;
    f.asked.clear();
    w.show();
    w.generateButton()->click();
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 5);
    ASSERT_TRUE(settle());
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 2);
    EXPECT_FALSE(w.isGenerating());
    EXPECT_EQ(f.asked.size(), 1u) << "only the holes question; the failure is the status bar's";

    EXPECT_FALSE(w.canGenerate()) << "holes on the pick";
    f.edit.ret["getPickedModelHoleCount"] = 0;
    EXPECT_TRUE(w.canGenerate());
}
