/*
 * Checks what the setters of the user-interface state store, emit, write to the settings file and
 * pass on to the scene. Scene calls end up in the log of sceneRecorder, whose managers do the real
 * work as well, so a test can compare both the order of calls and the resulting scene values.
 * ConfigMgr, DataMgr and the recorder are shared by the whole process, which is why each test
 * starts by resetting the settings and the log and builds its own UiStateMgr. Setters fall into
 * two kinds here: those that ignore an equal value and those that emit on every call.
 */
#include "UiStateMgr.h"

#include "ConfigMgr.h"
#include "CurrentMachine.h"
#include "DataMgr.h"
#include "FontLevel.h"
#include "PathMgr.h"
#include "SupportSlnAid.h"
#include "Utils.h"
#include "support/SceneRecorder.h"
#include "support/StateTestEnv.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Looks into the settings file and not at ConfigMgr's values in memory, so it shows what has
// really been written. A missing key gives an empty string.
QString historyInFile(const char* key)
{
    QSettings s(ConfigMgr::filePath(), QSettings::IniFormat);
    return s.value(QStringLiteral("history/") + key).toString();
}

class UiStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        stateTestSetup();
        ASSERT_TRUE(sceneRecorder::setUp()) << "no OpenGL 2.1 context";
    }

    void SetUp() override
    {
        ConfigMgr* c = ConfigMgr::instance();
        // ConfigMgr outlives each test, so the values an earlier test may have changed are set
        // again before the new state is built from them.
        c->history.machineId = 20;
        c->platformType = 1;   // the platform mesh is shown
        ConfigMgr::platformSize(20) = 0;
        ConfigMgr::platformSize(21) = 0;
        ASSERT_TRUE(ConfigMgr::syncHistory());
        m_state = std::make_unique<UiStateMgr>();
        m_state->installSources();
        sceneRecorder::setRenderMode(0);
        // Cleared after the state is built and the render mode set, so the log holds nothing but
        // the calls of the test itself.
        sceneRecorder::clearLog();
        sceneRecorder::setPlatformNote({});
    }

    void TearDown() override
    {
        // The state goes before the next test resets the settings, so no old instance is left to
        // react to them.
        m_state.reset();
        sceneRecorder::setPlatformNote({});
    }

    std::unique_ptr<UiStateMgr> m_state;
    // Stands for the panel that made a change. The tests compare its address with the source the
    // signals carry.
    QObject m_source;
};

TEST_F(UiStateTest, ComparedSettersEmitOnceThenNothingForAnEqualValue)
{
    UiStateMgr& s = *m_state;
    QObject* src = &m_source;
    // Steps to another valid font level, whatever the settings hold: 0 gives 1, 1 gives 2 and 2
    // goes back to 0. An equal value would emit nothing and fail the test.
    const int font = (s.m_fontSize + 1) % 3;
    const int theme = s.themeMode() + 1;
    // One row for each setter that compares. The signal is given as text so that signals with
    // different parameters fit one table, and flags are compared as 0 or 1.
    struct Case {
        const char* signal;
        std::function<void()> set;
        int value;
        bool withSource;
        std::function<int()> stored;
    };
    // Each value must differ from the one the state starts with. Rotate snapping, for example, is
    // set to false because it starts out true.
    const std::vector<Case> cases = {
        {SIGNAL(cutKeepPartsPosChanged(bool, QObject*)), [&] { s.setCutKeepPartsPos(true, src); }, 1, true,
         [&] { return int(s.m_cutKeepPartsPos); }},
        {SIGNAL(rotateSnapChanged(bool, QObject*)), [&] { s.setRotateSnap(false, src); }, 0, true,
         [&] { return int(s.m_rotateSnap); }},
        {SIGNAL(fontSizeChanged(int, QObject*)), [&] { s.setFontSize(font, src); }, font, true,
         [&] { return s.m_fontSize; }},
        {SIGNAL(modelEditModeChanged(int, QObject*)), [&] { s.setModelEditMode(3, src); }, 3, true,
         [&] { return s.m_modelEditMode; }},
        {SIGNAL(modelRotateModeChanged(int, QObject*)), [&] { s.setModelRotateMode(1, src); }, 1, true,
         [&] { return s.m_modelRotateMode; }},
        {SIGNAL(modelCutDirChanged(int, QObject*)), [&] { s.setModelCutDir(2, src); }, 2, true,
         [&] { return s.m_modelCutDir; }},
        {SIGNAL(modelCutModeChanged(int, QObject*)), [&] { s.setModelCutMode(1, src); }, 1, true,
         [&] { return s.m_modelCutMode; }},
        {SIGNAL(makeHoleModeChanged(int, QObject*)), [&] { s.setMakeHoleMode(2, src); }, 2, true,
         [&] { return s.m_makeHoleMode; }},
        {SIGNAL(uiModeChanged(UiMode, UiMode)), [&] { s.setUiMode(3); }, 3, false, [&] { return s.m_uiMode; }},
        {SIGNAL(printableTypeChanged(graph::PrintableType)), [&] { s.setPrintableType(graph::PrintableType(2)); },
         2, false, [&] { return int(s.m_printableType); }},
        {SIGNAL(themeModeChanged(ThemeMode)), [&] { s.setThemeMode(theme); }, theme, false,
         [&] { return s.themeMode(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        QSignalSpy spy(&s, c.signal);
        // A signature that does not match the class gives an invalid spy, which would otherwise
        // look like a signal that was never sent.
        ASSERT_TRUE(spy.isValid());
        c.set();
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), c.value);
        EXPECT_EQ(c.stored(), c.value);
        if (c.withSource)
            EXPECT_EQ(spy.at(0).at(1).value<QObject*>(), src);
        // The first call may well have reached the scene, as the edit and rotate modes do. The
        // second is therefore measured against this copy and not against an empty log.
        const QStringList sceneCalls = sceneRecorder::log();
        c.set();
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(sceneRecorder::log(), sceneCalls) << "an equal value reached the scene";
    }
    // The user-interface mode signal carries the mode it left.
    QSignalSpy ui(&s, &UiStateMgr::uiModeChanged);
    // The table left the mode at 3, so this change has to report 1 as the new mode and 3 as the
    // old one.
    s.setUiMode(1);
    ASSERT_EQ(ui.count(), 1);
    EXPECT_EQ(ui.at(0).at(1).toInt(), 3);
}

TEST_F(UiStateTest, EditModesReachTheSceneAsDraggingModes)
{
    // Pairs of edit mode and expected dragging mode. Neighbouring rows never repeat an edit mode,
    // because the setter drops an equal value and the log would stay empty. Modes 5 and 7 both
    // give 0, and the second still makes its scene call. The last two rows repeat earlier ones to
    // show that the result does not depend on the mode before.
    const std::vector<std::pair<int, int>> table = {{1, 1}, {2, 4}, {3, 3}, {4, 5}, {5, 0}, {7, 0}, {1, 1}, {5, 0}};
    for (const auto& [mode, dragging] : table) {
        SCOPED_TRACE(mode);
        sceneRecorder::clearLog();
        m_state->setModelEditMode(mode, nullptr);
        EXPECT_EQ(sceneRecorder::log(), QStringList{QStringLiteral("setDraggingMode %1").arg(dragging)});
        EXPECT_EQ(sceneRecorder::draggingMode(), dragging);
    }
}

TEST_F(UiStateTest, RotateModeOneEnablesFacetPickingOnlyInRenderModeZero)
{
    struct Row {
        int renderMode;
        bool enabled;
    };
    // Render mode 0 comes first and last, so picking is also shown to work again after the modes
    // that refuse it.
    for (const Row& r : {Row{0, true}, Row{2, false}, Row{3, false}, Row{0, true}}) {
        SCOPED_TRACE(r.renderMode);
        sceneRecorder::setRenderMode(r.renderMode);
        sceneRecorder::clearLog();
        m_state->setModelRotateMode(1, nullptr);
        // The call is made in every render mode; only its argument changes, written as 1 or 0.
        EXPECT_EQ(sceneRecorder::log(), QStringList{QStringLiteral("enableFacetPick %1").arg(r.enabled)});
        EXPECT_EQ(sceneRecorder::facetPickEnabled(), r.enabled);
        // Leaving the face selection always switches picking off.
        m_state->setModelRotateMode(0, nullptr);
        // Going back to 0 also makes the next row's 1 a real change, without which the setter
        // would do nothing.
        EXPECT_FALSE(sceneRecorder::facetPickEnabled());
    }
}

TEST_F(UiStateTest, SetMachineIdSwitchesSceneAndHistoryThenEmits)
{
    DatMachine& six = DataMgr::machine(21);
    // A copy of the whole entry, because the machine table belongs to the process and the lines
    // below change it for the test.
    const DatMachine kept = six;
    six.platHoles = {{10, 20, 3}, {-5, 6, 2.5f}};
    six.platformMesh[0] = "probe-21.stl";
    // What the settings file says while the platform mesh is loaded.
    sceneRecorder::setPlatformNote([] { return "history=" + historyInFile("machineId"); });
    // Writes the signal into the same log as the scene calls, so a single comparison covers their
    // order too. The final 1 means that the source arrived unchanged.
    QObject::connect(m_state.get(), &UiStateMgr::machineIdChanged, &m_source,
                     [this](DMachineId id, DMachineId last, QObject* source) {
                         sceneRecorder::append(QStringLiteral("machineIdChanged %1 %2 %3")
                                                   .arg(id)
                                                   .arg(last)
                                                   .arg(source == &m_source));
                     });
    const QString models = PathMgr::instance()->m_modelDir;

    struct Row {
        DMachineId id;
        int sizeType;
        QStringList calls;
    };
    // Expected order: frame, holes, platform mesh, then the signal with the new and the former id.
    // The second row starts from the machine the first one left, so its signal reads "20 21".
    const std::vector<Row> rows = {
        // Machine 21 with its stored normal platform.
        {21, 0, {"setFrameSize 197 122 200 197 122", "setPlatHoles 10,20,3;-5,6,2.5",
                 "setPlatformModel " + Utils::joinPath(models, "probe-21.stl") + " history=21",
                 "machineIdChanged 21 20 1"}},
        // Back to 20, whose stored choice is the small platform.
        {20, 1, {"setFrameSize 40 58 180 40 58", "setPlatHoles ",
                 "setPlatformModel " + Utils::joinPath(models, "platform-lirra-ultra-s.stl") + " history=20",
                 "machineIdChanged 20 21 1"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        // Stored before the switch, as the machine's own size choice decides the frame and the
        // mesh: type 1 gives machine 20 the frame of 40 by 58 by 180.
        ConfigMgr::platformSize(r.id) = r.sizeType;
        sceneRecorder::clearLog();
        m_state->setMachineId(r.id, &m_source);
        EXPECT_EQ(sceneRecorder::log(), r.calls);
        EXPECT_EQ(m_state->m_machineId, r.id);
        EXPECT_EQ(m_state->m_machine, &DataMgr::machine(r.id));
        EXPECT_EQ(ConfigMgr::instance()->history.machineId, r.id);
    }
    // The checks above are all EXPECTs, which do not leave the test, so the shared entry is
    // restored after a failed comparison too.
    six = kept;
}

TEST_F(UiStateTest, CurrentOrUnknownIdChangesNothing)
{
    QSignalSpy spy(m_state.get(), &UiStateMgr::machineIdChanged);
    const QByteArray before = readBytes(ConfigMgr::filePath());
    // readBytes gives an empty result for an unreadable file; without this check two failed reads
    // would count as an unchanged file.
    ASSERT_FALSE(before.isEmpty());

    m_state->setMachineId(20, &m_source);
    // An unknown id throws, and the checks below require that it does so before anything is
    // stored, written, drawn or emitted.
    EXPECT_THROW(m_state->setMachineId(99, &m_source), std::runtime_error);

    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(sceneRecorder::log().isEmpty()) << sceneRecorder::log().join('\n').toStdString();
    EXPECT_EQ(readBytes(ConfigMgr::filePath()), before);
    EXPECT_EQ(m_state->m_machineId, 20);
    EXPECT_EQ(m_state->m_machine, &DataMgr::machine(20));
    EXPECT_EQ(ConfigMgr::instance()->history.machineId, 20);
}

TEST_F(UiStateTest, PlatformSizeIsStoredAndAlwaysEmittedWithoutTouchingTheScene)
{
    QSignalSpy spy(m_state.get(), &UiStateMgr::platformSizeChanged);
    // Machine 21 is not the current one, which stays 20. The second, equal call must emit again,
    // unlike the setters that compare.
    m_state->setPlatformSize(21, PlatformSmall, &m_source);
    m_state->setPlatformSize(21, PlatformSmall, &m_source);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 21);
    EXPECT_EQ(spy.at(1).at(1).value<QObject*>(), &m_source);
    EXPECT_EQ(ConfigMgr::platformSize(21), 1);
    QSettings file(ConfigMgr::filePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value("platformSize/ptSize_21").toInt(), 1);
    EXPECT_TRUE(sceneRecorder::log().isEmpty());
    EXPECT_EQ(m_state->m_machineId, 20);
}

TEST_F(UiStateTest, MaterialSettersWriteTheHistoryOnlyWithoutTheHistoryFlag)
{
    UiStateMgr& s = *m_state;
    // The flag passed to the setter is true for a value restored from the history and false for
    // one the user chose.
    struct Case {
        const char* key;
        const char* signal;
        std::function<void(const QString&, bool)> set;
        std::function<QString()> stored;
    };
    const std::vector<Case> cases = {
        {"manufacturer", SIGNAL(manufacturerChanged()),
         [&](const QString& v, bool h) { s.setManufacturer(ManufacturerInfo{1, v}, h); },
         [&] { return s.m_manufacturer.name; }},
        {"materialType", SIGNAL(materialTypeChanged(bool)), [&](const QString& v, bool h) { s.setMaterialType(v, h); },
         [&] { return s.m_materialType; }},
        {"thickness", SIGNAL(materialThicknessChanged()),
         [&](const QString& v, bool h) { s.setMaterialThickness(v, h); }, [&] { return s.m_thickness; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QSignalSpy spy(&s, c.signal);
        // The whole file is compared, so a write under any key would show.
        const QByteArray before = readBytes(ConfigMgr::filePath());

        // Restoring from the history stores and emits, also for an equal value.
        c.set("restored", true);
        c.set("restored", true);
        EXPECT_EQ(c.stored(), "restored");
        ASSERT_EQ(spy.count(), 2);
        EXPECT_EQ(readBytes(ConfigMgr::filePath()), before);

        c.set("chosen", false);
        EXPECT_EQ(c.stored(), "chosen");
        ASSERT_EQ(spy.count(), 3);
        EXPECT_EQ(historyInFile(c.key), "chosen");
        if (QByteArray(c.key) == "materialType") {
            // Only the material type's signal carries the flag: true from the first restored value
            // and false from the chosen one, the third signal.
            EXPECT_TRUE(spy.at(0).at(0).toBool());
            EXPECT_FALSE(spy.at(2).at(0).toBool());
        }
    }
    // The manufacturer's id is written beside its name, under a key of its own.
    EXPECT_EQ(historyInFile("matId"), "1");
    EXPECT_TRUE(sceneRecorder::log().isEmpty());
}

TEST_F(UiStateTest, HighlightTypeFollowsTheMode)
{
    struct Row {
        UiMode mode;
        QStringList calls;
    };
    // The mode is passed in and need not be the state's current one. Mode 6 is the only row that
    // keeps the picked supports; the others clear them after setting the type.
    for (const Row& r : {Row{4, {"setHighlightType 1", "clearPickedSupports"}}, Row{6, {"setHighlightType 3"}},
                         Row{0, {"setHighlightType 0", "clearPickedSupports"}},
                         Row{2, {"setHighlightType 0", "clearPickedSupports"}}}) {
        SCOPED_TRACE(r.mode);
        sceneRecorder::clearLog();
        m_state->resetHighlightType(r.mode);
        EXPECT_EQ(sceneRecorder::log(), r.calls);
    }
}

TEST_F(UiStateTest, OtherModulesFollowTheStateUntilItIsGone)
{
    // Both values differ from what the settings are given further down (2 against 0, 21 against
    // 20), so each answer shows which side it came from.
    m_state->setFontSize(2, nullptr);
    m_state->setMachineId(21, nullptr);
    EXPECT_EQ(currentFontLevel(), 2);
    EXPECT_EQ(SupportSlnAid::currentMachine(), 21);
    EXPECT_EQ(CurrentMachine::id(), 21);
    EXPECT_EQ(CurrentMachine::productId(), 271);

    // Without the state the settings stand in again.
    m_state.reset();
    ConfigMgr* c = ConfigMgr::instance();
    // Set only after the state is gone, because setMachineId had stored 21 in this same history.
    c->history.machineId = 20;
    c->fontSize = 0;
    EXPECT_EQ(currentFontLevel(), 0);
    EXPECT_EQ(SupportSlnAid::currentMachine(), 20);
    EXPECT_EQ(CurrentMachine::id(), 20);
}

} // namespace
