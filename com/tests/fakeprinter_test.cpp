// Our stand-in printer as its users meet it: it keeps serving whatever a
// client before left behind, and the program `fake-printer` behaves like a
// command-line program.
#include "FakePrinter.h"
#include "com/ComWifi.h"
#include "support/TempFile.h"
#include "support/TransportProbe.h"

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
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
    // A failed connection leaves fd at -1, which makes write() return false and close() do
    // nothing.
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
            // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a link
            // closed by the other side into an error instead of a SIGPIPE that would end the test
            // program.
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
        // Lets the destructor run after an explicit close without closing the descriptor twice.
        if (fd < 0)
            return;
        if (reset) {
            // Lingering switched on with a time of zero makes close() drop unsent data and send a
            // reset.
            linger lg{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        ::close(fd);
        fd = -1;
    }
    int fd = -1;
};

// Gives exactly four bytes, highest first, zeros included: 4096 becomes 00 00 10 00.
std::string bigEndian(unsigned v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Polls every 10 ms. The condition is tested before the clock, so one that already holds succeeds
// whatever the limit.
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
        // A function, so the bytes are built when the row runs and the table does not hold them
        // all.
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
             // The packet is a 16-byte header, made of four fixed bytes, the number 0, the data
             // length and the CRC, followed by 4096 bytes of data.
             std::string packet = "\x5a\x5a\xa5\xa5" + bigEndian(0) + bigEndian(4096);
             const std::string data = patternBytes(4096);
             const unsigned crc = unsigned(::crc32(0L, reinterpret_cast<const Bytef*>(data.data()), 4096));
             // Flipping the lowest bit guarantees a CRC that differs from the right one. The
             // announced 8192 bytes would need a second packet too, so the file is incomplete in
             // any case.
             packet += bigEndian(crc ^ 1u) + data;
             return "~M28 8192 0:/user/x.bin\r\n" + packet;
         },
         false},
        {"200 commands never read",
         [] {
             // One ~M601 and 199 ~M115 lines make 200 commands, whose answers pile up because this
             // client never reads.
             std::string lines = "~M601 S1\r\n";
             for (int i = 1; i < 200; ++i)
                 lines += "~M115\r\n";
             return lines;
         },
         false},
    };
    // Each way of leaving is tried against both upload forms; the version text selects which one
    // the fake printer speaks.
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
                // Gives the printer time to begin on the bytes, so that the link ends in the
                // middle of its work.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                leaving.close(row.reset);
            }
            // The printer notices the departure on its own thread of work, so the test waits for
            // the count to fall before it looks at what was left behind.
            ASSERT_TRUE(waitFor([&] { return fake.clientCount() == 0; }, 3000));
            EXPECT_EQ(fake.receiving(), 0);

            ComWifi next("127.0.0.1", fake.port(), "", false);
            // Skips the pause that uploadClosing() makes before "~M29", which would otherwise
            // count towards the time limit below.
            next.m_closePauseMs = 0;
            const auto start = Clock::now();
            if (next.connect(1000, true, false) != COM_OK) {
                // Recorded without leaving the test, so the remaining rows still run.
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
            // Compared inside EXPECT_TRUE, so a mismatch does not print both 10000-byte strings.
            EXPECT_TRUE(files.at("0:/user/y.bin") == patternBytes(10000));
            next.disconnect();
            fake.stop();
        }
    }
}

// ------------------------------------------------------------ the program

namespace {

// `fake-printer` run as a child with pipes on its standard streams; killed
// if a test leaves it running.
struct Program {
    // O_CLOEXEC closes the original pipe ends in the child at exec, while the copies made by dup2
    // stay open as its standard streams. Without it the child would hold the writing end of its
    // own input and never see it close.
    explicit Program(const std::vector<std::string>& args)
    {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            // The pointers refer to the strings in args, which live until exec replaces the
            // process; execv needs the closing null pointer.
            std::vector<char*> argv{const_cast<char*>(FAKE_PRINTER_EXE)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(FAKE_PRINTER_EXE, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        // The parent keeps only its own ends. With the child's ends closed here, reading reaches
        // end of file once the child exits.
        input = in[1];
        output = out[0];
        errors = err[0];
    }
    ~Program()
    {
        // An exitCode of -1 means the child has not been collected yet. After wait() has collected
        // it the pid may belong to another process, so it must not be signalled.
        if (pid > 0 && exitCode == -1) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (int fd : {input, output, errors})
            if (fd >= 0)
                ::close(fd);
    }
    void closeInput()
    {
        ::close(input);
        // Keeps the destructor from closing the same number again.
        input = -1;
    }
    // Reads the child's output until `until` holds or the time is up.
    std::string read(int fd, int ms, const std::function<bool(const std::string&)>& until)
    {
        std::string text;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!until(text) && Clock::now() < end) {
            // Polling in steps of 20 ms keeps a silent child from blocking past the time limit.
            // End of file or a read error ends the loop early with the text so far.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, size_t(n));
        }
        return text;
    }
    // The condition never holds, so this reads to end of file, or for five seconds if the child
    // keeps the stream open.
    std::string readAll(int fd) { return read(fd, 5000, [](const std::string&) { return false; }); }
    // The exit code, or -1 while it still runs after `ms`.
    int wait(int ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        // Checks at least once, even with a limit of 0.
        do {
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                // A child ended by a signal gives 128 plus its number, so SIGTERM, 15, gives 143
                // and cannot be taken for a normal exit with 0.
                exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return exitCode;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (Clock::now() < end);
        return -1;
    }
    pid_t pid = -1;
    int input = -1, output = -1, errors = -1;
    int exitCode = -1;
};

} // namespace

TEST(FakePrinterProgram, HelpAndBadOptions)
{
    {
        Program p({"--help"});
        // Waiting before reading works because the short output stays in the pipe after the child
        // has gone.
        EXPECT_EQ(p.wait(5000), 0);
        EXPECT_EQ(p.readAll(p.output).rfind("usage: fake-printer", 0), 0u);
    }
    struct Row {
        std::vector<std::string> args;
        const char* complaint;
    };
    const Row rows[] = {
        {{"--port", "9"}, "unknown option '--port'"},
        {{"extra"}, "unknown option 'extra'"},
        {{"--type"}, "option '--type' needs a value"},
        {{"--name", "A", "--version"}, "option '--version' needs a value"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.complaint);
        Program p(row.args);
        // Bad options end the program with 2, apart from the 0 of --help and the 127 of a failed
        // exec.
        EXPECT_EQ(p.wait(5000), 2);
        const std::string err = p.readAll(p.errors);
        EXPECT_NE(err.find(row.complaint), std::string::npos) << err;
        EXPECT_NE(err.find("usage: fake-printer"), std::string::npos);
        EXPECT_TRUE(p.readAll(p.output).empty()); // it never served
    }
}

// Started in the background its standard input is closed at once: it serves
// all the same, until SIGTERM or SIGINT; --exit-on-eof makes the closed
// input end it too.
TEST(FakePrinterProgram, ServesUntilAskedToStop)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int signal; // 0: end by closing the standard input
    };
    const Row rows[] = {
        {"SIGTERM", {"--name", "Bench"}, SIGTERM},
        {"SIGINT", {"--name", "Bench"}, SIGINT},
        {"--exit-on-eof", {"--name", "Bench", "--exit-on-eof"}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Program p(row.args);
        // The first line of output starts with the port number, so reading stops at its newline
        // and later output is left for readAll().
        const std::string first =
            p.read(p.output, 5000, [](const std::string& t) { return t.find('\n') != std::string::npos; });
        const int port = std::atoi(first.c_str());
        // atoi gives 0 for text that does not start with a number, so an error message or no
        // output at all stops the test here.
        ASSERT_GT(port, 0) << first;
        // Only the signal rows close the input early; for --exit-on-eof that would already end the
        // program.
        if (row.signal != 0)
            p.closeInput();
        // A timeout leaves exitCode at -1, so the destructor still kills the child if a later
        // check leaves the test.
        EXPECT_EQ(p.wait(300), -1); // still serving

        ComWifi client("127.0.0.1", (unsigned short)port, "", false);
        ASSERT_EQ(client.connect(2000, true, false), COM_OK);
        EXPECT_EQ(client.machineName(), "Bench");
        EXPECT_EQ(status(client), COM_OK);
        client.disconnect();

        if (row.signal != 0)
            ::kill(p.pid, row.signal);
        else
            p.closeInput();
        // Demands a normal exit: death by the signal itself would show as 143 for SIGTERM or 130
        // for SIGINT.
        EXPECT_EQ(p.wait(5000), 0);
        EXPECT_NE(p.readAll(p.output).find("~M119"), std::string::npos); // the client's lines
    }
}
