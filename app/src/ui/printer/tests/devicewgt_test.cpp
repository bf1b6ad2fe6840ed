// The device panel with a recording stand-in for the scene and the shared
// state: model, platform and tank choice, demo pages, local addresses, the
// Connect button's rule, typed connections, the managed list and the
// remembered printers.
#include "ConfigMgr.h"
#include "DataMgr.h"
#include "DeviceWgt.h"
#include "MsgDlg.h"
#include "MultiComMgr.h"
#include "PathMgr.h"
#include "support/PrinterUiTestApp.h"
#include "support/ToolkitTestApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Records what the panel asks of the scene and the shared state.
struct Recorder {
    // Backs both machine hooks: the panel reads it through currentMachineId and changes it through
    // setMachineId, so a test can preset the model before building a panel and read back the
    // choice afterwards.
    int machineId = 20;
    bool busy = false;
    QStringList calls;
    std::vector<int> connectedIds;
    QStringList addresses{"192.168.7.2"};
    // Fills the one shared DevicePanelHooks instance with lambdas that hold this Recorder's
    // address. It therefore has to be declared before the panel and outlive it, which the
    // declaration order in each test gives; the next Recorder replaces all the hooks.
    Recorder()
    {
        DevicePanelHooks& h = DevicePanelHooks::instance();
        h.currentMachineId = [this] { return machineId; };
        h.setMachineId = [this](int id) {
            machineId = id;
            calls << QString("machine %1").arg(id);
        };
        // Writes to the ConfigMgr table as well as the log, so the chosen platform outlasts the
        // panel. A test that picks another platform has to set it back to 0 for the tests that
        // follow.
        h.setPlatformSize = [this](int id, int type) {
            ConfigMgr::platformSize(id) = type;
            calls << QString("platform %1 %2").arg(id).arg(type);
        };
        // Each call replaces the whole list and is not logged in calls, so the exact comparisons
        // of calls see only machine, platform, frame and mesh requests.
        h.setCurConnectIds = [this](const std::vector<int>& ids) { connectedIds = ids; };
        h.taskBusy = [this] { return busy; };
        h.setFrameSize = [this](float x, float y, float z, float rx, float ry) {
            calls << QString("frame %1 %2 %3 %4 %5").arg(x).arg(y).arg(z).arg(rx).arg(ry);
        };
        h.updatePlatformModel = [this] { calls << "mesh"; };
        h.localAddresses = [this] { return addresses; };
    }
};

// Looks an entry up by the machine id stored with it, so the tests do not depend on the order of
// the models; findData gives -1 for an id that is not listed.
int indexOfMachine(DeviceWgt& panel, int id)
{
    return panel.machineCombo()->findData(id);
}

QStringList platformTexts(DeviceWgt& panel)
{
    QStringList t;
    for (int i = 0; i < panel.platformCombo()->count(); ++i)
        t << panel.platformCombo()->itemText(i);
    return t;
}

} // namespace

TEST(DeviceWgt, ModelPlatformAndTank)
{
    ensurePrinterUiApp();
    Recorder rec;
    // Set before the panel is built, because the panel takes its first model from the hook.
    // Machine 21 offers one platform and machine 20 two, so switching between them shows the
    // platform list being refilled.
    rec.machineId = 21;
    DeviceWgt panel;
    EXPECT_EQ(platformTexts(panel), QStringList({"Standard Platform"}));
    EXPECT_EQ(panel.tankCombo()->currentText(), "Standard Tank");
    EXPECT_EQ(panel.sizeLabel()->text(), "197*122*200mm");
    EXPECT_EQ(panel.machineCombo()->itemText(panel.machineCombo()->count() - 1), "Please Select Printer Type");

    // Drops whatever building the panel logged. The log is emptied again after the model change,
    // so the comparison below holds only the calls of the platform choice.
    rec.calls.clear();
    panel.machineCombo()->setCurrentIndex(indexOfMachine(panel, 20));
    EXPECT_EQ(rec.machineId, 20);
    EXPECT_EQ(platformTexts(panel), QStringList({"Standard Platform", "Small Platform"}));
    rec.calls.clear();
    panel.platformCombo()->setCurrentIndex(1);
    EXPECT_EQ(panel.tankCombo()->currentText(), "Small Tank");
    EXPECT_EQ(panel.sizeLabel()->text(), "40*58*180mm");
    // Compares the whole list, so the order counts too: the frame size first, then the stored
    // platform, then the mesh. The 40*58*180 volume reaches the frame hook as x, y and z, with 40
    // and 58 repeated as its last two values.
    EXPECT_EQ(rec.calls, QStringList({"frame 40 58 180 40 58", "platform 20 1", "mesh"}));
    EXPECT_EQ(ConfigMgr::platformSize(20), 1);

    // Another model and back: the small platform is chosen again.
    panel.machineCombo()->setCurrentIndex(indexOfMachine(panel, 21));
    EXPECT_EQ(platformTexts(panel), QStringList({"Standard Platform"}));
    panel.machineCombo()->setCurrentIndex(indexOfMachine(panel, 20));
    // Refilling the combo must not fall back to entry 0: the type 1 stored in ConfigMgr for
    // machine 20 has to survive the visit to machine 21, whose list has no second entry.
    EXPECT_EQ(panel.platformCombo()->currentText(), "Small Platform");
    EXPECT_EQ(panel.sizeLabel()->text(), "40*58*180mm");
    panel.platformCombo()->setCurrentIndex(0);
    ConfigMgr::platformSize(20) = 0;
}

TEST(DeviceWgt, DemoPagesAndLocalAddresses)
{
    ensurePrinterUiApp();
    Recorder rec;
    // Starts on the other model so that selecting 20 below is a real change of index; QComboBox
    // sends no change signal when the index stays the same.
    rec.machineId = 21;
    rec.addresses = localAddressList({}); // no usable interface
    DatMachine& m = DataMgr::machine(20);
    // A copy, not a reference: m refers to the shared machine table, and its image lists are
    // replaced for this test only.
    const auto saved = m.images;
    m.images[0] = QStringList({":/mac-model01", "a", "b", "c"});
    m.images[2] = QStringList({"1", "2", "3", "4", "5", "6"});
    DeviceWgt panel;
    panel.machineCombo()->setCurrentIndex(indexOfMachine(panel, 20));
    // Put back as soon as the pages are built and before the first check, so a failed assertion
    // cannot leave the test images in the shared table.
    m.images = saved;
    EXPECT_EQ(panel.imagePage(0)->findChildren<QWidget*>("modelImgWgt").size(), 4);
    // Page heights follow the image count: 4 images give 4 / 3 + 1 = 2 rows of 130, so 260, and
    // the 6 images of page 2 give 3 rows, so 390.
    EXPECT_EQ(panel.imagePage(0)->minimumHeight(), 260);
    EXPECT_EQ(panel.imagePage(2)->findChildren<QWidget*>("modelImgWgt").size(), 6);
    EXPECT_EQ(panel.imagePage(2)->minimumHeight(), 390);
    EXPECT_EQ(panel.imagePage(2)->findChildren<QLabel*>().last()->text(), "model-06");

    const auto edits = panel.localAddressArea()->findChildren<Ip4Edit*>("Ip4Edit");
    // Without a usable interface the area still holds one editor, disabled and showing 0.0.0.0.
    // The assertion stops the test before edits[0] is read from an empty list.
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits[0]->ip(), "0.0.0.0");
    EXPECT_FALSE(edits[0]->isEnabled());

    // One entry for each reason to be left out. The first has the same flags as the second, so its
    // hardware address alone excludes it; the third differs in its second flag and the fourth in
    // its third. An interface with two addresses gives both, in order.
    const std::vector<LocalInterface> ifs = {
        {"00:50:56:C0:00:01", true, true, false, {"10.0.0.1"}},
        {"02:00:00:00:00:09", true, true, false, {"192.168.1.4", "192.168.2.4"}},
        {"02:00:00:00:00:0a", true, false, false, {"10.1.1.1"}},
        {"00:00:00:00:00:00", true, true, true, {"127.0.0.1"}},
        {"00:50:56:c0:00:08", true, true, false, {"172.16.0.1"}}, // compared case-sensitively
    };
    EXPECT_EQ(localAddressList(ifs), QStringList({"192.168.1.4", "192.168.2.4", "172.16.0.1"}));
}

TEST(DeviceWgt, ConnectButtonFollowsTheTaskThread)
{
    ensurePrinterUiApp();
    Recorder rec;
    DeviceWgt panel;
    rec.busy = true;
    // The panel asks the taskBusy hook only when told to look, so a change of the flag shows on
    // the button after this call and not before.
    panel.updateBtnStatus();
    EXPECT_FALSE(panel.connectButton()->isEnabled());
    rec.busy = false;
    panel.updateBtnStatus();
    EXPECT_TRUE(panel.connectButton()->isEnabled());
}

TEST(DeviceWgt, TypedConnectionsManagedListAndRememberedPrinters)
{
    ensurePrinterUiApp();
    Recorder rec;
    // One printer remembered from an earlier run, one of an unknown model.
    QDir().mkpath(PathMgr::instance()->m_connectedMachineDir);
    const QString path = DeviceWgt::macInfoPath();
    {
        // The inner block closes the file, which flushes it to disk before the panel is built and
        // reads it. Machine 77 is the unknown model, so one of the two entries is left.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"([{"macSN":"OLD1","macInfo":{"macName":"Shelf","machineId":21,"bindUser":"x","printTime":"9h","firmware":"0.9"}},
                    {"macSN":"GONE","macInfo":{"macName":"Other","machineId":77}}])");
    }
    comfake::FakeConfig cfg;
    cfg.machineName = "Typed";
    cfg.serialNumber = "SN-TYPED";
    comfake::FakePrinter fake(cfg);
    ASSERT_TRUE(fake.start());
    MultiComMgr* reg = MultiComMgr::instance();
    // Filled in by isConnected below and used from then on to name the connection in the registry.
    int id = -1;
    {
        DeviceWgt panel;
        EXPECT_EQ(panel.macInfos().size(), 1u);
        panel.addressEdit()->setText(QString("127.0.0.1:%1").arg(fake.port()));
        // The editor ignores a text of the wrong shape, so this makes sure that the fake's address
        // was really taken before anything connects to it.
        ASSERT_EQ(panel.addressEdit()->port(), QString::number(fake.port()));
        panel.onConnect();
        // Checked without waiting: onConnect returns only when the connection stands. The managed
        // row comes later, which is why it gets a wait of up to three seconds.
        ASSERT_TRUE(reg->isConnected("127.0.0.1", fake.port(), id));
        ASSERT_EQ(panel.foundList()->count(), 1);
        MachineItemWgt* row = panel.foundRow(0);
        EXPECT_EQ(row->machineStatus(), Connected);
        EXPECT_EQ(row->connectId(), id);
        EXPECT_EQ(row->addressLabel()->text(), QString("127.0.0.1:%1").arg(fake.port()));
        ASSERT_TRUE(waitFor([&] { return panel.managedList()->count() == 1; }, 3000));

        // Connect again: nothing new.
        const int before = fake.clientCount();
        panel.onConnect();
        EXPECT_EQ(panel.foundList()->count(), 1);
        // The client count comes from the printer's side, so it would also reveal a second socket
        // that left no trace in the panel's list.
        EXPECT_EQ(fake.clientCount(), before);

        panel.onRefreshConnectedMachine();
        EXPECT_EQ(rec.connectedIds, std::vector<int>({id}));

        // The remembered printer joins the managed list once.
        panel.tabs()->setCurrentIndex(2);
        panel.updateDeviceWgt();
        ASSERT_EQ(panel.managedList()->count(), 2);
        EXPECT_EQ(panel.managedRow(0)->getMacSN(), "SN-TYPED");
        EXPECT_EQ(panel.managedRow(1)->getMacSN(), "OLD1");
        // A remembered printer that has not been connected in this run reads "Off-line", while one
        // that was connected and dropped reads "Unconnected" further down.
        EXPECT_EQ(panel.managedRow(1)->statusLabel()->text(), "Off-line");
        panel.show();
        // A condition that is never true turns waitFor into a plain pause, here 200 ms for the
        // window to settle before its picture is saved.
        waitFor([] { return false; }, 200);
        saveShot(&panel, "printer-panel-managed");
        panel.tabs()->setCurrentIndex(0);
        waitFor([] { return false; }, 100);
        saveShot(&panel, "printer-panel-type");
        panel.tabs()->setCurrentIndex(2);

        // The file was written when the printer connected.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        EXPECT_TRUE(written.contains("\"SN-TYPED\"")) << written.toStdString();
        // The entry of the unknown model was dropped on reading, so rewriting the file removes it
        // for good.
        EXPECT_FALSE(written.contains("GONE"));

        // A dropped printer: Unconnected, gone from the published ids.
        reg->closeConnection(id);
        ASSERT_TRUE(waitFor([&] { return !reg->isConnected(id); }, 5000));
        // The pointer taken from the found list is still the same row: a lost connection changes
        // its status but does not remove it.
        EXPECT_EQ(row->machineStatus(), Unconnected);
        EXPECT_EQ(panel.managedRow(0)->statusLabel()->text(), "Unconnected");
        panel.onRefreshConnectedMachine();
        EXPECT_TRUE(rec.connectedIds.empty());
        EXPECT_EQ(panel.managedList()->count(), 2);

        // A failed typed connection warns and changes nothing.
        std::vector<MsgRequest> asked;
        // Answers the message box in place of a user, so onConnect does not wait for a click. The
        // vector is declared first because the lambda writes to it.
        ScopedMsgResponder answer([&](const MsgRequest& r) { asked.push_back(r); return 0; });
        fake.stop();
        // The address field still holds the fake's address, and the registry no longer has that
        // connection, so this makes a real attempt instead of stopping at the check for an
        // existing one.
        panel.onConnect();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, "Device Connection");
        EXPECT_EQ(asked[0].text, QString("Connection failed(127.0.0.1:%1)!").arg(fake.port()));
        EXPECT_EQ(panel.foundList()->count(), 1);
        panel.hide();
    }
    // Written at destruction: both printers, in serial-number order.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonArray array = QJsonDocument::fromJson(f.readAll()).array();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array[0].toObject()["macSN"].toString(), "OLD1");
    EXPECT_EQ(array[1].toObject()["macSN"].toString(), "SN-TYPED");
    EXPECT_EQ(array[1].toObject()["macInfo"].toObject()["bindUser"].toString(), "Not Bound");
    EXPECT_EQ(array[1].toObject()["macInfo"].toObject()["machineId"].toInt(), 20);
}

// The printer's picture shows whole, at the default font size and at the
// largest one.
TEST(DeviceWgt, PrinterPictureShowsWholeAtEveryFontSize)
{
    ensurePrinterUiApp();
    Recorder rec;
    const QFont kept = QApplication::font();
    for (const auto& [level, pixels] : {std::pair<int, int>{1, 16}, {2, 21}}) {
        setTestFontLevel(level);
        QFont font = kept;
        font.setPixelSize(pixels);
        QApplication::setFont(font);
        for (int id : {20, 21}) {
            rec.machineId = id;
            DeviceWgt panel;
            panel.onFontSizeChanged(level);
            panel.show();
            // Layout and painting are driven by events, and handling some of them queues more, so
            // several rounds run before the geometry is measured.
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            QLabel* picture = panel.pictureLabel();
            ASSERT_NE(picture->pixmap(), nullptr);
            ASSERT_FALSE(picture->pixmap()->isNull());
            // The visible region leaves out whatever a parent clips, so it equals the label's own
            // rectangle only when no part is cut off.
            const QRect shown = picture->visibleRegion().boundingRect();
            EXPECT_EQ(shown, picture->rect()) << "level " << level << ", printer " << id << ": the picture is cut to "
                                              << shown.width() << " x " << shown.height();
            // Needed besides the check above: a label can be wholly visible and still be shorter
            // than its pixmap, which would crop the picture inside it.
            EXPECT_GE(picture->height(), picture->pixmap()->height()) << level;
            if (id == 20)
                saveShot(&panel, QStringLiteral("printer-device-panel-level%1").arg(level));
        }
    }
    // Font and font level belong to the whole application, so both go back to their starting
    // values for the tests that run later.
    QApplication::setFont(kept);
    setTestFontLevel(1);
}
