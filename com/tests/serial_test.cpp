// The serial transport over a pseudo terminal with the fake printer on the
// master side.
#include "FakePrinter.h"
#include "com/ComSerial.h"
#include "support/PtyPrinter.h"
#include "support/TransportProbe.h"

#include <chrono>
#include <gtest/gtest.h>
#include <termios.h>

using namespace com;
using comfake::FakePrinter;

TEST(Serial, TakesControlInRawModeAndRunsCommands)
{
    FakePrinter fake;
    PtyPrinter pty(fake);
    ASSERT_FALSE(pty.path().empty());
    ComSerial c(pty.path(), "", false);
    EXPECT_EQ(c.get_com_stat(), 1);
    ASSERT_EQ(c.connect(1000, true, false), COM_OK);
    EXPECT_EQ(c.get_com_stat(), 0);
    EXPECT_EQ(fake.receivedLines(), std::vector<std::string>{"~M601 S0"});
    std::string version;
    c.get_proto_version(version);
    EXPECT_EQ(version, "1.0");
    EXPECT_EQ(status(c), COM_OK);
    EXPECT_EQ(c.pause_print(1000), COM_OK);

    // The line carries bytes unchanged: no echo, no line editing, no CR/LF
    // mapping, no output processing; 8N1 at 115200 with hardware flow control.
    termios t;
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (CSTOPB | PARENB), 0u);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 10);

    // Open already: nothing is sent again.
    const size_t before = fake.receivedLines().size();
    EXPECT_EQ(c.connect(1000, true, false), COM_OK);
    EXPECT_EQ(fake.receivedLines().size(), before);
    // No uploads over a serial line, and no pretended success.
    EXPECT_EQ(c.send_file("/etc/hostname", "x.bin", nullptr, nullptr, "", 1000), COM_UNKNOWN);
    // No release exchange on disconnect.
    EXPECT_EQ(c.disconnect(), COM_OK);
    EXPECT_EQ(c.get_com_stat(), 1);
    EXPECT_EQ(fake.receivedLines().size(), before);
}

TEST(Serial, ConnectFailures)
{
    FakePrinter fake;
    PtyPrinter pty(fake);
    ASSERT_TRUE(fake.takeControl(99)); // someone else holds the printer
    ComSerial refused(pty.path(), "", false);
    EXPECT_EQ(refused.connect(1000, true, false), COM_CMD_FAILED);
    EXPECT_EQ(refused.get_com_stat(), 1);

    ComSerial missing("/nonexistent/ttyACM9", "", false);
    EXPECT_EQ(missing.connect(100, true, false), COM_CONNECT);
    ComSerial notATerminal("/dev/null", "", false);
    EXPECT_EQ(notATerminal.connect(100, true, false), COM_CONNECT);
    EXPECT_EQ(notATerminal.get_com_stat(), 1);
    int n = 0;
    EXPECT_EQ(notATerminal.com_write("x", 1, n, 10), COM_UNKNOWN);

    // Without taking control nothing is exchanged.
    fake.releaseControl(99);
    ComSerial quiet(pty.path(), "", false);
    EXPECT_EQ(quiet.connect(100, false, false), COM_OK);
    EXPECT_TRUE(fake.receivedLines().size() <= 1u); // only the refused "~M601 S0"
}

TEST(Serial, ClearBufferAndReads)
{
    FakePrinter fake;
    PtyPrinter pty(fake);
    ComSerial c(pty.path(), "", false);
    ASSERT_EQ(c.connect(1000, false, false), COM_OK);

    pty.inject("stale\r\npartial");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.com_clear_buffer(200), COM_TIMEOUT); // quiet after the stale bytes
    EXPECT_GE(msSince(start), 180);
    char line[64];
    int len = 0;
    EXPECT_EQ(c.com_readline(line, sizeof line, len, 100), COM_TIMEOUT);

    pty.inject("a\r\nb\r\n");
    ASSERT_EQ(c.com_readline(line, sizeof line, len, 500), COM_OK);
    EXPECT_STREQ(line, "a");
    char buf[8];
    int got = 0;
    // Bytes already in the receive buffer are not handed out by com_read.
    EXPECT_EQ(c.com_read(buf, sizeof buf, got, 100), COM_TIMEOUT);
    ASSERT_EQ(c.com_readline(line, sizeof line, len, 500), COM_OK);
    EXPECT_STREQ(line, "b");
    pty.inject("xyz");
    ASSERT_EQ(c.com_read(buf, sizeof buf, got, 500), COM_OK);
    EXPECT_EQ(std::string(buf, size_t(got)), "xyz");

    pty.stop(); // the line hangs up
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.com_clear_buffer(1000), COM_UNKNOWN);
    EXPECT_LT(msSince(start), 900);
    EXPECT_NE(c.com_readline(line, sizeof line, len, 200), COM_OK);
}
