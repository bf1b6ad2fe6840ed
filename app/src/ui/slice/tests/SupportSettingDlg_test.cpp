// The support profile dialog with the real profile store in a private HOME:
// new, rename, delete, editing with the Save rule and the editors' limits,
// switching with unsaved edits, export and import through the export file,
// and the printer change.

#include "SupportSettingDlg.h"

#include "ConfigMgr.h"
#include "CustomSupSlnMgr.h"
#include "DataMgr.h"
#include "InputDlg.h"
#include "MsgDlg.h"
#include "PathMgr.h"
#include "SliceResources.h"
#include "SupportSlnAid.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "support/ToolkitTestApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// Runs the support profile dialog by calling its button handlers and setting its editors, then
// compares the combo box, the in-memory store, the profile files and the saved choice. Modal
// windows are answered by code: name dialogs through answerName(), messages through a responder
// that logs their text, and file choosers through replaceable path sources. Answers must therefore
// be set up before the handler that opens the window is called. The store and the settings are
// shared by the whole process, so the fixture empties the store and starts from a built-in
// profile.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The caller passes the name as it is encoded on disk, where "/" becomes its character code: "a/b"
// for machine 20 is 20_a47b.sprofile. The name is inserted last, so a percent sign in it is not
// taken for a placeholder.
QString profileFile(DMachineId m, const QString& encodedName)
{
    return PathMgr::instance()->m_supportProfileDir + QStringLiteral("/%1_%2.sprofile").arg(m).arg(encodedName);
}

// Answers the next name dialog with text (OK), or cancels with a null text.
void answerName(const QString& text)
{
    // The lambda runs later, inside the dialog's own event loop, so it holds a copy of the text
    // and not a reference to the parameter.
    onNextModal([text](QWidget* w) {
        auto* dlg = dynamic_cast<InputDlg*>(w);
        // Some other modal window is left alone and is not closed here.
        if (!dlg)
            return;
        // Null and blank differ: a null QString cancels, while QString("   ") is typed in and
        // accepted, which the refused-names check relies on.
        if (text.isNull()) {
            dlg->reject();
            return;
        }
        dlg->lineEdit()->setText(text);
        dlg->accept();
    });
}

// Blank lines are dropped, so tests can address lines by index whatever spacing the writer puts
// between groups.
QStringList plainIniLines(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QStringList out;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty())
            out << QString::fromUtf8(l.trimmed());
    return out;
}

class SupportDlg : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureToolkitApp();
        initSliceResources();
        UiStateMgr* s = UiStateMgr::instance();
        if (s->m_machineId != 20)
            s->setMachineId(20, nullptr);
        // Profiles are removed from memory as well as from disk, because the store would otherwise
        // still list them after the folder is emptied. keys() returns a copy of the names, so
        // removing entries does not disturb the loop.
        for (DMachineId m : {0, 20, 21})
            for (const QString& name : CustomSupSlnMgr::slnMap(m).keys())
                CustomSupSlnMgr::removeSln(m, name);
        QDir(PathMgr::instance()->m_supportProfileDir).removeRecursively();
        QDir().mkpath(PathMgr::instance()->m_supportProfileDir);
        // Makes a built-in profile the current choice, so a dialog built by a test does not open
        // on a profile that an earlier test chose.
        const DatSupportSln first = DataMgr::machine(20).solution.supportSlns.first();
        SupportSlnAid::currentSupportSlnCfg().slnId = first.id;
        SupportSlnAid::currentSupportSlnCfg().slnName = first.name;
        m_builtIn = first.name;
        // Logs the message and gives the next scripted answer, or 0 when none is left. In these
        // tests 0 is Yes or OK, 1 is No and 2 is closing the window, so unscripted questions are
        // confirmed.
        m_responder = std::make_unique<ScopedMsgResponder>([this](const MsgRequest& r) {
            m_asked << r.text;
            return m_answers.isEmpty() ? 0 : m_answers.takeFirst();
        });
    }
    // The path sources are static and their lambdas refer to locals of the test body, which are
    // gone by now.
    void TearDown() override
    {
        SupportSettingDlg::setExportPathSource({});
        SupportSettingDlg::setImportPathSource({});
    }

    // A user profile made through the store, then the dialog built.
    void addUserProfile(const QString& name, const SupportPref& pref = SupportPref())
    {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(CustomSupSlnMgr::saveNewSln(20, name, pref));
    }
    void select(SupportSettingDlg& d, const QString& name)
    {
        // Items carry the pair of id and name, with -1 as the id of user profiles. Searching the
        // pair and not the text avoids the " *" that is shown after user profiles.
        const int at = d.typeCombo()->findData(QVariantList{-1, name}, Qt::UserRole, Qt::MatchExactly);
        ASSERT_GE(at, 0) << name.toStdString();
        // Changing the index sets off the dialog's own switch, so with unsaved edits this call
        // also brings up the question about saving.
        d.typeCombo()->setCurrentIndex(at);
    }
    QVariantList current(SupportSettingDlg& d)
    {
        return d.typeCombo()->currentData(Qt::UserRole).toList();
    }

    QString m_builtIn;
    QStringList m_asked;
    QList<int> m_answers;
    // Declared last and so destroyed first, before the two lists its lambda uses through this.
    std::unique_ptr<ScopedMsgResponder> m_responder;
};

TEST_F(SupportDlg, NewProfileIsWrittenSelectedEditableAndAnnounced)
{
    SupportSettingDlg d(nullptr);
    QSignalSpy listChanged(&d, &SupportSettingDlg::typeListChanged);
    // A built-in is shown read-only.
    EXPECT_EQ(current(d)[0].toInt(), DataMgr::machine(20).solution.supportSlns.first().id);
    for (QWidget* e : d.editors())
        EXPECT_FALSE(e->isEnabled());
    EXPECT_FALSE(d.button(SupportSettingDlg::Rename)->isEnabled());
    EXPECT_FALSE(d.button(SupportSettingDlg::Delete)->isEnabled());
    EXPECT_FALSE(d.button(SupportSettingDlg::Save)->isEnabled());

    // The spaces are trimmed: the file, the item data and the stored choice below all say "abc".
    answerName(" abc ");
    d.onNewBtnClicked();
    EXPECT_TRUE(m_asked.isEmpty()) << m_asked.join("|").toStdString();
    EXPECT_TRUE(QFileInfo::exists(profileFile(20, "abc")));
    EXPECT_EQ(current(d), (QVariantList{-1, "abc"}));
    EXPECT_EQ(d.typeCombo()->currentText(), "abc *");
    for (QWidget* e : d.editors())
        EXPECT_TRUE(e->isEnabled());
    EXPECT_TRUE(d.button(SupportSettingDlg::Rename)->isEnabled());
    EXPECT_TRUE(d.button(SupportSettingDlg::Delete)->isEnabled());
    // One new profile gives one signal, and the count is still 1 after the refused names, so a
    // refusal announces nothing.
    EXPECT_EQ(listChanged.count(), 1);
    EXPECT_EQ(SupportSlnAid::currentSupportSlnCfg().slnId, -1);
    EXPECT_EQ(SupportSlnAid::currentSupportSlnCfg().slnName, "abc");

    // Refused names: blank, an existing user profile, a built-in's stored
    // (untranslated) name. The dialog is not asked again.
    for (const QString& name : {QString("   "), QString("abc"), m_builtIn}) {
        m_asked.clear();
        answerName(name);
        d.onNewBtnClicked();
        // Exactly one message per refused name. The message is logged and the handler returns
        // without opening a second name dialog.
        ASSERT_EQ(m_asked.size(), 1) << name.toStdString();
        EXPECT_EQ(m_asked[0], name.trimmed().isEmpty() ? "Invalid profile name."
                                                        : "A profile with this name already exists.");
    }
    EXPECT_EQ(listChanged.count(), 1);
    d.show();
    QTest::qWait(50);
    // The offscreen screen is 800 x 600; adjustSize stops at two thirds of it.
    d.resize(d.sizeHint());
    QTest::qWait(20);
    saveShot(&d, "support_settings_dlg");
    d.hide();
}

TEST_F(SupportDlg, RenameTakesTheNextSuffixAndKeepsTheOldProfileWhenTheWriteFails)
{
    addUserProfile("abc-1");
    addUserProfile("abc-3");
    addUserProfile("x");
    SupportSettingDlg d(nullptr);
    // Selected before the spy is created, so that the spy counts only what the renames emit.
    select(d, "x");
    QSignalSpy listChanged(&d, &SupportSettingDlg::typeListChanged);

    // The old name changes nothing.
    answerName("x");
    d.onRenameBtnClicked();
    EXPECT_EQ(current(d), (QVariantList{-1, "x"}));
    EXPECT_EQ(listChanged.count(), 0);

    answerName("abc");
    d.onRenameBtnClicked();
    // The suffix is one above the highest in use, 3 + 1 = 4; the gap at 2 is not filled.
    EXPECT_EQ(current(d), (QVariantList{-1, "abc-4"}));
    EXPECT_TRUE(QFileInfo::exists(profileFile(20, "abc-4")));
    EXPECT_FALSE(QFileInfo::exists(profileFile(20, "x")));
    EXPECT_FALSE(CustomSupSlnMgr::slnMap(20).contains("x"));
    // The saved choice for printer 20 follows the new name, so it does not point at a profile that
    // is gone.
    EXPECT_EQ(ConfigMgr::supportSln(20).slnName, "abc-4");
    EXPECT_EQ(listChanged.count(), 1);

    // A new file that cannot be written (a folder stands in its place):
    // the old profile stays, with its file.
    QDir().mkpath(profileFile(20, "blocked"));
    m_asked.clear();
    answerName("blocked");
    d.onRenameBtnClicked();
    EXPECT_EQ(m_asked, QStringList{"Failed to save file."});
    EXPECT_EQ(current(d), (QVariantList{-1, "abc-4"}));
    EXPECT_TRUE(QFileInfo::exists(profileFile(20, "abc-4")));
    EXPECT_TRUE(CustomSupSlnMgr::slnMap(20).contains("abc-4"));
    // The new name must not stay in the store after the failed write, or the list would offer a
    // profile without a file.
    EXPECT_FALSE(CustomSupSlnMgr::slnMap(20).contains("blocked"));
}

TEST_F(SupportDlg, SaveFollowsEditsAndTheEditorsKeepTheirLimits)
{
    addUserProfile("mine");
    SupportSettingDlg d(nullptr);
    select(d, "mine");
    EXPECT_FALSE(d.button(SupportSettingDlg::Save)->isEnabled());
    d.overhang()->setValue(50);
    EXPECT_TRUE(d.button(SupportSettingDlg::Save)->isEnabled());
    // Save compares the editors with the stored profile and does not remember that something was
    // touched: 40 is the stored value, so going back to it turns the button off again.
    d.overhang()->setValue(40);
    EXPECT_FALSE(d.button(SupportSettingDlg::Save)->isEnabled());

    // The pillar below the point pulls the point down; the ball's minimum
    // follows the point.
    d.tipSize()->setValue(0.6);
    // The point is at 0.6, wider than the new pillar of 0.5, so it has to come down to 0.5. The
    // checks below look at the spin box and at editPref(), which must agree.
    d.postSize()->setValue(0.5);
    EXPECT_DOUBLE_EQ(d.tipSize()->value(), 0.5);
    EXPECT_DOUBLE_EQ(d.editPref().tipSize, 0.5);
    EXPECT_DOUBLE_EQ(d.tipBallSize()->minimum(), 0.5);
    d.styleCombo()->setCurrentIndex(2);
    // The style is one combo box but two flags in the profile, and index 2 sets the bottom flag
    // and clears the exterior one.
    EXPECT_TRUE(d.editPref().bottomSupport);
    EXPECT_FALSE(d.editPref().exteriorSupport);

    d.onSaveBtnClicked();
    EXPECT_EQ(m_asked, QStringList{"Support config saved!"});
    EXPECT_FALSE(d.button(SupportSettingDlg::Save)->isEnabled());
    QSettings file(profileFile(20, "mine"), QSettings::IniFormat);
    // The profile file uses the field names as keys, unlike the export file, which has keys such
    // as PostSpace.
    EXPECT_DOUBLE_EQ(file.value("postSize").toDouble(), 0.5);
    EXPECT_TRUE(file.value("bottomSupport").toBool());

    // A failed write says so.
    QFile::remove(profileFile(20, "mine"));
    // The file has to go first, since a folder cannot be created where a file of that name exists.
    // The folder then makes opening the profile for writing fail.
    QDir().mkpath(profileFile(20, "mine"));
    d.overhang()->setValue(55);
    m_asked.clear();
    d.onSaveBtnClicked();
    EXPECT_EQ(m_asked, QStringList{"Failed to save file."});
}

TEST_F(SupportDlg, SwitchingWithUnsavedEditsAsksOnce)
{
    addUserProfile("one");
    addUserProfile("two");
    SupportSettingDlg d(nullptr);
    select(d, "one");

    // No: the old values come back, nothing is written.
    d.space()->setValue(6);
    // The answer is queued before select(), because the question comes up while the index changes.
    m_answers = {1};
    select(d, "two");
    EXPECT_EQ(m_asked, QStringList{"Support config changed. Do you want to save?"});
    // 2.5 is the default the profile was created with, so the edit to 6 did not reach the store.
    EXPECT_DOUBLE_EQ(CustomSupSlnMgr::sln(20, "one").space, 2.5);
    EXPECT_FALSE(d.button(SupportSettingDlg::Save)->isEnabled());

    // Yes: the edits go into the previous profile before the next loads.
    d.space()->setValue(7);
    m_asked.clear();
    m_answers = {0};
    select(d, "one");
    EXPECT_EQ(m_asked.size(), 1);
    // The dialog shows "two" when 7 is entered, so the value must land there although "one" is the
    // profile being loaded. Writing after the switch would put it in the wrong profile.
    EXPECT_DOUBLE_EQ(CustomSupSlnMgr::sln(20, "two").space, 7);
    EXPECT_DOUBLE_EQ(QSettings(profileFile(20, "two"), QSettings::IniFormat).value("space").toDouble(), 7);
    EXPECT_DOUBLE_EQ(d.space()->value(), 2.5);

    // Delete asks only for the deletion, never about edits.
    d.space()->setValue(9);
    m_asked.clear();
    QSignalSpy listChanged(&d, &SupportSettingDlg::typeListChanged);
    d.onDeleteBtnClicked();
    // The list holds the deletion question alone, although the space was edited to 9. No answer is
    // scripted, so the default 0 confirms it.
    EXPECT_EQ(m_asked, QStringList{"Are you sure you want to delete the support profile \"one\"?"});
    EXPECT_FALSE(QFileInfo::exists(profileFile(20, "one")));
    EXPECT_TRUE(QFileInfo::exists(profileFile(20, "two")));
    EXPECT_EQ(listChanged.count(), 1);
}

TEST_F(SupportDlg, OutOfRangeStoredValuesShowClampedAndStayStored)
{
    SupportPref wide;
    wide.overhagThresh = 80;
    wide.space = 0.2;
    addUserProfile("wide", wide);
    SupportSettingDlg d(nullptr);
    select(d, "wide");
    EXPECT_DOUBLE_EQ(d.overhang()->value(), 60);
    EXPECT_DOUBLE_EQ(d.space()->value(), 1.0);
    // Clamping for display must not count as an edit. Otherwise just looking at such a profile
    // would offer to save it and overwrite 80 with 60.
    EXPECT_FALSE(d.button(SupportSettingDlg::Save)->isEnabled());
    EXPECT_DOUBLE_EQ(CustomSupSlnMgr::sln(20, "wide").overhagThresh, 80);
}

TEST_F(SupportDlg, ExportWritesTheStoredValuesOfTheListedProfiles)
{
    SupportPref p;
    p.space = 3.5;
    addUserProfile("abc", p);
    SupportSettingDlg d(nullptr);
    select(d, "abc");
    // The export below must still contain 3.5, as it reads the store and not the editors.
    d.space()->setValue(8);   // unsaved

    QTemporaryDir dir;
    const QString one = dir.filePath("one.cfg");
    // Stands in for the file chooser. It returns the path to write to and checks the filter it is
    // given.
    SupportSettingDlg::setExportPathSource([&](QWidget*, const QString&, const QString&, const QString& filter) {
        EXPECT_EQ(filter, "*.cfg");
        return one;
    });
    d.onExportBtnClicked();
    QStringList lines = plainIniLines(one);
    // Four lines for the General group, its heading and three keys, then the profile's heading and
    // its 14 keys. That makes 19, so index 18 is the last key.
    ASSERT_EQ(lines.size(), 4 + 1 + 14);
    EXPECT_EQ(lines[0], "[General]");
    EXPECT_TRUE(QRegExp("DateTime=\\d{14}").exactMatch(lines[1])) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "MachineID=20");
    EXPECT_EQ(lines[3], "Version=1.0.0");
    EXPECT_EQ(lines[4], "[SupportProfile-abc]");
    EXPECT_EQ(lines[5], "OverhangThreshold=40");
    EXPECT_EQ(lines[6], "PostSpace=3.5");
    EXPECT_EQ(lines[18], "ExteriorOnly=true");
    // The folder of the export is remembered in the history. QDir objects are compared, so the
    // spelling of the path does not matter.
    EXPECT_EQ(QDir(ConfigMgr::instance()->history.loadFileDir), QDir(dir.path()));

    const QString all = dir.filePath("all.cfg");
    SupportSettingDlg::setExportPathSource([&](QWidget*, const QString&, const QString&, const QString&) { return all; });
    d.onExportAllBtnClicked();
    lines = plainIniLines(all);
    const int groups = int(lines.filter(QRegExp("^\\[SupportProfile-")).size());
    // Export All writes one group per item of the list, built-in profiles included.
    EXPECT_EQ(groups, d.typeCombo()->count());
    EXPECT_EQ(lines[4], "[SupportProfile-abc]");
    // Built-ins go out under their translated name, and a space in it may appear as is or as %20
    // in the group heading.
    EXPECT_TRUE(lines.contains("[SupportProfile-" + TextMgr::ts("resolution", m_builtIn) + "]")
                || lines.contains("[SupportProfile-" + TextMgr::ts("resolution", m_builtIn).replace(' ', "%20") + "]"));
}

TEST_F(SupportDlg, ImportAddsProfilesUnderFreeNames)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("abc.cfg");
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        // The backslash in a key is the INI form of a nested group, so the second section
        // describes a profile called "a/b". The section Other lacks the profile prefix and must
        // add nothing.
        f.write("[General]\nMachineID=20\n\n[SupportProfile-abc]\nPostSpace=4\nTipDiameter=zero\n"
                "[SupportProfile-a]\nb\\PostSpace=5\n[Other]\nx=1\n");
    }
    SupportSettingDlg d(nullptr);
    QSignalSpy listChanged(&d, &SupportSettingDlg::typeListChanged);
    SupportSettingDlg::setImportPathSource([&](QWidget*, const QString&, const QString&, const QString&) {
        return QStringList{file};
    });
    for (int i = 0; i < 3; ++i)
        d.onImportBtnClicked();
    EXPECT_EQ(m_asked, QStringList({"Profile import succeeded!", "Profile import succeeded!",
                                    "Profile import succeeded!"}));
    // One signal per import, although each file brings in two profiles.
    EXPECT_EQ(listChanged.count(), 3);
    // The same file read three times must not overwrite anything: the later rounds take the
    // suffixes 1 and 2. In the file names 47 is the code of "/".
    for (const char* name : {"abc", "abc-1", "abc-2", "a47b", "a47b-1", "a47b-2"})
        EXPECT_TRUE(QFileInfo::exists(profileFile(20, name))) << name;
    EXPECT_DOUBLE_EQ(CustomSupSlnMgr::sln(20, "abc-2").space, 4);
    EXPECT_DOUBLE_EQ(CustomSupSlnMgr::sln(20, "abc-2").tipSize, 0.5);   // not a number: the default
    // The store is keyed by the real name; the 47 form exists only in the file name.
    EXPECT_DOUBLE_EQ(CustomSupSlnMgr::sln(20, "a/b").space, 5);
    // The profile imported last is selected.
    EXPECT_EQ(d.typeCombo()->currentIndex(), 0);

    // "a/b" goes out as nested groups and comes back under its name.
    const QString out = dir.filePath("ab.cfg");
    select(d, "a/b");
    SupportSettingDlg::setExportPathSource([&](QWidget*, const QString&, const QString&, const QString&) { return out; });
    d.onExportBtnClicked();
    // All three copies are removed so that the name is free and the import below gets it back
    // without a suffix.
    CustomSupSlnMgr::removeSln(20, "a/b");
    CustomSupSlnMgr::removeSln(20, "a/b-1");
    CustomSupSlnMgr::removeSln(20, "a/b-2");
    SupportSettingDlg fresh(nullptr);
    ASSERT_TRUE(fresh.importConfig(out));
    EXPECT_TRUE(QFileInfo::exists(profileFile(20, "a47b")));
    EXPECT_TRUE(CustomSupSlnMgr::slnMap(20).contains("a/b"));
}

TEST_F(SupportDlg, ImportOfAnotherPrinterAsksFirst)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("noid.cfg");
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("[SupportProfile-other]\nPostSpace=4\n");
    }
    SupportSettingDlg d(nullptr);
    SupportSettingDlg::setImportPathSource([&](QWidget*, const QString&, const QString&, const QString&) {
        return QStringList{file};
    });
    // No MachineID counts as printer 0: the question comes; No fails.
    m_answers = {1};
    d.onImportBtnClicked();
    EXPECT_EQ(m_asked, QStringList({"Machine ID does not match. Are you sure you want to continue?",
                                    "Profile import failed!"}));
    // Refusing the question must leave the store untouched and is reported like a failed import.
    EXPECT_FALSE(CustomSupSlnMgr::slnMap(20).contains("other"));
    // Closing the question imports.
    m_asked.clear();
    // Only 1 counts as a refusal here; closing the window goes on with the import as Yes would.
    m_answers = {2};
    d.onImportBtnClicked();
    // The question was logged first, so the result is the last entry.
    EXPECT_EQ(m_asked.last(), "Profile import succeeded!");
    EXPECT_TRUE(CustomSupSlnMgr::slnMap(20).contains("other"));
    // A file without profile groups fails.
    m_asked.clear();
    SupportSettingDlg::setImportPathSource([&](QWidget*, const QString&, const QString&, const QString&) {
        return QStringList{dir.filePath("missing.cfg")};
    });
    d.onImportBtnClicked();
    // The file does not exist, so it has no printer number either, yet the failure is the only
    // message: the printer question is not asked when there is nothing to import.
    EXPECT_EQ(m_asked, QStringList{"Profile import failed!"});
}

TEST_F(SupportDlg, APrinterChangeStoresTheShownChoiceUnderThePreviousPrinter)
{
    addUserProfile("mine");
    const CfgSupportDLPSln before21 = ConfigMgr::supportSln(21);
    SupportSettingDlg d(nullptr);
    select(d, "mine");
    // The dialog is open during the switch and has to store its choice under 20, the printer being
    // left, although the state already moves to 21.
    UiStateMgr::instance()->setMachineId(21, nullptr);
    EXPECT_EQ(ConfigMgr::supportSln(20).slnId, -1);
    EXPECT_EQ(ConfigMgr::supportSln(20).slnName, "mine");
    // The new printer's choice is its own and names nothing it lacks.
    const CfgSupportDLPSln now21 = ConfigMgr::supportSln(21);
    EXPECT_NE(now21.slnName, "mine");
    // The fixture removed the user profiles of printer 21, so its choice has to be a built-in and
    // cannot have the user id -1.
    EXPECT_NE(now21.slnId, -1);
    EXPECT_EQ(current(d)[1].toString(), now21.slnName);
    Q_UNUSED(before21);
    UiStateMgr::instance()->setMachineId(20, nullptr);
    // Going back to printer 20 reads the choice stored on the way out, which shows that the two
    // printers keep theirs apart.
    EXPECT_EQ(current(d), (QVariantList{-1, "mine"}));
}

}  // namespace
