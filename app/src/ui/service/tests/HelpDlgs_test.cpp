// About, change log and help: texts, the change log by language with its
// missing-file message, and the about dialog's sizes by font level.
#include "HelpDlgs.h"

#include "ConfigMgr.h"
#include "PathMgr.h"
#include "TextMgr.h"
#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Gives each test a document folder of its own, empty at first, so the change log finds just the
// files that the test writes. SetUp() also puts back the language and font level, which live in
// shared state and are changed by the tests.
class HelpDlgs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because widgets need an application object.
        ensureToolkitApp();
        setTestFontLevel(1);
        TextMgr::instance();
        ConfigMgr::instance()->language = "en_US";
        PathMgr::instance()->m_docDir = m_doc.path();
    }
    void write(const QString& name, const QByteArray& text)
    {
        QFile f(m_doc.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    static void shoot(QWidget* w, const char* name)
    {
        w->show();
        // Lets the pending show and layout events run before the picture is taken.
        QApplication::processEvents();
        saveShot(w, name);
        w->hide();
    }
    // Deleted together with the fixture, and with it the files written by the test.
    QTemporaryDir m_doc;
};

} // namespace

TEST_F(HelpDlgs, ChangeLogFollowsTheLanguageOrSaysItIsMissing)
{
    // Built while the folder is still empty, so it must start with the message for a missing file.
    ChangeLogsDlg dlg(nullptr);
    EXPECT_EQ(dlg.content()->text(), "File missing or can't find any application to open the TXT file.");
    EXPECT_EQ(dlg.windowTitle(), "Change Logs");

    write("Solvandrel-ChangeLogs-en_US.txt", "1.2.1\n- <b>faster</b> slicing\n");
    write("Solvandrel-ChangeLogs-zh_CN.txt", "1.2.1\n- \xe6\x9b\xb4\xe5\xbf\xab\n");
    // Read again at a language change, not when shown.
    dlg.show();
    // The file exists by now, but showing the dialog does not read it.
    EXPECT_TRUE(dlg.content()->text().startsWith("File missing"));
    dlg.hide();
    QEvent change(QEvent::LanguageChange);
    // sendEvent() delivers at once and does not take ownership, so the text can be checked on the
    // next line and the same event sent again.
    QApplication::sendEvent(&dlg, &change);
    EXPECT_EQ(dlg.content()->text(), "1.2.1\n- <b>faster</b> slicing\n");
    // As plain text the label shows the <b> tags as characters instead of obeying them.
    EXPECT_EQ(dlg.content()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dlg.scrollArea()->size(), QSize(630, 420));
    shoot(&dlg, "service-changelog");

    ConfigMgr::instance()->language = "zh_CN";
    QApplication::sendEvent(&dlg, &change);
    EXPECT_EQ(dlg.content()->text(), QString::fromUtf8("1.2.1\n- \xe6\x9b\xb4\xe5\xbf\xab\n"));
    // A language without its file falls back to en_US.
    ConfigMgr::instance()->language = "de_DE";
    QApplication::sendEvent(&dlg, &change);
    // The word occurs only in the en_US file, which proves where the text came from.
    EXPECT_TRUE(dlg.content()->text().contains("faster"));
}

TEST_F(HelpDlgs, AboutAndHelpTextsAndSizes)
{
    AboutDlg about(nullptr);
    EXPECT_EQ(about.windowTitle(), "About Solvandrel");
    EXPECT_EQ(about.versionLabel()->text(), "1.2.1, 64 Bits");
    EXPECT_TRUE(about.copyrightLabel()->text().startsWith(QString::fromUtf8("\xc2\xa9") + AboutDlg::copyrightYears()));
    EXPECT_TRUE(about.linkLabel()->openExternalLinks());
    EXPECT_TRUE(about.linkLabel()->text().contains("href=\"https://"));

    // For each font level: the logo's edge, the wordmark's size and the start of the version
    // label's style sheet.
    struct Case {
        int level;
        int logo;
        QSize wordmark;
        const char* font;
    } cases[] = {{0, 96, {241, 39}, "font-size: 12px"}, {1, 128, {322, 52}, "font-size: 16px"},
                 {2, 166, {418, 67}, "font-size: 20px"}};
    for (const Case& c : cases) {
        setTestFontLevel(c.level);
        // The dialog already exists, so it is told to take up the new level.
        about.updateFontSize();
        EXPECT_EQ(about.logo()->size(), QSize(c.logo, c.logo)) << c.level;
        EXPECT_EQ(about.wordmark()->size(), c.wordmark) << c.level;
        EXPECT_TRUE(about.versionLabel()->styleSheet().startsWith(c.font)) << c.level;
    }
    // Puts the level back so that the help dialog below is built at level 1.
    setTestFontLevel(1);
    shoot(&about, "service-about");

    HelpDlg help(nullptr);
    EXPECT_EQ(help.windowTitle(), "Help");
    EXPECT_EQ(help.content()->text(), "Service Hotline: " + HelpDlg::hotline());
    shoot(&help, "service-help");
}
