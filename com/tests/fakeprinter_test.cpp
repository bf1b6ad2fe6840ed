// Our stand-in printer as its users meet it: it keeps serving whatever a
// client before left behind.
#include "FakePrinter.h"
#include "com/ComWifi.h"
#include "support/TempFile.h"
#include "support/TransportProbe.h"

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

using namespace com;
using comfake::FakeConfig;
using comfake::FakePrinter;

namespace {

using Clock = std::chrono::steady_clock;

// A client that writes what it is told and never reads.
struct RawClient {
    explicit RawClient(unsigned short port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawClient() { close(false); }
    bool write(const std::string& bytes)
    {
        size_t done = 0;
        while (fd >= 0 && done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return fd >= 0;
    }
    // With reset, the link ends with a reset instead of an orderly close.
    void close(bool reset)
    {
        if (fd < 0)
            return;
        if (reset) {
            linger lg{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        ::close(fd);
        fd = -1;
    }
    int fd = -1;
};

std::string bigEndian(unsigned v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

// A client that leaves in the middle of an upload, or without reading its
// answers, leaves nothing behind: the next client is answered, can upload,
// and the half-received file was never stored.
TEST(FakePrinter, ServesTheNextClientAfterOneAbandons)
{
    struct Row {
        const char* name;
        std::function<std::string()> bytes;
        bool reset;
    };
    const std::vector<Row> rows = {
        {"upload cut off, closed",
         [] { return "~M28 1000000 0:/user/x.bin\r\n" + patternBytes(50000); }, false},
        {"upload cut off, reset",
         [] { return "~M28 1000000 0:/user/x.bin\r\n" + patternBytes(50000); }, true},
        {"packet with a wrong CRC",
         [] {
             std::string packet = "\x5a\x5a\xa5\xa5" + bigEndian(0) + bigEndian(4096);
             const std::string data = patternBytes(4096);
             const unsigned crc = unsigned(::crc32(0L, reinterpret_cast<const Bytef*>(data.data()), 4096));
             packet += bigEndian(crc ^ 1u) + data;
             return "~M28 8192 0:/user/x.bin\r\n" + packet;
         },
         false},
        {"200 commands never read",
         [] {
             std::string lines = "~M601 S1\r\n";
             for (int i = 1; i < 200; ++i)
                 lines += "~M115\r\n";
             return lines;
         },
         false},
    };
    for (const char* version : {"", "2.0"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (*version ? ", stream printer" : ", packet printer"));
            FakeConfig cfg;
            cfg.version = version;
            FakePrinter fake(cfg);
            ASSERT_TRUE(fake.start());
            {
                RawClient leaving(fake.port());
                ASSERT_TRUE(leaving.write(row.bytes()));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                leaving.close(row.reset);
            }
            ASSERT_TRUE(waitFor([&] { return fake.clientCount() == 0; }, 3000));
            EXPECT_EQ(fake.receiving(), 0);

            ComWifi next("127.0.0.1", fake.port(), "", false);
            next.m_closePauseMs = 0;
            const auto start = Clock::now();
            if (next.connect(1000, true, false) != COM_OK) {
                ADD_FAILURE() << "the next client is not answered";
                continue;
            }
            EXPECT_EQ(status(next), COM_OK);
            TempFile file(patternBytes(10000));
            EXPECT_EQ(next.send_file(file.path, "y.bin", nullptr, nullptr, "", 1000), COM_OK);
            EXPECT_LT(msSince(start), 3000);
            const auto files = fake.files();
            EXPECT_EQ(files.count("0:/user/x.bin"), 0u); // never stored, not even in part
            ASSERT_EQ(files.count("0:/user/y.bin"), 1u);
            EXPECT_TRUE(files.at("0:/user/y.bin") == patternBytes(10000));
            next.disconnect();
            fake.stop();
        }
    }
}
