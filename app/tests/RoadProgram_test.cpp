// The program as built, started the way main starts it, in a fresh home and
// from its own program folder (the folder this test program lies in: bin/ of
// the build, or the program folder of an install). Nothing is prepared by
// hand: the first start installs the built-in material packages, the user
// chooses manufacturer and material in the menu bar, the sample named on the
// command line gets supports, and the slice panel slices it with the engine
// of the program folder into a stored package.

#include "MainMenuBar.h"
#include "MainMenuBtn.h"
#include "MainWindow.h"
#include "ModelInfoWgt.h"
#include "OverlayMenu.h"
#include "Startup.h"
#include "support/RoadFixture.h"

#include "DataMgr.h"
#include "GraphMgr.h"
#include "MsgDlg.h"
#include "PathMgr.h"
#include "SliceDlgAid.h"
#include "SliceSettingWgt.h"
#include "SupportGenerationWgt.h"
#include "TaskMgr.h"
#include "ToolRules.h"
#include "UiStateMgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// What the harness saw while the program ran; checked after it ended.
struct Seen {
    bool packagesInstalled = false;
    bool manufacturer = false;
    bool material = false;
    bool materialReady = false;
    bool modelLoaded = false;
    int supports = 0;
    bool panelOpened = false;
    bool sliced = false;
    QByteArray package;
    QStringList messages;
    QString programDir;
};

void saveShot(MainWindow& w, const QString& name)
{
    QDir().mkpath(QStringLiteral(ROAD_SHOT_DIR));
    windowPicture(w).save(QStringLiteral(ROAD_SHOT_DIR) + "/" + name + ".png");
}

// Steps on the console (the program's own output goes to its log).
void step(const char* what)
{
    std::fprintf(stderr, "road: %s\n", what);
}

void drive(MainWindow& w, Seen& seen)
{
    // The first start's parameter check installs the packages of the
    // installer data beside the program, without asking.
    seen.packagesInstalled = waitFor(
        [] {
            return !QDir(PathMgr::instance()->m_profileDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
        },
        20000);

    seen.programDir = QCoreApplication::applicationDirPath();
    std::fprintf(stderr, "road: program folder %s\n", qPrintable(seen.programDir));
    step("packages");
    MainMenuBar& bar = *w.menuBar();
    const MaterialChoice choice = chooseMaterialInMenuBar(bar);
    seen.manufacturer = choice.manufacturer;
    seen.material = choice.material;
    seen.materialReady = choice.ready;
    UiStateMgr* state = UiStateMgr::instance();
    std::fprintf(stderr, "road: manufacturer '%s' type '%s' thickness '%s'\n", qPrintable(state->m_manufacturer.name),
                 qPrintable(state->m_materialType), qPrintable(state->m_thickness));

    step("material");
    GraphMgr* g = GraphMgr::instance();
    seen.modelLoaded = waitFor([&] { return g->getModelCnt() == 1; }, 30000) && waitIdle(30000);
    if (!seen.materialReady || !seen.modelLoaded)
        return;

    step("model");
    // Supports from the support panel for the chosen model.
    click(bar.modeButton(2));
    if (auto* list = w.findChild<ModelInfoWgt*>())
        click(list->selectAllButton());
    click(w.overlayMenu()->toolButton(TbSupport));
    if (SupportGenerationWgt* panel = w.supportPanel(); panel && panel->isVisible()) {
        click(panel->generateButton());
        waitFor([g] { return g->getModelSupportCnt() > 0; }, 60000);
        waitIdle(60000);
    }
    seen.supports = g->getModelSupportCnt();
    saveShot(w, "program-supports");
    click(w.overlayMenu()->toolButton(TbSupport));

    step("supports");
    // The slice panel runs as a modal dialog: the steps run in its loop.
    click(bar.modeButton(3));
    const QString target = SliceDlgAid::packagePath(DataMgr::machine(UiStateMgr::instance()->m_machineId).pid, "ring job");
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        SliceSettingWgt* panel = nullptr;
        for (QWidget* c : w.findChildren<QWidget*>())
            if (auto* p = dynamic_cast<SliceSettingWgt*>(c); p && p->isVisible())
                panel = p;
        if (!panel || seen.panelOpened)
            return;
        seen.panelOpened = true;
        poll.stop();
        panel->nameEdit()->selectAll();
        QTest::keyClicks(panel->nameEdit(), "ring job");
        click(panel->sliceButton());
        step("slicing");
        seen.sliced = waitFor([&] { return panel->taskList()->count() == 1; }, 90000) && waitIdle(30000);
        panel->grab().save(QStringLiteral(ROAD_SHOT_DIR) + "/program-slice-panel.png");
        panel->close();
    });
    poll.start();
    click(w.overlayMenu()->toolButton(TbSliceSettings));
    poll.stop();
    QFile package(target);
    if (package.open(QIODevice::ReadOnly))
        seen.package = package.readAll();
    saveShot(w, "program-sliced");
}

}  // namespace

TEST(RoadProgram, AFreshHomeChoosesAMaterialSupportsAndSlices)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir().mkpath(root.filePath("home"));
    QDir().mkpath(root.filePath("tmp"));
    qputenv("HOME", root.filePath("home").toUtf8());
    qputenv("TMPDIR", root.filePath("tmp").toUtf8());
    qunsetenv("XDG_RUNTIME_DIR"); // the work folder in TMPDIR, where the test looks

    Seen seen;
    // Every box is recorded but the question to save the scene at the
    // end, which is answered "do not save".
    bool closing = false;
    ScopedMsgResponder answer([&](const MsgRequest& r) {
        if (!closing)
            seen.messages << r.title + " / " + r.text;
        return 1;
    });
    // The start-up sends standard output to the program's log; the test's
    // own report goes back to the console afterwards.
    std::fflush(stdout);
    const int console = dup(1);
    int argc = 2;
    char name[] = "Solvandrel";
    QByteArray sample(SOLVANDREL_SAMPLE);
    char* argv[] = {name, sample.data(), nullptr};
    const int code = runProgram(argc, argv, [&](MainWindow& w) {
        QTimer::singleShot(0, &w, [&] {
            drive(w, seen);
            closing = true;
            w.close();
        });
    });
    std::fflush(stdout);
    dup2(console, 1);
    close(console);
    QFile log(root.filePath("tmp/.Solvandrel/ui.log"));
    const QString logText = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    const std::string context = ("program folder: " + seen.programDir + "\nmessages: "
                                 + seen.messages.join(" | ") + "\nlog tail:\n" + logText.right(1500))
                                    .toStdString();

    EXPECT_EQ(code, 0) << context;
    EXPECT_TRUE(seen.packagesInstalled) << context;
    ASSERT_TRUE(seen.manufacturer) << "no manufacturer offered\n" << context;
    ASSERT_TRUE(seen.material) << "no material offered\n" << context;
    ASSERT_TRUE(seen.materialReady) << context;
    ASSERT_TRUE(seen.modelLoaded) << context;
    EXPECT_GT(seen.supports, 0) << context;
    ASSERT_TRUE(seen.panelOpened) << context;
    EXPECT_TRUE(seen.sliced) << context;
    ASSERT_GT(seen.package.size(), 8) << context;
    EXPECT_TRUE(seen.package.startsWith("dqz") || seen.package.startsWith("PK")) << context;
    for (const QString& m : seen.messages)
        EXPECT_FALSE(m.startsWith("Error")) << context;
    EXPECT_FALSE(logText.contains("not found")) << context;
}
