#include "UrlMgr.h"

#include "ServiceSettings.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

// A service that accepts and never answers is given up after the built-in
// probe time-out of 10 s; afterwards every request gets "error" at once.
TEST(UrlMgrProbeTimeout, SilentServiceIsGivenUpAfterTheProbeTimeout)
{
    int argc = 1;
    char name[] = "t";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    LoopbackHttpServer server;
    LoopbackHttpServer::Answer silent;
    silent.neverAnswer = true;
    server.answer("/svc/hello", silent);
    ASSERT_EQ(ServiceSettings::probeTimeoutMs(), 10000);
    ServiceSettings::setCandidates({server.url("/svc/")});

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(UrlMgr::getAndWait(UrlId::ProfileInfo), "error");
    EXPECT_GE(clock.elapsed(), 9000);
    EXPECT_LT(clock.elapsed(), 60000);
    clock.restart();
    EXPECT_EQ(UrlMgr::getAndWait(UrlId::AppInfo), "error");
    EXPECT_EQ(UrlMgr::getAndWait(UrlId::AdInfo), "error");
    EXPECT_EQ(server.count("/svc/hello"), 1);
    UrlMgr::exit(100);
}
