// The network listing of the device utilities, against printers answering
// discovery in a private network namespace: only catalogue product ids are
// kept, whatever vendor id a printer reports.
#include "ComUtils.h"
#include "support/NetNamespace.h"
#include "support/PrinterTestApp.h"

#include <gtest/gtest.h>

TEST(DeviceScan, NetworkListingKeepsCatalogueModels)
{
    // Before any thread of the test program starts.
    const std::string skip = makeDiscoveryNamespaces();
    if (!skip.empty())
        GTEST_SKIP() << skip;
    ensurePrinterTestApp();
    DiscoveryPrinters printers;
    DiscoveryResponder known{"10.200.0.11", "Fake1", 8899, 0x1234, 280};
    DiscoveryResponder unknown{"10.200.0.12", "Other", 9000, com::bv_device_list[0].vid, 7};
    bool opened = false;
    ASSERT_TRUE(inPrintersNamespace([&] { opened = printers.open({known, unknown}); }));
    ASSERT_TRUE(opened);
    std::vector<com::wifi_dev> list(3);
    ComUtils::instance()->listDev(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(ComUtils::getDevDescription(list[0]), "Fake1 - IP: 10.200.0.11:8899");
    EXPECT_EQ(list[0].vid, 0x1234);
}
