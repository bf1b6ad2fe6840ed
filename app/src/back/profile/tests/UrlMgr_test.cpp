/*
 * Tests how the manager picks a service address by asking each candidate for its "hello" page, and
 * how callers wait for that decision. A local HTTP server plays the candidates, with delays, error
 * codes or silence as each test needs. Once a candidate has answered well, the other addresses are
 * derived from its base without further requests; if none does, every address is "error". Several
 * tests ask from threads of their own, because the decision is shared and must reach waiters on
 * any thread.
 */
#include "UrlMgr.h"

#include "ServiceSettings.h"
#include "support/LoopbackHttpServer.h"

#include "support/ProfileTestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <memory>

namespace {

const UrlId kAll[] = {UrlId::Base, UrlId::AdInfo, UrlId::AppInfo, UrlId::FirmwareInfo, UrlId::ProfileInfo};

class UrlMgrTest : public ::testing::Test {
protected:
    // Runs before the first fixture object is built, so the application is set up before m_server
    // starts its thread and sockets.
    static void SetUpTestSuite()
    {
        ensureTestApp();
    }
    LoopbackHttpServer::Answer hello(int delayMs = 0, int status = 200)
    {
        LoopbackHttpServer::Answer a;
        a.status = status;
        a.body = "hello";
        a.delayMs = delayMs;
        return a;
    }
    // Each test gets a new server, so answers and request counts never carry over from one test to
    // another.
    LoopbackHttpServer m_server;
};

// Asks on a thread of its own.
class Asker : public QThread {
public:
    Asker(UrlMgr* mgr, UrlId id) : m_mgr(mgr), m_id(id) {}
    // Written by the asking thread without a lock, so read it only after wait() has returned true.
    QString answer;

protected:
    void run() override { answer = m_mgr->waitFor(m_id); }

private:
    UrlMgr* m_mgr;
    UrlId m_id;
};

} // namespace

// The process-wide instance takes its candidates from the settings, which
// name hosts only: the service's own folder is appended to each.
TEST_F(UrlMgrTest, ProcessInstanceProbesOnceAndDerivesTheAddresses)
{
    const QString folder = "/3dapp/public/Solvandrel/";
    // The delay keeps the decision open while both callers arrive, so they have to share one
    // probe.
    m_server.answer(folder + "hello", hello(100));
    ServiceSettings::setHosts({m_server.url("")});
    const QString base = m_server.url(folder);
    ASSERT_EQ(ServiceSettings::candidates(), QStringList{base});
    Asker other(UrlMgr::instance(), UrlId::AppInfo);
    other.start();
    EXPECT_EQ(UrlMgr::getAndWait(UrlId::ProfileInfo), base + "profileInfo");
    ASSERT_TRUE(other.wait(5000));
    EXPECT_EQ(other.answer, base + "appInfo");
    EXPECT_EQ(UrlMgr::getAndWait(UrlId::Base), base);
    EXPECT_EQ(UrlMgr::getAndWait(UrlId::AdInfo), base + "adInfo");
    EXPECT_EQ(UrlMgr::getAndWait(UrlId::FirmwareInfo), base + "firmwareInfo");
    EXPECT_EQ(m_server.count(folder + "hello"), 1);
    // The log holds the one probe and nothing else, which shows that the derived addresses are not
    // requested.
    EXPECT_EQ(m_server.requests(), QStringList{folder + "hello"});
    UrlMgr::exit(100); // nothing runs any more
}

TEST(ServiceSettings, HostsGetTheServiceFolder)
{
    EXPECT_EQ(ServiceSettings::servicePath(), "/3dapp/public/Solvandrel/");
    // Blanks around a host and its final slash are removed before the folder is added, so no
    // double slash arises. Entries with nothing left, such as "" and "/", are dropped.
    EXPECT_EQ(ServiceSettings::baseAddresses({"http://a.example", " http://b.example:8080/ ", "", "/"}),
              QStringList({"http://a.example/3dapp/public/Solvandrel/",
                           "http://b.example:8080/3dapp/public/Solvandrel/"}));
    EXPECT_TRUE(ServiceSettings::baseAddresses({}).isEmpty());
}

TEST_F(UrlMgrTest, UnreachableServiceGivesErrorForEveryAddress)
{
    LoopbackHttpServer::Answer silent;
    silent.neverAnswer = true;
    LoopbackHttpServer::Answer closing;
    closing.closeAtOnce = true;
    m_server.answer("/404/hello", hello(0, 404));
    m_server.answer("/500/hello", hello(0, 500));
    m_server.answer("/silent/hello", silent);
    m_server.answer("/closing/hello", closing);
    const QString refused = QString("http://127.0.0.1:%1/x/").arg(LoopbackHttpServer::unusedPort());
    for (const QString& base : {m_server.url("/404/"), m_server.url("/500/"), m_server.url("/silent/"),
                                m_server.url("/closing/"), refused, QString("file:///tmp/")}) {
        // The second argument is the probe time-out in milliseconds; it is what ends the wait for
        // the silent service.
        UrlMgr mgr({base}, 300);
        for (UrlId id : kAll)
            EXPECT_EQ(mgr.waitFor(id), "error") << qPrintable(base);
    }
    // No candidate at all decides at once.
    UrlMgr none(QStringList{}, 300);
    // url() does not wait, so the answer must already be there when the constructor returns.
    EXPECT_EQ(none.url(UrlId::ProfileInfo), "error");
}

TEST_F(UrlMgrTest, FirstCandidateToAnswerDecides)
{
    // The slow candidate comes first in the list, so a choice by position would fail. The bad one
    // replies soonest, but a 404 does not count as an answer.
    m_server.answer("/slow/hello", hello(1500));
    m_server.answer("/fast/hello", hello(50));
    m_server.answer("/bad/hello", hello(0, 404));
    {
        UrlMgr mgr({m_server.url("/slow/"), m_server.url("/fast/")}, 5000);
        EXPECT_EQ(mgr.waitFor(UrlId::ProfileInfo), m_server.url("/fast/profileInfo"));
    }
    {
        UrlMgr mgr({m_server.url("/bad/"), m_server.url("/fast/")}, 5000);
        EXPECT_EQ(mgr.waitFor(UrlId::AppInfo), m_server.url("/fast/appInfo"));
    }
}

TEST_F(UrlMgrTest, WaitersOnOtherThreadsShareTheOneDecision)
{
    // With 300 ms before the reply, both threads are normally waiting when the decision falls.
    m_server.answer("/svc/hello", hello(300));
    UrlMgr mgr({m_server.url("/svc/")}, 5000);
    Asker a(&mgr, UrlId::ProfileInfo), b(&mgr, UrlId::AppInfo);
    a.start();
    b.start();
    ASSERT_TRUE(a.wait(5000));
    ASSERT_TRUE(b.wait(5000));
    EXPECT_EQ(a.answer, m_server.url("/svc/profileInfo"));
    EXPECT_EQ(b.answer, m_server.url("/svc/appInfo"));
    EXPECT_EQ(m_server.count("/svc/hello"), 1);

    // The thread that made the manager ended long ago; a new waiter is answered at once.
    Asker late(&mgr, UrlId::Base);
    late.start();
    ASSERT_TRUE(late.wait(5000));
    EXPECT_EQ(late.answer, m_server.url("/svc/"));
}

// The manager is made on a thread that ends before the decision; waiters on
// other threads are still answered.
TEST_F(UrlMgrTest, DecisionDoesNotNeedTheThreadThatMadeTheManager)
{
    m_server.answer("/svc/hello", hello(300));
    std::unique_ptr<UrlMgr> mgr;
    QThread* maker = QThread::create([&] { mgr.reset(new UrlMgr({m_server.url("/svc/")}, 5000)); });
    maker->start();
    // The wait ensures that mgr has been set, and that its maker thread has ended, before anything
    // uses it.
    ASSERT_TRUE(maker->wait(5000));
    delete maker;
    // An empty string means that no decision has been made yet, unlike "error", which is final.
    ASSERT_TRUE(mgr->url(UrlId::Base).isEmpty());
    Asker waiter(mgr.get(), UrlId::ProfileInfo);
    waiter.start();
    ASSERT_TRUE(waiter.wait(5000));
    EXPECT_EQ(waiter.answer, m_server.url("/svc/profileInfo"));
    EXPECT_EQ(mgr->waitFor(UrlId::AdInfo), m_server.url("/svc/adInfo"));
}

TEST_F(UrlMgrTest, ExitStopsHangingProbesAndNeverReportsTheirCandidate)
{
    LoopbackHttpServer::Answer silent;
    silent.neverAnswer = true;
    m_server.answer("/silent/hello", silent);
    m_server.answer("/late/hello", hello(1500));
    UrlMgr mgr({m_server.url("/silent/"), m_server.url("/late/")}, 15000);
    Asker waiter(&mgr, UrlId::ProfileInfo);
    waiter.start();
    // Gives the waiter time to block and the probes time to reach the server, so that stopping
    // finds them under way.
    QThread::msleep(200);

    QElapsedTimer clock;
    clock.start();
    mgr.stopProbes(100);
    // Well before any probe's time-out or the late answer.
    EXPECT_LT(clock.elapsed(), 1400);
    ASSERT_TRUE(waiter.wait(5000));
    EXPECT_EQ(waiter.answer, "error");
    // The late reply was due 1500 ms after its request. By now at least 1800 ms have passed since
    // the waiter started, so a reply that still counted would have replaced "error".
    QThread::msleep(1600);
    EXPECT_EQ(mgr.url(UrlId::Base), "error");
}
