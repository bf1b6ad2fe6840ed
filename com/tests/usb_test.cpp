// The USB transport over a scripted bus whose devices speak the fake
// printer's protocol.
#include "FakePrinter.h"
#include "com/ComDevices.h"
#include "com/ComUsb.h"
#include "support/ScriptedUsb.h"
#include "support/TempFile.h"
#include "support/TransportProbe.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace com;
using comfake::FakePrinter;

namespace {

// Taken from the table's first row, so the tests follow the table instead of repeating a number.
// Products 7 and 3 must both be listed under this vendor id, because the tests below connect to
// each of them.
const std::uint16_t kVid = bv_device_list[0].vid;

// The member order matters: usb is built from printer, so printer has to be constructed first and
// is destroyed last. Tests declare the Bus before any ComUsb for the same reason, since the ComUsb
// destructor still sends commands and releases the device through the bus.
struct Bus {
    FakePrinter printer;
    ScriptedUsb usb{printer};
};

} // namespace

TEST(Usb, KnownDeviceTable)
{
    // An ASSERT, because the next line dereferences the result.
    ASSERT_NE(get_dev_info(kVid, 7), nullptr);
    EXPECT_EQ(get_dev_info(kVid, 7)->pid, 7);
    EXPECT_NE(get_dev_info(kVid, 3), nullptr);
    EXPECT_EQ(get_dev_info(kVid, 0x7777), nullptr);
    EXPECT_EQ(get_dev_info(0x1234, 7), nullptr);
    EXPECT_EQ(get_dev_info(0, 0), nullptr); // the zero rows end the table, they match nothing
    // Counts rows up to the first zero vendor id. The bound on kDeviceListRows is tested first, so
    // a table filled to the last row is not read past its end.
    int filled = 0;
    while (filled < kDeviceListRows && bv_device_list[filled].vid)
        ++filled;
    EXPECT_EQ(filled, 13);
}

// Product id 7 takes commands on 0x02 and data on 0x04; product id 3 on 0x01
// and 0x03. Replies always come from 0x81.
TEST(Usb, EndpointsFollowTheProductId)
{
    struct Row { std::uint16_t pid; unsigned char cmd; unsigned char data; };
    for (const Row& r : {Row{7, 0x02, 0x04}, Row{3, 0x01, 0x03}}) {
        SCOPED_TRACE(r.pid);
        Bus bus;
        bus.usb.devices.push_back(ScriptedUsb::printer(kVid, r.pid, "SN1"));
        // Uploads travel in chunks of 4096 bytes, so 9000 bytes make two full chunks and a last
        // one of 808.
        const std::string data = patternBytes(9000);
        TempFile file(data);
        {
            // The inner scope ends the connection before the recorded traffic is examined: the
            // closing ~M602, the interface release, the handle close and the returned context
            // reference all come from the destructor.
            ComUsb c(kVid, r.pid, "", false, &bus.usb);
            c.m_closePauseMs = 0;
            // The value is 1 while no device is open and 0 once connect has succeeded.
            EXPECT_EQ(c.get_com_stat(), 1);
            ASSERT_EQ(c.connect(1000, true, false), COM_OK);
            EXPECT_EQ(c.get_com_stat(), 0);
            EXPECT_EQ(c.commandOutEndpoint(), r.cmd);
            EXPECT_EQ(c.dataOutEndpoint(), r.data);
            EXPECT_EQ(status(c), COM_OK);
            EXPECT_EQ(c.send_file(file.path, "part.dqz", nullptr, nullptr, "", 1000), COM_OK);
            EXPECT_TRUE(bus.printer.files()["0:/user/part.dqz"] == data);
            std::string version;
            c.get_proto_version(version);
            EXPECT_EQ(version, "1.0");
        }
        EXPECT_EQ(bus.usb.sent[r.data], data); // only file bytes on the data endpoint
        const std::string& commands = bus.usb.sent[r.cmd];
        // The control request is the first thing sent and is 10 characters long with its line end.
        // USB asks with S0, where the Wi-Fi transport sends S1.
        EXPECT_EQ(commands.substr(0, 10), "~M601 S0\r\n");
        EXPECT_NE(commands.find("~M28 9000 0:/user/part.dqz\r\n"), std::string::npos);
        EXPECT_EQ(commands.substr(commands.size() - 7), "~M602\r\n"); // released on destruction
        EXPECT_EQ(bus.usb.count("release 0"), 1);
        EXPECT_EQ(bus.usb.count("close 1"), 1);
        EXPECT_EQ(bus.usb.refs, 0); // the context reference is given back
        // The kernel driver is detached automatically, switched on before the claim.
        ASSERT_GE(bus.usb.position("claim 0"), 0);
        EXPECT_LT(bus.usb.position("auto detach 1"), bus.usb.position("claim 0"));
    }
}

// A search by serial number has to open each candidate to read its strings. The wanted device
// stands last, so every other one must be passed over first, each for a different reason. The last
// argument of ScriptedUsb::printer is the number that appears in the recorded "open N" and "close
// N" calls.
TEST(Usb, SerialNumberSearch)
{
    Bus bus;
    ScriptedUsb::Device unknown = ScriptedUsb::printer(0x1234, 7, "WANTED", 1);
    ScriptedUsb::Device locked = ScriptedUsb::printer(kVid, 7, "WANTED", 2);
    // This device carries the right serial number too, so the search must go on after a failed
    // open instead of giving up with an error.
    locked.openError = UsbApi::ErrorAccess;
    ScriptedUsb::Device other = ScriptedUsb::printer(kVid, 7, "OTHER", 3);
    ScriptedUsb::Device noSerial = ScriptedUsb::printer(kVid, 7, "", 4);
    // Removes the string entry altogether, which is a different case from an empty string. The
    // device must count as no match and be closed again.
    noSerial.strings.erase(3);
    ScriptedUsb::Device wanted = ScriptedUsb::printer(kVid, 7, "WANTED", 5);
    bus.usb.devices = {unknown, locked, other, noSerial, wanted};
    ComUsb c("WANTED", "", false, &bus.usb);
    ASSERT_EQ(c.connect(1000, false, false), COM_OK);
    EXPECT_EQ(bus.usb.count("open 1"), 0); // ids not in the table: never opened
    EXPECT_EQ(bus.usb.count("open 2"), 1); // could not be opened: skipped
    EXPECT_EQ(bus.usb.count("close 3"), 1);
    EXPECT_EQ(bus.usb.count("close 4"), 1);
    // The matching handle becomes the connection, so it must stay open while the handles of
    // devices 3 and 4 are closed.
    EXPECT_EQ(bus.usb.count("close 5"), 0); // kept
    EXPECT_EQ(bus.usb.count("free list"), 1);
    EXPECT_EQ(c.commandOutEndpoint(), 0x02);

    // The same serial number with ids that must also match.
    ComUsb wrongModel("WANTED", kVid, 3, "", false, &bus.usb);
    // Product id 3 is in the table, as KnownDeviceTable checks, so the failure comes from the
    // attached devices: those with the right serial number have product id 7.
    EXPECT_EQ(wrongModel.connect(1000, false, false), COM_DISCONNECTED);
    ComUsb missing("NOPE", "", false, &bus.usb);
    EXPECT_EQ(missing.connect(1000, false, false), COM_DISCONNECTED);
}

// Each block builds its own Bus, so a scripted failure or a recorded call cannot leak into the
// next case.
TEST(Usb, ConnectFailures)
{
    {
        Bus bus;
        bus.usb.listResult = UsbApi::ErrorIo;
        ComUsb c("SN", "", false, &bus.usb);
        EXPECT_EQ(c.connect(100, false, false), COM_LIST_DEVICES);
    }
    {
        Bus bus;
        bus.usb.devices = {ScriptedUsb::printer(kVid, 7, "SN")};
        // The listing succeeds here but the device's descriptor cannot be read, which gives a
        // different code from a failed listing.
        bus.usb.devices[0].descriptorFails = true;
        ComUsb c("SN", "", false, &bus.usb);
        EXPECT_EQ(c.connect(100, false, false), COM_ACCESS);
    }
    {
        Bus bus;
        // Two kinds of absence are told apart when connecting by ids: a pair that is not in the
        // table gives COM_DISCONNECTED, a known pair with no such device attached gives
        // COM_CONNECT.
        ComUsb notInTable(0x1234, 7, "", false, &bus.usb);
        EXPECT_EQ(notInTable.connect(100, false, false), COM_DISCONNECTED);
        ComUsb absent(kVid, 7, "", false, &bus.usb);
        EXPECT_EQ(absent.connect(100, false, false), COM_CONNECT);
        bus.usb.devices = {ScriptedUsb::printer(kVid, 7, "SN")};
        // The open succeeds and only the claim fails, so connect has to close the handle it has
        // just opened and leave the object in the unconnected state.
        bus.usb.claimResult = UsbApi::ErrorAccess;
        ComUsb busy(kVid, 7, "", false, &bus.usb);
        EXPECT_EQ(busy.connect(100, false, false), COM_CONNECT);
        EXPECT_EQ(busy.get_com_stat(), 1);
        EXPECT_EQ(bus.usb.count("close 1"), 1);
    }
    {
        // Another client holds the printer: 17, and the device stays claimed.
        Bus bus;
        bus.usb.devices = {ScriptedUsb::printer(kVid, 7, "SN")};
        ASSERT_TRUE(bus.printer.takeControl(99));
        ComUsb c(kVid, 7, "", false, &bus.usb);
        EXPECT_EQ(c.connect(1000, true, false), COM_CONTROL_REFUSED);
        // USB differs from Wi-Fi here: a refused Wi-Fi client ends up closed with state 1, while
        // this one stays open with state 0 until it is disconnected or destroyed.
        EXPECT_EQ(c.get_com_stat(), 0);
        EXPECT_EQ(bus.usb.count("release 0"), 0);
    }
    {
        // Constructors name what is missing.
        Bus bus;
        // Returns the message of the exception, or an empty string when nothing was thrown, so a
        // constructor that wrongly succeeds fails the comparison. An exception of another type
        // passes through and fails the test.
        auto thrown = [](auto make) {
            try {
                make();
            } catch (const std::runtime_error& e) {
                return std::string(e.what());
            }
            return std::string();
        };
        EXPECT_EQ(thrown([&] { ComUsb c(nullptr, "", false, &bus.usb); }), "not specify serial");
        EXPECT_EQ(thrown([&] { ComUsb c(kVid, 0, "", false, &bus.usb); }), "not specify vid or pid");
        EXPECT_EQ(thrown([&] { ComUsb c("SN", 0, 7, "", false, &bus.usb); }),
                  "not specify vid, pid or serial");
        // With the library failing to start, the constructor must throw without keeping a
        // reference to the context.
        bus.usb.initResult = UsbApi::ErrorIo;
        EXPECT_EQ(thrown([&] { ComUsb c(kVid, 7, "", false, &bus.usb); }), "init libusb failed");
        EXPECT_EQ(bus.usb.refs, 0);
    }
}

// Every libusb failure of a transfer maps to one code; a stalled endpoint
// has its halt cleared.
TEST(Usb, TransferFailures)
{
    // op selects the call to make, rc is what the faulted transfer returns, code is the expected
    // result and halt the recorded call that must appear, or null when no halt may be cleared.
    struct Row { const char* op; int rc; int code; const char* halt; };
    // The mapping depends on the operation: an overflow gives COM_OVERFLOW from write, read and
    // upload, but COM_UNKNOWN from readline and clear.
    const Row rows[] = {
        {"write", UsbApi::ErrorPipe, COM_EP_HALTED, "clear halt 0x02"},
        {"write", UsbApi::ErrorOverflow, COM_OVERFLOW, nullptr},
        {"write", UsbApi::ErrorTimeout, COM_TIMEOUT, nullptr},
        {"write", UsbApi::ErrorNoDevice, COM_DISCONNECTED, nullptr},
        {"write", UsbApi::ErrorIo, COM_UNKNOWN, nullptr},
        {"read", UsbApi::ErrorPipe, COM_EP_HALTED, "clear halt 0x81"},
        {"read", UsbApi::ErrorOverflow, COM_OVERFLOW, nullptr},
        {"read", UsbApi::ErrorNoDevice, COM_DISCONNECTED, nullptr},
        {"readline", UsbApi::ErrorPipe, COM_EP_HALTED, "clear halt 0x81"},
        {"readline", UsbApi::ErrorOverflow, COM_UNKNOWN, nullptr},
        {"readline", UsbApi::ErrorTimeout, COM_TIMEOUT, nullptr},
        {"readline", UsbApi::ErrorNoDevice, COM_DISCONNECTED, nullptr},
        {"clear", UsbApi::ErrorPipe, COM_EP_HALTED, "clear halt 0x81"},
        {"clear", UsbApi::ErrorOverflow, COM_UNKNOWN, nullptr},
        {"clear", UsbApi::ErrorNoDevice, COM_DISCONNECTED, nullptr},
        {"upload", UsbApi::ErrorPipe, COM_EP_HALTED, "clear halt 0x04"},
        {"upload", UsbApi::ErrorOverflow, COM_OVERFLOW, nullptr},
        {"upload", UsbApi::ErrorTimeout, COM_TIMEOUT, nullptr},
        {"upload", UsbApi::ErrorNoDevice, COM_DISCONNECTED, nullptr},
        {"upload", UsbApi::ErrorIo, COM_UNKNOWN, nullptr},
        {"upload", 0, COM_OVERFLOW, nullptr}, // a short transfer
    };
    TempFile file(patternBytes(10000));
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.op) + " " + std::to_string(r.rc));
        Bus bus;
        bus.usb.devices = {ScriptedUsb::printer(kVid, 7, "SN")};
        ComUsb c(kVid, 7, "", false, &bus.usb);
        c.m_closePauseMs = 0;
        // Connecting comes before the fault is queued, otherwise the handshake on 0x02 or 0x81
        // would run into it. The upload fault sits on 0x04, so the command that opens the file
        // still gets through and only the data transfer fails.
        ASSERT_EQ(c.connect(1000, true, false), COM_OK);
        const std::string op = r.op;
        const unsigned char ep = op == "write" ? 0x02 : op == "upload" ? 0x04 : 0x81;
        // For rc 0 the transfer reports success but moves only 100 bytes of the first 4096-byte
        // chunk, which must count as a failure too.
        bus.usb.faults.push_back({ep, r.rc, r.rc == 0 ? 100 : 0});
        char buf[128];
        int n = 0;
        int rc;
        if (op == "write")
            rc = c.com_write("~M119\r\n", 7, n, 100);
        else if (op == "read")
            rc = c.com_read(buf, sizeof buf, n, 100);
        else if (op == "readline")
            rc = c.com_readline(buf, sizeof buf, n, 100);
        else if (op == "clear")
            rc = c.com_clear_buffer(100);
        else
            rc = c.send_file(file.path, "f.bin", nullptr, nullptr, "", 1000);
        EXPECT_EQ(rc, r.code);
        if (r.halt)
            EXPECT_EQ(bus.usb.count(r.halt), 1);
        else
            EXPECT_EQ(bus.usb.calls.end(),
                      std::find_if(bus.usb.calls.begin(), bus.usb.calls.end(),
                                   [](const std::string& s) { return s.rfind("clear halt", 0) == 0; }));
        if (op == "upload") {
            // Every USB upload failure still closes the file on the printer.
            EXPECT_NE(bus.usb.sent[0x02].find("~M29\r\n"), std::string::npos);
            // Closing the file does not make the partial upload appear in the printer's file list.
            EXPECT_EQ(bus.printer.files().count("0:/user/f.bin"), 0u);
        }
        // The faults go first so that draining is not hit by them. Draining then removes replies
        // left over from the failed call, which status would otherwise take for its own. Its
        // result is not checked, as only the following command matters.
        bus.usb.faults.clear();
        c.com_clear_buffer(10);
        EXPECT_EQ(status(c), COM_OK); // the next command works
    }
}

TEST(Usb, ByteOperations)
{
    Bus bus;
    bus.usb.devices = {ScriptedUsb::printer(kVid, 3, "SN")};
    ComUsb c(kVid, 3, "", false, &bus.usb);
    char buf[64];
    int n = 0;
    EXPECT_EQ(c.com_write("x", 1, n, 10), COM_UNKNOWN); // closed
    EXPECT_EQ(c.com_readline(buf, sizeof buf, n, 10), COM_UNKNOWN);
    EXPECT_EQ(c.disconnect(), COM_OK);
    ASSERT_EQ(c.connect(1000, false, false), COM_OK);

    // com_read hands out what one transfer brings, fewer bytes than asked.
    bus.usb.inject("abc");
    // Asks for 64 bytes and succeeds with 3; n, not the buffer size, tells how much is valid.
    ASSERT_EQ(c.com_read(buf, sizeof buf, n, 100), COM_OK);
    EXPECT_EQ(std::string(buf, size_t(n)), "abc");
    // Lines split and joined across transfers.
    bus.usb.inject("one\r\ntw");
    // One transfer carries a whole line and the start of the next. The line comes back without its
    // line end, and "tw" is kept until the next transfer brings "o\r\n".
    ASSERT_EQ(c.com_readline(buf, sizeof buf, n, 100), COM_OK);
    EXPECT_STREQ(buf, "one");
    bus.usb.inject("o\r\n");
    ASSERT_EQ(c.com_readline(buf, sizeof buf, n, 100), COM_OK);
    EXPECT_STREQ(buf, "two");
    // A line that does not fit stays; a larger buffer takes it.
    bus.usb.inject("longer line\r\n");
    // The line has 11 characters and needs 12 bytes with the terminating null. On overflow it must
    // not be consumed, so the next call can return it whole.
    EXPECT_EQ(c.com_readline(buf, 5, n, 100), COM_OVERFLOW);
    ASSERT_EQ(c.com_readline(buf, sizeof buf, n, 100), COM_OK);
    EXPECT_STREQ(buf, "longer line");
    bus.usb.inject("stale");
    // The discarded bytes have no line end. The time-out that follows shows that nothing of them
    // is left to be read.
    EXPECT_EQ(c.com_clear_buffer(100), COM_OK);
    EXPECT_EQ(c.com_readline(buf, sizeof buf, n, 100), COM_TIMEOUT);
}

TEST(Usb, CancelledUploadStillClosesTheFile)
{
    Bus bus;
    bus.usb.devices = {ScriptedUsb::printer(kVid, 7, "SN")};
    ComUsb c(kVid, 7, "", false, &bus.usb);
    c.m_closePauseMs = 0;
    ASSERT_EQ(c.connect(1000, true, false), COM_OK);
    // Runs while the first of the three 4096-byte chunks is being sent, so the request arrives in
    // the middle of the upload and must be noticed before the second chunk.
    bus.usb.onData = [&] { c.abort_send_print(); }; // as from the user-interface thread
    TempFile file(patternBytes(3 * 4096));
    EXPECT_EQ(c.send_file(file.path, "f.bin", nullptr, nullptr, "", 1000), COM_CANCELED);
    EXPECT_EQ(bus.usb.sent[0x04].size(), 4096u); // stopped after the chunk in flight
    EXPECT_NE(bus.usb.sent[0x02].find("~M29\r\n"), std::string::npos);
    // The next upload starts afresh.
    bus.usb.onData = nullptr;
    // COM_OK shows that the earlier cancel request does not carry over into a new call.
    EXPECT_EQ(c.send_file(file.path, "f.bin", nullptr, nullptr, "", 1000), COM_OK);
}
