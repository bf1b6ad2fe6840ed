#pragma once
// The fake printer's protocol engine on the master side of a pseudo
// terminal: the transport under test opens the slave path as its serial
// device.
#include "FakePrinter.h"

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>

class PtyPrinter {
public:
    explicit PtyPrinter(comfake::FakePrinter& printer) : m_engine(printer, 1)
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
            return;
        m_path = name;
        // The transport opens its own descriptor; this one only keeps the
        // line from hanging up before it does.
        m_slave = slave;
        m_thread = std::thread([this] { run(); });
    }
    ~PtyPrinter() { stop(); }
    // Stops answering and closes the master: the line hangs up.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        m_master = m_slave = -1;
    }
    // Sends bytes to the transport outside any exchange.
    void inject(const std::string& bytes) { (void)!::write(m_master, bytes.data(), bytes.size()); }
    const std::string& path() const { return m_path; }
    int slave() const { return m_slave; }

private:
    void run()
    {
        char buf[4096];
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0) {
                // No slave open yet (EIO): wait for the transport.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            for (const comfake::Action& a : m_engine.feed(buf, size_t(n))) {
                if (a.type == comfake::Action::Send)
                    inject(a.data);
                else if (a.type == comfake::Action::Sleep)
                    std::this_thread::sleep_for(std::chrono::milliseconds(a.ms));
            }
        }
    }
    comfake::ProtocolEngine m_engine;
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
