#include "support/NetNamespace.h"

#include "com/ComFact.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// These descriptors are the way back and forth between the two namespaces, and stay at -1 until
// the setup has opened them.
int g_ownNs = -1;
int g_printersNs = -1;
std::string g_ip;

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
    // The text has to go out in a single write, because the kernel does not accept an id map in
    // pieces.
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

int listener(unsigned short port, bool multicast)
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
        ::inet_pton(AF_INET, com::ComFact::kMulticastGroup, &m.imr_multiaddr);
        ::inet_pton(AF_INET, "10.200.0.11", &m.imr_interface);
        if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

} // namespace

bool ipCommand(const std::string& args)
{
    const bool ok = std::system((g_ip + " " + args + " >/dev/null 2>&1").c_str()) == 0;
    if (!ok)
        std::fprintf(stderr, "ip %s: failed\n", args.c_str());
    return ok;
}

// Returns an empty string on success and otherwise the reason, which a caller can show when it
// skips its tests.
std::string makeDiscoveryNamespaces()
{
    g_ip = ipTool();
    if (g_ip.empty())
        return "no ip tool to set up the test network";
    // Both ids are read before unshare, since in the new user namespace they read as the overflow
    // id until a map exists.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // A new user namespace is refused to a process with several threads, so this has to run before
    // any thread is started.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return std::string("private network namespaces are not permitted here: ") + std::strerror(errno);
    // Without this an unprivileged process may not write its gid_map, so it has to come first.
    writeFile("/proc/self/setgroups", "deny");
    if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
        || !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "cannot map the user in the private namespace";
    g_ownNs = ::open("/proc/thread-self/ns/net", O_RDONLY);
    // The printers' namespace: made by a helper thread, kept by a descriptor.
    std::thread([] {
        // unshare moves just the calling thread, so the helper gets the new namespace while the
        // main thread stays in its own. For the same reason the path uses thread-self.
        if (::unshare(CLONE_NEWNET) == 0)
            g_printersNs = ::open("/proc/thread-self/ns/net", O_RDONLY);
    }).join();
    if (g_ownNs < 0 || g_printersNs < 0)
        return "cannot make a second network namespace";
    // The ip tool runs as another process, where /proc/self would mean itself; the path therefore
    // carries this process's id.
    const std::string target = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(g_printersNs);
    if (!ipCommand("link add va type veth peer name vb") || !ipCommand("addr add 10.200.0.1/24 dev va")
        || !ipCommand("link set va up") || !ipCommand("link set vb netns " + target))
        return "cannot set up a virtual Ethernet pair";
    ::setns(g_printersNs, CLONE_NEWNET);
    // Commands started here inherit the thread's namespace, so they configure vb. An interface
    // loses its addresses when it changes namespace, hence this comes after the move.
    const bool ok = ipCommand("addr add 10.200.0.11/24 dev vb") && ipCommand("addr add 10.200.0.12/24 dev vb")
                    && ipCommand("link set vb up") && ipCommand("link set lo up");
    ::setns(g_ownNs, CLONE_NEWNET);
    if (!ok)
        return "cannot configure the printers' side";
    // Let the link come up before the first request.
    for (int i = 0; i < 50; ++i) {
        if (std::system((g_ip + " link show va | grep -q LOWER_UP").c_str()) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// Switches only the calling thread. Sockets that fn creates stay in the printers' namespace after
// the switch back; if the first switch fails, fn does not run.
bool inPrintersNamespace(const std::function<void()>& fn)
{
    if (::setns(g_printersNs, CLONE_NEWNET) != 0)
        return false;
    fn();
    return ::setns(g_ownNs, CLONE_NEWNET) == 0;
}

bool DiscoveryPrinters::open(const std::vector<DiscoveryResponder>& responders)
{
    m_responders = responders;
    m_multicast = listener(com::ComFact::kMulticastPort, true);
    m_broadcast = listener(com::ComFact::kBroadcastPort, false);
    if (m_multicast < 0 || m_broadcast < 0)
        return false;
    for (const DiscoveryResponder& r : m_responders) {
        // Each responder sends from a socket bound to its own address, so the answers seem to come
        // from different printers. m_senders has the same order as m_responders, which answer()
        // relies on.
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        ::inet_pton(AF_INET, r.ip.c_str(), &sa.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd);
            return false;
        }
        m_senders.push_back(fd);
    }
    // The thread starts only when all sockets exist. If open fails earlier, the destructor closes
    // those already stored.
    m_thread = std::thread([this] { run(); });
    return true;
}

DiscoveryPrinters::~DiscoveryPrinters()
{
    // The thread has to end before the sockets it polls are closed.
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

std::vector<DiscoveryRequest> DiscoveryPrinters::requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

// Each request is 8 bytes: the address and the port to answer to.
void DiscoveryPrinters::run()
{
    while (!m_stop) {
        pollfd p[2] = {{m_multicast, POLLIN, 0}, {m_broadcast, POLLIN, 0}};
        if (::poll(p, 2, 20) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & POLLIN))
                continue;
            unsigned char req[64];
            if (::recv(p[i].fd, req, sizeof req, 0) != 8)
                continue;
            in_addr from;
            std::memcpy(&from.s_addr, req, 4);
            // The port arrives high byte first: 0x1F and 0x90 give 0x1F90, which is 8080. The
            // address is copied as it is, already in network order.
            const unsigned short port = static_cast<unsigned short>(req[4] << 8 | req[5]);
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, &from, text, sizeof text);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back({i == 0, text, port});
            }
            for (size_t k = 0; k < m_responders.size(); ++k)
                answer(k, i == 0, &from, port);
        }
    }
}

// The answer record: name, then port, vendor id, product id and one more
// value, big-endian.
void DiscoveryPrinters::answer(size_t k, bool multicast, const void* to, unsigned short port)
{
    const DiscoveryResponder& r = m_responders[k];
    // An override that is set but empty silences the printer for this kind of request; one that is
    // not set falls back to r.name.
    const std::optional<std::string>& only = multicast ? r.multicastName : r.broadcastName;
    const std::string& name = only ? *only : r.name;
    if (name.empty())
        return;
    // The name field is 128 bytes. Copying at most 127 into the zeroed record keeps a terminator,
    // while nameWithoutZero fills the whole field to leave none.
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
    std::memcpy(&dest.sin_addr, to, sizeof dest.sin_addr);
    // The answer goes to the address and port given in the request, not to the sender of the
    // datagram. A size below 140 sends a shortened record, and a larger one is capped at 140.
    dest.sin_port = htons(port);
    ::sendto(m_senders[k], a, size_t(std::min(r.size, int(sizeof a))), 0, reinterpret_cast<sockaddr*>(&dest),
             sizeof dest);
}
