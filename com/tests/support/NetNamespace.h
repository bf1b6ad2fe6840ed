#pragma once
// Network discovery tests in private network namespaces: this process's
// namespace holds the discovering side (10.200.0.1/24), a second one the
// answering printers (10.200.0.11 and .12), joined by a virtual Ethernet
// pair. Nothing touches the host's interfaces. Make the namespaces before
// the process starts any thread; where they cannot be made, tests skip with
// the reason returned.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Empty on success, else why the namespaces could not be made.
std::string makeDiscoveryNamespaces();
// Runs fn with the calling thread in the printers' namespace; false (fn not
// run, or the thread not back in its own namespace) when switching failed.
bool inPrintersNamespace(const std::function<void()>& fn);
// Runs the ip tool with args in the calling thread's namespace.
bool ipCommand(const std::string& args);

// One printer: answers requests to the multicast group and to the broadcast
// port, from its own address, with a 140-byte answer (or `size` bytes).
struct DiscoveryResponder {
    std::string ip;
    std::string name; // the name answered to either request
    unsigned short port = 8899, vid = 0x3184, pid = 7, extra = 0;
    int size = 140;
    bool nameWithoutZero = false;
    // When set, the name answered to that request instead; empty: the
    // request is ignored.
    std::optional<std::string> multicastName, broadcastName;
};

// One discovery request as received.
struct DiscoveryRequest {
    bool multicast;
    std::string from; // interface address in the request
    unsigned short port;
};

class DiscoveryPrinters {
public:
    // Opens the sockets; the calling thread must be in the printers' namespace.
    bool open(const std::vector<DiscoveryResponder>& responders);
    ~DiscoveryPrinters();
    std::vector<DiscoveryRequest> requests();

private:
    void run();
    void answer(size_t k, bool multicast, const void* to, unsigned short port);
    std::vector<DiscoveryResponder> m_responders;
    std::vector<int> m_senders;
    int m_multicast = -1;
    int m_broadcast = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<DiscoveryRequest> m_requests;
};
