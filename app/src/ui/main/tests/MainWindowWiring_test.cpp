// The program as a user starts it, on the X server: a fresh home, the
// application object and the real main window with everything it installs at
// start-up (no hook, store or source of a test), and what a user sees after a
// choice in Preferences, the device panel or an engineer-mode dialog.

#include "Application.h"
#include "MainMenuBtn.h"
#include "MainWindow.h"
#include "MenuBarRules.h"

#include "ConfigMgr.h"
#include "DeviceWgt.h"
#include "EngineerModeDlg.h"
#include "GraphMgr.h"
#include "MaterialMenuWgt.h"
#include "MaterialPopup.h"
#include "MsgDlg.h"
#include "OverlayMenu.h"
#include "PathMgr.h"
#include "PositionWgt.h"
#include "PrefDlg.h"
#include "SliceSettingOldDlg.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include "AddMaterialDlg.h"
#include "BuiltInSecrets.h"
#include "ComboBox.h"

#include <bvcommon/ConfigParser.h>
#include <bvcommon/VirtualFile.h>
#include <graph/Model.h>
#include <graph/Scene.h>
#include <graph/Singleton.h>
#include <graph/Support.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGLWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QTemporaryDir& root()
{
    static QTemporaryDir dir;
    return dir;
}

// The engine's base configuration, which material packages start from, in
// a program folder of the test's own.
QString writeEngineFolder()
{
    const QString dir = root().filePath("program/engine");
    QDir().mkpath(dir);
    std::vector<char> bytes;
    bvslicer::MemFile mem(bytes);
    bvslicer::ConfigParser().save(&mem, bvslicer::slicer_config_t());
    QFile file(dir + "/default-dlp.cfg");
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes.data(), qint64(bytes.size()));
    return dir;
}

// Started as main() starts the program, with a fresh home.
MainWindow& window()
{
    static int argc = 1;
    static char name[] = "mainwindowwiring_test";
    static char* argv[] = {name, nullptr};
    static MainWindow* w = [] {
        qputenv("HOME", root().filePath("home").toUtf8());
        qputenv("TMPDIR", root().filePath("tmp").toUtf8());
        QDir().mkpath(root().filePath("home"));
        QDir().mkpath(root().filePath("tmp"));
        prepareApplication();
        new Application(argc, argv);
        // The program folder is the test's: the build plates lie beside the
        // program, the engine's configuration in a folder of our own.
        PathMgr::instance()->m_modelDir = QFileInfo(SOLVANDREL_PROGRAM).absolutePath() + "/resource/model";
        PathMgr::instance()->m_engineDir = writeEngineFolder();
        ConfigMgr::instance()->autoCheckParamUpdate = false;
        ConfigMgr::instance()->autoCheckUpdate = false;
        auto* made = new MainWindow();
        made->resize(1400, 950);
        made->show();
        return made;
    }();
    return *w;
}

void shot(const QString& name)
{
    QCoreApplication::processEvents();
    QTest::qWait(100);
    QDir().mkpath("/tmp/solvandrel-wiring");
    QGuiApplication::primaryScreen()->grabWindow(0).save("/tmp/solvandrel-wiring/" + name + ".png");
}

// Runs steps inside the modal loop of the dialog T that open() starts, then
// closes it if the steps left it open. False when no such dialog came up.
template <class T>
bool whileModal(const std::function<void()>& open, const std::function<void(T&)>& steps)
{
    bool ran = false;
    QTimer poll;
    int tries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dlg = qobject_cast<T*>(modal);
        if (!dlg || !dlg->isVisible()) {
            if (++tries > 200) {
                // Another dialog, or none: close it so that open() returns.
                poll.stop();
                if (auto* other = qobject_cast<QDialog*>(modal))
                    other->reject();
            }
            return;
        }
        poll.stop();
        ran = true;
        steps(*dlg);
        if (dlg->isVisible())
            static_cast<QDialog*>(dlg)->reject();
    });
    poll.start(20);
    open();
    return ran;
}

// Preferences as the Settings button of the menu bar opens them, confirmed
// with OK after choose().
bool preferences(const std::function<void(PrefDlg&)>& choose)
{
    return whileModal<PrefDlg>([] { QTest::mouseClick(window().menuBar()->settingButton(), Qt::LeftButton); },
                               [&](PrefDlg& dlg) {
                                   choose(dlg);
                                   dlg.okButton()->click();
                               });
}

void selectData(ComboBox* box, const QVariant& value)
{
    box->setCurrentIndex(box->findData(value));
}

// The password prompt answered as a user who knows it.
struct KnowsThePassword {
    AddMaterialDlg::Responder previous = AddMaterialDlg::setResponder(
        [](const AddMaterialDlg::Request&, QString& text) {
            text = BuiltInSecrets::engineerModePassword();
            return std::make_pair(0, false);
        });
    ~KnowsThePassword() { AddMaterialDlg::setResponder(previous); }
};

void setEngineerMode(bool on)
{
    KnowsThePassword password;
    ASSERT_TRUE(preferences([on](PrefDlg& dlg) { dlg.combo(PrefDlg::EngineerMode)->setCurrentIndex(on ? 1 : 0); }));
}

bvmesh::Vector3 frameSize()
{
    return graph::Singleton<graph::Scene>::instance()->baseFrame().getFrameSize();
}

// The row texts in name order.
QStringList rows(MaterialPopup* popup)
{
    QStringList texts;
    for (int i = 0; i < popup->rowCount(); ++i)
        texts << popup->row(i)->text();
    texts.sort();
    return texts;
}

// Chooses a row as a click on it does.
void choose(MaterialPopup* popup, const QString& text)
{
    for (int i = 0; i < popup->rowCount(); ++i)
        if (popup->row(i)->text() == text)
            emit popup->row(i)->emitSelected();
}

MaterialPopup* popup(MainMenuBtn* button)
{
    return qobject_cast<MaterialPopup*>(window().menuBar()->popupOf(button));
}

// The engineer button of the slicing mode opens the exposure-profile editor.
bool engineerDialog(const std::function<void(EngineerModeDlg&)>& steps)
{
    MainWindow& w = window();
    QTest::mouseClick(w.menuBar()->modeButton(3), Qt::LeftButton);
    QAbstractButton* button = w.overlayMenu()->toolButton(TbEngineer);
    if (!w.overlayMenu()->toolWidget(TbEngineer)->isVisible() || !button->isEnabled())
        return false;
    return whileModal<EngineerModeDlg>([button] { button->click(); }, steps);
}

// The name prompts of the material buttons, answered in turn.
struct Names {
    QStringList answers;
    AddMaterialDlg::Responder previous =
        AddMaterialDlg::setResponder([this](const AddMaterialDlg::Request&, QString& text) {
            if (answers.isEmpty())
                return std::make_pair(2, false);
            text = answers.takeFirst();
            return std::make_pair(0, false);
        });
    explicit Names(QStringList a) : answers(std::move(a)) {}
    ~Names() { AddMaterialDlg::setResponder(previous); }
};

QPushButton* button(EngineerModeDlg& dlg, const char* name)
{
    return dlg.findChild<QPushButton*>(name);
}

}  // namespace

TEST(MainWindowWiring, FontSizeFromPreferencesAppliesAtOnce)
{
    MainWindow& w = window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    DeviceWgt* panel = w.menuBar()->deviceWgt();
    struct Case {
        int level;
        int pixels;
    };
    for (const Case c : {Case{2, 21}, Case{0, 12}, Case{1, 16}}) {
        SCOPED_TRACE(c.level);
        ASSERT_TRUE(preferences([&](PrefDlg& dlg) { selectData(dlg.combo(PrefDlg::FontSize), c.level); }));
        EXPECT_EQ(UiStateMgr::instance()->m_fontSize, c.level);
        EXPECT_TRUE(qApp->styleSheet().contains(QString("font-size:%1px").arg(c.pixels)));
        EXPECT_EQ(w.menuBar()->deviceButton()->height(), menuBarSizes(c.level).selectorHeight);
        EXPECT_EQ(panel->machineCombo()->height(), int(32 * Utils::fontScaleFactor(c.level)));
        if (c.level == 2)
            shot("font-large");
    }
}

TEST(MainWindowWiring, PlatformDrawingFromPreferencesAppliesAtOnce)
{
    window();
    ASSERT_EQ(UiStateMgr::instance()->m_machineId, 20);   // the model with build-plate meshes
    struct Case {
        int type;
        bool plate;
    };
    for (const Case c : {Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(preferences([&](PrefDlg& dlg) { selectData(dlg.combo(PrefDlg::Platform), c.type); }));
        EXPECT_EQ(ConfigMgr::instance()->platformType, c.type);
        EXPECT_EQ(graph::Singleton<graph::Scene>::instance()->baseFrame().hasPlatformMesh(), c.plate);
        if (c.plate)
            shot("platform-plate");
    }
}

TEST(MainWindowWiring, EngineerModeFromPreferencesShowsTheButtonThatOpensTheEditor)
{
    MainWindow& w = window();
    UiStateMgr* s = UiStateMgr::instance();
    // The tool column offers its buttons once a material is chosen.
    s->setMaterialType("Grey", true);
    QTest::mouseClick(w.menuBar()->modeButton(3), Qt::LeftButton);
    ASSERT_EQ(s->m_uiMode, 3);
    EXPECT_FALSE(w.overlayMenu()->toolWidget(TbEngineer)->isVisible());

    setEngineerMode(true);
    EXPECT_TRUE(s->m_engineerModeVisible);
    EXPECT_TRUE(w.overlayMenu()->toolWidget(TbEngineer)->isVisible());
    shot("engineer-button");
    bool shown = false;
    EXPECT_TRUE(engineerDialog([&](EngineerModeDlg& dlg) {
        shown = dlg.isVisible();
        shot("engineer-dialog");
    }));
    EXPECT_TRUE(shown);

    setEngineerMode(false);
    EXPECT_FALSE(w.overlayMenu()->toolWidget(TbEngineer)->isVisible());
    s->setMaterialType(QString(), true);
}

TEST(MainWindowWiring, CustomMaterialsShowInTheMenuBarAtOnce)
{
    MainWindow& w = window();
    UiStateMgr* s = UiStateMgr::instance();
    MainMenuBar* bar = w.menuBar();
    ScopedMsgResponder answers([](const MsgRequest&) { return 0; });
    setEngineerMode(true);
    s->setMaterialType("Grey", true);
    ASSERT_FALSE(bar->manufacturerButton()->isEnabled());   // nothing installed in the fresh home

    // Two materials saved in the editor: the menu bar offers the custom
    // manufacturer, and its material popup lists both.
    {
        Names names({"Resin A", "Resin C"});
        ASSERT_TRUE(engineerDialog([](EngineerModeDlg& dlg) {
            for (int i = 0; i < 2; ++i) {
                button(dlg, "materialAdd")->click();
                button(dlg, "materialSave")->click();
            }
        }));
    }
    EXPECT_TRUE(bar->manufacturerButton()->isEnabled());
    MaterialPopup* makers = popup(bar->manufacturerButton());
    ASSERT_EQ(rows(makers), QStringList{"Custom Resin"});
    choose(makers, "Custom Resin");
    ASSERT_EQ(s->m_manufacturer.id, 0);
    MaterialPopup* types = popup(bar->materialButton());
    EXPECT_EQ(rows(types), (QStringList{"Resin A", "Resin C"}));
    choose(types, "Resin A");
    ASSERT_EQ(s->m_materialType, "Resin A");

    // The material in use renamed: it stays chosen under its new name.
    {
        Names names({"Resin B"});
        ASSERT_TRUE(engineerDialog([](EngineerModeDlg& dlg) {
            dlg.materialList()->setCurrentIndex(dlg.materialList()->findText("Resin A"));
            button(dlg, "materialModify")->click();
            button(dlg, "materialSave")->click();
        }));
    }
    EXPECT_EQ(s->m_materialType, "Resin B");
    EXPECT_EQ(rows(types), (QStringList{"Resin B", "Resin C"}));
    bar->hideButtonWidgets();
    QTest::mouseClick(bar->materialButton(), Qt::LeftButton);
    shot("material-popup");
    bar->hideButtonWidgets();

    // A removed material leaves the popup; the one in use stays chosen.
    ASSERT_TRUE(engineerDialog([](EngineerModeDlg& dlg) {
        dlg.materialList()->setCurrentIndex(dlg.materialList()->findText("Resin C"));
        button(dlg, "materialRemove")->click();
    }));
    EXPECT_EQ(rows(types), QStringList{"Resin B"});
    EXPECT_EQ(s->m_materialType, "Resin B");
    setEngineerMode(false);

    // Chosen in the device panel, a printer without materials locks the
    // selectors and the Ultra unlocks them again at once.
    ComboBox* printers = bar->deviceWgt()->machineCombo();
    selectData(printers, 21);
    EXPECT_FALSE(bar->manufacturerButton()->isEnabled());
    selectData(printers, 20);
    EXPECT_TRUE(bar->manufacturerButton()->isEnabled());
    EXPECT_EQ(rows(makers), QStringList{"Custom Resin"});
}

TEST(MainWindowWiring, DevicePanelChoosesPrinterAndPlatform)
{
    MainWindow& w = window();
    UiStateMgr* s = UiStateMgr::instance();
    MainMenuBar* bar = w.menuBar();
    DeviceWgt* panel = bar->deviceWgt();
    struct Case {
        int machine;
        int platform;
        QString name;
        bvmesh::Vector3 frame;
    };
    const Case cases[] = {{21, 0, "Lirra 6K", {197, 122, 200}},
                          {20, 1, "Lirra Ultra", {40, 58, 180}},
                          {20, 0, "Lirra Ultra", {197, 122, 180}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine * 10 + c.platform);
        selectData(panel->machineCombo(), c.machine);
        selectData(panel->platformCombo(), c.platform);
        EXPECT_EQ(s->m_machineId, c.machine);
        EXPECT_EQ(bar->deviceButton()->text(), c.name);
        EXPECT_EQ(ConfigMgr::platformSize(c.machine), c.platform);
        const bvmesh::Vector3 frame = frameSize();
        EXPECT_FLOAT_EQ(frame.x, c.frame.x);
        EXPECT_FLOAT_EQ(frame.y, c.frame.y);
        EXPECT_FLOAT_EQ(frame.z, c.frame.z);
        if (c.machine == 21) {
            QTest::mouseClick(bar->deviceButton(), Qt::LeftButton);
            shot("device-6k");
            bar->hideButtonWidgets();
        }
    }
}

TEST(MainWindowWiring, DevicePanelAnswersWhichPrintersAreConnected)
{
    window();
    UiStateMgr* s = UiStateMgr::instance();
    // No printer is connected in the panel: the slice panel's question
    // replaces whatever was published before.
    s->setCurConnectIds({7});
    s->setRefreshConnectedMachine();
    EXPECT_TRUE(s->m_connectIds.empty());
}

// Undo with the Position panel open takes back what the panel did: one
// click, not one to close the panel and a second to undo.
TEST(MainWindowWiring, UndoWithAPanelOpenTakesBackItsChangeAtOnce)
{
    MainWindow& w = window();
    GraphMgr* g = GraphMgr::instance();
    UiStateMgr::instance()->setMaterialType("Grey", true);
    QTest::mouseClick(w.menuBar()->modeButton(0), Qt::LeftButton);
    auto* gl = qobject_cast<QGLWidget*>(w.view()->viewport());
    ASSERT_NE(gl, nullptr);
    gl->makeCurrent();
    g->newProj();
    ASSERT_EQ(g->loadModel(SOLVANDREL_SAMPLE, nullptr, nullptr), 0);
    gl->doneCurrent();
    ModelPtrs models;
    g->getModelList(models);
    ASSERT_EQ(models.size(), 1u);
    g->setModelPicked(models.front(), true);
    float before[3] = {0, 0, 0};
    g->getPickedModelPos(before[0], before[1], before[2]);

    OverlayMenu* o = w.overlayMenu();
    QTest::mouseClick(o->toolButton(TbPosition), Qt::LeftButton);
    ASSERT_TRUE(o->positionWgt()->isVisible());
    QDoubleSpinBox* x = o->positionWgt()->moveBox(0);
    x->setFocus();
    x->selectAll();
    QTest::keyClicks(x, QString::number(double(before[0]) + 30.0, 'f', 2));
    QTest::keyClick(x, Qt::Key_Return);
    float moved[3] = {0, 0, 0};
    g->getPickedModelPos(moved[0], moved[1], moved[2]);
    ASSERT_NEAR(moved[0], before[0] + 30.0f, 0.01f);

    QTest::mouseClick(w.menuBar()->undoButton(), Qt::LeftButton);
    EXPECT_FALSE(o->positionWgt()->isVisible());
    float after[3] = {0, 0, 0};
    g->getPickedModelPos(after[0], after[1], after[2]);
    EXPECT_NEAR(after[0], before[0], 0.01f) << "the click closed the panel only";
    QTest::mouseClick(w.menuBar()->redoButton(), Qt::LeftButton);
    g->getPickedModelPos(after[0], after[1], after[2]);
    EXPECT_NEAR(after[0], before[0] + 30.0f, 0.01f);
    g->newProj();
}

TEST(MainWindowWiring, OlderDialogPackagesCarryTheScenesLargestSupportTip)
{
    MainWindow& w = window();
    UiStateMgr* s = UiStateMgr::instance();
    auto* gl = qobject_cast<QGLWidget*>(w.view()->viewport());
    ASSERT_NE(gl, nullptr);
    gl->makeCurrent();
    ASSERT_EQ(GraphMgr::instance()->loadModel(SOLVANDREL_SAMPLE, nullptr, nullptr), 0);
    gl->doneCurrent();
    ModelPtrs models;
    GraphMgr::instance()->getModelList(models);
    ASSERT_FALSE(models.empty());
    graph::support::SupportStructureParam tip;
    tip.tipType = 2;
    tip.tipDiameter = 0.45f;
    models.front()->addSupport(std::make_shared<graph::Support>(std::vector<graph::support::MeshTypeInfo>(),
                                                                graph::support::SupportData(), tip));
    ASSERT_FLOAT_EQ(GraphMgr::instance()->getSupportMaxTipSize(), 0.45f);

    // The 6K model's engineer button opens the older dialog.
    selectData(w.menuBar()->deviceWgt()->machineCombo(), 21);
    s->setMaterialType("Grey", true);
    QTest::mouseClick(w.menuBar()->modeButton(3), Qt::LeftButton);
    QAbstractButton* button = w.overlayMenu()->toolButton(TbEngineer);
    ASSERT_TRUE(button->isEnabled());
    float written = -1;
    EXPECT_TRUE(whileModal<SliceSettingOldDlg>([button] { button->click(); }, [&](SliceSettingOldDlg& dlg) {
        bvslicer::slicer_config_t config;
        dlg.savePrefToCfg(config, dlg.currentValues());
        written = config.supportSpace.tipTopHeight;
    }));
    EXPECT_FLOAT_EQ(written, 0.45f);
    s->setMaterialType(QString(), true);
    selectData(w.menuBar()->deviceWgt()->machineCombo(), 20);
}
