/*
 * Runs HttpFetch::get against a small web server on the loopback address and checks each way a
 * fetch can end. One test covers good answers, error codes, timeouts, dropped connections and the
 * size limit; the other covers addresses that must be refused before a request is made. The server
 * is a fixture member, so each test starts with a fresh one, and a path has to be given its answer
 * before it is fetched.
 */
#include "HttpFetch.h"

#include "ServiceSettings.h"
#include "support/LoopbackHttpServer.h"

#include "support/ProfileTestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

class HttpFetchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ensureTestApp();
    }
    LoopbackHttpServer m_server;
};

} // namespace

TEST_F(HttpFetchTest, AnswersAndFailures)
{
    LoopbackHttpServer::Answer silent;
    silent.neverAnswer = true;
    LoopbackHttpServer::Answer closing;
    closing.closeAtOnce = true;
    LoopbackHttpServer::Answer slow;
    slow.body = "late";
    // Four times the 500 ms limit used in the table, so this answer has to end as a timeout just
    // like the silent one.
    slow.delayMs = 2000;
    m_server.answer("/ok", 200, "hello body");
    m_server.answer("/empty", 200, "");
    m_server.answer("/missing", 404, "nope");
    m_server.answer("/moved", 302, "elsewhere");
    m_server.answer("/silent", silent);
    m_server.answer("/closing", closing);
    m_server.answer("/slow", slow);
    // 5000 bytes is over the 4096 byte limit of the table but fits the limit of exactly 5000 tried
    // afterwards.
    m_server.answer("/big", 200, QByteArray(5000, 'x'));

    const struct {
        QString address;
        bool ok;
        QByteArray body;
        bool timedOut;
        bool tooLarge;
    } cases[] = {
        {m_server.url("/ok"), true, "hello body", false, false},
        {m_server.url("/empty"), true, "", false, false},
        {m_server.url("/missing"), false, "", false, false},
        {m_server.url("/moved"), false, "", false, false},
        {m_server.url("/silent"), false, "", true, false},
        {m_server.url("/slow"), false, "", true, false},
        {m_server.url("/closing"), false, "", false, false},
        {m_server.url("/big"), false, "", false, true},
        {QString("http://127.0.0.1:%1/ok").arg(LoopbackHttpServer::unusedPort()), false, "", false, false},
    };
    for (const auto& c : cases) {
        const HttpFetchResult r = HttpFetch::get(c.address, 500, 4096);
        EXPECT_EQ(r.ok, c.ok) << qPrintable(c.address);
        // A failed fetch must hand out no body: the 404 answer sends "nope", yet an empty body is
        // expected.
        EXPECT_EQ(r.body, c.body) << qPrintable(c.address);
        EXPECT_EQ(r.timedOut, c.timedOut) << qPrintable(c.address);
        EXPECT_EQ(r.tooLarge, c.tooLarge) << qPrintable(c.address);
        // Each failure must also carry a non-zero error code, including the ones where the server
        // did answer, such as 404, 302 and the body that is too large.
        if (!c.ok)
            EXPECT_NE(r.networkError, 0) << qPrintable(c.address);
    }
    // Exactly at the limit is still fine; the settings give the default limits.
    EXPECT_TRUE(HttpFetch::get(m_server.url("/big"), 500, 5000).ok);
    ServiceSettings::setDownloadMaxBytes(100);
    EXPECT_TRUE(HttpFetch::get(m_server.url("/big")).tooLarge);
    // 1 << 20 is 1048576 bytes, so the 5000 byte body fits again.
    ServiceSettings::setDownloadMaxBytes(1 << 20);
    EXPECT_TRUE(HttpFetch::get(m_server.url("/big")).ok);
}

TEST_F(HttpFetchTest, OnlyHttpAddressesAreFetched)
{
    // The list mixes other schemes, text without any scheme, and an http address whose host is
    // empty.
    for (const char* address : {"file:///etc/hostname", "ftp://127.0.0.1/x", "error", "", "127.0.0.1/ok",
                                "data:text/plain,hi", "http:///nohost"}) {
        const HttpFetchResult r = HttpFetch::get(address, 500, 4096);
        EXPECT_FALSE(r.ok) << address;
        EXPECT_TRUE(r.refusedAddress) << address;
    }
    m_server.answer("/ok", 200, "x");
    // The scheme is matched without regard to case.
    EXPECT_TRUE(HttpFetch::get(m_server.url("/ok").replace("http:", "HTTP:"), 500, 4096).ok);
    // The log holds this single request, so none of the refused addresses reached the server.
    EXPECT_EQ(m_server.requests(), QStringList{"/ok"});
}
