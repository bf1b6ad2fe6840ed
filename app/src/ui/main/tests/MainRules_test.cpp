// The main window's rules without a window: the enable matrix of the main
// commands and the menu bar, the material cascade, the title, the minimum
// size, keeping the window on the screen and the frame's border band.

#include "MainDlg.h"
#include "MainRules.h"
#include "MaterialCascade.h"

#include <gtest/gtest.h>

TEST(MainRules, EnableMatrixOfTheMainCommands)
{
    struct Row {
        bool typed, busy;
        int mode;
        bool panels, newProj, save, quit;
    };
    const Row rows[] = {
        {false, false, 0, false, false, false, true},   // nothing chosen: only Quit and Help
        {true, false, 0, true, true, true, true},
        {true, true, 0, true, false, false, false},     // a task runs: no Quit from the menu
        {true, false, 2, true, false, true, true},      // support editor: no New, Save still works
        {false, true, 1, false, false, false, false},
    };
    for (const Row& r : rows) {
        const MainEnables e = mainEnables({r.typed, r.busy, r.mode});
        SCOPED_TRACE(testing::Message() << r.typed << r.busy << r.mode);
        EXPECT_EQ(e.panels, r.panels);
        EXPECT_EQ(e.newProj, r.newProj);
        EXPECT_EQ(e.save, r.save);
        EXPECT_EQ(e.quit, r.quit);
        EXPECT_TRUE(e.help);
    }
}

TEST(MainRules, MenuBarButtonsFollowBusyMaterialAndHistory)
{
    EXPECT_TRUE(menuBarEnables(false, false, true, true, false).import);
    const MenuBarEnables untyped = menuBarEnables(false, false, true, true, false);
    EXPECT_FALSE(untyped.save || untyped.undo || untyped.redo || untyped.modes || untyped.demoPart);
    const MenuBarEnables idle = menuBarEnables(false, true, true, false, false);
    EXPECT_TRUE(idle.save && idle.undo && idle.modes && idle.demoPart);
    EXPECT_FALSE(idle.redo);
    const MenuBarEnables busy = menuBarEnables(true, true, true, true, false);
    EXPECT_FALSE(busy.import || busy.save || busy.undo || busy.modes || busy.demoPart);
    // The open demo library can still be closed while a task runs.
    EXPECT_TRUE(menuBarEnables(true, true, true, true, true).demoPart);
}

TEST(MainRules, MaterialCascade)
{
    struct Row {
        bool printer, materials, manufacturer, type;
        bool eManufacturer, eMaterial, eThickness;
    };
    const Row rows[] = {
        {false, false, false, false, false, false, false},
        {true, false, true, true, false, false, false},   // printer without materials stays locked
        {true, true, false, false, true, false, false},
        {true, true, true, false, true, true, false},
        {true, true, true, true, true, true, true},
    };
    for (const Row& r : rows) {
        const CascadeEnables e = cascadeEnables(r.printer, r.materials, r.manufacturer, r.type);
        EXPECT_TRUE(e.device);
        EXPECT_EQ(e.manufacturer, r.eManufacturer);
        EXPECT_EQ(e.material, r.eMaterial);
        EXPECT_EQ(e.thickness, r.eThickness);
    }
}

TEST(MainRules, WindowTitle)
{
    EXPECT_EQ(mainWindowTitle("Solvandrel", "ring.svp", false), "Solvandrel - ring.svp");
    EXPECT_EQ(mainWindowTitle("Solvandrel", "ring.svp", true), "Solvandrel - ring.svp*");
    // Place markers in the project name are shown as they are.
    EXPECT_EQ(mainWindowTitle("Solvandrel", "a%1b%2%3", true), "Solvandrel - a%1b%2%3*");
}

TEST(MainRules, MinimumSizeAndPlaceOnScreen)
{
    const QRect big(0, 0, 2560, 1440);
    EXPECT_EQ(mainMinimumSize(0, big, 30), QSize(800, 618));
    EXPECT_EQ(mainMinimumSize(1, big, 30), QSize(1200, 918));
    EXPECT_EQ(mainMinimumSize(2, big, 30), QSize(1600, 1218));
    EXPECT_EQ(mainMinimumSize(7, big, 30), QSize(1600, 1218));
    // A low screen: the height left under the title bar wins.
    EXPECT_EQ(mainMinimumSize(1, QRect(0, 0, 1920, 900), 30), QSize(1200, 870));

    const QRect screen(0, 0, 1920, 1080);
    const QSize minimum(1200, 918);
    EXPECT_EQ(keepOnScreen(QRect(100, 50, 1300, 950), minimum, screen, 30), QPoint(100, 50));
    EXPECT_EQ(keepOnScreen(QRect(1500, 400, 1300, 950), minimum, screen, 30), QPoint(620, 100));
    // Grown to the minimum before it is placed; never negative.
    EXPECT_EQ(keepOnScreen(QRect(900, 300, 400, 300), minimum, screen, 30), QPoint(720, 132));
    EXPECT_EQ(keepOnScreen(QRect(-50, -20, 2500, 1300), minimum, screen, 30), QPoint(0, 0));
}

TEST(MainFrame, BorderBandSectionsAndCursors)
{
    const QSize size(400, 300);
    struct Row {
        QPoint p;
        Qt::WindowFrameSection section;
        Qt::CursorShape cursor;
    };
    const Row rows[] = {
        {{3, 150}, Qt::NoSection, Qt::ArrowCursor},       // x = 3 is inside
        {{2, 150}, Qt::LeftSection, Qt::SizeHorCursor},
        {{396, 150}, Qt::NoSection, Qt::ArrowCursor},
        {{397, 150}, Qt::RightSection, Qt::SizeHorCursor},
        {{200, 0}, Qt::TopSection, Qt::SizeVerCursor},
        {{200, 297}, Qt::BottomSection, Qt::SizeVerCursor},
        {{1, 1}, Qt::TopLeftSection, Qt::SizeFDiagCursor},
        {{399, 0}, Qt::TopRightSection, Qt::SizeBDiagCursor},
        {{0, 299}, Qt::BottomLeftSection, Qt::SizeBDiagCursor},
        {{398, 298}, Qt::BottomRightSection, Qt::SizeFDiagCursor},
        {{-3, -3}, Qt::TopLeftSection, Qt::SizeFDiagCursor},
        {{-4, 150}, Qt::NoSection, Qt::ArrowCursor},     // beyond the band outside the window
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.p.x() << "," << r.p.y());
        EXPECT_EQ(MainDlg::edgeSection(r.p, size), r.section);
        EXPECT_EQ(MainDlg::cursorFor(MainDlg::edgeSection(r.p, size)), r.cursor);
    }
}

TEST(MainRules, RememberedMaterialChoiceMatchesLevelByLevel)
{
    MaterialOffer offer;
    offer.manufacturers = [](int id) {
        return id == 1 ? QStringList({"Maker"}) : id == 0 ? QStringList({"custom"}) : QStringList();
    };
    offer.types = [](int, const QString& m) { return m == "Maker" ? QStringList({"Grey", "Clear"}) : QStringList({"Mine"}); };
    offer.thicknesses = [](int, const QString&, const QString& t) {
        return t == "Grey" ? QStringList({"0.05", "0.1"}) : QStringList({"0.05"});
    };
    struct Row {
        RememberedChoice h;
        int printer;
        int level;
    };
    const Row rows[] = {
        {{20, 1, "Maker", "Grey", "0.1"}, 20, 3},
        {{20, 1, "Maker", "Grey", "0.03"}, 20, 2},    // thickness no longer offered
        {{20, 1, "Maker", "Blue", "0.1"}, 20, 1},
        {{20, 1, "Gone", "Grey", "0.1"}, 20, 0},      // package removed
        {{20, 1, "maker", "Grey", "0.1"}, 20, 0},     // names compare case-sensitively
        {{20, 0, "custom", "Mine", "0.05"}, 20, 3},
        {{20, 2, "Maker", "Grey", "0.1"}, 20, 0},     // a catalogue entry without materials
        {{21, 1, "Maker", "Grey", "0.1"}, 20, 0},     // another printer
        {{20, -1, "Maker", "Grey", "0.1"}, 20, 0},
        {{20, 1, "", "Grey", "0.1"}, 20, 0},
        {{-1, 1, "Maker", "Grey", "0.1"}, -1, 0},     // no printer chosen
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.h.manufacturer.toStdString() << " " << r.h.type.toStdString());
        EXPECT_EQ(matchedLevels(r.h, r.printer, offer), r.level);
    }
}
