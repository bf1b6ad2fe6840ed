#pragma once
// Network discovery tests in private network namespaces: this process's
// namespace holds the discovering side (10.200.0.1/24), a second one the
// answering printers (10.200.0.11 and .12), joined by a virtual Ethernet
// pair. Nothing touches the host's interfaces. Make the namespaces before
// the process starts any thread.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Empty on success, else why the namespaces could not be made.
std::string makeDiscoveryNamespaces();
// Runs fn with the calling thread in the printers' namespace.
void inPrintersNamespace(const std::function<void()>& fn);

// One printer answering discovery requests from its own address.
struct DiscoveryResponder {
    std::string ip;
    std::string name;
    unsigned short port = 8899, vid = 0, pid = 0;
};

class DiscoveryPrinters {
public:
    // Opens the sockets; call inside the printers' namespace.
    bool open(const std::vector<DiscoveryResponder>& responders);
    ~DiscoveryPrinters();

private:
    void run();
    std::vector<DiscoveryResponder> m_responders;
    std::vector<int> m_senders;
    int m_multicast = -1;
    int m_broadcast = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
