// The device utilities: listings limited to the catalogue's product ids,
// the descriptions of found printers.
#include "ComUtils.h"
#include "PrinterUsb.h"
#include "support/PrinterTestApp.h"
#include "support/ScriptedUsb.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Every device in the listing test carries this vendor id, so only the product id can decide which
// ones are kept.
const std::uint16_t kMakerVid = com::bv_device_list[0].vid;

com::wifi_dev network(const char* name, const char* ip, std::uint16_t port)
{
    // Zeroing first gives the fields not set below a known value. strncpy adds no terminator when
    // the text fills the field, so the names passed here must be shorter than that.
    com::wifi_dev d{};
    std::strncpy(d.name, name, sizeof d.name);
    std::strncpy(d.ip, ip, sizeof d.ip);
    d.port = port;
    return d;
}

} // namespace

TEST(ComUtils, UsbListingKeepsCatalogueModels)
{
    ensurePrinterTestApp();
    comfake::FakePrinter printer;
    ScriptedUsb usb(printer);
    usb.devices = {ScriptedUsb::printer(kMakerVid, 280, "A", 1), ScriptedUsb::printer(kMakerVid, 7, "B", 2),
                   ScriptedUsb::printer(kMakerVid, 271, "C", 3)};
    setPrinterUsbApi(&usb);
    std::vector<com::usb_dev> devices(5); // emptied first
    ComUtils::instance()->listDev(devices);
    // The registered pointer refers to a local object, so it is cleared before the first ASSERT,
    // which would leave the function on failure.
    setPrinterUsbApi(nullptr);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].pid, 280);
    EXPECT_STREQ(devices[0].serial, "A");
    EXPECT_EQ(devices[1].pid, 271);

    EXPECT_TRUE(ComUtils::isValidPid(280));
    EXPECT_TRUE(ComUtils::isValidPid(271));
    EXPECT_FALSE(ComUtils::isValidPid(7));
    EXPECT_FALSE(ComUtils::isValidPid(0));
}

TEST(ComUtils, Descriptions)
{
    EXPECT_EQ(ComUtils::getDevDescription(network("Fake1", "10.0.0.5", 8899)), "Fake1 - IP: 10.0.0.5:8899");
    // An empty name drops the " - " separator as well.
    EXPECT_EQ(ComUtils::getDevDescription(network("", "10.0.0.5", 8899)), "IP: 10.0.0.5:8899");
    // Placeholders in a printer's name stay as they are.
    EXPECT_EQ(ComUtils::getDevDescription(network("Lab %2", "10.0.0.6", 1)), "Lab %2 - IP: 10.0.0.6:1");
    com::wifi_dev full = network("", "10.0.0.7", 2);
    // The expected text has 128 letters, the size of the field, so reading must stop at the
    // field's end.
    std::memset(full.name, 'N', sizeof full.name); // no terminating zero
    EXPECT_EQ(ComUtils::getDevDescription(full), QString(128, 'N') + " - IP: 10.0.0.7:2");
    com::usb_dev usb{};
    std::strcpy(usb.product, "Lirra \xe9");
    EXPECT_EQ(ComUtils::getDevDescription(usb), QString::fromUtf8("USB: Lirra \u00e9")); // read as Latin-1
}
