// The task label over the 3D view, in the main window as the program starts
// it: a file's "Loading file..." goes when its load ends, and hollowing,
// started after it, shows its own words only.

#include "MainMenuBar.h"
#include "MainMenuBtn.h"
#include "MainWindow.h"
#include "OverlayMenu.h"
#include "support/ProgramSteps.h"
#include "support/TestMeshes.h"

#include "GraphMgr.h"
#include "HollowWgt.h"
#include "MsgDlg.h"
#include "StatusBar.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "ToolRules.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr TextId kLoadingFile = 107;
constexpr TextId kHollowing = 109;

// The visible labels of the window whose text holds `text`, with where they are.
QStringList labelsShowing(MainWindow& w, const QString& text)
{
    QStringList found;
    for (QLabel* l : w.findChildren<QLabel*>())
        if (l->isVisibleTo(&w) && l->text().contains(text))
            found << QString("'%1' at %2,%3").arg(l->text()).arg(l->mapTo(&w, QPoint()).x()).arg(l->mapTo(&w, QPoint()).y());
    return found;
}

std::string str(const QStringList& l) { return l.join("; ").toStdString(); }

}  // namespace

TEST(TaskLabel, LoadingGoesWithItsLoadAndHollowingShowsItsOwnWords)
{
    MainWindow& w = startedWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(chooseMaterialInMenuBar(*w.menuBar()).ready);
    const QString box = writeStlFile(scratchPath("box.stl"), boxTriangles({0, 0, 0}, {20, 20, 20}));
    ASSERT_TRUE(importFiles(w, {box}));
    ASSERT_TRUE(waitIdle());
    QTest::qWait(300);
    windowPicture(w).save("/tmp/solvandrel-label-after-load.png");
    EXPECT_EQ(str(labelsShowing(w, TextMgr::text(kLoadingFile))), "");

    ModelPtrs models;
    GraphMgr::instance()->getModelList(models);
    ASSERT_EQ(models.size(), 1u);
    GraphMgr::instance()->setModelPicked(models.front(), true);
    // The end of the run says so in a box, answered OK.
    ScopedMsgResponder ok([](const MsgRequest&) { return 0; });
    // The hollowing is held at its start until its label has been looked at.
    std::atomic<bool> release{false};
    TaskMgr::instance()->setStartGate([&release](TaskBase*) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    QStringList loadingSeen;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { loadingSeen << labelsShowing(w, TextMgr::text(kLoadingFile)); });
    sampler.start(20);

    click(w.menuBar()->modeButton(1));
    OverlayMenu* o = w.overlayMenu();
    if (!qobject_cast<HollowWgt*>(o->panel(TbHollow)) || !o->panel(TbHollow)->isVisible())
        click(o->toolButton(TbHollow));
    auto* panel = qobject_cast<HollowWgt*>(o->panel(TbHollow));
    ASSERT_TRUE(panel && panel->isVisible());
    click(panel->applyButton());
    const bool busy = waitFor([] { return TaskMgr::instance()->isBusy(); }, 5000);
    QTest::qWait(500);
    windowPicture(w).save("/tmp/solvandrel-label-while-hollowing.png");
    const QStringList hollowing = labelsShowing(w, TextMgr::text(kHollowing));
    release = true;
    waitIdle(60000);
    sampler.stop();
    TaskMgr::instance()->setStartGate({});
    ASSERT_TRUE(busy) << "the hollowing did not start";
    EXPECT_EQ(str(loadingSeen), "");
    EXPECT_NE(str(hollowing), "");
}
