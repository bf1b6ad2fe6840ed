// Uploads over TCP against the fake printer, both forms: the acknowledged
// packets (protocol below 2.0) and the plain stream (2.0 and later).
#include "FakePrinter.h"
#include "com/ComWifi.h"
#include "support/TempFile.h"
#include "support/TransportProbe.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace com;
using comfake::FakeConfig;
using comfake::FakePrinter;
using comfake::Knob;
using comfake::KnobRule;

namespace {

using Clock = std::chrono::steady_clock;

// "" is a printer that announces no version (1.0: packets); "2.0" streams.
const char* const kForms[] = {"", "2.0"};

std::string formName(const char* version)
{
    return *version ? "stream" : "packets";
}

struct Link {
    explicit Link(const char* version)
    {
        FakeConfig cfg;
        cfg.version = version;
        fake.reset(new FakePrinter(cfg));
        started = fake->start();
        com.reset(new ComWifi("127.0.0.1", fake->port(), "", false));
        com->m_closePauseMs = 0;
        com->m_uploadWaitMs = 1000;
        com->m_resendPauseMs = 10;
        com->m_reconnectPauseMs = 10;
        com->m_reconnectTimeoutMs = 1000;
    }
    bool connect() { return started && com->connect(1000, true, false) == COM_OK; }
    bool sawLine(const std::string& line) const
    {
        auto lines = fake->receivedLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    int countLines(const std::string& line) const
    {
        auto lines = fake->receivedLines();
        return int(std::count(lines.begin(), lines.end(), line));
    }
    std::unique_ptr<FakePrinter> fake;
    std::unique_ptr<ComWifi> com;
    bool started = false;
};

struct Report {
    int percent;
    float rate;
    long long atMs;
};

struct Reports {
    Clock::time_point start = Clock::now();
    std::vector<Report> list;
    static void record(int percent, float rate, void* user)
    {
        auto* self = static_cast<Reports*>(user);
        self->list.push_back({percent, rate, msSince(self->start)});
    }
};

std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

TEST(Upload, StoresEveryFileByteIdentical)
{
    const size_t sizes[] = {0, 1, 4096, 4097, 10u << 20};
    for (const char* version : kForms) {
        SCOPED_TRACE(formName(version));
        Link link(version);
        ASSERT_TRUE(link.connect());
        for (size_t size : sizes) {
            SCOPED_TRACE(size);
            const std::string data = patternBytes(size);
            TempFile file(data);
            Reports reports;
            const std::string name = "part" + std::to_string(size) + ".dqz";
            EXPECT_EQ(link.com->send_file(file.path, "C:/jobs/" + name, &Reports::record, &reports,
                                          "", 2000),
                      COM_OK);
            auto files = link.fake->files();
            ASSERT_EQ(files.count("0:/user/" + name), 1u);
            EXPECT_TRUE(files["0:/user/" + name] == data);
            EXPECT_TRUE(link.sawLine("~M28 " + std::to_string(size) + " 0:/user/" + name));
            if (size == 0) // no data phase to report on, only the end
                EXPECT_EQ(reports.list.size(), 1u);
            for (const Report& r : reports.list)
                EXPECT_LE(r.percent, 100);
        }
        // An empty file sends no packet; 4097 bytes give one of 4096 and one of 1.
        if (!*version) {
            EXPECT_EQ(link.countLines("packet 0 length 1"), 1);
            EXPECT_EQ(link.countLines("packet 1 length 1"), 1);
            EXPECT_EQ(link.countLines("packet 0 length 4096"), 3); // 4096, 4097, 10 MiB
            EXPECT_EQ(link.countLines("packet 2559 length 4096"), 1);
        }
        EXPECT_EQ(link.countLines("~M29"), 5);
    }
}

TEST(Upload, PacketLayout)
{
    Link link("");
    ASSERT_TRUE(link.connect());
    TempFile file(std::string(4097, 'A'));
    ASSERT_EQ(link.com->send_file(file.path, "a.bin", nullptr, nullptr, "", 2000), COM_OK);
    const auto packets = link.fake->packets();
    ASSERT_EQ(packets.size(), 2u);
    for (const std::string& p : packets)
        EXPECT_EQ(p.size(), 4112u);
    // Magic 5a 5a a5 a5, then big-endian index, length and CRC-32 of the file bytes only.
    EXPECT_EQ(hex(packets[1].substr(0, 16)), "5a5aa5a5000000010000000" "1d3d99e8b");
    const unsigned crc = Com::crc32(std::string(4096, 'A').data(), 4096);
    char expect[40];
    std::snprintf(expect, sizeof expect, "5a5aa5a50000000000001000%08x", crc);
    EXPECT_EQ(hex(packets[0].substr(0, 16)), expect);
    EXPECT_EQ(packets[1][16], 'A');
    EXPECT_EQ(packets[1].find_first_not_of('\0', 17), std::string::npos); // zero padding
}

// Each row uploads five packets' worth (20480 bytes) to a misbehaving printer.
TEST(Upload, PrinterFailures)
{
    struct Row {
        const char* name;
        const char* version;
        std::vector<KnobRule> knobs;
        int code;
        bool closing; // "~M29" sent
        int tries;    // packet 2 or 3 seen this often (-1: not checked)
    };
    const std::vector<Row> rows = {
        {"N3 error once", "", {{"", Knob::PacketError, 3, 1}}, COM_OK, true, 2},
        {"N3 error three times", "", {{"", Knob::PacketError, 3, 3}}, COM_OK, true, 4},
        {"N3 error four times", "", {{"", Knob::PacketError, 3, 4}}, COM_UNKNOWN, false, 4},
        {"N3 cancel", "", {{"", Knob::PacketCancel, 3}}, COM_CANCELED, false, 1},
        {"out of space (packets)", "", {{"M28", Knob::OutOfSpace}}, COM_NO_SPACE, false, 0},
        {"out of space (stream)", "2.0", {{"M28", Knob::OutOfSpace}}, COM_NO_SPACE, false, -1},
        {"reset at packet 2", "", {{"", Knob::ResetMidUpload, 2}}, COM_OK, true, 2},
        // The link keeps breaking: the third reconnection is the last.
        {"reset at every try", "", {{"", Knob::ResetMidUpload, 2, 10}}, COM_UNKNOWN, false, 4},
        {"announcement refused", "", {{"M28", Knob::AckExtraDot}}, COM_CMD_FAILED, false, 0},
        {"closing refused", "2.0", {{"M29", Knob::OkUpper}}, COM_CMD_FAILED, true, -1},
    };
    const std::string data = patternBytes(5 * 4096);
    TempFile file(data);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Link link(r.version);
        ASSERT_TRUE(link.connect());
        for (const KnobRule& k : r.knobs)
            link.fake->addKnob(k);
        const auto start = Clock::now();
        EXPECT_EQ(link.com->send_file(file.path, "f.bin", nullptr, nullptr, "", 1000), r.code);
        EXPECT_LT(msSince(start), 5000);
        EXPECT_EQ(link.sawLine("~M29"), r.closing);
        if (r.code == COM_OK || !r.closing)
            EXPECT_EQ(link.fake->files().count("0:/user/f.bin"), r.code == COM_OK ? 1u : 0u);
        if (r.code == COM_OK)
            EXPECT_TRUE(link.fake->files()["0:/user/f.bin"] == data);
        if (r.tries >= 0) {
            const std::string packet = r.knobs[0].kind == Knob::ResetMidUpload ? "packet 2" : "packet 3";
            EXPECT_EQ(link.countLines(packet + " length 4096") + link.countLines(packet + " (reset)")
                          + link.countLines(packet + " (error)") + link.countLines(packet + " (cancel)"),
                      r.tries);
        }
        if (r.knobs[0].kind == Knob::ResetMidUpload) {
            // The link came back without a new handshake.
            EXPECT_EQ(link.countLines("~M601 S1"), 1);
        }
        // The transport is usable afterwards (reconnected where the link broke).
        if (link.com->get_com_stat() != 0 || r.code == COM_UNKNOWN) {
            link.com->disconnect();
            ASSERT_TRUE(link.connect());
        }
        EXPECT_EQ(status(*link.com), COM_OK);
        if (HasFailure()) {
            for (auto& line : link.fake->log())
                std::cerr << line << "\n";
            return;
        }
    }
}

// A cancel from another thread stops after the chunk in flight, still closes
// the file with "~M29" and returns 15. The printer takes 0.8 s to answer the
// closing command, more than the 0.5 s time-out: only the longer wait that a
// cancel gives lets the answer arrive.
TEST(Upload, CancelFromAnotherThread)
{
    const std::string data = patternBytes(10u << 20);
    TempFile file(data);
    for (const char* version : kForms) {
        SCOPED_TRACE(formName(version));
        Link link(version);
        link.com->m_closePauseMs = 500; // the printer notices the stream stopped
        link.fake->setDataThrottle(1);
        ASSERT_TRUE(link.connect());
        link.fake->addKnob({"M29", Knob::Delay, 800});
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            link.com->abort_send_print();
        });
        const auto start = Clock::now();
        EXPECT_EQ(link.com->send_file(file.path, "big.bin", nullptr, nullptr, "", 500), COM_CANCELED);
        canceller.join();
        EXPECT_LT(msSince(start), 6000);
        EXPECT_TRUE(link.sawLine("~M29"));
        EXPECT_EQ(link.fake->files().count("0:/user/big.bin"), 0u);
        // The next upload starts with the flag cleared.
        TempFile small("abc");
        EXPECT_EQ(link.com->send_file(small.path, "s.bin", nullptr, nullptr, "", 1000), COM_OK);
    }
}

TEST(Upload, PrinterGoneMidUpload)
{
    const std::string data = patternBytes(10u << 20);
    TempFile file(data);
    for (const char* version : kForms) {
        SCOPED_TRACE(formName(version));
        Link link(version);
        link.fake->setDataThrottle(1);
        ASSERT_TRUE(link.connect());
        std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            link.fake->stop();
        });
        const auto start = Clock::now();
        const int rc = link.com->send_file(file.path, "big.bin", nullptr, nullptr, "", 1000);
        killer.join();
        EXPECT_TRUE(rc == COM_UNKNOWN || rc == COM_TIMEOUT || rc == COM_DISCONNECTED) << rc;
        EXPECT_LT(msSince(start), 6000);
    }
}

TEST(Upload, LocalFileProblems)
{
    Link link("2.0");
    ASSERT_TRUE(link.connect());
    EXPECT_EQ(link.com->send_file("/nonexistent/file", "x.bin", nullptr, nullptr, "", 1000), COM_FILE);
    EXPECT_FALSE(link.sawLine("~M29"));
    TempDir dir; // a folder opens but cannot be read: 14 after closing the printer's file
    link.com->m_closePauseMs = 400; // the printer gives up on the missing data first
    EXPECT_EQ(link.com->send_file(dir.path, "x.bin", nullptr, nullptr, "", 300), COM_FILE);
    EXPECT_TRUE(link.sawLine("~M29"));
    EXPECT_EQ(link.fake->files().count("0:/user/x.bin"), 0u);
    TempFile file("abc");
    EXPECT_EQ(link.com->send_file(file.path, "a\r\n~M26", nullptr, nullptr, "", 1000), COM_INVALID_ARGS);
}

// Progress comes at most every 501 ms while the data go; the percentage
// never passes the highest one, and a completed upload ends with 100 (rate 0)
// of its own, after "~M29" was answered and before send_print selects the file.
TEST(Upload, ProgressCadence)
{
    for (const char* version : kForms) {
        SCOPED_TRACE(formName(version));
        Link link(version);
        link.fake->setDataThrottle(1);
        ASSERT_TRUE(link.connect());
        const size_t size = *version ? 10u << 20 : 4u << 20;
        TempFile file(patternBytes(size));
        const bool print = *version != 0;
        const int top = print ? 99 : 100;
        Reports reports;
        const int rc = print ? link.com->send_print(file.path, "part.dqz", &Reports::record, &reports, "", 2000)
                             : link.com->send_file(file.path, "part.dqz", &Reports::record, &reports, "", 2000);
        ASSERT_EQ(rc, COM_OK);
        ASSERT_GE(reports.list.size(), 2u);
        for (size_t i = 0; i + 1 < reports.list.size(); ++i) {
            const Report& r = reports.list[i];
            EXPECT_LE(r.percent, top);
            EXPECT_GT(r.rate, 0.0f);
            if (i > 0) {
                EXPECT_GE(r.percent, reports.list[i - 1].percent);
                EXPECT_GE(r.atMs - reports.list[i - 1].atMs, 490);
            }
        }
        EXPECT_EQ(reports.list.back().percent, 100);
        EXPECT_EQ(reports.list.back().rate, 0.0f);
        if (print)
            EXPECT_EQ(link.fake->receivedLines().back(), "~M23 0:/user/part.dqz");
    }
}

// However short or long the transfer, both calls end on 100 once the
// printer has the whole file, and report nothing past the highest percentage
// before; a failed upload never reports 100.
TEST(Upload, CompletedUploadEndsAt100)
{
    struct Row {
        const char* name;
        size_t size;
        int throttleMs;
    };
    const Row rows[] = {
        {"empty", 0, 0},
        {"quicker than a report", 20000, 0},
        {"a longer transfer", 3u << 20, 1},
    };
    for (const char* version : kForms)
        for (const Row& row : rows)
            for (bool print : {false, true}) {
                SCOPED_TRACE(formName(version) + ", " + row.name + (print ? ", print" : ", upload only"));
                Link link(version);
                link.fake->setDataThrottle(row.throttleMs);
                ASSERT_TRUE(link.connect());
                TempFile file(patternBytes(row.size));
                Reports reports;
                const int rc = print ? link.com->send_print(file.path, "p.dqz", &Reports::record, &reports, "", 2000)
                                     : link.com->send_file(file.path, "p.dqz", &Reports::record, &reports, "", 2000);
                ASSERT_EQ(rc, COM_OK);
                if (reports.list.empty()) {
                    ADD_FAILURE() << "no progress at all";
                    continue;
                }
                EXPECT_EQ(reports.list.back().percent, 100);
                for (size_t i = 0; i + 1 < reports.list.size(); ++i)
                    EXPECT_LE(reports.list[i].percent, print ? 99 : 100);
            }
    Link link("2.0");
    ASSERT_TRUE(link.connect());
    link.fake->addKnob({"M29", Knob::OkUpper});
    TempFile file(patternBytes(20000));
    Reports reports;
    EXPECT_EQ(link.com->send_file(file.path, "p.dqz", &Reports::record, &reports, "", 1000), COM_CMD_FAILED);
    for (const Report& r : reports.list)
        EXPECT_LT(r.percent, 100);
}

// The printer reads each command into a line of 128 bytes, line end included:
// a name whose "~M28 <size> <path>" or "~M23 <path>" line would not fit is
// refused with 2 before anything is sent, so no file is uploaded that the
// printer would then not be asked to print.
TEST(Upload, NameTooLongForACommandLineSendsNothing)
{
    const std::string data = patternBytes(1000); // "~M28 1000 0:/user/<name>\r\n": 20 bytes + name
    TempFile file(data);
    std::string cjk;
    for (int i = 0; i < 38; ++i)
        cjk += "\xe6\x89\x93"; // 38 CJK characters, 114 bytes
    struct Row {
        std::string name;
        bool fits;
    };
    const Row rows[] = {
        {std::string(103, 'n') + ".dqz", true},   // "~M28" line of 127 bytes
        {std::string(104, 'n') + ".dqz", false},  // 128 bytes; "~M23" still fits
        {cjk, false},                             // neither fits
        {"C:/jobs/" + cjk.substr(0, 35 * 3), true},
    };
    for (const char* version : kForms)
        for (const Row& row : rows)
            for (bool print : {false, true}) {
                SCOPED_TRACE(formName(version) + ", " + std::to_string(row.name.size()) + " bytes"
                             + (print ? ", print" : ", upload only"));
                Link link(version);
                ASSERT_TRUE(link.connect());
                const size_t linesBefore = link.fake->receivedLines().size();
                Reports reports;
                const int rc = print ? link.com->send_print(file.path, row.name, &Reports::record, &reports, "", 2000)
                                     : link.com->send_file(file.path, row.name, &Reports::record, &reports, "", 2000);
                if (row.fits) {
                    EXPECT_EQ(rc, COM_OK);
                    EXPECT_EQ(link.fake->files().size(), 1u);
                    continue;
                }
                EXPECT_EQ(rc, COM_INVALID_ARGS);
                EXPECT_EQ(link.fake->receivedLines().size(), linesBefore); // not a byte went
                EXPECT_TRUE(link.fake->files().empty());
                EXPECT_TRUE(reports.list.empty());
                EXPECT_EQ(status(*link.com), COM_OK); // the link is as it was
            }
}
