// Closing the window while a tool panel is open, in the program as main
// starts it: from the program folder the build makes, a material chosen in
// the menu bar, a box imported with the Import button (so the project has
// changes to save), each panel opened by its mode button and its tool
// button. With every panel open in turn the close request is answered with
// "Cancel" and with "Yes" and the save dialog cancelled: the program stays
// open, the panel too. Then one panel is opened again and the close request
// answered "No": the program ends by itself with status 0, the panel and the
// window torn down without touching anything already gone.
//
// The settings manager and the shared state are made once per process, so
// every start runs in a child process of its own; a start takes seconds, so
// the quitting close is checked for one panel of each kind of closing work
// (edit mode and undo step of the layout tools, the rotation of the base
// selection, the edit-mode lease of the edit tools, the placement steps of
// drain holes and labels, the support panel).

#include "MainMenuBar.h"
#include "MainMenuBtn.h"
#include "MainWindow.h"
#include "OverlayMenu.h"
#include "Startup.h"
#include "support/ProgramSteps.h"
#include "support/TestMeshes.h"

#include "GraphMgr.h"
#include "LoadDlgMgr.h"
#include "MsgDlg.h"
#include "TextMgr.h"
#include "ToolRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct Panel {
    const char* name;
    int button;
    int mode;   // the menu bar's mode button that shows the tool
};

const Panel kPanels[] = {
    {"Position", TbPosition, 0}, {"Scale", TbScale, 0},       {"Copy", TbCopy, 0},
    {"Mirror", TbMirror, 0},     {"SelectBottom", TbSelectBottom, 0}, {"Layout", TbLayout, 0},
    {"Hollow", TbHollow, 1},     {"DrainHole", TbHole, 1},    {"Label", TbLabel, 1},
    {"Cut", TbCut, 1},           {"DentalBase", TbDentalBase, 1},     {"Support", TbSupport, 2},
};

void PrintTo(const Panel& p, std::ostream* os) { *os << p.name; }

// The close request's buttons: "Yes" (0), "No" (1), "Cancel" (2).
enum Answer { Yes = 0, No = 1, Cancel = 2 };

// Starts the program, walks the panels, quits with `last` open and ends the
// process with the program's exit status, after a report on standard error
// of what went wrong on the way ("all ok" when nothing did).
[[noreturn]] void closeWithPanels(const Panel& last)
{
    QTemporaryDir root;
    QDir().mkpath(root.filePath("home/.Solvandrel"));
    QDir().mkpath(root.filePath("tmp"));
    {
        QFile cfg(root.filePath("home/.Solvandrel/config"));
        cfg.open(QIODevice::WriteOnly);
        cfg.write("[general_]\nautoCheckUpdate=false\nmaximumStartup=false\n");
    }
    qputenv("HOME", root.filePath("home").toUtf8());
    qputenv("TMPDIR", root.filePath("tmp").toUtf8());
    const QString box = writeStlFile(root.filePath("box.stl"), boxTriangles({0, 0, 0}, {20, 16, 12}));

    Answer answer = Cancel;
    int saveQuestions = 0;
    int saveDialogs = 0;
    ScopedMsgResponder boxes([&](const MsgRequest& r) {
        if (r.text == TextMgr::text(456))
            ++saveQuestions;
        return int(answer);
    });
    LoadDlgMgr::setSaveName([&](QWidget*, const QString&, const QString&, const QString&) {
        ++saveDialogs;
        return QString();
    });

    std::string failed;
    auto check = [&failed](const std::string& what, bool ok) {
        if (!ok)
            failed += what + " FAILED, ";
    };
    std::fflush(stdout);
    const int console = dup(1);
    int argc = 1;
    char name[] = "Solvandrel";
    char* argv[] = {name, nullptr};
    const int code = runProgram(argc, argv, [&](MainWindow& w) {
        QTimer::singleShot(0, &w, [&] {
            check("material", chooseMaterialInMenuBar(*w.menuBar()).ready);
            importFiles(w, {box});
            ModelPtrs models;
            GraphMgr* g = GraphMgr::instance();
            g->getModelList(models);
            check("import", models.size() == 1 && g->isDirty());
            OverlayMenu* o = w.overlayMenu();
            auto open = [&](const Panel& p) {
                if (!models.empty())
                    g->setModelPicked(models.front(), true);
                click(w.menuBar()->modeButton(p.mode));
                QWidget* panel = o->panel(p.button);
                // A second click on the button of an open panel closes it.
                if (!panel || !panel->isVisible())
                    click(o->toolButton(p.button));
                check(std::string(p.name) + " opens", panel && panel->isVisible());
                return panel;
            };
            for (const Panel& p : kPanels) {
                QWidget* panel = open(p);
                const int asked = saveQuestions;
                const int dialogs = saveDialogs;
                answer = Cancel;
                const bool cancelClosed = w.close();
                check(std::string(p.name) + " Cancel",
                      !cancelClosed && w.isVisible() && panel && panel->isVisible() && saveQuestions == asked + 1);
                answer = Yes;
                const bool saveClosed = w.close();
                check(std::string(p.name) + " Yes",
                      !saveClosed && w.isVisible() && panel && panel->isVisible() && saveQuestions == asked + 2
                          && saveDialogs == dialogs + 1);
            }
            open(last);
            const int asked = saveQuestions;
            answer = No;
            check("No", w.close() && saveQuestions == asked + 1);
            std::fprintf(stderr, "%s\n", failed.empty() ? "all ok" : failed.c_str());
            std::fflush(stderr);
        });
    });
    std::fflush(stdout);
    dup2(console, 1);
    close(console);
    LoadDlgMgr::setSaveName(nullptr);
    std::fprintf(stderr, "ended %d\n", code);
    std::fflush(stderr);
    root.remove();
    std::_Exit(code);
}

class CloseWithPanelOpen : public ::testing::TestWithParam<Panel> {};

TEST_P(CloseWithPanelOpen, StaysOnCancelAndAnUnsavedYesAndQuitsCleanlyOnNo)
{
    // The start re-runs this test in a fresh process up to the statement.
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(closeWithPanels(GetParam()), ::testing::ExitedWithCode(0), "all ok\nended 0");
}

INSTANTIATE_TEST_SUITE_P(QuitWith, CloseWithPanelOpen,
                         ::testing::Values(kPanels[5], kPanels[4], kPanels[10], kPanels[8], kPanels[11]),
                         [](const ::testing::TestParamInfo<Panel>& info) { return std::string(info.param.name); });

}  // namespace
