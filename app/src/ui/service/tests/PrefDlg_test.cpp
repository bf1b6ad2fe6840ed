// The preferences: stored values in the rows, OK and Cancel, sizes by font
// level, and the engineer-mode gate with its password setting and the
// remembered permission under a test clock.
#include "PrefDlg.h"

#include "AddMaterialDlg.h"
#include "BuiltInSecrets.h"
#include "ComboBox.h"
#include "ConfigMgr.h"
#include "EngineerModeAccess.h"
#include "MsgDlg.h"
#include "TextMgr.h"
#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <cstdio>
#include <vector>

namespace {

// Answers the password prompt from a list of entries; a null entry closes it.
class PromptAnswers {
public:
    // One answer to the prompt: the text typed and whether the remember box is ticked.
    struct Entry {
        const char* text; // nullptr: the prompt is closed
        bool remember = false;
    };
    // Puts a responder in place of the real prompt. It hands back a pair: 0 for an entered text or
    // 2 for a closed prompt, then the remember flag. The responder holds this object's address, so
    // the object must stay where it is until the destructor takes the responder out.
    explicit PromptAnswers(std::vector<Entry> entries)
        : m_entries(std::move(entries))
    {
        m_previous = AddMaterialDlg::setResponder([this](const AddMaterialDlg::Request& r, QString& text) {
            // Recorded before the answer is chosen, so the size of requests is the number of
            // prompts, closed ones included.
            requests.push_back(r);
            // Once the entries run out the prompt counts as closed, which ends a dialog that keeps
            // asking after wrong passwords.
            if (m_next >= m_entries.size())
                return std::make_pair(2, false);
            const Entry e = m_entries[m_next++];
            if (!e.text)
                return std::make_pair(2, false);
            text = QString::fromUtf8(e.text);
            return std::make_pair(0, e.remember);
        });
    }
    // Hands back the earlier responder, so uses can be nested.
    ~PromptAnswers() { AddMaterialDlg::setResponder(std::move(m_previous)); }

    std::vector<AddMaterialDlg::Request> requests;

private:
    std::vector<Entry> m_entries;
    std::size_t m_next = 0;
    AddMaterialDlg::Responder m_previous;
};

// Starts each test from the same settings: English, font level 1, no remembered permission and no
// password of its own in the settings. Message boxes are answered with 0 and kept in m_boxes, so a
// test can count the error messages.
class Pref : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureToolkitApp();
        setTestFontLevel(1);
        TextMgr::instance();
        ConfigMgr* c = ConfigMgr::instance();
        c->language = "en_US";
        c->fontSize = 1;
        // The expiry is held in a member and in the stored settings; both are cleared, or an
        // earlier test's permission could carry over.
        c->engineerModeExpireTime.clear();
        ConfigMgr::syncEngineerModePasswordExpireTime(QString());
        // Without this setting the built-in password applies.
        c->settings->remove("engineerMode/engineerModePassword");
    }
    static QString storedExpiry()
    {
        // Brings the settings object and its file into step before the value is read.
        ConfigMgr::instance()->settings->sync();
        return ConfigMgr::instance()->settings->value("engineerMode/engineerModeExpireTime").toString();
    }
    // A clock that stands still at the given ISO date and time, so that expiry dates can be
    // foretold.
    static PrefDlg::Clock at(const char* when)
    {
        const QDateTime t = QDateTime::fromString(when, Qt::ISODate);
        return [t] { return t; };
    }
    // Declared before the responder that fills it, so it is built earlier and destroyed later.
    std::vector<MsgRequest> m_boxes;
    ScopedMsgResponder m_boxAnswers{[this](const MsgRequest& r) {
        m_boxes.push_back(r);
        return 0;
    }};
};

} // namespace

TEST_F(Pref, RightPasswordOpensWrongOneAsksAgain)
{
    // The first entry differs from the right one only in case and must be refused like the second.
    // Only the third is accepted, and it also ticks the remember box.
    PromptAnswers answers({{"kt847395qw"}, {"wrong"}, {"KT847395QW", /*remember*/ true}});
    PrefDlg dlg(nullptr, at("2028-01-31T10:00:00"));
    QSignalSpy engineer(&dlg, &PrefDlg::engineerModeChosen);
    // Runs the whole exchange before it returns: three prompts with an error box after each of the
    // two wrong entries.
    dlg.combo(PrefDlg::EngineerMode)->setCurrentIndex(1);
    ASSERT_EQ(answers.requests.size(), 3u);
    EXPECT_TRUE(answers.requests[0].password);
    EXPECT_EQ(answers.requests[0].title, "Confirm Engineer Mode");
    EXPECT_EQ(answers.requests[0].checkText, "Remember Password");
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[0].text, "Password Error");
    EXPECT_EQ(dlg.combo(PrefDlg::EngineerMode)->currentIndex(), 1);
    // The row already shows the new choice, but the mode itself changes only with OK.
    EXPECT_FALSE(dlg.engineerModeState());

    dlg.onOk();
    EXPECT_TRUE(dlg.engineerModeState());
    ASSERT_EQ(engineer.size(), 1);
    // The signal's single argument tells whether engineer mode is visible.
    EXPECT_TRUE(engineer[0][0].toBool());
    // Remembered one month ahead: 31 January of a leap year gives 29 February.
    EXPECT_EQ(QByteArray::fromBase64(storedExpiry().toLatin1()), "2028-02-29");
}

TEST_F(Pref, ClosedPromptLeavesEngineerModeOff)
{
    PromptAnswers answers({{nullptr}});
    PrefDlg dlg(nullptr);
    dlg.combo(PrefDlg::EngineerMode)->setCurrentIndex(1);
    // The row falls back to off, since no password was given.
    EXPECT_EQ(dlg.combo(PrefDlg::EngineerMode)->currentIndex(), 0);
    EXPECT_EQ(answers.requests.size(), 1u);
    // A closed prompt is no wrong entry, so no error box appears and no second prompt follows.
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(Pref, PasswordIsASettingAndNeverPrinted)
{
    // SetUp() removed the setting, so the built-in password is in force here.
    EXPECT_EQ(EngineerModeAccess::password(), BuiltInSecrets::engineerModePassword());
    ConfigMgr::instance()->settings->setValue("engineerMode/engineerModePassword", "Other-Pass");
    EXPECT_TRUE(EngineerModeAccess::matches("Other-Pass"));
    // A stored password replaces the built-in one instead of being a second valid one.
    EXPECT_FALSE(EngineerModeAccess::matches(BuiltInSecrets::engineerModePassword()));
    // A missing last letter or another case is enough to fail.
    EXPECT_FALSE(EngineerModeAccess::matches("Other-Pas"));
    EXPECT_FALSE(EngineerModeAccess::matches("other-pass"));

    // Both streams are captured around the whole life of the dialog, with one refused and one
    // accepted entry.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        // The built-in password comes first and is now wrong, which accounts for the single error
        // box; the stored one is then accepted.
        PromptAnswers answers({{"KT847395QW"}, {"Other-Pass"}});
        PrefDlg dlg(nullptr);
        dlg.combo(PrefDlg::EngineerMode)->setCurrentIndex(1);
        EXPECT_EQ(dlg.combo(PrefDlg::EngineerMode)->currentIndex(), 1);
        EXPECT_EQ(m_boxes.size(), 1u);
        dlg.onOk();
    }
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("KT847395QW"), std::string::npos);
    EXPECT_EQ(out.find("Other-Pass"), std::string::npos);
    // Nothing of the password goes to the settings file but the setting itself.
    ConfigMgr::instance()->settings->sync();
    QFile file(ConfigMgr::filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One occurrence is the setting itself; a second would mean that OK had written the password
    // elsewhere too.
    EXPECT_EQ(file.readAll().count("Other-Pass"), 1);
}

TEST_F(Pref, RememberedPermissionHoldsThroughItsDay)
{
    // One stored expiry and the moment at which the dialog is built. The first two rows mark the
    // limit: 23:59 on the last day still counts, one second past the following midnight does not.
    // Month 13 and the two raw strings are no dates and must be erased. An empty value leaves the
    // mode off with nothing to erase.
    struct Case {
        const char* stored;   // plain date text (Base64-encoded here) or raw
        bool encode;
        const char* today;
        bool on;
        bool erased;
    } cases[] = {
        {"2028-02-29", true, "2028-02-29T23:59:00", true, false},
        {"2028-02-29", true, "2028-03-01T00:00:01", false, true},
        {"2028-13-01", true, "2028-03-01T00:00:00", false, true},
        {"not base64 of a date", false, "2028-03-01T00:00:00", false, true},
        {"!!", false, "2028-03-01T00:00:00", false, true},
        {"", false, "2028-03-01T00:00:00", false, false},
    };
    for (const Case& c : cases) {
        const QString stored =
            c.encode ? QString::fromLatin1(QByteArray(c.stored).toBase64()) : QString::fromLatin1(c.stored);
        // Written to the stored settings and, below, to the member, so that both agree when the
        // dialog is built.
        ConfigMgr::syncEngineerModePasswordExpireTime(stored);
        ConfigMgr::instance()->engineerModeExpireTime = stored;
        PrefDlg dlg(nullptr, at(c.today));
        // Checked straight after construction, so the constructor must already have read the
        // remembered permission.
        EXPECT_EQ(dlg.engineerModeState(), c.on) << c.stored << " " << c.today;
        EXPECT_EQ(dlg.combo(PrefDlg::EngineerMode)->currentIndex(), c.on ? 1 : 0) << c.stored;
        // Empty is expected in two cases: the value was erased, or it was empty from the start.
        EXPECT_EQ(storedExpiry().isEmpty(), c.erased || !*c.stored) << c.stored << " " << c.today;
    }
}

TEST_F(Pref, OkStoresCancelForgetsAndNoTurnsEngineerModeOff)
{
    ConfigMgr* c = ConfigMgr::instance();
    c->autoLayout = true;
    c->platformType = 0;
    // One month from 10 January reaches into February, so the permission still holds on the
    // dialog's 20 January.
    const QString remembered = EngineerModeAccess::expiryFor(QDateTime::fromString("2028-01-10T00:00:00", Qt::ISODate));
    ConfigMgr::syncEngineerModePasswordExpireTime(remembered);
    c->engineerModeExpireTime = remembered;
    PrefDlg dlg(nullptr, at("2028-01-20T00:00:00"));
    ASSERT_TRUE(dlg.engineerModeState());
    QSignalSpy font(&dlg, &PrefDlg::fontSizeChosen);
    QSignalSpy platform(&dlg, &PrefDlg::platformTypeChosen);

    // Cancel: nothing stored, the next showing starts from the settings.
    dlg.combo(PrefDlg::AutoLayout)->setCurrentIndex(1);
    dlg.onClosed();
    // In this row index 0 stands for on and index 1 for off, so the change to 1 must not have
    // reached the setting.
    EXPECT_TRUE(c->autoLayout);
    // Loads the rows from the settings again, which drops the choice left by the cancelled change.
    dlg.setCfgGeneral();
    EXPECT_EQ(dlg.combo(PrefDlg::AutoLayout)->currentIndex(), 0);

    dlg.combo(PrefDlg::AutoLayout)->setCurrentIndex(1);
    dlg.combo(PrefDlg::FontSize)->setCurrentIndex(2);
    dlg.combo(PrefDlg::Platform)->setCurrentIndex(1);
    // Turns off a mode that was on through the remembered permission.
    dlg.combo(PrefDlg::EngineerMode)->setCurrentIndex(0);
    dlg.onOk();
    EXPECT_FALSE(c->autoLayout);
    EXPECT_EQ(c->fontSize, 2);
    EXPECT_EQ(font.size(), 1);
    EXPECT_EQ(platform.size(), 1);
    EXPECT_FALSE(dlg.engineerModeState());
    // Turning the mode off also forgets the permission, or the next dialog would switch it on
    // again.
    EXPECT_TRUE(storedExpiry().isEmpty());
    // A second settings object on the same file checks the key under which the value is stored.
    QSettings file(ConfigMgr::filePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value("general_/autoLayout").toBool(), false);
    // The disabled rows cannot be changed.
    EXPECT_FALSE(dlg.combo(PrefDlg::Theme)->isEnabled());
    EXPECT_FALSE(dlg.combo(PrefDlg::RepairHints)->isEnabled());
    // The configuration object is shared by all tests, and SetUp() does not reset the platform or
    // the layout setting, so they are put back here.
    c->fontSize = 1;
    c->platformType = 0;
    c->autoLayout = true;
    ConfigMgr::syncGeneral();
}

TEST_F(Pref, HeightFollowsTheFontLevel)
{
    // Indexed by font level.
    const int heights[] = {332, 380, 437};
    for (int level = 0; level < 3; ++level) {
        // Set before the dialog is built, so that construction and updateFontSize() see the same
        // level.
        setTestFontLevel(level);
        PrefDlg dlg(nullptr);
        dlg.updateFontSize();
        EXPECT_EQ(dlg.height(), heights[level]) << level;
        // One picture is enough; it is taken at the middle level.
        if (level == 1) {
            dlg.show();
            QApplication::processEvents();
            saveShot(&dlg, "service-preferences");
            dlg.hide();
        }
    }
}
