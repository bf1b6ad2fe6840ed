// The program as a user starts it, on the X server: a fresh home, the program
// folder the build makes (this test lies in it, beside the engine and the
// installer data), the application object and the real main window with
// everything it installs at start-up (no hook, store or source of a test),
// a material chosen in the menu bar out of the built-in packages, and what a
// user sees after a choice in Preferences, the device panel or an
// engineer-mode dialog.

#include "MainMenuBtn.h"
#include "MainWindow.h"
#include "MenuBarRules.h"

#include "ConfigMgr.h"
#include "CustomSupSlnMgr.h"
#include "DeviceWgt.h"
#include "EngineerModeDlg.h"
#include "GraphMgr.h"
#include "MaterialMenuWgt.h"
#include "MaterialPopup.h"
#include "MsgDlg.h"
#include "OverlayMenu.h"
#include "PositionWgt.h"
#include "PrefDlg.h"
#include "SliceSettingOldDlg.h"
#include "SupportGenerationWgt.h"
#include "SupportPref.h"
#include "SupportSlnAid.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"
#include "support/ModalSteps.h"
#include "support/ProgramSteps.h"

#include "AddMaterial2Dlg.h"
#include "AddMaterialDlg.h"
#include "BuiltInSecrets.h"
#include "ComboBox.h"
#include "MaterialPackage.h"
#include "ModelInfoWgt.h"
#include "ToolRules.h"

#include <bvcommon/ConfigParser.h>
#include <bvcommon/VirtualFile.h>
#include <graph/Model.h>
#include <graph/Scene.h>
#include <graph/Singleton.h>

#include <QApplication>
#include <QDir>
#include <QGLWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

void shot(const QString& name)
{
    QCoreApplication::processEvents();
    QTest::qWait(100);
    QDir().mkpath("/tmp/solvandrel-wiring");
    QGuiApplication::primaryScreen()->grabWindow(0).save("/tmp/solvandrel-wiring/" + name + ".png");
}

// Preferences as the Settings button of the menu bar opens them, confirmed
// with OK after choose().
bool preferences(const std::function<void(PrefDlg&)>& choose)
{
    return whileModal<PrefDlg>([] { QTest::mouseClick(startedWindow().menuBar()->settingButton(), Qt::LeftButton); },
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
    return qobject_cast<MaterialPopup*>(startedWindow().menuBar()->popupOf(button));
}

// A material for the current printer chosen in the menu bar, as a user does;
// a choice still in force is kept.
void chooseMaterial()
{
    if (materialReady())
        return;
    const MaterialChoice c = chooseMaterialInMenuBar(*startedWindow().menuBar());
    ASSERT_TRUE(c.manufacturer) << "no manufacturer offered for machine " << UiStateMgr::instance()->m_machineId;
    ASSERT_TRUE(c.material);
    ASSERT_TRUE(c.ready);
}

// The engineer button of the slicing mode opens the exposure-profile editor.
bool engineerDialog(const std::function<void(EngineerModeDlg&)>& steps)
{
    MainWindow& w = startedWindow();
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
    MainWindow& w = startedWindow();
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
    startedWindow();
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
    MainWindow& w = startedWindow();
    UiStateMgr* s = UiStateMgr::instance();
    // The tool column offers its buttons once a material is chosen.
    chooseMaterial();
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
}

TEST(MainWindowWiring, CustomMaterialsShowInTheMenuBarAtOnce)
{
    MainWindow& w = startedWindow();
    UiStateMgr* s = UiStateMgr::instance();
    MainMenuBar* bar = w.menuBar();
    ScopedMsgResponder answers([](const MsgRequest&) { return 0; });
    chooseMaterial();
    setEngineerMode(true);
    MaterialPopup* makers = popup(bar->manufacturerButton());
    ASSERT_FALSE(rows(makers).contains("Custom Resin"));   // only the built-in packages so far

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
    ASSERT_TRUE(rows(makers).contains("Custom Resin")) << rows(makers).join(", ").toStdString();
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

    // Chosen in the device panel, another printer offers only its own
    // packages, and the Ultra offers its custom materials again at once.
    ComboBox* printers = bar->deviceWgt()->machineCombo();
    selectData(printers, 21);
    EXPECT_TRUE(bar->manufacturerButton()->isEnabled());
    EXPECT_FALSE(rows(makers).contains("Custom Resin"));
    selectData(printers, 20);
    EXPECT_TRUE(rows(makers).contains("Custom Resin"));
}

TEST(MainWindowWiring, DevicePanelChoosesPrinterAndPlatform)
{
    MainWindow& w = startedWindow();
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
    startedWindow();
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
    MainWindow& w = startedWindow();
    GraphMgr* g = GraphMgr::instance();
    chooseMaterial();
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

namespace {

// The older slice-settings dialog of the 6K model, opened by its engineer
// button; the steps run inside its modal loop.
bool olderDialog(const std::function<void(SliceSettingOldDlg&)>& steps)
{
    MainWindow& w = startedWindow();
    click(w.menuBar()->modeButton(3));
    QAbstractButton* engineer = w.overlayMenu()->toolButton(TbEngineer);
    if (!w.overlayMenu()->toolWidget(TbEngineer)->isVisible() || !engineer->isEnabled())
        return false;
    return whileModal<SliceSettingOldDlg>([engineer] { engineer->click(); }, steps);
}

QPushButton* button(SliceSettingOldDlg& dlg, const char* name)
{
    return dlg.findChild<QPushButton*>(name);
}

void selectText(SliceSettingOldDlg& dlg, const char* list, const QString& text)
{
    auto* box = dlg.findChild<ComboBox*>(list);
    box->setCurrentIndex(box->findText(text));
}

// The older dialog's prompt for a new material, answered in turn with a name
// and a layer thickness in um.
struct NamesAndThicknesses {
    QList<QPair<QString, int>> answers;
    AddMaterial2Dlg::Responder previous =
        AddMaterial2Dlg::setResponder([this](const AddMaterial2Dlg::Request&, QString& name, int& um) {
            if (answers.isEmpty())
                return 2;
            name = answers.first().first;
            um = answers.takeFirst().second;
            return 0;
        });
    explicit NamesAndThicknesses(QList<QPair<QString, int>> a) : answers(std::move(a)) {}
    ~NamesAndThicknesses() { AddMaterial2Dlg::setResponder(previous); }
};

// The engine configuration of a custom material of the 6K model as the
// custom-material store keeps it on disk.
bool storedConfig(const QString& material, const QString& label, bvslicer::slicer_config_t& config)
{
    MaterialParams params;
    Utils::getCustomMaterialParams(params);
    MaterialInfos infos;
    Utils::getNewestMaterisls(271, Utils::getCustomManufacturerName(), material, params, infos, true);
    if (!infos.infos.contains(label))
        return false;
    QTemporaryDir dir;
    SliceCfgInfo info;
    if (!MaterialPackage::unCompressToSpecifiedDir(infos.infos[label].path, dir.path(), info))
        return false;
    QByteArray bytes;
    Utils::decryptFileToBytes(bytes, dir.filePath("default-dlp.cfg"), false);
    if (bytes.isEmpty())
        return false;
    bvslicer::MemFile mem(bytes.constData(), bytes.size());
    bvslicer::ConfigParser().load(&mem, config);
    return true;
}

}  // namespace

// Saved and removed in the older dialog, a custom material of the 6K model
// is offered, and goes, in the menu bar's popups while the dialog is still
// open, as it does for the exposure-profile editor.
TEST(MainWindowWiring, OlderDialogCustomMaterialsReachTheMenuBarAtOnce)
{
    MainWindow& w = startedWindow();
    MainMenuBar* bar = w.menuBar();
    selectData(bar->deviceWgt()->machineCombo(), 21);
    chooseMaterial();
    MaterialPopup* makers = popup(bar->manufacturerButton());
    MaterialPopup* types = popup(bar->materialButton());
    ASSERT_FALSE(rows(makers).contains("Custom Resin"));
    ScopedMsgResponder answers([](const MsgRequest&) { return 0; });
    NamesAndThicknesses prompts({{"Old Resin A", 50}, {"Old Resin B", 100}});
    QStringList makersSaved, typesSaved, typesRemoved, makersRemoved;
    ASSERT_TRUE(olderDialog([&](SliceSettingOldDlg& dlg) {
        for (int i = 0; i < 2; ++i) {
            button(dlg, "add")->click();
            button(dlg, "save")->click();
        }
        makersSaved = rows(makers);
        choose(makers, "Custom Resin");
        typesSaved = rows(types);
        selectText(dlg, "materialList", "Old Resin B");
        button(dlg, "remove")->click();
        typesRemoved = rows(types);
        selectText(dlg, "materialList", "Old Resin A");
        button(dlg, "remove")->click();
        makersRemoved = rows(makers);
    }));
    EXPECT_TRUE(makersSaved.contains("Custom Resin")) << makersSaved.join(", ").toStdString();
    EXPECT_EQ(typesSaved, (QStringList{"Old Resin A", "Old Resin B"}));
    EXPECT_EQ(typesRemoved, QStringList{"Old Resin A"});
    EXPECT_FALSE(makersRemoved.contains("Custom Resin")) << makersRemoved.join(", ").toStdString();
    selectData(bar->deviceWgt()->machineCombo(), 20);
}

// A package the older dialog saves carries the largest support tip of the
// scene: supports generated in the support panel, the material saved through
// the dialog's Save button, the stored package read back. The supports are
// made with a profile whose ball is off and larger than the tip: a support
// answers with its ball size all the same, so the package carries the ball.
TEST(MainWindowWiring, OlderDialogPackagesCarryTheScenesLargestSupportTip)
{
    MainWindow& w = startedWindow();
    MainMenuBar* bar = w.menuBar();
    GraphMgr* g = GraphMgr::instance();
    std::vector<QString> boxes;
    ScopedMsgResponder answers([&](const MsgRequest& r) {
        boxes.push_back(r.title + " / " + r.text);
        return 0;
    });
    selectData(bar->deviceWgt()->machineCombo(), 21);
    chooseMaterial();
    auto* gl = qobject_cast<QGLWidget*>(w.view()->viewport());
    ASSERT_NE(gl, nullptr);
    gl->makeCurrent();
    g->newProj();
    ASSERT_EQ(g->loadModel(SOLVANDREL_SAMPLE, nullptr, nullptr), 0);
    gl->doneCurrent();

    click(bar->modeButton(2));
    if (auto* list = w.findChild<ModelInfoWgt*>())
        click(list->selectAllButton());
    click(w.overlayMenu()->toolButton(TbSupport));
    SupportGenerationWgt* panel = w.supportPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    SupportPref ballOff;
    ballOff.tipBall = false;
    ballOff.tipSize = 0.6;
    ballOff.tipBallSize = 0.9;
    const QString profile = "Ball Off Tips";
    // Stored as the support settings dialog stores a new profile, and the
    // panel told of it as that dialog tells it.
    ASSERT_TRUE(CustomSupSlnMgr::saveNewSln(SupportSlnAid::currentMachine(), profile, ballOff));
    panel->onTypeListChanged();
    ComboBox* profiles = panel->profileCombo();
    int offered = -1;
    for (int i = 0; i < profiles->count(); ++i) {
        const QVariantList data = profiles->itemData(i).toList();
        if (data.size() == 2 && data[1].toString() == profile)
            offered = i;
    }
    ASSERT_GE(offered, 0) << "the panel does not offer the new profile";
    profiles->setCurrentIndex(offered);
    ASSERT_FALSE(panel->curSupportPref().tipBall);
    click(panel->generateButton());
    // A run that made supports is a success; contacts it left without a way
    // down come after it as a notice, never as an error.
    waitFor([&] { return g->getModelSupportCnt() > 0; }, 60000);
    ASSERT_TRUE(waitIdle(60000));
    ASSERT_GT(g->getModelSupportCnt(), 0);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front(), TextMgr::text(16) + " / " + TextMgr::text(470));
    for (const QString& b : boxes)
        EXPECT_FALSE(b.startsWith(TextMgr::text(12) + " / ")) << b.toStdString();
    boxes.clear();
    click(w.overlayMenu()->toolButton(TbSupport));
    const float tip = 0.9f;
    EXPECT_FLOAT_EQ(g->getSupportMaxTipSize(), tip);

    NamesAndThicknesses prompts({{"Tip Resin", 50}});
    ASSERT_TRUE(olderDialog([](SliceSettingOldDlg& dlg) {
        button(dlg, "add")->click();
        button(dlg, "save")->click();
    }));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "Tips / File Saving Succeeded");
    bvslicer::slicer_config_t config;
    ASSERT_TRUE(storedConfig("Tip Resin", "50um", config));
    EXPECT_FLOAT_EQ(config.supportSpace.tipTopHeight, tip);

    ASSERT_TRUE(olderDialog([](SliceSettingOldDlg& dlg) {
        selectText(dlg, "materialList", "Tip Resin");
        button(dlg, "remove")->click();
    }));
    CustomSupSlnMgr::removeSln(SupportSlnAid::currentMachine(), profile);
    gl->makeCurrent();
    g->newProj();
    gl->doneCurrent();
    selectData(bar->deviceWgt()->machineCombo(), 20);
}
