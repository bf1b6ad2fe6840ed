// The program's update check against a loopback service: version rules,
// the answer and introduction formats, the offer dialog with its three
// answers, the skipped version, failures, time-outs and the stop.
#include "CheckUpdateDlg.h"

#include "ConfigMgr.h"
#include "ServiceSettings.h"
#include "TextMgr.h"
#include "UpdateCheckRules.h"
#include "UrlMgr.h"
#include "support/LoopbackHttpServer.h"
#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <memory>

namespace {

class UpdateCheck : public ::testing::Test {
protected:
    // Prepares one server for the whole suite. The hello answer is registered before the
    // candidates are set, so the server can already reply when the base address /svc/ is first
    // used. The final assertion waits until the appInfo address resolves to this server, so a
    // broken setup shows up here and not as a puzzling failure in a later test.
    static void SetUpTestSuite()
    {
        ensureToolkitApp();
        TextMgr::instance();
        s_server = new LoopbackHttpServer;
        LoopbackHttpServer::Answer hello;
        hello.body = "hello";
        s_server->answer("/svc/hello", hello);
        ServiceSettings::setCandidates({s_server->url("/svc/")});
        ServiceSettings::setDownloadTimeoutMs(3000);
        ASSERT_EQ(UrlMgr::getAndWait(UrlId::AppInfo), s_server->url("/svc/appInfo"));
    }
    static void TearDownTestSuite()
    {
        // UrlMgr is ended while the server still exists; deleting the server first would pull it
        // away from a lookup that is still running.
        UrlMgr::exit(2000);
        delete s_server;
        s_server = nullptr;
    }
    // Restores the settings the tests change. Version 1.2.1 is the baseline the offers are
    // measured against: 1.3.0 is newer, 1.2.1 is the same. The skip test overwrites it, so it must
    // be set again each time, and the cleared log lets request counts start at zero.
    void SetUp() override
    {
        setTestFontLevel(1);
        ConfigMgr* c = ConfigMgr::instance();
        c->autoCheckUpdate = true;
        c->imaginaryVer = "1.2.1";
        c->language = "en_US";
        s_server->clearLog();
    }

    // The service offers version with an introduction per language.
    static void offer(const QString& version, const QString& download, const QByteArray& intro,
                      const QStringList& languages = {"en_US", "zh_CN"})
    {
        QStringList urls;
        for (const QString& l : languages) {
            const QString path = QStringLiteral("/files/Solvandrel_%1_%2.intro").arg(version, l);
            urls << s_server->url(path);
            // The language code is appended to the body, so the text on screen reveals which
            // language file was fetched.
            s_server->answer(path, 200, intro + " [" + l.toUtf8() + "]");
        }
        // The addresses are joined with a comma and a space, the form the parser splits again. The
        // additional key other=x shows that a key beyond the three needed ones does not spoil an
        // answer.
        s_server->answer("/svc/appInfo", 200,
                         QStringLiteral("mac64Ver=%1\nmac64Url=%2\nintroUrl=%3\nother=x\n")
                             .arg(version, download, urls.join(", "))
                             .toUtf8());
    }
    static QByteArray intro(const QByteArray& text) { return UpdateCheckRules::introMarker() + text; }

    // Builds the controller, waits for its one check and returns the
    // signal's arguments (updated, errored, version).
    QList<QVariant> check(CheckUpdateDlg& dlg)
    {
        // The spy is attached after the controller was constructed, so this relies on the signal
        // arriving through the event loop and not from the constructor. On a time-out the result
        // is empty, which is why callers assert a size of 3 before indexing or use value(0), which
        // then reads as false.
        QSignalSpy done(&dlg, &CheckUpdateDlg::checkHandled);
        EXPECT_TRUE(done.wait(8000));
        return done.isEmpty() ? QList<QVariant>() : done.first();
    }

    static LoopbackHttpServer* s_server;
};

LoopbackHttpServer* UpdateCheck::s_server = nullptr;

} // namespace

TEST(UpdateCheckRules, VersionComparisonKnownAnswers)
{
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.2.2", "1.2.1", true},   {"1.10", "1.9.9", true},    {"1.2.1.1", "1.2.1", true},
        {"1.2", "1.2.0", false},    {"1.2.1", "1.2.1", false},  {"1.2", "1.2.1", false},
        {"1.2.1.0", "1.2.1", true}, {"1.0.0", "1.2.1", false},  {"", "1.0", false},
        {"2..0", "1.9", true},      {"1.x", "1.0", false},      {"1.3.0", "1.2.9", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateCheckRules::isNewVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(UpdateCheckRules, AnswerAndIntroductionFormats)
{
    UpdateCheckRules::AppInfo info;
    EXPECT_TRUE(UpdateCheckRules::parseAppInfo("mac64Ver=1.3\nmac64Url=http://h/d\nintroUrl=http://a, http://b\n", info));
    EXPECT_EQ(info.introUrls, (QStringList{"http://a", "http://b"}));
    // The first three answers each lack one required key. The fourth has all three, but below a
    // section header, where they must not be found.
    for (const char* missing : {"mac64Url=u\nintroUrl=i\n", "mac64Ver=1.3\nintroUrl=i\n", "mac64Ver=1.3\nmac64Url=u\n",
                                "[other]\nmac64Ver=1.3\nmac64Url=u\nintroUrl=i\n"}) {
        UpdateCheckRules::AppInfo i;
        EXPECT_FALSE(UpdateCheckRules::parseAppInfo(missing, i)) << missing;
    }

    QString text;
    // The explicit length of 8 keeps the zero byte inside the array; without it the literal would
    // end at "b" and the cut before "tail" would go untested.
    EXPECT_TRUE(UpdateCheckRules::parseIntro(UpdateCheckRules::introMarker() + QByteArray("a\nb\0tail", 8), text));
    EXPECT_EQ(text, "a\nb");
    EXPECT_FALSE(UpdateCheckRules::parseIntro("APP_INTRO:no mark", text));

    for (const char* ok : {"http://example.com/x", "HTTPS://example.com"})
        EXPECT_TRUE(UpdateCheckRules::isOpenableLink(ok)) << ok;
    // Apart from the wrong schemes, an address without a scheme, an empty one and a web address
    // with no host must be refused too.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share", "/usr/bin/x", "",
                            "http:///nohost"})
        EXPECT_FALSE(UpdateCheckRules::isOpenableLink(bad)) << bad;
}

TEST_F(UpdateCheck, NewerVersionShowsTheOfferAndYesOpensTheDownload)
{
    offer("1.3.0", "https://example.com/get?v=1.3.0", intro("Line one\n<b>Line two</b>"));
    QStringList opened;
    QString shownIntro;
    bool skipShown = false;
    // Armed before the controller exists, because the offer is modal and has to be answered from
    // inside its own event loop. A failed ASSERT in here leaves only the lambda, not the test.
    onNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<UpdateInfoDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        // Reading the label as HTML and turning it back into plain text shows what the user sees.
        // The service's <b> tags survive only if they were escaped; taken as markup, they would be
        // missing from the plain text.
        QTextDocument doc;
        doc.setHtml(dlg->introLabel()->text());
        shownIntro = doc.toPlainText();
        // Visibility has to be read while the dialog is open, so it is stored here and checked
        // after the dialog has gone.
        skipShown = dlg->skipButton()->isVisible();
        EXPECT_EQ(dlg->introBox()->size(), QSize(640, 375));
        saveShot(dlg, "service-update-info");
        QTest::mouseClick(dlg->yesButton(), Qt::LeftButton);
    });
    CheckUpdateDlg dlg(nullptr);
    // Records the address instead of starting a browser.
    dlg.setUrlOpener([&](const QUrl& u) { opened << u.toString(); });
    const QList<QVariant> r = check(dlg);
    ASSERT_EQ(r.size(), 3);
    EXPECT_TRUE(r[0].toBool());
    EXPECT_FALSE(r[1].toBool());
    EXPECT_EQ(r[2].toString(), "1.3.0");
    // The check's signal can arrive before the click has been handled, so the opened address is
    // polled for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000));
    EXPECT_EQ(opened, QStringList{"https://example.com/get?v=1.3.0"});
    EXPECT_EQ(shownIntro, "Line one\n<b>Line two</b> [en_US]")
        << shownIntro.toStdString();
    EXPECT_TRUE(skipShown);
    // A language without its own file gets the en_US one.
    EXPECT_EQ(s_server->count("/files/Solvandrel_1.3.0_en_US.intro"), 1);
}

TEST_F(UpdateCheck, SkippedVersionIsNotOfferedAgain)
{
    offer("1.3.0", "https://example.com/get", intro("notes"));
    // No de_DE file is offered, so the en_US introduction has to be fetched instead; the request
    // count below confirms it.
    ConfigMgr::instance()->language = "de_DE";
    onNextModal([](QWidget* w) {
        auto* dlg = qobject_cast<UpdateInfoDlg*>(w);
        ASSERT_NE(dlg, nullptr);
        QTest::mouseClick(dlg->skipButton(), Qt::LeftButton);
    });
    QStringList opened;
    {
        CheckUpdateDlg dlg(nullptr);
        dlg.setUrlOpener([&](const QUrl& u) { opened << u.toString(); });
        check(dlg);
        // Skipping stores the offered version as imaginaryVer. Later checks compare against 1.3.0,
        // so 1.3.0 is no longer newer while 1.3.1 still is.
        ASSERT_TRUE(QTest::qWaitFor([] { return ConfigMgr::instance()->imaginaryVer == "1.3.0"; }, 5000));
    }
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(s_server->count("/files/Solvandrel_1.3.0_en_US.intro"), 1);

    // The same version again: checked, not offered.
    {
        CheckUpdateDlg dlg(nullptr);
        const QList<QVariant> r = check(dlg);
        ASSERT_EQ(r.size(), 3);
        EXPECT_FALSE(r[0].toBool());
        EXPECT_FALSE(r[1].toBool());
        EXPECT_TRUE(dlg.worker()->introText().isEmpty());
        EXPECT_TRUE(dlg.worker()->downloadUrl().isEmpty());
    }
    // A later one is offered.
    offer("1.3.1", "https://example.com/get", intro("notes"));
    {
        CheckUpdateDlg dlg(nullptr);
        dlg.setUrlOpener([&](const QUrl& u) { opened << u.toString(); });
        bool shown = false;
        // Arming the handler after the constructor is enough here, since no events are processed
        // before check() starts to wait.
        onNextModal([&](QWidget* w) {
            shown = qobject_cast<UpdateInfoDlg*>(w) != nullptr;
            w->close();
        });
        EXPECT_TRUE(check(dlg).value(0).toBool());
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 5000));
    }
    EXPECT_TRUE(opened.isEmpty()); // closed, not accepted
}

TEST_F(UpdateCheck, FailedChecksShowNothing)
{
    // The errored flag separates a failed check from a valid answer that offers nothing. A missing
    // key is an error, but a download address that is present and empty is not. With only a fr_FR
    // file listed, neither the en_US setting nor the en_US fallback finds an introduction.
    struct Case {
        const char* what;
        std::function<void()> serve;
        bool errored;
    } cases[] = {
        {"missing key", [] { s_server->answer("/svc/appInfo", 200, "mac64Ver=1.3.0\nmac64Url=http://h/x\n"); }, true},
        {"no answer", [] { s_server->answer("/svc/appInfo", 500, ""); }, true},
        {"intro without marker", [] { offer("1.3.0", "http://h/x", "APP_INTRO:text"); }, true},
        {"no intro for any language", [] { offer("1.3.0", "http://h/x", intro("t"), {"fr_FR"}); }, true},
        {"same version", [] { offer("1.2.1", "http://h/x", intro("t")); }, false},
        {"no download address", [] { offer("1.3.0", "", intro("t")); }, false},
    };
    for (const Case& c : cases) {
        c.serve();
        CheckUpdateDlg dlg(nullptr);
        const QList<QVariant> r = check(dlg);
        ASSERT_EQ(r.size(), 3) << c.what;
        EXPECT_FALSE(r[0].toBool()) << c.what;
        EXPECT_EQ(r[1].toBool(), c.errored) << c.what;
        // Gives an offer that is still queued the chance to open, so the test for no modal window
        // means something.
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.what;
    }
}

TEST_F(UpdateCheck, OnlyWebAddressesAreOpened)
{
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "smb://host/share"}) {
        offer("1.3.0", address, intro("t"));
        onNextModal([](QWidget* w) {
            auto* dlg = qobject_cast<UpdateInfoDlg*>(w);
            ASSERT_NE(dlg, nullptr);
            QTest::mouseClick(dlg->yesButton(), Qt::LeftButton);
        });
        QStringList opened;
        CheckUpdateDlg dlg(nullptr);
        dlg.setUrlOpener([&](const QUrl& u) { opened << u.toString(); });
        // The check itself still reports an update; the address is refused only when it would be
        // opened.
        EXPECT_TRUE(check(dlg).value(0).toBool());
        // There is no event to wait for when nothing should happen, so a fixed time is allowed for
        // a wrong opening to show.
        QTest::qWait(200);
        EXPECT_TRUE(opened.isEmpty()) << address;
    }
}

TEST_F(UpdateCheck, NoCheckWhenSwitchedOffAndRequestsAreBounded)
{
    ConfigMgr::instance()->autoCheckUpdate = false;
    {
        CheckUpdateDlg dlg(nullptr);
        // Leaves time for an unwanted request to reach the server before the count is tested.
        QTest::qWait(300);
        dlg.exitThread(100);
        EXPECT_TRUE(dlg.worker()->isFinished());
    }
    EXPECT_EQ(s_server->count("/svc/appInfo"), 0);

    // A silent service: the request times out and the check fails.
    ConfigMgr::instance()->autoCheckUpdate = true;
    LoopbackHttpServer::Answer silent;
    silent.neverAnswer = true;
    s_server->answer("/svc/appInfo", silent);
    // Far below the 8000 ms that check() waits, so the request's own time-out ends the check.
    ServiceSettings::setDownloadTimeoutMs(300);
    {
        CheckUpdateDlg dlg(nullptr);
        const QList<QVariant> r = check(dlg);
        ASSERT_EQ(r.size(), 3);
        EXPECT_TRUE(r[1].toBool());
    }
    // A stop during a hanging request ends the thread within the wait.
    ServiceSettings::setDownloadTimeoutMs(60000);
    {
        CheckUpdateDlg dlg(nullptr);
        // The log already holds the timed-out request, so a second entry means this controller's
        // request has reached the server and is hanging. The next block waits for a third in the
        // same way.
        ASSERT_TRUE(QTest::qWaitFor([] { return s_server->count("/svc/appInfo") >= 2; }, 5000));
        // With a 60000 ms request time-out, the thread can finish within 1000 ms only if the stop
        // interrupts the request.
        dlg.exitThread(1000);
        EXPECT_TRUE(dlg.worker()->isFinished());
    }
    {
        // Destroyed while the request hangs: the thread is finished first.
        CheckUpdateDlg dlg(nullptr);
        ASSERT_TRUE(QTest::qWaitFor([] { return s_server->count("/svc/appInfo") >= 3; }, 5000));
    }
    // SetUp does not reset the time-out, so the suite's value is put back here for later tests.
    ServiceSettings::setDownloadTimeoutMs(3000);
}
