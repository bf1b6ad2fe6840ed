/*
 * Checks the printer protocol without a device, plus the static helpers for checksums, number
 * parsing, error texts and log files. ScriptedCom stands in for the transport: a test puts the
 * printer's answer in incoming, calls one command, then compares the result code and the bytes
 * collected in written. Uploads are recorded in uploads rather than carried out, and their result
 * can be preset through uploadResult. Most commands are covered by one table in CommandSet, whose
 * rows run in order against a new ScriptedCom each.
 */
#include "support/ScriptedCom.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace com;

TEST(Protocol, Crc32KnownAnswers)
{
    EXPECT_EQ(Com::crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Com::crc32("", 0), 0u);
    EXPECT_EQ(Com::crc32("A", 1), 0xD3D99E8Bu);
    // A negative length counts as empty input and gives 0, although the pointer refers to a real
    // character.
    EXPECT_EQ(Com::crc32("A", -1), 0u);

    char path[] = "/tmp/comcrcXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string big(10000, 'x');
    // The odd byte at 5000 lies in the second 4096-byte chunk, at offset 904, and the last chunk
    // holds only 1808 bytes. A checksum restarted for each chunk, or one taken over a full last
    // buffer, would not match.
    big[5000] = 'y';
    ASSERT_EQ(write(fd, big.data(), big.size()), ssize_t(big.size()));
    close(fd);
    // The 7 is a marker: a successful call has to overwrite it, and the failing call further down
    // has to leave it alone.
    unsigned crc = 7;
    EXPECT_TRUE(Com::check_crc32(path, crc));
    EXPECT_EQ(crc, Com::crc32(big.data(), int(big.size()))); // carried across 4096-byte chunks
    unlink(path);
    crc = 7;
    EXPECT_FALSE(Com::check_crc32(path, crc));
    EXPECT_EQ(crc, 7u);
}

TEST(Protocol, ErrorTexts)
{
    EXPECT_STREQ(error_str(16), "disk out of space");
    EXPECT_STREQ(error_str(0), "success");
    // Codes without a text give a null pointer, not an empty string, so a caller has to test the
    // result before printing it.
    EXPECT_EQ(error_str(17), nullptr);
    EXPECT_EQ(error_str(18), nullptr);
    EXPECT_EQ(error_str(-1), nullptr);
}

TEST(Protocol, AtofReadsPrinterNumbers)
{
    struct Row { const char* text; float value; };
    // Leading blanks are skipped and parsing stops at the first character that does not fit, so
    // "7x" reads as 7. Text without a number, including the empty string, reads as 0 and can't be
    // told apart from a real zero.
    const Row rows[] = {{"  12.5", 12.5f}, {"-0.75", -0.75f}, {"1.5e2", 150.f}, {"abc", 0.f},
                        {"7x", 7.f},       {"+3", 3.f},      {"2E-1", 0.2f},   {"", 0.f}};
    for (const Row& r : rows)
        EXPECT_NEAR(Atof(r.text), r.value, 1e-5) << r.text;
}

TEST(Protocol, ClearLogRemovesOnlyOldTransportLogs)
{
    char dir[] = "/tmp/comlogXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    // Creates an empty file and sets its access and modification times back by ageSeconds, so that
    // no test has to wait for a log to age.
    auto make = [&](const std::string& name, long ageSeconds) {
        std::string p = std::string(dir) + "/" + name;
        FILE* f = std::fopen(p.c_str(), "w");
        std::fclose(f);
        utimbuf t{std::time(nullptr) - ageSeconds, std::time(nullptr) - ageSeconds};
        utime(p.c_str(), &t);
        return p;
    };
    // With the limit of 86400 seconds used below, this file is two days old and has to go. The
    // next one also carries a 2020 date in its name but was modified an hour ago and has to stay,
    // so the age comes from the file's times and not from its name.
    const std::string old = make("libcom-2020-01-01_00-00-00.log", 2 * 86400);
    const std::string fresh = make("libcom-2020-01-02_00-00-00.log", 3600);
    // Old enough to be removed, but the name does not end in ".log", so it has to survive.
    const std::string rotated = make("libcom.log.1", 5 * 86400);
    const std::string other = make("other.log", 5 * 86400);
    const std::string folder = std::string(dir) + "/libcom.log";
    mkdir(folder.c_str(), 0755);
    // The folder is backdated as well, so its age alone would not protect it from removal.
    utimbuf t{std::time(nullptr) - 5 * 86400, std::time(nullptr) - 5 * 86400};
    utime(folder.c_str(), &t);

    EXPECT_EQ(Com::clear_log(dir, 86400), 0);
    EXPECT_NE(access(old.c_str(), F_OK), 0);
    EXPECT_EQ(access(fresh.c_str(), F_OK), 0);
    EXPECT_EQ(access(rotated.c_str(), F_OK), 0);
    EXPECT_EQ(access(other.c_str(), F_OK), 0);
    EXPECT_EQ(access(folder.c_str(), F_OK), 0);
    // A folder that can't be read gives -1, whereas the successful call above returns 0 and not
    // the number of files removed.
    EXPECT_EQ(Com::clear_log("/nonexistent/folder", 1), -1);
    system((std::string("rm -rf ") + dir).c_str());
}

TEST(Protocol, LogFilesAreOwnedByOneTransportEach)
{
    char dir[] = "/tmp/comlog2XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    {
        // The inner block ends the life of both transports before their log folder is deleted.
        ScriptedCom a(dir, true);
        ScriptedCom b(dir, true);
        EXPECT_NE(a.logFilePath(), b.logFilePath()); // same second: "-1" keeps them apart
        // The line is read back while the transport still exists, so com_log has to get its text
        // to the file without waiting for the destructor.
        a.com_log("com_write: ~M601 S1");
        b.com_log("from b");
        FILE* f = std::fopen(a.logFilePath().c_str(), "r");
        char line[256] = {};
        ASSERT_TRUE(std::fgets(line, sizeof line, f));
        std::fclose(f);
        // "YYYY-MM-DD_HH:MM:SS: com_write: ~M601 S1"
        std::string s(line);
        // This has to stop the test early, because substr(19) throws on a string shorter than 19
        // characters. The time stamp takes 19 characters and ": " two more, which makes 21.
        ASSERT_GE(s.size(), 21u);
        EXPECT_EQ(s[4], '-');
        EXPECT_EQ(s[10], '_');
        EXPECT_EQ(s.substr(19), ": com_write: ~M601 S1\n");
    }
    // A transport that is told to log but can't create its file fails in the constructor, so no
    // half-working object is left behind.
    EXPECT_THROW(ScriptedCom("/nonexistent/folder", true), std::runtime_error);
    system((std::string("rm -rf ") + dir).c_str());
}

// --------------------------------------------------------- command table

namespace {

// One row of the command table: the call to make, the scripted answer, and what is expected
// afterwards. The last two members have defaults, so a short row may end after the code or the
// sent bytes.
struct Case {
    const char* name;
    std::function<int(ScriptedCom&)> call;
    std::string reply;    // what the printer answers
    int code;             // expected result
    std::string sent;     // exact bytes sent (empty: not checked)
    // Runs after the result code has been compared, and looks at output variables or at the state
    // of the ScriptedCom.
    std::function<void(ScriptedCom&)> check = nullptr;
    bool discarded = false; // the receive buffer was cleared
};

// Builds the exact acknowledgement line; for "M25" it is "CMD M25 Received." with CR LF. Rows that
// need a malformed acknowledgement spell it out instead.
std::string ackOf(const char* code) { return std::string("CMD ") + code + " Received.\r\n"; }

} // namespace

TEST(Protocol, CommandSet)
{
    // The row lambdas capture these by reference, so the values carry over from row to row. That
    // is useful: "position" leaves 7 in b, so the 0 expected by "position without B" proves that
    // the call resets it. Reordering rows can weaken such checks.
    float x, y, z, a, b;
    int i1, i2, i3, i4, i5, i6;
    std::string s1, s2, s3, s4, s5;
    std::string currentFile;
    int s, l, j, f;

    const std::vector<Case> cases = {
        {"plain ok", [](ScriptedCom& c) { return c.pause_print(100); }, ackOf("M25") + "ok\r\n", 0, "~M25\r\n"},
        {"ack with extra dot", [](ScriptedCom& c) { return c.pause_print(100); }, "CMD M25 Received..\r\nok\r\n", 13, "", nullptr, true},
        {"ack with trailing blank", [](ScriptedCom& c) { return c.abort_print(100); }, "CMD M26 Received. \r\nok\r\n", 13, "", nullptr, true},
        {"ok with blank", [](ScriptedCom& c) { return c.continue_print(100); }, ackOf("M24") + "ok \r\n", 13, "", nullptr, true},
        {"OK in capitals", [](ScriptedCom& c) { return c.continue_print(100); }, ackOf("M24") + "OK\r\n", 13, "", nullptr, true},
        {"no reply", [](ScriptedCom& c) { return c.stop_jog(100); }, "", 9, "~M112\r\n"},
        {"reply line too long", [](ScriptedCom& c) { return c.stop_fan(100); }, std::string(200, 'x') + "\r\n", 12},
        {"homing axes", [](ScriptedCom& c) { return c.homing(true, false, true, 100); }, ackOf("G28") + "ok\r\n", 0, "~G28 X Z\r\n"},
        {"jog values", [](ScriptedCom& c) { return c.jog(true, false, true, false, true, 1.5f, 0, -2.25f, 0, 300, 100); }, ackOf("G1") + "ok\r\n", 0, "~G1 X1.500 Z-2.250 F300.000\r\n"},
        {"jog_to", [](ScriptedCom& c) { return c.jog_to(false, false, true, false, false, 0, 0, 5, 0, 0, 100); },
         ackOf("G90") + "ok\r\n" + ackOf("G1") + "ok\r\n" + ackOf("G91") + "ok\r\n", 0, "~G90\r\n~G1 Z5.000\r\n~G91\r\n"},
        {"led", [](ScriptedCom& c) { return c.set_led_color(255, 0, 7, 3, 100); }, ackOf("M146") + "ok\r\n", 0, "~M146 r255 g0 b7 F3\r\n"},
        {"coordinate", [](ScriptedCom& c) { return c.set_coordinate(true, true, false, true, 1, 2, 3, 4, 100); }, ackOf("G92") + "ok\r\n", 0, "~G92 X1.000 Y2.000 E4.000\r\n"},
        {"extruder temp", [](ScriptedCom& c) { return c.set_extruder_temp(false, 210, 100); }, ackOf("M104") + "ok\r\n", 0, "~M104 S210 T1\r\n"},
        {"extrdist set", [](ScriptedCom& c) { return c.set_machine_extrdist(false, true, 0, 2.5f, 100); }, ackOf("M612") + "ok\r\n", 0, "~M612 Y2.500\r\n"},
        {"extrcnt wrong ok keeps buffer", [](ScriptedCom& c) { return c.set_machine_extrcnt(2, 100); }, ackOf("M611") + "nope\r\nrest\r\n", 13, "~M611 S2\r\n",
         [](ScriptedCom& c) { EXPECT_EQ(c.incoming, "rest\r\n"); EXPECT_EQ(c.toolCount(), 0); }},
        {"extrcnt caches", [](ScriptedCom& c) { return c.set_machine_extrcnt(2, 100); }, ackOf("M611") + "ok\r\n", 0, "", [](ScriptedCom& c) { EXPECT_EQ(c.toolCount(), 2); }},
        {"machine name caches", [](ScriptedCom& c) { return c.set_machine_name("Lab 3", 100); }, ackOf("M610") + "ok\r\n", 0, "~M610 Lab 3\r\n",
         [](ScriptedCom& c) { EXPECT_EQ(c.machineName(), "Lab 3"); }},
        {"name with line end refused", [](ScriptedCom& c) { return c.set_printer_name("a\r\n~M26", 100); }, "", 2, "", [](ScriptedCom& c) { EXPECT_TRUE(c.written.empty()); }},
        {"name with tilde refused", [](ScriptedCom& c) { return c.set_machine_name("a~b", 100); }, "", 2, ""},
        {"name too long refused", [](ScriptedCom& c) { return c.set_printer_name(std::string(200, 'n'), 100); }, "", 2, "", [](ScriptedCom& c) { EXPECT_TRUE(c.written.empty()); }},
        {"popup answer with NUL refused", [](ScriptedCom& c) { return c.close_popup_info(std::string("Tank\0x", 6), "reset", 100); }, "", 2, ""},
        {"popup answer", [](ScriptedCom& c) { return c.close_popup_info("TankRemainLife", "reset", 100); }, ackOf("M621") + "ok\r\n", 0, "~M621 TankRemainLife,reset\r\n"},
        {"check size no ack", [](ScriptedCom& c) { return c.check_size(1, 2, 3, 4, 100); }, "ok\r\n", 0, "~M118 X1 Y2 Z3 T4\r\n"},
        {"check size negative", [](ScriptedCom& c) { return c.check_size(1, 2, 3, -1, 100); }, "", 2, "", [](ScriptedCom& c) { EXPECT_TRUE(c.written.empty()); }},
        {"position", [&](ScriptedCom& c) { return c.get_current_position(x, y, z, a, b, 100); }, ackOf("M114") + "X:1.5 Y:2 Z:3.25 A:0 B:7\r\nok\r\n", 0, "~M114\r\n",
         [&](ScriptedCom&) { EXPECT_FLOAT_EQ(x, 1.5f); EXPECT_FLOAT_EQ(y, 2); EXPECT_FLOAT_EQ(z, 3.25f); EXPECT_FLOAT_EQ(a, 0); EXPECT_FLOAT_EQ(b, 7); }},
        {"position without B", [&](ScriptedCom& c) { return c.get_current_position(x, y, z, a, b, 100); }, ackOf("M114") + "X:1 Y:2 Z:3 A:0\r\nok\r\n", 0, "",
         [&](ScriptedCom&) { EXPECT_FLOAT_EQ(a, 0); EXPECT_FLOAT_EQ(b, 0); }},
        {"position without A", [&](ScriptedCom& c) { return c.get_current_position(x, y, z, a, b, 100); }, ackOf("M114") + "X:1 Y:2 Z:3\r\nok\r\n", 13, "", nullptr, true},
        {"temperatures", [&](ScriptedCom& c) { return c.get_temp(i1, i2, i3, i4, i5, i6, 100); }, ackOf("M105") + "T0:25/0 B:60/60\r\nok\r\n", 0, "",
         [&](ScriptedCom&) { EXPECT_EQ(i1, 25); EXPECT_EQ(i2, 0); EXPECT_EQ(i3, 0); EXPECT_EQ(i4, 0); EXPECT_EQ(i5, 60); EXPECT_EQ(i6, 60); }},
        {"temperatures with T1", [&](ScriptedCom& c) { return c.get_temp(i1, i2, i3, i4, i5, i6, 100); }, ackOf("M105") + "T0:25/200 T1:26/210 B:60/70\r\nok\r\n", 0, "",
         [&](ScriptedCom&) { EXPECT_EQ(i1, 25); EXPECT_EQ(i2, 200); EXPECT_EQ(i3, 26); EXPECT_EQ(i4, 210); EXPECT_EQ(i5, 60); EXPECT_EQ(i6, 70); }},
        {"progress", [&](ScriptedCom& c) { return c.get_print_progress(i1, i2, 100); }, ackOf("M27") + "SD printing byte 1024/4096\r\nok\r\n", 0, "",
         [&](ScriptedCom&) { EXPECT_EQ(i1, 1024); EXPECT_EQ(i2, 4096); }},
        {"progress without slash", [&](ScriptedCom& c) { return c.get_print_progress(i1, i2, 100); }, ackOf("M27") + "SD printing byte 1024 4096\r\nok\r\n", 13, "", nullptr, true},
        {"projector", [&](ScriptedCom& c) { return c.get_projector_status(i1, 100); }, ackOf("M903") + "Projector Status: 3\r\nok\r\n", 0, "", [&](ScriptedCom&) { EXPECT_EQ(i1, 3); }},
        {"extrdist", [&](ScriptedCom& c) { return c.get_machine_extrdist(x, y, 100); }, ackOf("M650") + "X:1.25 Y:-2\r\nok\r\n", 0, "",
         [&](ScriptedCom&) { EXPECT_FLOAT_EQ(x, 1.25f); EXPECT_FLOAT_EQ(y, -2); }},
        {"popup none", [&](ScriptedCom& c) { s1 = "keep"; i1 = 42; return c.get_popup_info(s1, i1, 100); }, ackOf("M620") + "ok\r\n", 0, "",
         [&](ScriptedCom&) { EXPECT_EQ(s1, "keep"); EXPECT_EQ(i1, 42); }},
        {"popup", [&](ScriptedCom& c) { return c.get_popup_info(s1, i1, 100); }, ackOf("M620") + "Popup Subject: TankRemainLife 80%\r\nok\r\n", 0, "",
         [&](ScriptedCom&) { EXPECT_EQ(s1, "TankRemainLife"); EXPECT_EQ(i1, 80); }},
        {"info", [&](ScriptedCom& c) { float t; return c.get_machine_info(s1, s2, s3, s4, x, y, z, i1, s5, i2, t, 1000); },
         ackOf("M115") + "Machine Type: Lirra Ultra \r\nMachine name: skipped\r\nno colon here\r\nSN : skipped\r\nX: 192.0 Y: 120.0\r\nTool Count: 1\r\nMac Address: 00:11 \r\nok\r\n", 0, "~M115\r\n",
         [&](ScriptedCom&) {
             // Keys have to match exactly: "Machine name" with a small n and "SN " with a blank
             // before the colon are passed over, which leaves s2 and s4 empty. The line without a
             // colon does no harm. The blank after the machine type is trimmed, but the one after
             // the address is kept.
             EXPECT_EQ(s1, "Lirra Ultra"); EXPECT_EQ(s2, ""); EXPECT_EQ(s4, "");
             // Both numbers in the reply follow a blank, yet only X is taken from that line; Y and
             // Z are expected as 0. The earlier rows left other values in y and z, so the zeros
             // are written by this call.
             EXPECT_FLOAT_EQ(x, 192); EXPECT_FLOAT_EQ(y, 0); EXPECT_FLOAT_EQ(z, 0);
             EXPECT_EQ(i1, 1); EXPECT_EQ(s5, "00:11 ");
         }},
        {"status", [&](ScriptedCom& c) { currentFile = "kept"; return c.get_machine_status(i1, i2, i3, s1, s2, currentFile, s, l, j, f, 1000); },
         ackOf("M119") + "Endstop: X-max:1 Y-min: 0\r\nMachineStatus: READY \r\nMoveMode: PAUSED\r\nStatus: S:1 L:2 J:3 F:4\r\nok\r\n", 0, "~M119\r\n",
         [&](ScriptedCom&) {
             // The reply names two end stops, and the third, which is absent, is reported as -1.
             // That keeps "not reported" apart from the 0 of an open or idle one. The temperature
             // row before left 26 in i3, so the -1 can't be a leftover.
             EXPECT_EQ(i1, 1); EXPECT_EQ(i2, 0); EXPECT_EQ(i3, -1);
             // The blank after READY is trimmed. The reply has no CurrentFile line, so the
             // caller's string keeps the text it had before the call.
             EXPECT_EQ(s1, "READY"); EXPECT_EQ(s2, "PAUSED"); EXPECT_EQ(currentFile, "kept");
             EXPECT_EQ(s, 1); EXPECT_EQ(l, 2); EXPECT_EQ(j, 3); EXPECT_EQ(f, 4);
         }},
        {"status line without F", [&](ScriptedCom& c) { return c.get_machine_status(i1, i2, i3, s1, s2, currentFile, s, l, j, f, 1000); },
         ackOf("M119") + "Status: S:1 L:0 J:0\r\nCurrentFile: x\r\nok\r\n", 1, "", nullptr, true},
        {"send_file path", [](ScriptedCom& c) { return c.send_file("/tmp/x", "C:/jobs/part.x", nullptr, nullptr, "", 100); }, "", 0, "",
         [](ScriptedCom& c) { EXPECT_EQ(c.uploads, "0:/user/part.x|100|;"); }},
        {"send_print", [](ScriptedCom& c) { return c.send_print("/tmp/x", "part.dqz", nullptr, nullptr, "", 100); },
         ackOf("M23") + "File opened: part.dqz Size: 5\r\nFile selected\r\nok\r\n", 0, "~M23 0:/user/part.dqz\r\n",
         [](ScriptedCom& c) { EXPECT_EQ(c.uploads, "0:/user/part.dqz|99|;"); }},
        {"firmware succeed.", [](ScriptedCom& c) { return c.update_firmware("/tmp/x", "fw.bin", nullptr, nullptr, "abc", 100); },
         ackOf("M600") + "succeed.\r\nok\r\n", 13, "~M600\r\n", [](ScriptedCom& c) { EXPECT_EQ(c.uploads, "0:/sys/fw.bin|99|abc;"); }, true},
        {"firmware Succeed", [](ScriptedCom& c) { return c.update_firmware("/tmp/x", "fw.bin", nullptr, nullptr, "", 100); }, ackOf("M600") + "Succeed\r\nok\r\n", 13},
        {"firmware", [](ScriptedCom& c) { return c.update_firmware("/tmp/x", "fw.bin", nullptr, nullptr, "", 100); }, ackOf("M600") + "succeed\r\nok\r\n", 0},
    };
    // Each row gets a new ScriptedCom, so buffers, cached names and the count of clears never leak
    // into the next row; only the captured variables above do.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScriptedCom c;
        // The whole reply has to be in place before the call, since the command reads it before it
        // returns.
        c.incoming = k.reply;
        EXPECT_EQ(k.call(c), k.code);
        // An empty sent means "not checked", not "nothing sent". Rows that must send nothing
        // therefore test c.written in their own check.
        if (!k.sent.empty())
            EXPECT_EQ(c.written, k.sent);
        // Only a true value is tested; a row that leaves discarded at false does not claim that
        // the buffer was left alone.
        if (k.discarded)
            EXPECT_GT(c.clears, 0);
        if (k.check)
            k.check(c);
    }
}

TEST(Protocol, UploadFailureSendsNothingFurther)
{
    ScriptedCom c;
    // The upload comes first in send_print, so its error has to be returned unchanged and the M23
    // command that would select the file must not go out.
    c.uploadResult = COM_NO_SPACE;
    EXPECT_EQ(c.send_print("/tmp/x", "a.dqz", nullptr, nullptr, "", 100), COM_NO_SPACE);
    EXPECT_TRUE(c.written.empty());
}

TEST(Protocol, NumbersIgnoreTheProgramLocale)
{
    // The desktop program runs in the user's locale; a comma must never reach a printer.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    // The object is created and used while the German locale is active, where printf-style
    // formatting of 1.5 would give "1,500".
    ScriptedCom c;
    c.incoming = ackOf("G1") + "ok\r\n";
    EXPECT_EQ(c.jog(true, false, false, false, false, 1.5f, 0, 0, 0, 0, 100), 0);
    // The locale belongs to the whole process, so it is put back before the comparison; otherwise
    // later tests would run with a decimal comma.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(c.written, "~G1 X1.500\r\n");
}
