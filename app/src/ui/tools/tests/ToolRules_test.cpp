// The rules of the tool column and its panels, without a window.

#include "ToolRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {
// Baseline with one mesh picked in layout mode, a material chosen and nothing running. It meets
// the conditions of all six layout tools, so a test can break one condition at a time.
ToolState layoutModeWithPick()
{
    ToolState s;
    s.mode = 0;
    s.models = true;
    s.typed = true;
    s.picked = 1;
    return s;
}

// Lists the enabled buttons in ascending enum order, so expected lists must be written in that
// order too. A button missing from the list is thereby checked as disabled.
std::vector<int> enabledButtons(const ToolState& s)
{
    const ToolStates r = toolStates(s);
    std::vector<int> on;
    for (int b = 0; b < ToolButtonCount; ++b)
        if (r.enabled[b])
            on.push_back(b);
    return on;
}
}  // namespace

TEST(ToolColumnRules, EnabledButtonsFollowModeSceneTaskAndMaterial)
{
    struct Case {
        const char* what;
        ToolState state;
        std::vector<int> enabled;
    };
    // Each entry stores a copy of s, so later changes leave earlier cases alone; s itself carries
    // its changes on until it is rebuilt from the baseline.
    std::vector<Case> cases;
    ToolState s = layoutModeWithPick();
    cases.push_back({"layout mode, mesh picked", s, {TbPosition, TbScale, TbCopy, TbMirror, TbSelectBottom, TbLayout}});
    // Supports rule out only Scale and the base selection; the count itself does not matter above
    // zero.
    s.pickedSupports = 3;
    cases.push_back({"picked model with supports", s, {TbPosition, TbCopy, TbMirror, TbLayout}});
    s = layoutModeWithPick();
    s.pickedSlc = 1;
    cases.push_back({"contour stack picked", s, {TbPosition, TbScale, TbCopy, TbMirror, TbLayout}});
    s = layoutModeWithPick();
    // Layout looks at the scene, not the picks, so it alone remains.
    s.picked = 0;
    cases.push_back({"nothing picked", s, {TbLayout}});
    s = layoutModeWithPick();
    s.typed = false;
    cases.push_back({"no material type", s, {}});
    s = layoutModeWithPick();
    // Layout goes off only when a task is given, busy is set and the task is not a layout; here
    // the first is missing.
    s.busy = true;
    cases.push_back({"busy, no task given", s, {TbLayout}});
    s.taskGiven = true;
    s.layoutTask = true;
    cases.push_back({"busy with a layout task", s, {TbLayout}});
    s.layoutTask = false;
    cases.push_back({"busy with another task", s, {}});
    s = layoutModeWithPick();
    s.mode = 1;
    s.picked = 2;
    // Equal counts mean no mesh is picked, which turns off even Hollow, Hole and Label.
    s.pickedSlc = 2;
    cases.push_back({"edit mode, only contour stacks picked", s, {}});
    s.pickedSlc = 1;
    cases.push_back({"edit mode, one mesh among them", s, {TbHollow, TbHole, TbLabel}});
    s.pickedSlc = 0;
    cases.push_back({"edit mode, meshes", s, {TbHollow, TbHole, TbLabel, TbCut, TbDentalBase}});
    // Cut and the dental base refuse supports, while Hollow, Hole and Label do not look at them.
    s.pickedSupports = 1;
    cases.push_back({"edit mode, supports", s, {TbHollow, TbHole, TbLabel}});
    s = layoutModeWithPick();
    s.mode = 2;
    cases.push_back({"support mode", s, {TbSupport, TbSupportSettings}});
    s.models = false;
    cases.push_back({"support mode, empty scene", s, {TbSupportSettings}});
    s.models = true;
    // supportTask is still false here, so the running task counts as a foreign one and stops
    // Support.
    s.busy = s.taskGiven = true;
    cases.push_back({"support mode, another task", s, {TbSupportSettings}});
    s.supportTask = true;
    cases.push_back({"support mode, support task", s, {TbSupport, TbSupportSettings}});
    s = layoutModeWithPick();
    s.mode = 3;
    s.models = false;
    cases.push_back({"slice mode", s, {TbSliceSettings, TbEngineer}});
    s.busy = true;
    cases.push_back({"slice mode, busy", s, {TbEngineer}});
    for (const Case& c : cases)
        EXPECT_EQ(enabledButtons(c.state), c.enabled) << c.what;
}

TEST(ToolColumnRules, VisibilityHomeAndSlider)
{
    ToolState s = layoutModeWithPick();
    for (int mode = 0; mode < 4; ++mode) {
        s.mode = mode;
        const ToolStates r = toolStates(s);
        // Stops before the engineer button, whose visibility needs more than the mode.
        for (int b = 0; b < TbEngineer; ++b)
            EXPECT_EQ(r.visible[b], toolButtonMode(b) == mode) << "mode " << mode << " button " << b;
        EXPECT_FALSE(r.enabled[TbRaftSettings]);
        EXPECT_FALSE(r.enabled[TbSplit]);
    }
    // The engineer button shows in slice mode for the 6K model or on request.
    s.mode = 3;
    EXPECT_FALSE(toolStates(s).visible[TbEngineer]);
    s.machineId = 21;
    EXPECT_TRUE(toolStates(s).visible[TbEngineer]);
    // A machine id that does not qualify, so that the flag alone must bring the button up.
    s.machineId = 20;
    s.engineerFlag = true;
    EXPECT_TRUE(toolStates(s).visible[TbEngineer]);
    // The flag is still set: the mode outranks it.
    s.mode = 0;
    EXPECT_FALSE(toolStates(s).visible[TbEngineer]);

    s = layoutModeWithPick();
    EXPECT_TRUE(toolStates(s).home);
    EXPECT_TRUE(toolStates(s).slider);
    // Home depends on the material alone, while the slider also needs a model and no running task.
    s.busy = true;
    EXPECT_TRUE(toolStates(s).home);
    EXPECT_FALSE(toolStates(s).slider);
    s.busy = false;
    s.models = false;
    EXPECT_FALSE(toolStates(s).slider);
    s.typed = false;
    s.models = true;
    EXPECT_FALSE(toolStates(s).home);
    EXPECT_FALSE(toolStates(s).slider);
}

TEST(ToolColumnRules, CloseRulesAndButtonSizes)
{
    EXPECT_EQ(toolCloseRule(TbPosition), 1);
    EXPECT_EQ(toolCloseRule(TbSelectBottom), 2);
    EXPECT_EQ(toolCloseRule(TbLayout), 0);
    EXPECT_EQ(toolCloseRule(TbSupport), 0);
    EXPECT_EQ(toolCloseRule(TbEngineer), 0);
    EXPECT_EQ(toolCloseRule(TbSliceSettings), -1);
    // The last two rows differ only in the picked contour stack, which matters under rule 2; row
    // {1, 1, 1} shows rule 1 ignoring it.
    struct {
        int rule, picked, slc;
        bool closes;
    } cases[] = {{0, 0, 0, false}, {0, 1, 1, false}, {1, 0, 0, true}, {1, 1, 1, false},
                 {2, 0, 0, true},  {2, 2, 1, true},  {2, 2, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(closesOnPick(c.rule, c.picked, c.slc), c.closes) << c.rule << " " << c.picked << " " << c.slc;
    EXPECT_EQ(toolButtonSide(0), 30);
    EXPECT_EQ(toolButtonSide(1), 40);
    EXPECT_EQ(toolButtonSide(2), 52);
}

TEST(LayoutRules, StrategiesMapToLayoutTypes)
{
    const int contour[3] = {6, 5, 4};
    const int box[3] = {9, 8, 7};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(layoutTypeFor(0, i), contour[i]);
        EXPECT_EQ(layoutTypeFor(1, i), box[i]);
        EXPECT_EQ(layoutStrategy(i), i);
    }
    // A stored strategy out of range selects and uses Center.
    for (int bad : {-1, 3, 99}) {
        EXPECT_EQ(layoutStrategy(bad), 0) << bad;
        // Mapped first, 99 becomes 0 and gives 9 on the box page; passed raw, as with 7 below, it
        // would give 6.
        EXPECT_EQ(layoutTypeFor(1, layoutStrategy(bad)), 9) << bad;
    }
    EXPECT_EQ(layoutTypeFor(1, 7), 6);
    EXPECT_EQ(layoutTypeFor(5, 0), 6);
}

TEST(ScaleRules, FactorsAndZeroExtent)
{
    float f = 0;
    EXPECT_TRUE(sizeScaleFactor(20.0, 10.0f, f));
    EXPECT_FLOAT_EQ(f, 2.0f);
    EXPECT_TRUE(percentScaleFactor(200.0, 100.0f, f));
    EXPECT_FLOAT_EQ(f, 2.0f);
    EXPECT_TRUE(percentScaleFactor(100.0, 200.0f, f));
    EXPECT_FLOAT_EQ(f, 0.5f);
    // A flat model has no extent to scale from: no factor at all.
    f = 1.0f;
    EXPECT_FALSE(sizeScaleFactor(5.0, 0.0f, f));
    EXPECT_FALSE(sizeScaleFactor(5.0, -1.0f, f));
    EXPECT_FALSE(sizeScaleFactor(5.0, std::nanf(""), f));
    EXPECT_FALSE(percentScaleFactor(50.0, 0.0f, f));
    // The refusals above return before writing, so f keeps the 1 it was given.
    EXPECT_FLOAT_EQ(f, 1.0f);
    EXPECT_FALSE(scaleWorthApplying(1.0f, 10.0));
    // 0.00005 of 10 moves the size by 0.0005, below the 0.001 limit; the next factor moves it by
    // 0.01.
    EXPECT_FALSE(scaleWorthApplying(1.00005f, 10.0));
    EXPECT_TRUE(scaleWorthApplying(1.001f, 10.0));
}

TEST(LibraryRules, NamesAreCutAndSortedByCharacterCode)
{
    EXPECT_EQ(truncateText("bracket", 10), "bracket");
    EXPECT_EQ(truncateText("abcdefghij", 10), "abcdefghij");
    EXPECT_EQ(truncateText("abcdefghijk", 10), "abcdefghij...");
    // Codes are compared one by one, so 1 before 2 decides and the number's value plays no part.
    EXPECT_TRUE(compareWString(L"B10", L"B2"));
    EXPECT_TRUE(compareWString(L"Zeta", L"alpha"));
    EXPECT_TRUE(compareWString(L"ab", L"abc"));
    // Equal names must not count as less, as std::sort needs a strict ordering.
    EXPECT_FALSE(compareWString(L"abc", L"abc"));
    EXPECT_EQ(auxColumnCount(0, 4), 3);
    EXPECT_EQ(auxColumnCount(1, 3), 4);
    EXPECT_EQ(auxColumnCount(2, 4), 5);
    EXPECT_EQ(auxColumnCount(7, 3), 3);
}

TEST(LibraryRules, ScanPairsStlWithPngInOneFolder)
{
    QTemporaryDir root;
    // A folder whose own name holds ".png" must not change where the model
    // is loaded from.
    const QString dir = root.filePath("parts.png.d");
    ASSERT_TRUE(QDir().mkpath(dir));
    // lonely and shout lack a lower-case png and only lacks an stl, so none of the three may
    // appear.
    const char* files[] = {"bracket.stl", "bracket.png", "B10.stl",  "B10.png",   "B2.stl",   "B2.png",
                           "Zeta.stl",    "Zeta.png",    "alpha.stl", "alpha.png", "lonely.stl", "shout.stl",
                           "shout.PNG",   "only.png",    "two.part.stl", "two.png"};
    for (const char* f : files) {
        QFile file(dir + "/" + f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Only names matter to the scan; the contents are never read.
        file.write("x");
    }
    ASSERT_TRUE(QDir().mkpath(dir + "/sub.stl"));
    const std::vector<AuxEntry> entries = scanAuxFolder(dir);
    QStringList names;
    for (const AuxEntry& e : entries)
        names << e.name;
    EXPECT_EQ(names, QStringList({"B10", "B2", "Zeta", "alpha", "bracket", "two"}));
    for (const AuxEntry& e : entries) {
        EXPECT_TRUE(QFile::exists(e.model)) << e.model.toStdString();
        EXPECT_TRUE(e.model.endsWith(".stl")) << e.model.toStdString();
        EXPECT_TRUE(e.preview.endsWith(e.name + ".png")) << e.preview.toStdString();
        EXPECT_TRUE(e.model.startsWith(QDir(dir).absolutePath())) << e.model.toStdString();
    }
    // two sorts last; its base name ends at the first dot, which pairs two.part.stl with two.png.
    EXPECT_TRUE(entries.back().model.endsWith("/two.part.stl"));
    EXPECT_TRUE(scanAuxFolder(root.filePath("missing")).empty());
}
