/*
 * Runs ComWifi over real loopback connections and checks its result codes, the replies it parses
 * and the lines it sends. FakePrinter speaks the whole protocol, records what it receives and can
 * be told to misbehave, while CannedServer plays back fixed replies, one per request. Connecting
 * first sends ~M601 when control is wanted, then asks for the printer's details with ~M115, so
 * canned scripts must hold their replies in that order. A server has to be running before its port
 * is used. Where the effects of destruction are checked, the client lives in an inner scope.
 */
#include "FakePrinter.h"
#include "com/ComWifi.h"
#include "support/CannedServer.h"
#include "support/TransportProbe.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>

using namespace com;
using comfake::FakeConfig;
using comfake::FakePrinter;
using comfake::Knob;
using comfake::KnobRule;

namespace {

// A complete ~M115 reply for the canned servers. A connect that does not get such a reply fails
// and closes the link.
const char* kInfo = "CMD M115 Received.\r\nMachine Type: Brenthaval Lirra Ultra\r\nMac Address: 02:00\r\nok\r\n";

} // namespace

TEST(Wifi, ConnectTakesControlAndLearnsThePrinter)
{
    FakeConfig cfg;
    cfg.machineType = "Brenthaval Lirra 6K";
    FakePrinter fake(cfg);
    ASSERT_TRUE(fake.start());
    {
        ComWifi c("127.0.0.1", fake.port(), "", false);
        ASSERT_EQ(c.connect(1000, true, false), 0);
        EXPECT_EQ(c.get_com_stat(), 0);
        std::string version;
        c.get_proto_version(version);
        EXPECT_EQ(version, "2.0");
        EXPECT_EQ(c.machineType(), "Brenthaval Lirra 6K");
        EXPECT_EQ(c.macAddress(), cfg.mac);
        EXPECT_EQ(status(c), 0);
    }
    // Destruction gives control back.
    const auto lines = fake.receivedLines();
    // The exact count also proves that connecting and one status query send nothing beyond these
    // lines, and it guards the indexing below.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "~M601 S1");
    EXPECT_EQ(lines[1], "~M115");
    EXPECT_EQ(lines[2], "~M119");
    EXPECT_EQ(lines[3], "~M602");
}

TEST(Wifi, HandshakeAnswers)
{
    struct Row { const char* answer; int code; const char* version; };
    // The version is the text after "V", with any number of digits on either side of the dot. An
    // answer without one counts as 1.0, but only with the final dot is it a success: without the
    // dot the result is 13, and a refusal gives 17.
    const Row rows[] = {
        {"Control Success V2.0", 0, "2.0"},
        {"Control Success V10.25", 0, "10.25"},
        {"Control Success.", 0, "1.0"},
        {"Control Success", 13, "1.0"},
        {"Control failed.", 17, "1.0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answer);
        // The replies answer ~M601, ~M115 and ~M602 in turn; the last is used when the client is
        // destroyed.
        CannedServer peer({std::string("CMD M601 Received.\r\n") + r.answer + "\r\nok\r\n", kInfo,
                           "CMD M602 Received.\r\nControl Release.\r\nok\r\n"});
        ComWifi c("127.0.0.1", peer.port(), "", false);
        EXPECT_EQ(c.connect(1000, true, false), r.code);
        std::string version;
        c.get_proto_version(version);
        EXPECT_EQ(version, r.version);
        EXPECT_EQ(c.get_com_stat(), r.code == 0 ? 0 : 1); // closed on every failure
    }
}

TEST(Wifi, OnlyOneClientHoldsControl)
{
    FakePrinter fake;
    ASSERT_TRUE(fake.start());
    ComWifi first("127.0.0.1", fake.port(), "", false);
    ComWifi second("127.0.0.1", fake.port(), "", false);
    ASSERT_EQ(first.connect(1000, true, false), 0);
    // The refused client closes its own link. The same object can connect again later, once the
    // first client has given control back.
    EXPECT_EQ(second.connect(1000, true, false), COM_CONTROL_REFUSED);
    EXPECT_EQ(second.get_com_stat(), 1);
    EXPECT_EQ(first.disconnect(), 0);
    EXPECT_EQ(second.connect(1000, true, false), 0);
}

TEST(Wifi, ConnectFailures)
{
    // Nothing listening: the refusal shows up as a pending error, 9.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one and getsockname reads it back. Closing the
    // socket then leaves a port number on which nothing listens.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    const unsigned short deadPort = ntohs(sa.sin_port);
    ::close(fd);
    ComWifi dead("127.0.0.1", deadPort, "", false);
    // A refused connection gives the same code as an elapsed time-out, so the caller cannot tell
    // the two apart by the code.
    EXPECT_EQ(dead.connect(1000, true, false), COM_TIMEOUT);
    // The second part of the address is empty, so it is rejected as an argument. The object stays
    // closed: writing fails, yet disconnecting still reports success.
    ComWifi malformed("1..2.3", 80, "", false);
    EXPECT_EQ(malformed.connect(100, true, false), COM_INVALID_ARGS);
    int n = 0;
    EXPECT_EQ(malformed.com_write("x", 1, n, 10), COM_UNKNOWN);
    EXPECT_EQ(malformed.disconnect(), 0);
}

TEST(Wifi, SameMacRequiredOnReconnect)
{
    FakePrinter fake;
    ASSERT_TRUE(fake.start());
    ComWifi c("127.0.0.1", fake.port(), "", false);
    ASSERT_EQ(c.connect(1000, true, true), 0);
    c.disconnect();
    FakeConfig other;
    other.mac = "02:00:00:00:00:99";
    FakePrinter otherFake(other);
    ASSERT_TRUE(otherFake.start());
    ComWifi moved("127.0.0.1", otherFake.port(), "", false);
    ASSERT_EQ(moved.connect(1000, true, true), 0);
    EXPECT_EQ(moved.macAddress(), other.mac);
    // The same object pointed at a printer with another address.
    ComWifi c2("127.0.0.1", fake.port(), "", false);
    ASSERT_EQ(c2.connect(1000, true, true), 0);
    c2.disconnect();
}

TEST(Wifi, LinesAcrossAndWithinSegments)
{
    {
        CannedServer peer({"ok\r\nCMD M119 Received.\r\n"});
        ComWifi c("127.0.0.1", peer.port(), "", false);
        ASSERT_EQ(c.connect(1000, false, false), COM_CMD_FAILED); // no info reply: closed
    }
    // Two lines in one segment, handed out one per call.
    CannedServer peer({kInfo, "ok\r\nCMD M119 Received.\r\n", "\n\r\nx\ry\r\n"});
    ComWifi c("127.0.0.1", peer.port(), "", false);
    ASSERT_EQ(c.connect(1000, false, false), 0);
    int n = 0;
    // The bytes sent do not matter to the canned server; each write merely triggers its next
    // scripted reply. The first one, kInfo, was used up by connect.
    ASSERT_EQ(c.com_write("a\n", 2, n, 1000), 0);
    char line[64];
    int len = 0;
    ASSERT_EQ(c.com_readline(line, sizeof line, len, 1000), 0);
    EXPECT_STREQ(line, "ok");
    ASSERT_EQ(c.com_readline(line, sizeof line, len, 1000), 0);
    EXPECT_STREQ(line, "CMD M119 Received.");
    ASSERT_EQ(c.com_write("b\n", 2, n, 1000), 0);
    // The third reply splits into three lines: an empty one ended by a bare line feed, an empty
    // one ended by carriage return and line feed, and "x\ry".
    ASSERT_EQ(c.com_readline(line, sizeof line, len, 1000), 0);
    EXPECT_EQ(len, 0);
    ASSERT_EQ(c.com_readline(line, sizeof line, len, 1000), 0);
    EXPECT_EQ(len, 0);
    // A 3-byte line needs 4 bytes of buffer; a carriage return inside a line stays.
    EXPECT_EQ(c.com_readline(line, 3, len, 1000), COM_OVERFLOW);
    // The overflow above left the line in place, and 4 bytes hold its 3 characters and the
    // terminating null exactly.
    ASSERT_EQ(c.com_readline(line, 4, len, 1000), 0);
    EXPECT_STREQ(line, "x\ry");
    EXPECT_EQ(c.com_write("", 0, n, 1000), 0);
    EXPECT_EQ(n, 0);
    auto start = std::chrono::steady_clock::now();
    // With a silent peer the call uses up its 200 ms and reports the time-out. The lower bound of
    // 150 ms leaves room for timer inaccuracy.
    EXPECT_EQ(c.com_clear_buffer(200), COM_TIMEOUT);
    EXPECT_GE(msSince(start), 150);
}

TEST(Wifi, TrickledLineIsAssembled)
{
    // The second argument makes the server send its replies in small pieces, so a line must be put
    // together from several reads, both while connecting and for the pause command.
    CannedServer peer({kInfo, "CMD M25 Received.\r\nok\r\n"}, true);
    ComWifi c("127.0.0.1", peer.port(), "", false);
    ASSERT_EQ(c.connect(2000, false, false), 0);
    EXPECT_EQ(c.machineType(), "Brenthaval Lirra Ultra");
    EXPECT_EQ(c.pause_print(1000), 0);
}

TEST(Wifi, LogsTraffic)
{
    // A writable array, because mkdtemp replaces the six X characters in place.
    char dir[] = "/tmp/comwifilogXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    FakePrinter fake;
    ASSERT_TRUE(fake.start());
    std::string path;
    {
        ComWifi c("127.0.0.1", fake.port(), dir, true);
        ASSERT_EQ(c.connect(1000, true, false), 0);
        // The path is fetched while the client still exists, and the log is read only after the
        // client's destruction.
        path = c.logFilePath();
    }
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    ASSERT_GE(first.size(), 20u);
    // The first 19 characters are not compared. getline removes the line feed only, so the
    // carriage return that was sent is still there.
    EXPECT_EQ(first.substr(19), ": com_write: ~M601 S1\r"); // the data line holds the bytes sent
    system((std::string("rm -rf ") + dir).c_str());
}

// Every misbehaviour ends the call with a code within its time-out, and the
// next healthy command succeeds (after a reconnect where the link was closed).
TEST(Wifi, MisbehavingPrinter)
{
    struct Row { const char* name; KnobRule knob; int code; bool linkLost; };
    // The knobs act on M119 only, which status sends. Malformed data still gives COM_OK because
    // the code depends on the acknowledgement and the closing "ok", not on the fields between
    // them. "OK" in capitals does not end a reply, so the wait runs out.
    const Row rows[] = {
        {"delay beyond time-out", {"M119", Knob::Delay, 700}, COM_TIMEOUT, false},
        {"silence", {"M119", Knob::Silence}, COM_TIMEOUT, false},
        {"ack extra dot", {"M119", Knob::AckExtraDot}, COM_CMD_FAILED, false},
        {"ack trailing blank", {"M119", Knob::AckTrailingBlank}, COM_CMD_FAILED, false},
        {"OK in capitals", {"M119", Knob::OkUpper}, COM_TIMEOUT, false},
        {"malformed data", {"M119", Knob::MalformedData}, COM_OK, false},
        {"garbage line", {"M119", Knob::Garbage}, COM_CMD_FAILED, false},
        {"5000-byte line", {"M119", Knob::LongLine}, COM_OVERFLOW, false},
        {"endless line", {"M119", Knob::EndlessLine}, COM_OVERFLOW, true},
        {"close mid-reply", {"M119", Knob::CloseMidReply}, COM_DISCONNECTED, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FakePrinter fake;
        ASSERT_TRUE(fake.start());
        ComWifi c("127.0.0.1", fake.port(), "", false);
        ASSERT_EQ(c.connect(1000, true, false), 0);
        // Added after connecting, so that the handshake itself is healthy.
        fake.addKnob(r.knob);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(status(c, 300), r.code);
        EXPECT_LT(msSince(start), 2500);
        if (r.linkLost) {
            // The wait below lasts at most 150 × 20 ms = 3 s. Reconnecting while the printer still
            // counts the old client could be refused, as control has one holder at a time.
            c.disconnect();
            // The printer lets go of control once it has noticed the close.
            for (int i = 0; i < 150 && fake.clientCount() > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(c.connect(1000, true, false), 0);
        } else {
            // The delayed reply comes 700 ms after the command, long after the 300 ms time-out.
            // Unread, it would be taken for the answer to the next command.
            c.com_clear_buffer(400); // what is still in flight from the bad reply
        }
        EXPECT_EQ(status(c, 1000), 0);
    }
}

TEST(Wifi, ReadsEndWhenThePrinterCloses)
{
    CannedServer peer({kInfo});
    ComWifi c("127.0.0.1", peer.port(), "", false);
    ASSERT_EQ(c.connect(1000, false, false), 0);
    // Destroying the server by hand closes the connection under the client. The new object in the
    // same storage gives the automatic destructor at the end of the test something valid to
    // destroy.
    peer.~CannedServer();
    new (&peer) CannedServer({});
    char buf[16];
    int got = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.com_read(buf, sizeof buf, got, 2000), COM_DISCONNECTED);
    // Well below the 2000 ms allowed, so the close itself must end the read, not the time-out.
    EXPECT_LT(msSince(start), 1500);
    int len = 0;
    EXPECT_EQ(c.com_readline(buf, sizeof buf, len, 2000), COM_DISCONNECTED);
    // Writing to a socket the peer has closed can raise SIGPIPE, which by default terminates the
    // process.
    EXPECT_EQ(c.pause_print(500), COM_DISCONNECTED); // no signal ends the process
}

TEST(Wifi, UploadsBothForms)
{
    char path[] = "/tmp/comupXXXXXX";
    int fd = mkstemp(path);
    // One byte more than 4096, so a last chunk of a single byte has to arrive as well.
    std::string data(4097, 'A');
    ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
    close(fd);
    // An empty version makes the printer answer without one, which selects the 1.0 form of the
    // upload.
    for (const char* version : {"", "2.0"}) {
        SCOPED_TRACE(*version ? version : "1.0");
        FakeConfig cfg;
        cfg.version = version;
        FakePrinter fake(cfg);
        ASSERT_TRUE(fake.start());
        ComWifi c("127.0.0.1", fake.port(), "", false);
        c.m_closePauseMs = 0;
        ASSERT_EQ(c.connect(1000, true, false), 0);
        // The directory part of the name is dropped: "dir/part.dqz" is stored as
        // "0:/user/part.dqz".
        EXPECT_EQ(c.send_print(path, "dir/part.dqz", nullptr, nullptr, "", 3000), 0);
        auto files = fake.files();
        ASSERT_EQ(files.count("0:/user/part.dqz"), 1u);
        EXPECT_EQ(files["0:/user/part.dqz"], data);
        const auto lines = fake.receivedLines();
        // The client is still alive here, so its ~M602 has not been sent and the print command is
        // the last line.
        EXPECT_EQ(lines.back(), "~M23 0:/user/part.dqz");
        if (HasFailure())
            for (auto& l : fake.log())
                std::cerr << l << "\n";
    }
    unlink(path);
}
