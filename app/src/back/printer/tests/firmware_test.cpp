// The USB firmware update: target table, the upload with its digest and the
// apply command over the scripted USB bus, the second vendor id of product 1,
// products without an update, and targets outside drive 0's system folder.
#include "ComUtils.h"
#include "FakePrinter.h"
#include "FirmwareUpdate.h"
#include "com/ComFact.h"
#include "com/ComWifi.h"
#include "support/PrinterTestApp.h"
#include "support/ScriptedUsb.h"
#include "support/TempFile.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using comfake::FakePrinter;

namespace {

const std::uint16_t kMakerVid = com::bv_device_list[0].vid;

std::string firmwareBytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + i / 251) & 0xff);
    return s;
}

std::string md5(const std::string& data)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Md5).toHex().toStdString();
}

std::vector<int>* g_progress = nullptr;
void record(int percent, float, void*)
{
    g_progress->push_back(percent);
}

// The scripted bus behind the update, recording which ids it was asked for.
struct UsbUpdate {
    FakePrinter printer;
    ScriptedUsb usb{printer};
    std::vector<std::pair<unsigned short, unsigned short>> opened;
    std::vector<int> progress;
    UsbUpdate()
    {
        ensurePrinterTestApp();
        g_progress = &progress;
        setFirmwareTransportFactory([this](unsigned short vid, unsigned short pid, const std::string&) {
            opened.emplace_back(vid, pid);
            return com::ComFact(&usb).create_com(vid, pid, "", false);
        });
    }
    ~UsbUpdate() { setFirmwareTransportFactory(nullptr); }
    std::string commands() const
    {
        std::string all;
        for (const auto& e : usb.sent)
            if (e.first == 0x01 || e.first == 0x02)
                all += e.second;
        return all;
    }
};

} // namespace

TEST(Firmware, TargetTable)
{
    const std::vector<std::pair<int, QString>> rows = {
        {1, "0:/sys/varnel.bin"},      {7, "0:/sys/toskPlus.bin"},       {10, "0:/sys/varnelx.bin"},
        {14, "1:/sys/fennickp.bin"},   {17, "1:/sys/qx2.bin"},           {231, "0:/sys/fennickm.bin"},
        {238, "0:/sys/toskBrantmoor.bin"}, {8, ""}, {280, ""}, {0, ""}};
    for (const auto& r : rows)
        EXPECT_EQ(firmwareTarget(r.first), r.second) << r.first;
    int targets = 0;
    for (int pid = 0; pid < 1000; ++pid)
        targets += firmwareTarget(pid).isEmpty() ? 0 : 1;
    EXPECT_EQ(targets, 13);
}

// Product 1: the second vendor id first (nothing answers there), then the
// maker's; the file goes to its target with its digest and is applied.
TEST(Firmware, UploadsAppliesAndReportsProgress)
{
    UsbUpdate bus;
    const UsbVendorIds saved = firmwareVendorIds();
    EXPECT_EQ(saved.maker, kMakerVid);
    setFirmwareVendorIds({kMakerVid, 0x1234});
    bus.usb.devices.push_back(ScriptedUsb::printer(kMakerVid, 1, "SN1"));
    const std::string data = firmwareBytes(20000);
    TempFile file(data);
    EXPECT_EQ(ComUtils::instance()->updateFirmware(QString::fromStdString(file.path), 1, &record, nullptr), 0);
    setFirmwareVendorIds(saved);

    ASSERT_EQ(bus.opened.size(), 2u);
    using Ids = std::pair<unsigned short, unsigned short>;
    EXPECT_EQ(bus.opened[0], Ids(0x1234, 1));
    EXPECT_EQ(bus.opened[1], Ids(kMakerVid, 1));
    const auto files = bus.printer.files();
    ASSERT_EQ(files.count("0:/sys/varnel.bin"), 1u);
    EXPECT_TRUE(files.at("0:/sys/varnel.bin") == data);
    const std::string sent = bus.commands();
    EXPECT_NE(sent.find("~M28 20000 0:/sys/varnel.bin\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("~M29 " + md5(data) + "\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("~M600\r\n"), std::string::npos);
    EXPECT_EQ(sent.substr(sent.size() - 7), "~M602\r\n"); // released at the end
    ASSERT_FALSE(bus.progress.empty());
    EXPECT_EQ(bus.progress.back(), 100);
    for (size_t i = 0; i + 1 < bus.progress.size(); ++i)
        EXPECT_LE(bus.progress[i], 99);
}

TEST(Firmware, NothingIsSentWithoutATarget)
{
    struct Row { int pid; bool devicePresent; bool fileExists; bool connects; };
    // Product 8 has no firmware; a missing file; no printer at all.
    for (const Row& r : {Row{8, true, true, true}, Row{7, true, false, true}, Row{7, false, true, false}}) {
        SCOPED_TRACE(r.pid);
        UsbUpdate bus;
        if (r.devicePresent)
            bus.usb.devices.push_back(ScriptedUsb::printer(kMakerVid, std::uint16_t(r.pid), "SN"));
        TempFile file(firmwareBytes(100));
        const QString path = r.fileExists ? QString::fromStdString(file.path) : QString("/nonexistent/fw.bin");
        EXPECT_EQ(updateUsbFirmware(path, r.pid, &record, nullptr), 1);
        const std::string sent = bus.commands();
        EXPECT_EQ(sent.find("~M28"), std::string::npos);
        EXPECT_EQ(sent.find("~M601 S0") != std::string::npos, r.connects);
        EXPECT_EQ(bus.usb.count("close 1"), r.connects ? 1 : 0); // released again
        EXPECT_TRUE(bus.progress.empty());
        ASSERT_EQ(bus.opened.size(), 1u); // only product 1 has a second vendor id
    }
}

// A target on drive 1 goes to the upload as it stands, with the digest.
TEST(Firmware, DriveOneTargetKeepsItsPath)
{
    ensurePrinterTestApp();
    comfake::FakeConfig cfg;
    cfg.version = ""; // the acknowledged-packet form, which carries the digest
    FakePrinter printer(cfg);
    ASSERT_TRUE(printer.start());
    setFirmwareTransportFactory([&](unsigned short, unsigned short, const std::string&) {
        return new com::ComWifi("127.0.0.1", printer.port(), "", false);
    });
    const std::string data = firmwareBytes(9000);
    TempFile file(data);
    std::vector<int> progress;
    g_progress = &progress;
    EXPECT_EQ(updateUsbFirmware(QString::fromStdString(file.path), 14, &record, nullptr), 0);
    setFirmwareTransportFactory(nullptr);
    const auto files = printer.files();
    ASSERT_EQ(files.count("1:/sys/fennickp.bin"), 1u);
    EXPECT_TRUE(files.at("1:/sys/fennickp.bin") == data);
    const auto lines = printer.receivedLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "~M28 9000 1:/sys/fennickp.bin"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "~M29 " + md5(data)), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "~M600"), lines.end());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
}
