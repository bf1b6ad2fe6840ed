/*
 * Runs a ComConnection against a fake printer on the loopback network and against scripted
 * transports, checking its signals, the commands it sends and the way it ends. The connection
 * works on its own thread: the tests follow it through signals delivered to the test thread and
 * through wait(), which tells whether that thread has finished. The transport factory is shared by
 * the whole process, so a test sets it to null to get the network transport and resets it after
 * installing a scripted one. A connection has to report state(1) before a test injects failures or
 * starts an upload.
 */
#include "ComConnection.h"
#include "FakePrinter.h"
#include "com/ComWifi.h"
#include "support/PrinterTestApp.h"

#include <QStringList>
#include <QThread>
#include <memory>
#include <unistd.h>
#include <gtest/gtest.h>

using comfake::FakePrinter;

namespace {


// Signal names in arrival order, collected on this thread.
struct Traced {
    QStringList names;
    // Receiver context for the connections below. It lives on the test thread, so signals emitted
    // by the connection's thread are queued and names is changed here only, without a lock.
    // Declared after names, it is destroyed first, which ends the connections before the list goes
    // away.
    QObject ctx;
    explicit Traced(ComConnection& c)
    {
        // Each slot copies this lambda, which holds a pointer to the Traced object, so the object
        // has to stay where it was built.
        auto add = [this](QString n) { names.append(n); };
        QObject::connect(&c, &ComConnection::infoUpdated, &ctx, [add] { add("info"); });
        QObject::connect(&c, &ComConnection::posUpdated, &ctx, [add] { add("pos"); });
        QObject::connect(&c, &ComConnection::printInfoUpdated, &ctx, [add] { add("printInfo"); });
        QObject::connect(&c, &ComConnection::statusUpdated, &ctx, [add] { add("status"); });
        QObject::connect(&c, &ComConnection::popupUpdated, &ctx, [add] { add("popup"); });
        // The flags are written as digits: success without another client holding the printer
        // gives "finished(1,0)".
        QObject::connect(&c, &ComConnection::connectFinished, &ctx,
                         [add](bool s, bool o) { add(QString("finished(%1,%2)").arg(s).arg(o)); });
        QObject::connect(&c, &ComConnection::connectStateChanged, &ctx,
                         [add](bool up) { add(QString("state(%1)").arg(up)); });
        QObject::connect(&c, &ComConnection::connectionError, &ctx,
                         [add](const QString& m) { add("error:" + m); });
        QObject::connect(&c, &ComConnection::disconnectFinished, &ctx, [add] { add("disconnected"); });
    }
};

} // namespace

TEST(Connection, ConnectsReadsTheStateAndPolls)
{
    ensurePrinterTestApp();
    ComConnection::setTransportFactory(nullptr);
    FakePrinter fake;
    ASSERT_TRUE(fake.start());
    ComConnection c("127.0.0.1", fake.port());
    Traced t(c);
    EXPECT_FALSE(c.putCmd(new ComPausePrint, 3, false)); // no transport yet
    c.connect();
    ASSERT_TRUE(waitUntil([&] { return t.names.contains("state(1)"); }, 5000));
    // The data signals come before the result, and the state change comes last, so a listener told
    // that the connection is up already has its first data.
    EXPECT_EQ(t.names, QStringList({"info", "pos", "printInfo", "status", "popup", "finished(1,0)", "state(1)"}));
    EXPECT_TRUE(c.isConnected());
    QString version;
    c.getProtocolVersion(version);
    EXPECT_EQ(version, "2.0");
    // The initial queries, then the poll about once a second.
    ASSERT_TRUE(waitUntil([&] { return fake.receivedLines().size() >= 10; }, 3000));
    // Polling goes on while the test runs, so the log is copied once and only its first ten lines
    // are compared.
    const auto lines = fake.receivedLines();
    const std::vector<std::string> expected = {"~M601 S1", "~M115", "~M115", "~M114", "~M27",
                                               "~M119",    "~M620", "~M119", "~M620", "~M27"};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 10), expected);
    c.disconnect();
    ASSERT_TRUE(c.wait(3000));
    // The end of the thread does not mean its last signals have been delivered. They are still
    // queued for this thread, hence the second wait.
    ASSERT_TRUE(waitUntil([&] { return t.names.contains("state(0)"); }, 1000));
    EXPECT_EQ(t.names.mid(t.names.size() - 2), QStringList({"disconnected", "state(0)"}));
    EXPECT_FALSE(c.isConnected());
    // The release command has to be the last thing the printer hears, after any poll still under
    // way.
    EXPECT_EQ(fake.receivedLines().back(), "~M602");
    EXPECT_FALSE(c.putCmd(new ComPausePrint, 3, false)); // after the end
}

TEST(Connection, PrinterHeldByAnotherClient)
{
    ensurePrinterTestApp();
    ComConnection::setTransportFactory(nullptr);
    FakePrinter fake;
    ASSERT_TRUE(fake.start());
    // A bare transport takes the printer first and keeps it until the end of the test.
    com::ComWifi holder("127.0.0.1", fake.port(), "", false);
    ASSERT_EQ(holder.connect(1000, true, false), 0);
    ComConnection c("127.0.0.1", fake.port());
    Traced t(c);
    c.connect();
    // The thread ends by itself after the refused attempt; disconnect() is not called.
    ASSERT_TRUE(c.wait(8000));
    ASSERT_TRUE(waitUntil([&] { return !t.names.isEmpty(); }, 1000));
    // The second flag marks a printer in use by someone else. No data signal and no state change
    // accompany it.
    EXPECT_EQ(t.names, QStringList({"finished(0,1)"}));
}

// Ten consecutive "failed to execute" replies keep the loop, the eleventh
// ends it; five other failures are survived, the sixth ends it.
TEST(Connection, FailureCounts)
{
    ensurePrinterTestApp();
    struct Row { bool usb; int fail13; int failOther; bool ends; };
    // The limit for other failures depends on the link: the network survives five and ends at the
    // sixth, USB survives three and ends at the fourth. Ten "failed to execute" replies are
    // survived on both.
    const Row rows[] = {{false, 10, 0, false}, {false, 11, 0, true}, {false, 0, 5, false}, {false, 0, 6, true},
                        {true, 0, 3, false},   {true, 0, 4, true},   {true, 10, 0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << (r.usb ? "usb " : "network ") << r.fail13 << "/" << r.failOther);
        // Filled in by the factory when the connection creates its transport, so it is valid once
        // state(1) has arrived. Rows that end the connection do not use it again after the thread
        // has finished.
        ScriptedPrinter* printer = nullptr;
        ComConnection::setTransportFactory([&](const ComConnectionInfo&, const std::string&) {
            printer = new ScriptedPrinter;
            return printer;
        });
        com::usb_dev device{};
        std::unique_ptr<ComConnection> made(r.usb ? new ComConnection(device) : new ComConnection("127.0.0.1", 1));
        ComConnection& c = *made;
        Traced t(c);
        c.connect();
        ASSERT_TRUE(waitUntil([&] { return t.names.contains("state(1)"); }, 3000));
        // The failures are set only now, so that the initial queries succeed and the connection
        // comes up.
        printer->fail13 = r.fail13;
        printer->failOther = r.failOther;
        // One command is queued for each failure, so they are used up in a row without waiting for
        // the polls.
        const int n = r.fail13 + r.failOther;
        for (int i = 0; i < n; ++i)
            c.putCmd(new ComPausePrint, 3, false);
        if (r.ends) {
            ASSERT_TRUE(c.wait(5000));
            ASSERT_TRUE(waitUntil([&] { return t.names.contains("state(0)"); }, 1000));
            EXPECT_TRUE(t.names.contains("error:Network error!"));
            EXPECT_EQ(t.names.last(), "state(0)");
        } else {
            // Both counters reach zero once the scripted failures are used up. Only then does the
            // next command get a successful reply.
            ASSERT_TRUE(waitUntil([&] { return printer->fail13 == 0 && printer->failOther == 0; }, 5000));
            c.putCmd(new ComPausePrint, 3, false); // a success resets the counts
            // A false result means the thread is still running after 300 ms, so the failures did
            // not end the loop.
            EXPECT_FALSE(c.wait(300));
            c.disconnect();
            ASSERT_TRUE(c.wait(3000));
            ASSERT_TRUE(waitUntil([&] { return t.names.contains("state(0)"); }, 1000));
            EXPECT_FALSE(t.names.contains("error:Network error!"));
        }
    }
    ComConnection::setTransportFactory(nullptr);
}

TEST(Connection, CancelledUpload)
{
    ensurePrinterTestApp();
    // An upload that runs until it is cancelled.
    struct SlowUpload : ScriptedPrinter {
        int com_send_file(const std::string&, const std::string&, com::ProgressFn, void*, int,
                          const std::string&, int) override
        {
            // Checks for a cancel every 10 ms and gives up after 500 rounds, about five seconds,
            // so a lost cancel shows as return value 0 instead of hanging the test.
            for (int i = 0; i < 500 && !cancelled(); ++i)
                QThread::msleep(10);
            return cancelled() ? 15 : 0;
        }
    };
    ComConnection::setTransportFactory([](const ComConnectionInfo&, const std::string&) { return new SlowUpload; });
    ComConnection c("127.0.0.1", 1);
    Traced t(c);
    c.connect();
    ASSERT_TRUE(waitUntil([&] { return t.names.contains("state(1)"); }, 5000));
    auto* cmd = new ComStartPrint("/tmp/x", "big.dqz", true, nullptr, nullptr);
    QStringList course;
    QObject ctx;
    // These are connected before putCmd, because the connection's thread may start the command as
    // soon as it is queued.
    QObject::connect(cmd, &ComStartPrint::execStarted, &ctx, [&] { course << "started"; });
    QObject::connect(cmd, &ComStartPrint::execAborted, &ctx, [&] { course << "aborted"; });
    QObject::connect(cmd, &ComStartPrint::execErrored, &ctx, [&] { course << "errored"; });
    QObject::connect(cmd, &ComStartPrint::execStoped, &ctx, [&] { course << "stopped"; });
    QSignalSpy done(&c, &ComConnection::sendGcodeDone);
    ASSERT_TRUE(c.putCmd(cmd, 3, false));
    // The abort must meet a running upload, so the test waits for the start signal first.
    ASSERT_TRUE(waitUntil([&] { return course.contains("started"); }, 5000));
    EXPECT_TRUE(c.abortStartPrint());
    // The command's signals and the connection's sendGcodeDone are separate, so both are awaited
    // before the order is checked.
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1 && course.contains("stopped"); }, 5000));
    EXPECT_EQ(course, QStringList({"started", "aborted", "stopped"}));
    // The transport's return value 15 arrives unchanged as the result code, which is how a
    // cancelled upload is told from a failed one.
    EXPECT_EQ(done.at(0).at(0).value<ComRet>().code, 15);
    c.disconnect();
    ASSERT_TRUE(c.wait(5000));
    ComConnection::setTransportFactory(nullptr);
}
