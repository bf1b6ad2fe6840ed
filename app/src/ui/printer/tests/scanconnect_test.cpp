// Scan-and-connect of the device panel inside private network namespaces:
// three fake printers answer discovery from 10.200.0.11 to .13 and take
// connections there (through relays to their loopback ports in the
// printers' namespace); the third is held by another client.
#include "ConnectResDlg.h"
#include "DeviceWgt.h"
#include "MultiComMgr.h"
#include "support/NetNamespace.h"
#include "support/PrinterUiTestApp.h"
#include "support/ToolkitTestApp.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Forwards TCP connections from ip:port to 127.0.0.1:target of the
// namespace the relay was opened in.
class Relay {
public:
    // Must run in the namespace the relay is to serve. A socket belongs to the network namespace
    // of the thread that creates it, and a new thread inherits its creator's namespace, so the
    // sockets run() opens later also reach that namespace's loopback. Returns false, with no
    // thread started, when the address cannot be bound or listened on.
    bool open(const char* ip, unsigned short port, unsigned short target)
    {
        // Set before the accept thread starts, because run() reads it without a lock.
        m_target = target;
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, ip, &sa.sin_addr);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_listen, 8) != 0)
            return false;
        m_accept = std::thread([this] { run(); });
        return true;
    }
    ~Relay()
    {
        // Both loops test this flag at least every 20 ms while idle, so the joins below end soon.
        // The accept thread goes first because it appends to m_pumps, and the listening socket is
        // closed once no thread polls it. A relay that was not opened has nothing to join and
        // keeps -1 as its socket.
        m_stop = true;
        if (m_accept.joinable())
            m_accept.join();
        for (auto& t : m_pumps)
            t.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The 20 ms timeout bounds how long a stop request goes unnoticed; a timeout or an
            // interrupted poll just tests the flag again.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int in = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (in < 0)
                continue;
            const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(m_target);
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // A target that refuses costs this one client its connection, while the relay goes on
            // accepting others.
            if (::connect(out, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
                ::close(in);
                ::close(out);
                continue;
            }
            m_pumps.emplace_back([this, in, out] { pump(in, out); });
        }
    }
    // Serves both directions of one connection in a single thread and owns both descriptors, which
    // it closes on leaving.
    void pump(int a, int b)
    {
        char buf[65536];
        while (!m_stop) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0)
                continue;
            bool closed = false;
            for (int k = 0; k < 2; ++k) {
                // Hang-up and error also lead to recv, which first delivers bytes still queued and
                // then reports the end through 0 or -1.
                if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(p[k].fd, buf, sizeof buf, 0);
                // The end of either side ends the whole connection, so a client that disconnects
                // is seen as gone by the fake printer too.
                if (n <= 0) {
                    closed = true;
                    break;
                }
                const int to = k == 0 ? b : a;
                // send may take only part of the data: of 1000 bytes with 600 taken, the next
                // round sends the remaining 400 from buf + 600. MSG_NOSIGNAL turns a write to a
                // closed peer into an error return instead of a SIGPIPE that would end the test
                // process.
                for (ssize_t sent = 0; sent < n;) {
                    const ssize_t w = ::send(to, buf + sent, size_t(n - sent), MSG_NOSIGNAL);
                    if (w <= 0) {
                        closed = true;
                        break;
                    }
                    sent += w;
                }
            }
            if (closed)
                break;
        }
        ::close(a);
        ::close(b);
    }

    int m_listen = -1;
    unsigned short m_target = 0;
    // Atomic because the destroying thread writes it while the accept and pump threads read it.
    std::atomic<bool> m_stop{false};
    std::thread m_accept;
    std::vector<std::thread> m_pumps;
};

std::string ipTool()
{
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(p, X_OK) == 0)
            return p;
    return {};
}

// Plays the other client: connects to a fake's loopback port, sends one command and waits up to 2
// s for the answer, so the fake has normally handled it before the scan starts. The returned
// descriptor keeps the printer held until the caller closes it; -1 means no connection.
int holdControl(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return -1;
    // The array is 11 bytes with its terminating zero, and sizeof line - 1 sends the 10 bytes of
    // the command.
    const char line[] = "~M601 S1\r\n";
    ::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 2000);
    ::recv(fd, buf, sizeof buf, 0);
    return fd;
}

// Looks rows up by name because scans and new connections change their order. Returns nullptr when
// no row matches, so the test asserts the rows exist before using them.
MachineItemWgt* rowNamed(DeviceWgt& panel, const QString& name)
{
    for (int i = 0; i < panel.foundList()->count(); ++i)
        if (panel.foundRow(i)->machineName() == name)
            return panel.foundRow(i);
    return nullptr;
}

} // namespace

TEST(ScanAndConnect, FoundPrintersAreConnectedAndReported)
{
    const std::string skip = makeDiscoveryNamespaces();
    if (!skip.empty())
        GTEST_SKIP() << skip;
    const std::string ip = ipTool();
    // Carried out of the lambda because an ASSERT inside it would return from the lambda alone and
    // let the test run on.
    bool added = false;
    inPrintersNamespace([&] {
        added = std::system((ip + " addr add 10.200.0.13/24 dev vb >/dev/null 2>&1").c_str()) == 0;
    });
    ASSERT_TRUE(added);

    std::vector<std::unique_ptr<comfake::FakePrinter>> fakes;
    Relay relays[4];
    DiscoveryPrinters discovery;
    int holder = -1;
    bool ready = true;
    inPrintersNamespace([&] {
        for (int i = 0; i < 4; ++i) {
            comfake::FakeConfig cfg;
            cfg.machineName = "Fake" + std::to_string(i + 1);
            cfg.serialNumber = "SN-" + cfg.machineName;
            fakes.push_back(std::make_unique<comfake::FakePrinter>(cfg));
            ready = ready && fakes.back()->start();
        }
        ready = ready && relays[0].open("10.200.0.11", 8899, fakes[0]->port())
                && relays[1].open("10.200.0.12", 8899, fakes[1]->port())
                && relays[2].open("10.200.0.13", 8899, fakes[2]->port())
                && relays[3].open("10.200.0.12", 9001, fakes[3]->port()); // not discovered
        ready = ready && discovery.open({{"10.200.0.11", "Fake1", 8899, 0x1234, 280},
                                         {"10.200.0.12", "Fake2", 8899, 0x1234, 280},
                                         {"10.200.0.13", "Fake3", 8899, 0x1234, 280}});
        // Goes straight to the fake's own port and comes before the panel exists, so Fake3 is
        // already taken when the scan tries it.
        holder = holdControl(fakes[2]->port());
    });
    ASSERT_TRUE(ready);
    ASSERT_GE(holder, 0);

    ensurePrinterUiApp();
    std::vector<int> published;
    DevicePanelHooks& hooks = DevicePanelHooks::instance();
    hooks.currentMachineId = [] { return 20; };
    hooks.setPlatformSize = [](int, int) {};
    hooks.taskBusy = [] { return false; };
    hooks.setCurConnectIds = [&](const std::vector<int>& ids) { published = ids; };
    hooks.localAddresses = [] { return QStringList({"10.200.0.1"}); };
    MultiComMgr* reg = MultiComMgr::instance();
    {
        DeviceWgt panel;
        QStringList branches, children;
        bool expanded = false;
        // Copies the dialog's tree into the locals and accepts it so that the blocked caller can
        // go on. It serves several dialogs, hence the clearing first.
        auto readResult = [&](QWidget* w) {
            auto* dlg = static_cast<ConnectResDlg*>(w);
            branches.clear();
            children.clear();
            for (int i = 0; i < dlg->tree()->topLevelItemCount(); ++i) {
                QTreeWidgetItem* top = dlg->tree()->topLevelItem(i);
                branches << top->text(0);
                expanded = top->isExpanded();
                for (int c = 0; c < top->childCount(); ++c)
                    children << top->child(c)->text(0);
            }
            saveShot(dlg, "printer-scan-result");
            dlg->accept();
        };
        // Registered before onScan, which returns only after its result dialog has been closed;
        // the expectations below therefore read filled lists.
        onNextModal(readResult, 20000);
        panel.tabs()->setCurrentIndex(1);
        panel.onScan();
        // The tree lists just the failure: Fake1 and Fake2 connect and do not appear in it, while
        // Fake3 is held by the other client.
        EXPECT_EQ(branches, QStringList({"Connection Failed!"}));
        EXPECT_EQ(children, QStringList({"Fake3 - IP: 10.200.0.13:8899"}));
        EXPECT_TRUE(expanded);
        ASSERT_EQ(panel.foundList()->count(), 3);
        ASSERT_TRUE(rowNamed(panel, "Fake1") && rowNamed(panel, "Fake2") && rowNamed(panel, "Fake3"));
        EXPECT_EQ(rowNamed(panel, "Fake1")->machineStatus(), Connected);
        EXPECT_EQ(rowNamed(panel, "Fake2")->machineStatus(), Connected);
        EXPECT_EQ(rowNamed(panel, "Fake3")->machineStatus(), Occupied);
        EXPECT_EQ(rowNamed(panel, "Fake3")->statusLabel()->text(), "Occupied");
        EXPECT_EQ(rowNamed(panel, "Fake1")->addressLabel()->text(), "10.200.0.11:8899");
        // Showing the panel on this tab scans once more, after it is visible.
        branches.clear();
        onNextModal(readResult, 20000);
        panel.show();
        EXPECT_TRUE(waitFor([&] { return !branches.isEmpty(); }, 20000));
        waitFor([] { return false; }, 100);
        saveShot(&panel, "printer-panel-connection");

        // A rescan keeps the connected printers first and connects nothing twice.
        const int conns = reg->getConnectionCnt();
        const int clients1 = fakes[0]->clientCount(), clients2 = fakes[1]->clientCount();
        onNextModal(readResult, 20000);
        bool busy = true; // a background task runs: Connect stays off after the scan
        hooks.taskBusy = [&] { return busy; };
        panel.onScan();
        EXPECT_FALSE(panel.connectButton()->isEnabled());
        busy = false;
        panel.updateBtnStatus();
        EXPECT_TRUE(panel.connectButton()->isEnabled());
        EXPECT_EQ(reg->getConnectionCnt(), conns);
        EXPECT_EQ(fakes[0]->clientCount(), clients1);
        EXPECT_EQ(fakes[1]->clientCount(), clients2);
        ASSERT_EQ(panel.foundList()->count(), 3);
        EXPECT_EQ(panel.foundRow(0)->machineStatus(), Connected);
        EXPECT_EQ(panel.foundRow(1)->machineStatus(), Connected);
        EXPECT_EQ(panel.foundRow(2)->machineName(), "Fake3");

        panel.onRefreshConnectedMachine();
        ASSERT_EQ(published.size(), 2u);

        // The other client lets go: typing Fake3's address marks its row.
        ::close(holder);
        // Runs the event loop for 200 ms to give the fake time to notice the closed socket;
        // otherwise it could still count as occupied.
        waitFor([] { return false; }, 200);
        panel.addressEdit()->setText("10.200.0.13:8899");
        panel.onConnect();
        EXPECT_EQ(panel.foundList()->count(), 3);
        EXPECT_EQ(rowNamed(panel, "Fake3")->machineStatus(), Connected);
        // A printer discovery did not report: a new connected row on top.
        panel.addressEdit()->setText("10.200.0.12:9001");
        // The host matches Fake2's row but port 9001 does not match 8899, so a fourth row appears
        // instead of Fake2's being reused.
        panel.onConnect();
        ASSERT_EQ(panel.foundList()->count(), 4);
        EXPECT_EQ(panel.foundRow(0)->machineName(), "Fake4");
        EXPECT_EQ(panel.foundRow(0)->machineStatus(), Connected);
        panel.onRefreshConnectedMachine();
        EXPECT_EQ(published.size(), 4u);

        // A dropped printer turns Unconnected and leaves the published ids.
        const int fake1 = rowNamed(panel, "Fake1")->connectId();
        reg->closeConnection(fake1);
        ASSERT_TRUE(waitFor([&] { return !reg->isConnected(fake1); }, 5000));
        EXPECT_EQ(rowNamed(panel, "Fake1")->machineStatus(), Unconnected);
        panel.onRefreshConnectedMachine();
        EXPECT_EQ(published.size(), 3u);
        EXPECT_EQ(std::count(published.begin(), published.end(), fake1), 0);

        // The managed list holds each printer once.
        panel.tabs()->setCurrentIndex(2);
        panel.updateDeviceWgt();
        // Four rows although three printers are connected: the dropped Fake1 stays in the managed
        // list.
        EXPECT_EQ(panel.managedList()->count(), 4);
        panel.hide();
        // Connections are closed with the event loop still running and before the fakes stop, so
        // the registry can finish its side first.
        reg->closeAllConnection();
        waitFor([&] { return reg->getConnectionCnt() == 0; }, 5000);
    }
    for (auto& f : fakes)
        f->stop();
}
