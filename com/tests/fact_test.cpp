// Device listing (USB, serial) and the transport factory.
#include "FakePrinter.h"
#include "com/ComFact.h"
#include "com/ComSerial.h"
#include "com/ComUsb.h"
#include "com/ComWifi.h"
#include "support/ScriptedUsb.h"
#include "support/TempFile.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

using namespace com;

namespace {

// Taken from the program's own device table, so the scripted devices with this vendor id can pass
// the listing's filter.
const std::uint16_t kVid = bv_device_list[0].vid;

} // namespace

// Walks a scripted bus in which each device shows a different outcome, then makes ever earlier
// steps of the listing fail.
TEST(Fact, UsbListing)
{
    comfake::FakePrinter printer;
    ScriptedUsb usb(printer);
    ScriptedUsb::Device unknown = ScriptedUsb::printer(0x1234, 7, "X", 1);
    ScriptedUsb::Device first = ScriptedUsb::printer(kVid, 7, "SN-A", 2);
    first.bus = 3;
    ScriptedUsb::Device locked = ScriptedUsb::printer(kVid, 3, "SN-B", 4);
    // Its ids are known but opening it fails. The walk must go on to the devices after it and
    // report the failure only in the return code.
    locked.openError = UsbApi::ErrorAccess;
    ScriptedUsb::Device mute = ScriptedUsb::printer(kVid, 3, "", 5);
    mute.strings.clear(); // strings that cannot be read
    ScriptedUsb::Device longName = ScriptedUsb::printer(kVid, 280, std::string(200, 'S'), 6);
    // Order matters: the checks below rely on the walk following it, and devices[3] later means
    // the one without strings.
    usb.devices = {unknown, first, locked, mute, longName};

    ComFact fact(&usb);
    std::vector<usb_dev> list(3); // emptied first
    EXPECT_EQ(fact.list_dev(list), COM_CONNECT); // one known device could not be opened
    // Of five devices the unknown one is skipped and the locked one fails to open, so the list
    // holds those at addresses 2, 5 and 6.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].bus, 3);
    EXPECT_EQ(list[0].address, 2);
    EXPECT_STREQ(list[0].manufacturer, "Brenthaval");
    EXPECT_STREQ(list[0].product, "Lirra");
    EXPECT_STREQ(list[0].serial, "SN-A");
    EXPECT_EQ(list[0].vid, kVid);
    EXPECT_EQ(list[0].pid, 7);
    EXPECT_EQ(list[1].address, 5);
    EXPECT_STREQ(list[1].manufacturer, "");
    EXPECT_STREQ(list[1].serial, "");
    EXPECT_EQ(std::strlen(list[2].serial), 127u); // 128 bytes with the zero
    // The string is built from the array's full size, so the check covers the bytes after the
    // first zero as well.
    for (char c : std::string(list[1].product, sizeof list[1].product))
        EXPECT_EQ(c, '\0'); // zero-filled
    // The scripted calls name a device by its address, not by its place in the list: address 1 is
    // the unknown device.
    EXPECT_EQ(usb.count("open 1"), 0); // ids not in the table: never opened
    EXPECT_EQ(usb.count("close 2"), 1);
    EXPECT_EQ(usb.refs, 0);

    // A descriptor that cannot be read stops the walk; what was found stays.
    usb.devices[3].descriptorFails = true;
    // Only the device at address 2 comes before the broken one with success. The locked device is
    // passed as well, yet the descriptor error replaces its COM_CONNECT.
    EXPECT_EQ(fact.list_dev(list), COM_ACCESS);
    EXPECT_EQ(list.size(), 1u);
    // The earlier faults stay in place; each new one strikes sooner in the listing and so decides
    // the result.
    usb.listResult = UsbApi::ErrorIo;
    EXPECT_EQ(fact.list_dev(list), COM_LIST_DEVICES);
    usb.initResult = UsbApi::ErrorIo;
    EXPECT_EQ(fact.list_dev(list), COM_INIT_LIB);
    EXPECT_EQ(usb.refs, 0);
}

TEST(Fact, SystemUsbSeesNoPrinter)
{
    // This machine has no USB printer: the real library lists nothing.
    ComFact fact;
    // Starts with two entries, so an empty list afterwards proves that the call cleared it.
    std::vector<usb_dev> list(2);
    const int rc = fact.list_dev(list);
    if (rc == COM_INIT_LIB)
        GTEST_SKIP() << "libusb cannot start here";
    EXPECT_EQ(rc, COM_OK);
    EXPECT_TRUE(list.empty());
    ComUsb c(kVid, 7, "", false);
    EXPECT_EQ(c.connect(100, true, false), COM_CONNECT);
}

TEST(Fact, SerialListing)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    auto link = [&](const std::string& target, const std::string& name) {
        ASSERT_EQ(symlink(target.c_str(), (dir.path + "/" + name).c_str()), 0);
    };
    // The link leads to a character device, so this entry counts only if the listing looks at the
    // target rather than at the link itself.
    link("/dev/null", "ttyACM0");           // a character device
    link("/dev/null", "ttyUSB0");           // another name
    std::ofstream(dir.path + "/ttyACM9");   // a regular file
    mkdir((dir.path + "/ttyACM5").c_str(), 0755);
    ComFact fact;
    std::vector<serial_dev> list(4);
    EXPECT_EQ(fact.list_dev(list, dir.path), COM_OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::string(list[0].path), dir.path + "/ttyACM0");
    // The list still holds ttyACM0 from the call before, so this also shows that a failure empties
    // it.
    EXPECT_EQ(fact.list_dev(list, "/nonexistent/folder"), COM_UNKNOWN);
    EXPECT_TRUE(list.empty());
    // /dev itself: whatever it holds, only "/dev/ttyACM*" character devices.
    EXPECT_EQ(fact.list_dev(list), COM_OK);
    for (const serial_dev& d : list)
        EXPECT_EQ(std::string(d.path).rfind("/dev/ttyACM", 0), 0u) << d.path;
}

// The factory returns a plain Com pointer that the caller owns; the casts show which transport
// stands behind it.
TEST(Fact, CreatesEachTransport)
{
    comfake::FakePrinter printer;
    ScriptedUsb usb(printer);
    usb.devices = {ScriptedUsb::printer(kVid, 7, "SN-A")};
    ComFact fact(&usb);

    usb_dev dev;
    std::memset(&dev, 0, sizeof dev);
    std::strcpy(dev.serial, "SN-A");
    dev.vid = kVid;
    dev.pid = 7;
    std::unique_ptr<Com> byDevice(fact.create_com(dev, "", false));
    ASSERT_TRUE(dynamic_cast<ComUsb*>(byDevice.get()));
    EXPECT_EQ(byDevice->get_com_stat(), 1); // nothing connected yet
    EXPECT_EQ(byDevice->connect(1000, true, false), COM_OK);
    // Destroyed while still connected, so the check of usb.refs further down also proves that the
    // destructor lets go of the library.
    byDevice.reset();

    std::unique_ptr<Com> byIds(fact.create_com(kVid, 7, "", false));
    ASSERT_TRUE(dynamic_cast<ComUsb*>(byIds.get()));
    EXPECT_EQ(byIds->connect(1000, false, false), COM_OK);
    byIds.reset();
    // A product id of 0 is refused at creation, before any connection is tried.
    EXPECT_THROW(fact.create_com(kVid, 0, "", false), std::runtime_error);
    EXPECT_EQ(usb.refs, 0);

    comfake::FakePrinter tcp;
    ASSERT_TRUE(tcp.start());
    std::unique_ptr<Com> byAddress(fact.create_com(std::string("127.0.0.1"), tcp.port(), "", false));
    ASSERT_TRUE(dynamic_cast<ComWifi*>(byAddress.get()));
    EXPECT_EQ(byAddress->connect(1000, true, false), COM_OK);

    serial_dev serial;
    std::memset(&serial, 0, sizeof serial);
    std::strcpy(serial.path, "/dev/ttyACM0");
    std::unique_ptr<Com> bySerial(fact.create_com(serial, "", false));
    // No serial device has to exist, since the test never connects and only looks at the stored
    // path and state.
    auto* s = dynamic_cast<ComSerial*>(bySerial.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->path(), "/dev/ttyACM0");
    EXPECT_EQ(s->get_com_stat(), 1);
    // With the last argument true a folder that does not exist makes creation throw; the calls
    // above pass false.
    EXPECT_THROW(fact.create_com(serial, "/nonexistent/folder", true), std::runtime_error);
}
