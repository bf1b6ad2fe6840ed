// The façade's drain-hole and label operations over recording managers:
// which edit-manager call each makes and which notifications follow.

#include "GraphEditPort.h"
#include "SceneFixture.h"

#include "graph/FontModel.h"
#include "graph/HoleStructure.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Trace = std::vector<std::string>;

// One table row. editRet is what the edit manager answers by call name, and expected is the
// complete trace, so an extra, missing or misplaced entry fails the row just as a wrong one does.
struct HoleCase {
    const char* name;
    std::map<std::string, long> editRet;
    std::function<void(SceneFixture&)> action;
    Trace expected;
};

// Only the text is set, because an empty text is what stops addFontModel before it reaches the
// edit manager.
graph::FontModelParam label(const QString& text)
{
    graph::FontModelParam p;
    p.text = text;
    return p;
}

class GraphMgrHoles : public ::testing::TestWithParam<HoleCase> {};

TEST_P(GraphMgrHoles, CallsAndSignalsInOrder)
{
    const HoleCase& c = GetParam();
    SceneFixture f;
    // The answers must be in place before the action runs, since they decide how far the façade
    // goes: "hole removed" has no entry and runs through to holeCntChanged, while -1 for the same
    // call stops right after removeHole.
    f.edit.ret = c.editRet;
    c.action(f);
    EXPECT_EQ(f.trace, c.expected) << c.name;
}

// The order of notifications is part of what is checked and differs between operations: placing a
// hole redraws before projEdited, removing one redraws after it. For holes -1 means nothing was
// done, whereas resetPreviewHole reports a dropped preview with 1.
INSTANTIATE_TEST_SUITE_P(
    Operations, GraphMgrHoles,
    ::testing::Values(
        HoleCase{"hole placed or previewed",
                 {}, [](SceneFixture& f) { f.mgr->addHole(3, 4, graph::HoleParam(), true); },
                 {"addHole", "projStateUpdated", "sceneUpdated", "checkPrintable", "projEdited", "holeCntChanged"}},
        HoleCase{"no hole to place",
                 {{"addHole", -1}}, [](SceneFixture& f) { f.mgr->addHole(3, 4, graph::HoleParam(), false); },
                 {"addHole"}},
        HoleCase{"hole removed",
                 {}, [](SceneFixture& f) { f.mgr->removeHole(3, 4); },
                 {"removeHole", "projStateUpdated", "checkPrintable", "projEdited", "sceneUpdated", "holeCntChanged"}},
        HoleCase{"no hole to remove",
                 {{"removeHole", -1}}, [](SceneFixture& f) { f.mgr->removeHole(3, 4); },
                 {"removeHole"}},
        HoleCase{"preview hole dropped",
                 {{"resetPreviewHole", 1}}, [](SceneFixture& f) { f.mgr->resetPreviewedHole(); },
                 {"resetPreviewHole", "sceneUpdated"}},
        HoleCase{"label previewed",
                 {}, [](SceneFixture& f) { f.mgr->addFontModel(3, 4, label("AB"), true); },
                 {"addFontModel", "sceneUpdated"}},
        HoleCase{"label placed",
                 {}, [](SceneFixture& f) { f.mgr->addFontModel(3, 4, label("AB"), false); },
                 {"addFontModel", "sceneUpdated", "projStateUpdated", "checkPrintable", "projEdited", "fontModelCntChanged"}},
        HoleCase{"empty label text does nothing",
                 {}, [](SceneFixture& f) { f.mgr->addFontModel(3, 4, label(QString()), false); },
                 {}},
        HoleCase{"labels dropped from all models",
                 {}, [](SceneFixture& f) { f.mgr->removeFontModels(); },
                 {"getModels", "removeFontModels", "projStateUpdated", "checkPrintable", "projEdited", "sceneUpdated"}},
        HoleCase{"hole count of the picked models is a plain question",
                 {{"getPickedModelHoleCount", 7}},
                 [](SceneFixture& f) { EXPECT_EQ(f.mgr->getPickedModelHoleCnt(), 7); },
                 {"getPickedModelHoleCount"}}),
    [](const ::testing::TestParamInfo<HoleCase>& info) { return "case" + std::to_string(info.index); });

// The port the task thread uses hands the long operations to the edit
// manager unchanged and passes its answers back.
TEST(GraphEditPortHoles, ForwardsToTheEditManager)
{
    // The fake writes through a pointer to this log, so the log is declared first and outlives it.
    FakeLog log;
    graph::FakeEditManager edit;
    edit.log = &log;
    // Three different answers, so a port that mixed up two calls or swallowed a result would fail
    // one of the comparisons below.
    edit.ret = {{"splitModelHoles", 3}, {"mergeFontModel", 2}, {"removeModelHoles", -1}};
    GraphEditPort port(&edit);
    ModelPtrsList groups;
    EXPECT_EQ(port.splitModelHoles({makeModel()}, groups, nullptr, nullptr), 3);
    EXPECT_EQ(port.mergeFontModel({makeModel()}, nullptr, nullptr), 2);
    EXPECT_EQ(port.removeModelHoles({makeModel()}, true), -1);
    // No answer is checked for this call; only its entry in the log shows that it got through.
    port.replaceSplitedHoleModels({}, {});
    EXPECT_EQ(log, (FakeLog{"splitModelHoles", "mergeFontModel", "removeModelHoles", "replaceSplitedHoleModels"}));
}

}  // namespace
