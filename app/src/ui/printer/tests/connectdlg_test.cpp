// The connect dialog and the connect helper against the single-printer
// manager and the fake printer: the mode list of a model, the history,
// connecting by a typed address, a failed attempt, and the helper's slots.
#include "ClosingGate.h"
#include "ComMgr.h"
#include "ConfigMgr.h"
#include "ConnectDlg.h"
#include "ConnectRules.h"
#include "DataMgr.h"
#include "FakePrinter.h"
#include "MsgDlg.h"
#include "support/GatedPrinter.h"
#include "support/ToolkitTestApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

bool waitFor(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void disconnectPrinter()
{
    ComMgr* m = ComMgr::instance();
    m->disconnect();
    waitFor([m] { return !m->isConnect(); }, 5000);
}

} // namespace

TEST(ConnectRules, PortText)
{
    const std::pair<QString, unsigned short> rows[] = {
        {"8899", 8899}, {"65535", 65535}, {"0", 0}, {"99999", 0}, {"abc", 0}, {"", 0}, {"-1", 0}, {"12x", 0}};
    for (const auto& r : rows)
        EXPECT_EQ(connectPort(r.first), r.second) << r.first.toStdString();
}

TEST(ConnectRules, ModesOfAModel)
{
    DatMachine m;
    m.usbLink = true;
    auto items = connectModes(m);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].text, "USB");
    EXPECT_EQ(items[0].mode, 0);
    m.usbLink = false;
    m.wifiLink = m.ethernetLink = true;
    items = connectModes(m);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].text, "Wi-Fi");
    EXPECT_EQ(items[0].mode, 1);
    EXPECT_EQ(items[1].text, ""); // "Ethernet" of the text table
    EXPECT_EQ(items[1].mode, 1);
}

TEST(ConnectDlg, CatalogueModelsAreReachedOverTheNetwork)
{
    ensureToolkitApp();
    ConnectDlg dlg;
    for (int id : {20, 21}) {
        dlg.onMachineIdChanged(id);
        ASSERT_EQ(dlg.modeList()->count(), 2);
        EXPECT_EQ(dlg.modeList()->itemText(0), "Wi-Fi");
        EXPECT_EQ(dlg.modeList()->itemText(1), "Ethernet");
        EXPECT_EQ(dlg.modeList()->itemData(1).toInt(), 1);
        EXPECT_TRUE(dlg.usbList()->isHidden());
        EXPECT_FALSE(dlg.addressEdit()->isHidden());
        EXPECT_EQ(dlg.deviceLabel()->text(), "IP Address:");
    }
    dlg.onMachineIdChanged(999); // unknown: nothing changes
    EXPECT_EQ(dlg.modeList()->count(), 2);
    for (const auto& r : {std::make_pair(0, 320), std::make_pair(1, 480), std::make_pair(2, 640)}) {
        dlg.onFontSizeChanged(r.first);
        EXPECT_EQ(dlg.frame()->minimumWidth(), r.second);
    }
}

TEST(ConnectDlg, OpensWithTheHistory)
{
    ensureToolkitApp();
    CfgHistory& h = ConfigMgr::instance()->history;
    h.connectMode = 1;
    h.connectIpPort = "10.0.0.5:8899";
    ConnectDlg dlg;
    QString shown;
    onNextModal([&](QWidget* w) {
        shown = dlg.addressEdit()->text();
        w->grab().save("/tmp/connectdlg.png");
        static_cast<QDialog*>(w)->reject();
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_EQ(shown, "10.0.0.5:8899");
    // The screenshot shows the dialog: not one flat colour.
    QImage shot("/tmp/connectdlg.png");
    ASSERT_FALSE(shot.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 10);
    EXPECT_GE(shot.width(), 480); // the frame's width at the middle font level
}

TEST(ConnectDlg, TypedAddressOfAPrinterAcceptsTheDialog)
{
    ensureToolkitApp();
    comfake::FakePrinter fake;
    ASSERT_TRUE(fake.start());
    ConnectDlg dlg;
    ConnectMgr::instance()->setConnectDlg(&dlg);
    dlg.show();
    const QString target = QString("127.0.0.1:%1").arg(fake.port());
    dlg.addressEdit()->setText(target);
    dlg.onConnect(); // returns when the manager has answered
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(ComMgr::instance()->isConnect());
    // The choice is in the settings file.
    EXPECT_EQ(ConfigMgr::instance()->history.connectIpPort, target);
    QSettings file(ConfigMgr::filePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value("history/connectIpPort").toString(), target);
    EXPECT_EQ(file.value("history/connectMode").toInt(), 1);

    // While connected the helper answers at once, without the dialog.
    int boxes = 0;
    ScopedMsgResponder answer([&](const MsgRequest&) { return ++boxes, 0; });
    EXPECT_TRUE(ConnectMgr::instance()->doConnect());
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(ConnectMgr::instance()->doDisconnect()); // waits for the end
    EXPECT_FALSE(ComMgr::instance()->isConnect());
    EXPECT_EQ(fake.receivedLines().back(), "~M602");
    EXPECT_TRUE(ConnectMgr::instance()->doDisconnect()); // nothing to end
    EXPECT_EQ(boxes, 0);
    ConnectMgr::instance()->setConnectDlg(nullptr);
}

TEST(ConnectDlg, FailedAttemptKeepsTheDialogOpen)
{
    ensureToolkitApp();
    unsigned short port;
    {
        comfake::FakePrinter gone;
        ASSERT_TRUE(gone.start());
        port = gone.port();
    }
    ConnectDlg dlg;
    dlg.show();
    dlg.addressEdit()->setText(QString("127.0.0.1:%1").arg(port));
    std::vector<MsgRequest> boxes;
    ScopedMsgResponder answer([&](const MsgRequest& r) { return boxes.push_back(r), 0; });
    dlg.onConnect();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].text, QString("Connection failed(127.0.0.1:%1)!").arg(port));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(ComMgr::instance()->isConnect());
    disconnectPrinter();
}

TEST(ConnectMgr, ShowsTheManagersErrors)
{
    ensureToolkitApp();
    ConnectMgr::instance();
    std::vector<MsgRequest> boxes;
    ScopedMsgResponder answer([&](const MsgRequest& r) { return boxes.push_back(r), 0; });
    emit ComMgr::instance()->connectErrored("Network error!");
    ASSERT_TRUE(waitFor([&] { return boxes.size() == 1; }, 2000));
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].text, "Network error!");
}

// A disconnect asked for while the connection is already ending on failures
// brings no disconnectDone; the helper's wait ends with the connection.
TEST(ConnectMgr, DisconnectRacingTheEndOfTheConnection)
{
    ensureToolkitApp();
    GatedPrinter* printer = nullptr;
    ComConnection::setTransportFactory([&](const ComConnectionInfo&, const std::string&) {
        printer = new GatedPrinter;
        return printer;
    });
    ComMgr* m = ComMgr::instance();
    QSignalSpy changed(m, &ComMgr::connectChanged);
    QSignalSpy done(m, &ComMgr::disconnectDone);
    com::usb_dev device{};
    ASSERT_TRUE(m->connect(device));
    ASSERT_TRUE(waitFor([&] { return changed.count() == 1; }, 5000));
    printer->failing = true;
    printer->gate.release(3);
    ASSERT_TRUE(printer->entered.tryAcquire(4, 8000)); // the fourth failure, which ends the loop
    ScopedMsgResponder answer([](const MsgRequest&) { return 0; }); // the "Network error!" box
    QTimer::singleShot(100, [&] { printer->gate.release(); });
    // Should the wait not end with the connection, this lets it go and the
    // test fails below instead of hanging.
    bool rescued = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        rescued = true;
        emit m->disconnectDone();
    });
    watchdog.start(8000);
    EXPECT_TRUE(ConnectMgr::instance()->doDisconnect());
    watchdog.stop();
    EXPECT_FALSE(rescued);
    EXPECT_FALSE(m->isConnect());
    EXPECT_EQ(done.count(), 0);
    ComConnection::setTransportFactory(nullptr);
}

// The program closes while the helper waits for a disconnect the printer
// never answers: the manager's report no longer reaches the window then, so
// the close itself ends the wait. The close cannot be undone, hence a
// process of its own; one that still waits is ended with status 4.
TEST(ConnectMgrDeathTest, TheDisconnectWaitEndsWhenTheProgramCloses)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            ensureToolkitApp();
            comfake::FakePrinter fake;
            fake.addKnob({"M602", comfake::Knob::Silence});
            ComMgr* m = ComMgr::instance();
            if (!fake.start() || !m->connect("127.0.0.1", fake.port()) || !waitFor([m] { return m->isConnect(); }, 5000))
                std::_Exit(5);
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(8));
                std::_Exit(4);
            }).detach();
            QTimer::singleShot(300, [] { closinggate::begin(); });
            ConnectMgr::instance()->doDisconnect();
            std::fprintf(stderr, "the wait ended\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "the wait ended");
}
