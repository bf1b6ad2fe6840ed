/*
 * Runs a scripted TCP peer on its own thread for as long as the object lives. The constructor
 * opens the port and starts the thread, run() accepts one client and answers its lines, and the
 * destructor raises m_stop and joins. Waits on the socket last at most 20 ms, so that the flag is
 * noticed soon.
 */
#pragma once
// A one-connection loopback peer that answers the n-th line it receives with
// the n-th canned reply, optionally byte by byte. For replies the fake
// printer never gives (handshake variants, split lines).
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class CannedServer {
public:
    explicit CannedServer(std::vector<std::string> replies, bool trickle = false)
        : m_replies(std::move(replies)), m_trickle(trickle)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in sa is still 0, so bind picks a free one and getsockname reports which.
        socklen_t len = sizeof sa;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(m_fd, 4);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        // Started last: the socket already listens, so a client may connect as soon as the
        // constructor returns, and every member the thread uses is constructed.
        m_thread = std::thread([this] { run(); });
    }
    ~CannedServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    unsigned short port() const { return m_port; }
    std::string received() const { return m_received; }

private:
    void run()
    {
        pollfd p{m_fd, POLLIN, 0};
        // Gives up after ten seconds if nobody connects.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_stop && ::poll(&p, 1, 20) <= 0)
            if (std::chrono::steady_clock::now() > deadline)
                return;
        if (m_stop)
            return;
        int c = ::accept(m_fd, nullptr, nullptr);
        size_t next = 0;
        std::string pending;
        char buf[1024];
        while (!m_stop) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 20) <= 0)
                continue;
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            m_received.append(buf, size_t(n));
            pending.append(buf, size_t(n));
            std::string::size_type lf;
            // One read may hold several lines or a part of one. "a\r\nb" triggers one reply and
            // leaves "b" pending until its line feed arrives.
            while ((lf = pending.find('\n')) != std::string::npos) {
                pending.erase(0, lf + 1);
                // Once the replies are used up, further lines are recorded but get no answer.
                if (next < m_replies.size())
                    send(c, m_replies[next++]);
            }
        }
        ::close(c);
    }
    void send(int c, const std::string& s)
    {
        if (!m_trickle) {
            ::send(c, s.data(), s.size(), MSG_NOSIGNAL);
            return;
        }
        for (char ch : s) {
            ::send(c, &ch, 1, MSG_NOSIGNAL);
            // The pause makes it likely that the client sees the reply in many small reads.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::vector<std::string> m_replies;
    bool m_trickle;
    int m_fd;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::string m_received;
};
