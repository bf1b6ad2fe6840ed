/*
 * Checks how MultiComMgr names, looks up and retires its connections, and how it passes on their
 * signals with the connection id attached. Opening returns an id at once, while the connection
 * comes up on its own thread; connectStateChanged counts both the ups and the downs, so the tests
 * wait on that number. Closing works the same way: the entry disappears only after the connection
 * has reported its end. Some tests talk to fake printers over the network, others install a
 * scripted transport through the process-wide factory.
 */
#include "ComCmd.h"
#include "FakePrinter.h"
#include "MultiComMgr.h"
#include "support/PrinterTestApp.h"

#include <QThread>
#include <gtest/gtest.h>
#include <cstring>
#include <stdexcept>

using comfake::FakeConfig;
using comfake::FakePrinter;

namespace {

FakeConfig named(const char* name)
{
    FakeConfig cfg;
    cfg.machineName = name;
    return cfg;
}

} // namespace

TEST(Registry, IdsDataAndDescriptions)
{
    ensurePrinterTestApp();
    ComConnection::setTransportFactory(nullptr);
    FakePrinter fake1(named("Fake1")), fake2(named("Fake2"));
    ASSERT_TRUE(fake1.start());
    ASSERT_TRUE(fake2.start());
    MultiComMgr registry;
    QSignalSpy up(&registry, &MultiComMgr::connectStateChanged);

    // Starts as true so that the lookup has to write false itself; an unknown id also gives data
    // with state 0.
    bool found = true;
    EXPECT_EQ(registry.dat(7, &found).status.state, 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(registry.getConnectionDescription(7), QString());

    const int a = registry.openConnection("127.0.0.1", fake1.port());
    const int b = registry.openConnection("127.0.0.1", fake2.port());
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    const bool bothUp = waitUntil([&] { return up.count() == 2; }, 5000);
    // Prints the printers' logs before the ASSERT below leaves the test, since they show how far
    // each connection got.
    if (!bothUp)
        for (auto* f : {&fake1, &fake2})
            for (const auto& l : f->log())
                std::printf("fake: %s\n", l.c_str());
    ASSERT_TRUE(bothUp);
    EXPECT_EQ(registry.getConnectionDescription(a), "Fake1 - (IP: 127.0.0.1)");
    EXPECT_EQ(registry.getConnectionName(b), "Fake2");
    registry.dat(a, &found);
    EXPECT_TRUE(found);
    // Starts at a value that is not a valid id, so a match proves that the lookup filled it in.
    int id = -5;
    EXPECT_TRUE(registry.isConnected("127.0.0.1", fake2.port(), id));
    EXPECT_EQ(id, b);
    // The 42 shows that the ids are appended and that earlier contents stay.
    std::vector<int> ready{42};
    registry.getReadyConnections(ready);
    EXPECT_EQ(ready, std::vector<int>({42, 0, 1}));

    // The current connection: five data signals, then the change.
    QStringList order;
    QObject ctx;
    // Only the first and the last of the data signals are recorded, which is enough to show that
    // the change comes after them.
    QObject::connect(&registry, &MultiComMgr::datInfoUpdatedCurrent, &ctx, [&] { order << "info"; });
    QObject::connect(&registry, &MultiComMgr::datPopupUpdatedCurrent, &ctx, [&] { order << "popup"; });
    QObject::connect(&registry, &MultiComMgr::currentConnectionChanged, &ctx, [&](int i) { order << QString("current(%1)").arg(i); });
    EXPECT_TRUE(registry.setCurrentConnection(b));
    EXPECT_TRUE(registry.setCurrentConnection(b)); // again: nothing emitted
    EXPECT_FALSE(registry.setCurrentConnection(9));
    // There is no wait before this check, so the signals must be emitted inside
    // setCurrentConnection. The repeated call and the unknown id 9 add nothing.
    EXPECT_EQ(order, QStringList({"info", "popup", "current(1)"}));

    // Closing: the connection leaves the registry when it reports its end;
    // ids are never reused. The current one falls back to -1 first.
    EXPECT_TRUE(registry.closeConnection(b));
    // closeConnection only starts the closing, so the test waits until the entry is gone.
    ASSERT_TRUE(waitUntil([&] { return !registry.isConnected(b); }, 5000));
    EXPECT_EQ(order.last(), "current(-1)");
    EXPECT_EQ(registry.getCurrentConnection(), -1);
    const int c = registry.openConnection("127.0.0.1", fake2.port());
    EXPECT_EQ(c, 2);
    // Two connections came up, one went down and the new one came up, which makes four changes.
    ASSERT_TRUE(waitUntil([&] { return up.count() == 4; }, 5000));
    EXPECT_TRUE(registry.closeAllConnection());
    ASSERT_TRUE(waitUntil([&] { return registry.getConnectionCnt() == 0; }, 5000));
    // With no connection left there is nothing to close, so the second call returns false.
    EXPECT_FALSE(registry.closeAllConnection());
    EXPECT_TRUE(registry.isCloseAll());
    EXPECT_FALSE(registry.putCmd(0, new ComPausePrint));
}

TEST(Registry, ReceivingStateWhileAnUploadRuns)
{
    ensurePrinterTestApp();
    struct SlowUpload : ScriptedPrinter {
        int com_send_file(const std::string&, const std::string&, com::ProgressFn, void*, int,
                          const std::string&, int) override
        {
            // Holds the upload for 400 ms, long enough for the test to see the receiving state
            // while it runs.
            QThread::msleep(400);
            return 0;
        }
    };
    ComConnection::setTransportFactory([](const ComConnectionInfo&, const std::string&) { return new SlowUpload; });
    MultiComMgr registry;
    QSignalSpy up(&registry, &MultiComMgr::connectStateChanged);
    QSignalSpy sent(&registry, &MultiComMgr::sendGcodeDone);
    const int id = registry.openConnection("127.0.0.1", 1);
    ASSERT_TRUE(waitUntil([&] { return up.count() == 1; }, 5000));
    ASSERT_TRUE(registry.putCmd(id, new ComStartPrint("/tmp/x", "x.dqz", false, nullptr, nullptr)));
    // State 7 is shown while the file is being sent; the printer's own state, seen again after the
    // upload, is 0.
    ASSERT_TRUE(waitUntil([&] { return registry.dat(id).status.state == 7; }, 3000));
    ASSERT_TRUE(waitUntil([&] { return sent.count() == 1; }, 3000));
    // The next poll brings the printer's own state back.
    ASSERT_TRUE(waitUntil([&] { return registry.dat(id).status.state == 0; }, 3000));
    registry.exit(1000);
    ComConnection::setTransportFactory(nullptr);
}

// An exception that ends a connection still reaches the panels with the
// connection's id, although the connection has left the registry.
TEST(Registry, ErrorOfAnEndedConnectionKeepsItsId)
{
    ensurePrinterTestApp();
    struct Throwing : ScriptedPrinter {
        // Atomic because the test thread sets it while the connection's thread reads it in
        // com_write.
        std::atomic<bool> armed{false};
        int com_write(const char* d, int l, int& w, int t) override
        {
            if (armed)
                throw std::runtime_error("printer link broke");
            return ScriptedPrinter::com_write(d, l, w, t);
        }
    };
    Throwing* printer = nullptr;
    ComConnection::setTransportFactory([&](const ComConnectionInfo&, const std::string&) {
        printer = new Throwing;
        return printer;
    });
    MultiComMgr registry;
    QSignalSpy up(&registry, &MultiComMgr::connectStateChanged);
    QSignalSpy errors(&registry, &MultiComMgr::connectionError);
    const int id = registry.openConnection("127.0.0.1", 1);
    ASSERT_TRUE(waitUntil([&] { return up.count() == 1; }, 5000));
    // Armed only once the connection is up, so the exception strikes a working connection and not
    // the connecting phase.
    printer->armed = true;
    registry.putCmd(id, new ComPausePrint);
    ASSERT_TRUE(waitUntil([&] { return errors.count() == 1; }, 5000));
    EXPECT_EQ(errors.at(0).at(0).toInt(), id);
    // The exception's text follows the general message. Only the end is compared, so something may
    // stand before it.
    EXPECT_TRUE(errors.at(0).at(1).toString().endsWith("Network error! : printer link broke"));
    // The id in the signal is therefore still right after the registry has dropped its entry.
    EXPECT_FALSE(registry.isConnected(id));
    ComConnection::setTransportFactory(nullptr);
}

TEST(Registry, UsbConnectionsAreKnownByBusAndAddress)
{
    ensurePrinterTestApp();
    ComConnection::setTransportFactory([](const ComConnectionInfo&, const std::string&) { return new ScriptedPrinter; });
    MultiComMgr registry;
    QSignalSpy up(&registry, &MultiComMgr::connectStateChanged);
    // Zeroed so that the text fields are terminated and the fields not set here compare equal in
    // the copies below.
    com::usb_dev device{};
    device.bus = 1;
    device.address = 7;
    std::strcpy(device.product, "Lirra Ultra");
    device.vid = 0x1234;
    const int id = registry.openConnection(device);
    ASSERT_TRUE(waitUntil([&] { return up.count() == 1; }, 5000));
    // The name before the dash is the scripted printer's own; the part in brackets comes from the
    // USB product text.
    EXPECT_EQ(registry.getConnectionDescription(id), "Scripted - (USB: Lirra Ultra)");
    int found = -1;
    com::usb_dev same = device;
    same.vid = 0x9999; // other fields do not count
    EXPECT_TRUE(registry.isConnected(same, found));
    EXPECT_EQ(found, id);
    com::usb_dev other = device;
    other.address = 8;
    // Reset because the earlier match stored an id; a failed lookup must leave the value alone.
    found = -1;
    EXPECT_FALSE(registry.isConnected(other, found));
    EXPECT_EQ(found, -1);
    registry.exit(1000);
    ComConnection::setTransportFactory(nullptr);
}
