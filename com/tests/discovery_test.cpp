// Network discovery between two private network namespaces joined by a
// virtual Ethernet pair: this program's namespace holds the discovering side
// (10.200.0.1/24), a second one the answering printers (10.200.0.11 and
// .12). Nothing here touches the host's interfaces; where the namespaces
// cannot be made, the tests are skipped.
#include "com/ComFact.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace com;

namespace {

std::string ipTool()
{
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (::access(p, X_OK) == 0)
            return p;
    return {};
}

bool writeFile(const char* path, const std::string& text)
{
    int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// One printer: answers requests to the multicast group and to the broadcast
// port, from its own address, with a 140-byte answer (or `size` bytes).
struct Responder {
    std::string ip;
    std::string multicastName; // empty: ignores the multicast request
    std::string broadcastName; // empty: ignores the broadcast request
    unsigned short port = 8899, vid = 0x3184, pid = 7, extra = 0;
    int size = 140;
    bool nameWithoutZero = false;
};

struct Request {
    bool multicast;
    std::string from; // interface address in the request
    unsigned short port;
};

class Printers {
public:
    // Opens the sockets; the calling thread must be in the printers' namespace.
    bool open(const std::vector<Responder>& responders)
    {
        m_responders = responders;
        m_multicast = listener(ComFact::kMulticastPort, true);
        m_broadcast = listener(ComFact::kBroadcastPort, false);
        if (m_multicast < 0 || m_broadcast < 0)
            return false;
        for (const Responder& r : m_responders) {
            int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            ::inet_pton(AF_INET, r.ip.c_str(), &sa.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
                return false;
            m_senders.push_back(fd);
        }
        m_thread = std::thread([this] { run(); });
        return true;
    }
    ~Printers()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_senders)
            ::close(fd);
        if (m_multicast >= 0)
            ::close(m_multicast);
        if (m_broadcast >= 0)
            ::close(m_broadcast);
    }
    std::vector<Request> requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    static int listener(unsigned short port, bool multicast)
    {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd);
            return -1;
        }
        if (multicast) {
            ip_mreq m{};
            ::inet_pton(AF_INET, ComFact::kMulticastGroup, &m.imr_multiaddr);
            ::inet_pton(AF_INET, "10.200.0.11", &m.imr_interface);
            if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
                ::close(fd);
                return -1;
            }
        }
        return fd;
    }
    void run()
    {
        while (!m_stop) {
            pollfd p[2] = {{m_multicast, POLLIN, 0}, {m_broadcast, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN))
                    continue;
                unsigned char req[64];
                ssize_t n = ::recv(p[i].fd, req, sizeof req, 0);
                if (n != 8)
                    continue;
                in_addr from;
                std::memcpy(&from.s_addr, req, 4);
                const unsigned short port = static_cast<unsigned short>(req[4] << 8 | req[5]);
                char text[INET_ADDRSTRLEN];
                ::inet_ntop(AF_INET, &from, text, sizeof text);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_requests.push_back({i == 0, text, port});
                }
                for (size_t k = 0; k < m_responders.size(); ++k)
                    answer(k, i == 0, from, port);
            }
        }
    }
    void answer(size_t k, bool multicast, in_addr to, unsigned short port)
    {
        const Responder& r = m_responders[k];
        const std::string& name = multicast ? r.multicastName : r.broadcastName;
        if (name.empty())
            return;
        unsigned char a[140] = {};
        if (r.nameWithoutZero)
            std::memset(a, 'N', 128);
        else
            std::memcpy(a, name.data(), std::min<size_t>(name.size(), 127));
        auto put = [&](int at, unsigned short v) {
            a[at] = static_cast<unsigned char>(v >> 8);
            a[at + 1] = static_cast<unsigned char>(v & 0xff);
        };
        std::memset(a + 128, 0xEE, 4); // not read
        put(132, r.port);
        put(134, r.vid);
        put(136, r.pid);
        put(138, r.extra);
        sockaddr_in dest{};
        dest.sin_family = AF_INET;
        dest.sin_addr = to;
        dest.sin_port = htons(port);
        ::sendto(m_senders[k], a, size_t(r.size), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
    }

    std::vector<Responder> m_responders;
    std::vector<int> m_senders;
    int m_multicast = -1;
    int m_broadcast = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Request> m_requests;
};

} // namespace

class Discovery : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_skip = makeNamespaces();
    }

    void SetUp() override
    {
        if (!s_skip.empty())
            GTEST_SKIP() << s_skip;
    }

    // Runs `fn` with this thread in the printers' namespace.
    template <class Fn>
    static void inPrinters(Fn fn)
    {
        ASSERT_EQ(::setns(s_printersNs, CLONE_NEWNET), 0);
        fn();
        ASSERT_EQ(::setns(s_ownNs, CLONE_NEWNET), 0);
    }
    static bool ip(const std::string& args)
    {
        const bool ok = std::system((s_ip + " " + args + " >/dev/null 2>&1").c_str()) == 0;
        if (!ok)
            std::fprintf(stderr, "ip %s: failed\n", args.c_str());
        return ok;
    }

    static std::vector<wifi_dev> discover(int& rc, std::string* printed = nullptr)
    {
        ComFact fact;
        std::vector<wifi_dev> list(1);
        testing::internal::CaptureStdout();
        rc = fact.list_dev(list);
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed)
            *printed = out;
        return list;
    }

private:
    static std::string makeNamespaces()
    {
        s_ip = ipTool();
        if (s_ip.empty())
            return "no ip tool to set up the test network";
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return std::string("private network namespaces are not permitted here: ") + std::strerror(errno);
        writeFile("/proc/self/setgroups", "deny");
        if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "cannot map the user in the private namespace";
        s_ownNs = ::open("/proc/thread-self/ns/net", O_RDONLY);
        // The printers' namespace: made by a helper thread, kept by a descriptor.
        std::thread([] {
            if (::unshare(CLONE_NEWNET) == 0)
                s_printersNs = ::open("/proc/thread-self/ns/net", O_RDONLY);
        }).join();
        if (s_ownNs < 0 || s_printersNs < 0)
            return "cannot make a second network namespace";
        const std::string target = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(s_printersNs);
        if (!ip("link add va type veth peer name vb") || !ip("addr add 10.200.0.1/24 dev va")
            || !ip("link set va up") || !ip("link set vb netns " + target))
            return "cannot set up a virtual Ethernet pair";
        bool ok = false;
        ::setns(s_printersNs, CLONE_NEWNET);
        ok = ip("addr add 10.200.0.11/24 dev vb") && ip("addr add 10.200.0.12/24 dev vb")
             && ip("link set vb up") && ip("link set lo up");
        ::setns(s_ownNs, CLONE_NEWNET);
        if (!ok)
            return "cannot configure the printers' side";
        // Let the link come up before the first request.
        for (int i = 0; i < 50; ++i) {
            if (std::system((s_ip + " link show va | grep -q LOWER_UP").c_str()) == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    static std::string s_skip;
    static std::string s_ip;
    static int s_ownNs;
    static int s_printersNs;
};

std::string Discovery::s_skip;
std::string Discovery::s_ip;
int Discovery::s_ownNs = -1;
int Discovery::s_printersNs = -1;

TEST_F(Discovery, TwoPrintersTwoRecords)
{
    Printers printers;
    Responder a{"10.200.0.11", "Lab A", "Lab A"};
    a.port = 8899;
    a.pid = 7;
    a.extra = 3;
    Responder b{"10.200.0.12", "", "Lab B"}; // answers the broadcast only
    b.port = 9000;
    b.pid = 280;
    inPrinters([&] { ASSERT_TRUE(printers.open({a, b})); });
    int rc = -1;
    auto list = discover(rc);
    EXPECT_EQ(rc, COM_OK);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].name, "Lab A");
    EXPECT_STREQ(list[0].ip, "10.200.0.11");
    EXPECT_EQ(list[0].port, 8899);
    EXPECT_EQ(list[0].vid, 0x3184);
    EXPECT_EQ(list[0].pid, 7);
    EXPECT_EQ(list[0].extra, 3);
    EXPECT_STREQ(list[1].name, "Lab B");
    EXPECT_STREQ(list[1].ip, "10.200.0.12");
    EXPECT_EQ(list[1].port, 9000);
    EXPECT_EQ(list[1].pid, 280);
    // The requests: the interface address and the port to answer to.
    auto requests = printers.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const Request& r : requests) {
        EXPECT_EQ(r.from, "10.200.0.1");
        EXPECT_EQ(r.port, r.multicast ? 18000 : 18001);
    }
}

TEST_F(Discovery, OnePrinterAnsweringBothIsListedOnceWithTheMulticastValues)
{
    Printers printers;
    Responder a{"10.200.0.11", "By group", "By broadcast"};
    inPrinters([&] { ASSERT_TRUE(printers.open({a})); });
    int rc = -1;
    auto list = discover(rc);
    EXPECT_EQ(rc, COM_OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].name, "By group");
}

TEST_F(Discovery, MalformedAnswers)
{
    Printers printers;
    Responder shortAnswer{"10.200.0.11", "Short", "Short"};
    shortAnswer.size = 100;
    Responder noZero{"10.200.0.12", "x", "x"};
    noZero.nameWithoutZero = true;
    inPrinters([&] { ASSERT_TRUE(printers.open({shortAnswer, noZero})); });
    int rc = -1;
    auto list = discover(rc);
    EXPECT_EQ(rc, COM_OK);
    ASSERT_EQ(list.size(), 1u); // the short answer is dropped
    EXPECT_STREQ(list[0].ip, "10.200.0.12");
    EXPECT_EQ(std::string(list[0].name), std::string(127, 'N'));
}

TEST_F(Discovery, OneRequestPairPerNetwork)
{
    // A second interface in the same network, and one in another network.
    ASSERT_TRUE(ip("link add vc type veth peer name vd") && ip("addr add 10.200.0.2/24 dev vc")
                && ip("link set vc up") && ip("link set vd up"));
    ASSERT_TRUE(ip("link add vx type veth peer name vy") && ip("addr add 10.201.0.1/24 dev vx")
                && ip("link set vx up") && ip("link set vy up"));
    Printers printers;
    inPrinters([&] { ASSERT_TRUE(printers.open({Responder{"10.200.0.11", "A", "A"}})); });
    int rc = -1;
    std::string printed;
    auto list = discover(rc, &printed);
    EXPECT_EQ(rc, COM_OK);
    EXPECT_EQ(list.size(), 1u);
    auto count = [&](const std::string& s) {
        int n = 0;
        for (size_t at = printed.find(s); at != std::string::npos; at = printed.find(s, at + 1))
            ++n;
        return n;
    };
    // Every usable interface is printed once; those that send, once more.
    EXPECT_EQ(count("name: va\n"), 2);
    EXPECT_EQ(count("name: vc\n"), 1);
    EXPECT_EQ(count("name: vx\n"), 2);
    EXPECT_EQ(count("name: lo\n"), 0);
    EXPECT_NE(printed.find("name: va\nip: 10.200.0.1\nbroadcast: 10.200.0.255\nsubnet: 10.200.0.0\n"
                           "netmask: 255.255.255.0\n\n"),
              std::string::npos);
    for (const Request& r : printers.requests())
        EXPECT_EQ(r.from, "10.200.0.1");

    // The second network's sockets cannot be bound: 1 and nothing listed.
    int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(18003);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    list = discover(rc);
    EXPECT_EQ(rc, COM_UNKNOWN);
    EXPECT_TRUE(list.empty());
    ::close(blocker);
    ip("link del vc");
    ip("link del vx");
}

TEST_F(Discovery, NoInterfaceNoPrinter)
{
    // A namespace of its own with only the loopback interface.
    int rc = -1;
    std::vector<wifi_dev> list(1);
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0)
            return;
        const auto start = std::chrono::steady_clock::now();
        ComFact fact;
        rc = fact.list_dev(list);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
    }).join();
    EXPECT_EQ(rc, COM_OK);
    EXPECT_TRUE(list.empty());
}
