// The parameter update dialog: answers and results, the summary box by font
// level, the summary as plain text, the layout, and the copy of fetched
// files that nothing calls yet.
#include "ProfileUpdateDlg.h"

#include "PathMgr.h"
#include "TextMgr.h"
#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

namespace {

// Runs the dialog for real: its modal loop is entered and a callback acts on it from inside.
class UpdateDlg : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureToolkitApp();
        setTestFontLevel(1);
        TextMgr::instance();
    }
    // Runs exec(text) and presses what press does once the dialog is open.
    int run(ProfileUpdateDlg& dlg, const QString& text, std::function<void(ProfileUpdateDlg&)> press)
    {
        // Must be registered before exec(), which blocks. The callback has to close the dialog, or
        // exec() would not return.
        onNextModal([&dlg, press](QWidget*) { press(dlg); });
        return dlg.exec(text, true);
    }
    static bool write(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        // A short write counts as a failure, so a test does not go on with half a file.
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }
};

} // namespace

TEST_F(UpdateDlg, AnswersAndResults)
{
    // One dialog serves all cases, which also checks that exec() presets the status again: "title
    // bar" follows "no" and must still end with Yes.
    ProfileUpdateDlg dlg(nullptr);
    struct Case {
        // Names the case in a failure message.
        const char* what;
        std::function<void(ProfileUpdateDlg&)> press;
        int result;
        UpdateStatus status;
    } cases[] = {
        {"yes", [](ProfileUpdateDlg& d) { QTest::mouseClick(d.yesButton(), Qt::LeftButton); }, 1, UpdateStatus::Yes},
        {"skip", [](ProfileUpdateDlg& d) { QTest::mouseClick(d.skipButton(), Qt::LeftButton); }, 1,
         UpdateStatus::Skip},
        {"no", [](ProfileUpdateDlg& d) { QTest::mouseClick(d.noButton(), Qt::LeftButton); }, 0, UpdateStatus::No},
        {"title bar", [](ProfileUpdateDlg& d) { QTest::mouseClick(d.titleBar()->closeButton(), Qt::LeftButton); },
         0, UpdateStatus::Yes},
        {"escape", [](ProfileUpdateDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 0, UpdateStatus::Yes},
        {"closed by the update", [](ProfileUpdateDlg& d) { d.dismiss(); }, 0, UpdateStatus::Yes},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(dlg, "1. a\n", c.press), c.result) << c.what;
        EXPECT_EQ(dlg.status(), c.status) << c.what;
        EXPECT_FALSE(dlg.isVisible()) << c.what;
    }
    // Not shown: 0 at once, the answer kept.
    QTest::mouseClick(dlg.skipButton(), Qt::LeftButton);
    // The click above reached the hidden dialog's slot and left Skip, which a call that shows
    // nothing must not reset.
    EXPECT_EQ(dlg.exec("x", false), 0);
    EXPECT_EQ(dlg.status(), UpdateStatus::Skip);
}

TEST_F(UpdateDlg, SummaryIsPlainTextWithOneLinePerLineFeed)
{
    setTestFontLevel(1);
    ProfileUpdateDlg dlg(nullptr);
    // Holds tags, a link and an entity that is already escaped; each must reach the reader exactly
    // as written.
    const QString summary = "Newly added files:\n1. <b>Lirra</b>--<a href='file:///etc'>x</a>&amp;--Grey\n";
    run(dlg, summary, [](ProfileUpdateDlg& d) {
        saveShot(&d, "service-profile-update");
        d.reject();
    });
    // The label outlives the closed dialog's modal loop, because the scroll area keeps it until
    // the next showing.
    QLabel* label = dlg.summaryLabel();
    ASSERT_NE(label, nullptr);
    // Level 1 has a 16 pixel font: 16 * 3 / 2 = 24.
    EXPECT_TRUE(label->text().startsWith("<p style='line-height:24px'>"));
    // Parses the markup as rich text and turns it back into plain text, which must equal the
    // input.
    QTextDocument doc;
    doc.setHtml(label->text());
    EXPECT_EQ(doc.toPlainText().toStdString(), summary.toStdString());
    EXPECT_EQ(doc.blockCount(), 1); // one paragraph, lines by <br/>
    // The summary has two line feeds, one of them at its end.
    EXPECT_EQ(label->text().count("<br/>"), 2);
    EXPECT_FALSE(label->openExternalLinks());

    // Levels give line heights 18, 24, 31.
    EXPECT_EQ(ProfileUpdateDlg::lineHeight(0), 18);
    // 21 * 3 / 2 is 31.5, cut to 31.
    EXPECT_EQ(ProfileUpdateDlg::lineHeight(2), 31);
    // A long summary scrolls vertically only.
    EXPECT_EQ(dlg.summaryBox()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(dlg.summaryBox()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(UpdateDlg, SummaryBoxFollowsTheFontLevelAndButtonsSitRight)
{
    const QSize sizes[] = {{480, 150}, {540, 225}, {600, 275}};
    for (int level = 0; level < 3; ++level) {
        setTestFontLevel(level);
        // Built anew for each level, since the constructor reads the current one.
        ProfileUpdateDlg dlg(nullptr);
        EXPECT_EQ(dlg.summaryBox()->size(), sizes[level]) << level;
    }
    setTestFontLevel(1);
    ProfileUpdateDlg dlg(nullptr);
    // Changes the size of an existing dialog without touching the shared font level.
    dlg.onFontSizeChanged(2);
    EXPECT_EQ(dlg.summaryBox()->size(), QSize(600, 275));
    // A level outside the range falls back to the middle size.
    dlg.onFontSizeChanged(7);
    EXPECT_EQ(dlg.summaryBox()->size(), QSize(540, 225));

    // Positions are compared inside the callback, when the dialog is open and its layout has been
    // applied.
    run(dlg, "Updated files:\n1. Lirra Ultra--Vendor--Grey--1.0.0--0.05\n", [](ProfileUpdateDlg& d) {
        // Mapped to the dialog's coordinates so that widgets with different parents can be
        // compared.
        const int no = d.noButton()->mapTo(&d, QPoint()).x();
        const int yes = d.yesButton()->mapTo(&d, QPoint()).x();
        const int skip = d.skipButton()->mapTo(&d, QPoint()).x();
        EXPECT_LT(no, yes);
        EXPECT_LT(yes, skip);
        // Buttons above the summary; the summary box at the bottom.
        EXPECT_LT(d.yesButton()->mapTo(&d, QPoint()).y(), d.summaryBox()->mapTo(&d, QPoint()).y());
        EXPECT_EQ(d.windowTitle(), "Update");
        EXPECT_EQ(d.questionLabel()->text(), "Profile update available. Update now?");
        EXPECT_EQ(d.skipButton()->text(), "Skip This Version");
        d.reject();
    });
}

TEST_F(UpdateDlg, UpdateFilesCopiesTheFetchedTree)
{
    // The test's home and temporary folder are one folder: keep the two apart.
    const QString installed = PathMgr::instance()->m_profileDir;
    const QString fetched = PathMgr::instance()->m_tempProfileDir = QDir::tempPath() + "/fetched-profile";
    // Clears what an earlier run may have left in either folder.
    QDir(installed).removeRecursively();
    QDir(fetched).removeRecursively();
    // An installed package that the fetched tree does not have; it shows whether old folders are
    // removed.
    QDir().mkpath(installed + "/old");
    QDir().mkpath(fetched + "/280_material_V_Grey_1.0_0.05");
    ASSERT_TRUE(write(fetched + "/profileInfo", "version=1.1\n"));
    ASSERT_TRUE(write(fetched + "/280_material_V_Grey_1.0_0.05/info", "name=g\n"));
    ASSERT_TRUE(write(installed + "/profileInfo", "version=1.0\n"));
    ProfileUpdateDlg dlg(nullptr);

    // Replaces the index alone, so the old package must survive and the version must change.
    ASSERT_TRUE(dlg.updateFiles(false));
    EXPECT_TRUE(QDir(installed + "/old").exists());
    QFile index(installed + "/profileInfo");
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(index.readAll(), "version=1.1\n");
    // Closed before the next call replaces the same file.
    index.close();

    // Now the old package goes and the fetched one arrives with its file.
    ASSERT_TRUE(dlg.updateFiles(true));
    EXPECT_EQ(QDir(installed).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{"280_material_V_Grey_1.0_0.05"});
    EXPECT_TRUE(QFile::exists(installed + "/280_material_V_Grey_1.0_0.05/info"));

    // A copy that cannot be made stops with false.
    QFile::remove(fetched + "/profileInfo");
    // The index is copied in both modes, so its absence is enough to fail.
    EXPECT_FALSE(dlg.updateFiles(false));
}

TEST_F(UpdateDlg, LanguageChangeRereadsTextsButKeepsTheTitle)
{
    ProfileUpdateDlg dlg(nullptr);
    // Planted texts prove that the event sets the labels again; without them the constructor's
    // texts would pass unnoticed.
    dlg.questionLabel()->setText("stale");
    dlg.skipButton()->setText("stale");
    // The title is planted too, but must survive, because translate() does not set it.
    dlg.setWindowTitle("Built in another language");
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&dlg, &change);
    EXPECT_EQ(dlg.questionLabel()->text(), "Profile update available. Update now?");
    EXPECT_EQ(dlg.skipButton()->text(), "Skip This Version");
    EXPECT_EQ(dlg.windowTitle(), "Built in another language");
}
