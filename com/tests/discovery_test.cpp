// Network discovery between two private network namespaces joined by a
// virtual Ethernet pair: this program's namespace holds the discovering side
// (10.200.0.1/24), a second one the answering printers (10.200.0.11 and
// .12). Nothing here touches the host's interfaces; where the namespaces
// cannot be made, the tests are skipped.
#include "com/ComFact.h"
#include "support/NetNamespace.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace com;

using Responder = DiscoveryResponder;
using Request = DiscoveryRequest;
using Printers = DiscoveryPrinters;

class Discovery : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_skip = makeDiscoveryNamespaces();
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
        ASSERT_TRUE(inPrintersNamespace(fn));
    }
    static bool ip(const std::string& args)
    {
        return ipCommand(args);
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
    static std::string s_skip;
};

std::string Discovery::s_skip;

TEST_F(Discovery, TwoPrintersTwoRecords)
{
    Printers printers;
    Responder a{"10.200.0.11", "Lab A"};
    a.port = 8899;
    a.pid = 7;
    a.extra = 3;
    Responder b{"10.200.0.12", "Lab B"};
    b.multicastName = ""; // answers the broadcast only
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
    Responder a{"10.200.0.11", "By broadcast"};
    a.multicastName = "By group";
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
    Responder shortAnswer{"10.200.0.11", "Short"};
    shortAnswer.size = 100;
    Responder noZero{"10.200.0.12", "x"};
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
    inPrinters([&] { ASSERT_TRUE(printers.open({Responder{"10.200.0.11", "A"}})); });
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
