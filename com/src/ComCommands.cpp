// The printer command set: one method per command, each following the same
// exchange (line, exact acknowledgement, data lines, "ok").
#include "com/Com.h"
#include "com/FileHandle.h"
#include "UploadProgress.h"

#include <boost/regex.hpp>
#include <charconv>
#include <chrono>
#include <cstdlib>

namespace com {

namespace {

// The acknowledgement must match to the letter; for "M115" it is "CMD M115 Received.".
std::string ack(const char* code)
{
    return std::string("CMD ") + code + " Received.";
}

// Numbers go out with a full stop whatever locale the program runs in.
std::string fixed3(float v)
{
    // Enough for any finite float: the largest has 39 digits before the point, plus sign, point
    // and three decimals. to_chars writes no terminating zero, so res.ptr marks the end; 1.5
    // becomes "1.500".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, double(v), std::chars_format::fixed, 3);
    return std::string(buf, res.ptr);
}

std::string trimRight(std::string s)
{
    std::string::size_type end = s.find_last_not_of(" \t");
    // A string of blanks alone has no last character to keep and is emptied.
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

// Splits at the first colon only, so further colons stay in the value: "X: 220 Y: 200" gives key
// "X" and value "220 Y: 200". A key with nothing after it is still accepted, with an empty value.
bool splitKey(const std::string& line, std::string& key, std::string& value)
{
    std::string::size_type colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    key = line.substr(0, colon);
    std::string::size_type start = line.find_first_not_of(' ', colon + 1);
    value = start == std::string::npos ? std::string() : line.substr(start);
    return true;
}

// The data lines of a reply up to its "ok", each read with readLine(line);
// the "key: value" lines go to take(key, value, line), which gives COM_OK to
// go on or a code to stop with. Lines without a key are passed over. The time
// budget counts from `start`, the moment the command was sent.
template <typename ReadLine, typename Take>
int readKeyedReply(ReadLine readLine, long long start, int timeout, Take take)
{
    for (;;) {
        std::string line;
        if (const int rc = readLine(line))
            return rc;
        // Tested before the time budget, so a reply that is complete counts as success even when
        // it ends late.
        if (line == "ok")
            return COM_OK;
        // Each line read has its own timeout; this check stops a printer that keeps sending lines
        // without ever reaching "ok". A timeout of 0 or less sets no budget.
        if (timeout > 0 && nowMs() - start > timeout)
            return COM_TIMEOUT;
        std::string key, value;
        if (!splitKey(line, key, value))
            continue;
        if (const int rc = take(key, value, line))
            return rc;
    }
}

// The text between the end of marker `from` (searched at or after pos) and
// the start of the next marker `to`; false when a marker is missing or the
// piece is empty.
bool piece(const std::string& s, const char* from, const char* to, std::string::size_type& pos,
           std::string& out)
{
    // With "X:1.5 Y:2", from "X:" and to "Y:", the piece is "1.5 ", blank included; Atof stops at
    // that blank.
    std::string::size_type a = s.find(from, pos);
    if (a == std::string::npos)
        return false;
    a += std::char_traits<char>::length(from);
    std::string::size_type b = s.find(to, a);
    if (b == std::string::npos || b == a)
        return false;
    out = s.substr(a, b - a);
    // Left on the start of `to`, not behind it, so the next call can use the same marker as its
    // `from`.
    pos = b;
    return true;
}

// atoi ignores leading blanks and stops at the first non-digit: " 45" gives 45, "60%" gives 60,
// and text without a number gives 0.
int toInt(const std::string& s)
{
    return std::atoi(s.c_str());
}

} // namespace

// A line end inside a parameter would finish the command early and "~" starts a new one, so either
// could turn one command into two. Empty text passes.
bool isSafeCommandText(const std::string& text)
{
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0' || c == '~')
            return false;
    return true;
}

// Clears the rest of an unexpected reply so that the next command does not take it for its own
// acknowledgement. The result is COM_CMD_FAILED whatever the clearing returns.
int Com::discardAndFail()
{
    com_clear_buffer(1000);
    return COM_CMD_FAILED;
}

int Com::readReplyLine(std::string& line, int timeout)
{
    // Limits a reply line to 127 characters plus the zero. line is assigned on success only, so
    // callers keep their old text on an error.
    char buf[128];
    int len = 0;
    int rc = com_readline(buf, sizeof buf, len, timeout);
    if (rc == COM_OVERFLOW) {
        // A reply line longer than any the protocol has: drop it rather than
        // hand its tail to the next command.
        dropReceived();
        return rc;
    }
    if (rc != COM_OK)
        return rc;
    line.assign(buf, size_t(len));
    return COM_OK;
}

// The line must bring its own "\r\n", which counts towards the limit. A line that is too long is
// refused before anything goes out, so no reply is left pending. code is the command without the
// "~".
int Com::sendAndAck(const std::string& line, const char* code, int timeout)
{
    if (int(line.size()) > kCommandLineMax)
        return COM_INVALID_ARGS;
    int written = 0;
    const int rc = com_write(line.data(), int(line.size()), written, timeout);
    if (rc != COM_OK)
        return rc;
    return readAck(code, timeout);
}

int Com::readAck(const char* code, int timeout)
{
    std::string reply;
    const int rc = readReplyLine(reply, timeout);
    if (rc != COM_OK)
        return rc;
    if (reply != ack(code))
        return discardAndFail();
    return COM_OK;
}

// With discardOnMismatch false, a wrong line fails without clearing what follows it.
int Com::readOk(int timeout, bool discardOnMismatch)
{
    std::string line;
    int rc = readReplyLine(line, timeout);
    if (rc != COM_OK)
        return rc;
    if (line != "ok")
        return discardOnMismatch ? discardAndFail() : COM_CMD_FAILED;
    return COM_OK;
}

// The exchange for commands that return no data. The timeout applies to the write, the
// acknowledgement and the "ok" separately, so the call can take about three times as long.
int Com::simpleCommand(const std::string& line, const char* code, int timeout)
{
    int rc = sendAndAck(line, code, timeout);
    return rc != COM_OK ? rc : readOk(timeout);
}

// Remembers the name in m_machineName once the printer has confirmed it; after any failure the old
// name stays. set_printer_name sends the same command without touching that member.
int Com::set_machine_name(const std::string& name, int timeout)
{
    if (!isSafeCommandText(name))
        return COM_INVALID_ARGS;
    const std::string line = "~M610 " + name + "\r\n";
    // Checked here because this command calls com_write directly and so bypasses the check in
    // sendAndAck.
    if (int(line.size()) > kCommandLineMax)
        return COM_INVALID_ARGS;
    int written = 0;
    int rc = com_write(line.data(), int(line.size()), written, timeout);
    if (rc != COM_OK) {
        com_clear_buffer(1000);
        return rc;
    }
    if ((rc = readAck("M610", timeout)) != COM_OK || (rc = readOk(timeout)) != COM_OK)
        return rc;
    m_machineName = name;
    return COM_OK;
}

int Com::set_printer_name(const std::string& name, int timeout)
{
    if (!isSafeCommandText(name))
        return COM_INVALID_ARGS;
    return simpleCommand("~M610 " + name + "\r\n", "M610", timeout);
}

int Com::set_machine_extrcnt(unsigned count, int timeout)
{
    int rc = sendAndAck("~M611 S" + std::to_string(count) + "\r\n", "M611", timeout);
    if (rc == COM_OK)
        rc = readOk(timeout, false);
    // The stored tool count follows the printer: it changes only after the "ok".
    if (rc == COM_OK)
        m_toolCount = int(count);
    return rc;
}

// An axis that is not asked for is left out of the line, not sent as zero. With sendX alone and x
// = 34 the command is "~M612 X34.000".
int Com::set_machine_extrdist(bool sendX, bool sendY, float x, float y, int timeout)
{
    std::string line = "~M612";
    if (sendX)
        line += " X" + fixed3(x);
    if (sendY)
        line += " Y" + fixed3(y);
    return simpleCommand(line + "\r\n", "M612", timeout);
}

// Both results are zero until the line has been parsed. They are set before the closing "ok" is
// read, so they can hold values although an error comes back.
int Com::get_machine_extrdist(float& x, float& y, int timeout)
{
    x = y = 0;
    int rc = sendAndAck("~M650\r\n", "M650", timeout);
    std::string line;
    if (rc != COM_OK || (rc = readReplyLine(line, timeout)) != COM_OK)
        return rc;
    if (line.size() < 2)
        return discardAndFail();
    std::string::size_type pos = 0;
    std::string xs;
    if (!piece(line, "X:", "Y:", pos, xs))
        return discardAndFail();
    // pos stands on "Y:", and its two characters are skipped.
    std::string ys = line.substr(pos + 2);
    if (ys.empty())
        return discardAndFail();
    x = Atof(xs.c_str());
    y = Atof(ys.c_str());
    return readOk(timeout);
}

// Takes the lines in whatever order they come and ignores keys it does not know. Fields the
// printer leaves out keep the empty or zero value set at the start, and on an error the fields
// already read stay filled.
int Com::get_machine_info(std::string& type, std::string& name, std::string& firmware,
                          std::string& sn, float& x, float& y, float& z, int& toolCount,
                          std::string& mac, int& updateFlag, float& printerTime, int timeout)
{
    type.clear(); name.clear(); firmware.clear(); sn.clear(); mac.clear();
    x = y = z = 0; toolCount = 0; updateFlag = 0; printerTime = 0;
    // Taken before the command is sent, so the budget of readKeyedReply includes the write and the
    // acknowledgement.
    const long long start = nowMs();
    const int rc = sendAndAck("~M115\r\n", "M115", timeout);
    if (rc != COM_OK)
        return rc;
    auto readLine = [&](std::string& line) { return readReplyLine(line, timeout); };
    return readKeyedReply(readLine, start, timeout, [&](const std::string& key, const std::string& value,
                                                        const std::string&) -> int {
        if (key == "Machine Type") type = trimRight(value);
        else if (key == "Machine Name") name = trimRight(value);
        else if (key == "Firmware") firmware = trimRight(value);
        else if (key == "SN") sn = trimRight(value);
        else if (key == "Tool Count") toolCount = toInt(value);
        else if (key == "Mac Address") mac = value;
        else if (key == "Update Flag") updateFlag = toInt(value);
        else if (key == "Total Printer time") printerTime = Atof(value.c_str());
        else if (key == "X") {
            // The line was split at its first colon, so the value starts with the X number. For
            // "220 Y: 200 Z: 200", ypos is 4 and zpos 11: x comes from "220 ", y from the five
            // characters at 6, z from everything after 13.
            std::string::size_type ypos = value.find("Y:");
            // An incomplete size line is no error: the numbers found so far are kept, the others
            // stay 0, and reading goes on to the "ok".
            if (ypos == std::string::npos || ypos == 0)
                return COM_OK;
            x = Atof(value.substr(0, ypos).c_str());
            std::string::size_type zpos = value.find("Z:", ypos + 2);
            if (zpos == std::string::npos || zpos == ypos + 2)
                return COM_OK;
            y = Atof(value.substr(ypos + 2, zpos - ypos - 2).c_str());
            if (zpos + 2 >= value.size())
                return COM_OK;
            z = Atof(value.substr(zpos + 2).c_str());
        }
        return COM_OK;
    });
}

// Expects X, Y, Z and A in this order on one line, while B is optional. The numbers are gathered
// in locals first, so a line that does not fit leaves all five results at 0.
int Com::get_current_position(float& x, float& y, float& z, float& a, float& b, int timeout)
{
    x = y = z = a = b = 0;
    int rc = sendAndAck("~M114\r\n", "M114", timeout);
    std::string line;
    if (rc != COM_OK || (rc = readReplyLine(line, timeout)) != COM_OK)
        return rc;
    if (line.size() < 2)
        return discardAndFail();
    std::string::size_type pos = 0;
    std::string xs, ys, zs;
    if (!piece(line, "X:", "Y:", pos, xs) || !piece(line, "Y:", "Z:", pos, ys)
        || !piece(line, "Z:", "A:", pos, zs))
        return discardAndFail();
    // pos stands on "A:". For "X:1 Y:2 Z:3 A:4 B:5" the rest is "4 B:5" with bpos 2, giving a = 4
    // and b = 5; without a "B:" the whole rest is read as a.
    std::string rest = line.substr(pos + 2);
    std::string::size_type bpos = rest.find("B:");
    float av = 0, bv = 0;
    if (bpos != std::string::npos && bpos > 0) {
        av = Atof(rest.substr(0, bpos).c_str());
        std::string bs = rest.substr(bpos + 2);
        if (!bs.empty())
            bv = Atof(bs.c_str());
    } else {
        av = Atof(rest.c_str());
    }
    x = Atof(xs.c_str());
    y = Atof(ys.c_str());
    z = Atof(zs.c_str());
    a = av;
    b = bv;
    return readOk(timeout);
}

// The number results start at -1, which the patterns cannot produce because they match digits
// without a sign; -1 therefore means the printer did not report the value.
int Com::get_machine_status(int& xStop, int& yStop, int& zStop, std::string& machineStatus,
                            std::string& moveMode, std::string& currentFile,
                            int& s, int& l, int& j, int& f, int timeout)
{
    // Static, so the patterns are compiled on the first call and reused. The \s* parts accept a
    // reply with or without blanks after the colons and between the fields.
    static const boost::regex endX("X-(max|min):\\s*(\\d+)");
    static const boost::regex endY("Y-(max|min):\\s*(\\d+)");
    static const boost::regex endZ("Z-(max|min):\\s*(\\d+)");
    static const boost::regex status("S:(\\d+)\\s*L:(\\d+)\\s*J:(\\d+)\\s*F:(\\d+)");
    xStop = yStop = zStop = -1;
    s = l = j = f = -1;
    machineStatus.clear();
    moveMode.clear();
    const long long start = nowMs();
    const int rc = sendAndAck("~M119\r\n", "M119", timeout);
    if (rc != COM_OK)
        return rc;
    auto readLine = [&](std::string& line) { return readReplyLine(line, timeout); };
    return readKeyedReply(readLine, start, timeout, [&](const std::string& key, const std::string& value,
                                                        const std::string& line) -> int {
        boost::smatch m;
        if (key == "Endstop") {
            // These search the whole line, not the value. "max" and "min" are both accepted and
            // not told apart: "X-max: 1" and "X-min: 1" each set xStop to 1.
            if (boost::regex_search(line, m, endX)) xStop = toInt(m[2]);
            if (boost::regex_search(line, m, endY)) yStop = toInt(m[2]);
            if (boost::regex_search(line, m, endZ)) zStop = toInt(m[2]);
        } else if (key == "MachineStatus") {
            machineStatus = trimRight(value);
        } else if (key == "MoveMode") {
            moveMode = trimRight(value);
        } else if (key == "Status") {
            // A status line that does not match ends the whole query, unlike a missing end stop,
            // which just leaves its -1.
            if (!boost::regex_search(line, m, status)) {
                // The rest of this reply would otherwise be read as the
                // answer to the next command.
                com_clear_buffer(1000);
                return COM_UNKNOWN;
            }
            s = toInt(m[1]); l = toInt(m[2]); j = toInt(m[3]); f = toInt(m[4]);
        } else if (key == "CurrentFile") {
            currentFile = trimRight(value);
        }
        return COM_OK;
    });
}

// Without any axis the bare "~G28" goes out.
int Com::homing(bool x, bool y, bool z, int timeout)
{
    std::string line = "~G28";
    if (x) line += " X";
    if (y) line += " Y";
    if (z) line += " Z";
    return simpleCommand(line + "\r\n", "G28", timeout);
}

namespace {
// Builds the move shared by jog and jog_to, leaving out unselected words. With sx and sf set, x =
// 10 and f = 600, the line is "~G1 X10.000 F600.000".
std::string jogLine(bool sx, bool sy, bool sz, bool se, bool sf,
                    float x, float y, float z, float e, float f)
{
    std::string line = "~G1";
    if (sx) line += " X" + fixed3(x);
    if (sy) line += " Y" + fixed3(y);
    if (sz) line += " Z" + fixed3(z);
    if (se) line += " E" + fixed3(e);
    if (sf) line += " F" + fixed3(f);
    return line + "\r\n";
}
} // namespace

// Leaves the coordinate mode alone, so the numbers count as distances or positions according to
// the mode the printer is in.
int Com::jog(bool sx, bool sy, bool sz, bool se, bool sf,
             float x, float y, float z, float e, float f, int timeout)
{
    return simpleCommand(jogLine(sx, sy, sz, se, sf, x, y, z, e, f), "G1", timeout);
}

// Wraps one move in a switch to absolute coordinates and back to relative ones, so after a
// successful call the printer is in relative mode whatever it was in before.
int Com::jog_to(bool sx, bool sy, bool sz, bool se, bool sf,
                float x, float y, float z, float e, float f, int timeout)
{
    int rc = set_coordinate_mode(true, timeout);
    if (rc != COM_OK)
        return rc;
    const std::string line = jogLine(sx, sy, sz, se, sf, x, y, z, e, f);
    int written = 0;
    rc = com_write(line.data(), int(line.size()), written, timeout);
    if (rc != COM_OK) {
        // A failure to switch back takes precedence over the write error in the result.
        int back = set_coordinate_mode(false, timeout);
        return back != COM_OK ? back : rc;
    }
    if ((rc = readAck("G1", timeout)) != COM_OK || (rc = readOk(timeout)) != COM_OK)
        return rc;
    return set_coordinate_mode(false, timeout);
}

int Com::set_coordinate_mode(bool absolute, int timeout)
{
    return absolute ? simpleCommand("~G90\r\n", "G90", timeout)
                    : simpleCommand("~G91\r\n", "G91", timeout);
}

int Com::stop_jog(int timeout) { return simpleCommand("~M112\r\n", "M112", timeout); }

int Com::set_current_extruder(bool first, int timeout)
{
    return simpleCommand(first ? "~M108 T0\r\n" : "~M108 T1\r\n", "M108", timeout);
}

int Com::start_fan(int timeout) { return simpleCommand("~M106\r\n", "M106", timeout); }
int Com::stop_fan(int timeout) { return simpleCommand("~M107\r\n", "M107", timeout); }

int Com::set_led_color(unsigned char r, unsigned char g, unsigned char b, unsigned f, int timeout)
{
    return simpleCommand("~M146 r" + std::to_string(int(r)) + " g" + std::to_string(int(g)) + " b"
                             + std::to_string(int(b)) + " F" + std::to_string(f) + "\r\n",
                         "M146", timeout);
}

// By G-code convention G92 gives the present position new coordinates and moves nothing. Axes that
// are not selected are left out of the line.
int Com::set_coordinate(bool sx, bool sy, bool sz, bool se, float x, float y, float z, float e,
                        int timeout)
{
    std::string line = "~G92";
    if (sx) line += " X" + fixed3(x);
    if (sy) line += " Y" + fixed3(y);
    if (sz) line += " Z" + fixed3(z);
    if (se) line += " E" + fixed3(e);
    return simpleCommand(line + "\r\n", "G92", timeout);
}

int Com::enable_stepper_motor(int timeout) { return simpleCommand("~M17\r\n", "M17", timeout); }
int Com::disable_stepper_motor(int timeout) { return simpleCommand("~M18\r\n", "M18", timeout); }

// first selects T0, otherwise T1, as in set_current_extruder. A target of 210 for the first tool
// is sent as "~M104 S210 T0".
int Com::set_extruder_temp(bool first, int temp, int timeout)
{
    return simpleCommand("~M104 S" + std::to_string(temp) + (first ? " T0\r\n" : " T1\r\n"), "M104",
                         timeout);
}

int Com::set_platform_temp(int temp, int timeout)
{
    return simpleCommand("~M140 S" + std::to_string(temp) + "\r\n", "M140", timeout);
}

// Reads replies with one tool or two. In "T0:210/210 T1:0/0 B:60/60" the markers stand at 0, 11
// and 18, and the number before each slash is the current value, the one after it the target. A
// reply without "T1:" leaves the second tool at 0.
int Com::get_temp(int& t0, int& t0Target, int& t1, int& t1Target, int& bed, int& bedTarget,
                  int timeout)
{
    t0 = t0Target = t1 = t1Target = bed = bedTarget = 0;
    int rc = sendAndAck("~M105\r\n", "M105", timeout);
    std::string line;
    if (rc != COM_OK || (rc = readReplyLine(line, timeout)) != COM_OK)
        return rc;
    if (line.size() <= 2)
        return discardAndFail();
    std::string::size_type p0 = line.find("T0:");
    if (p0 == std::string::npos)
        return discardAndFail();
    p0 += 3;
    std::string::size_type p1 = line.find("T1:", p0);
    // Searched from behind "T0:". The bed and a slash are required, the second tool is not.
    std::string::size_type pb = line.find("B:", p0);
    std::string::size_type slash = line.find('/', p0);
    if (pb == std::string::npos || slash == std::string::npos)
        return discardAndFail();
    int a = toInt(line.substr(p0, slash - p0));
    // The first target ends where the next marker begins: "T1:" when there is one, otherwise "B:".
    std::string::size_type targetEnd = p1 != std::string::npos ? p1 : pb;
    // The comparison keeps the length from going below zero when the slash stands behind the next
    // marker; the target is then 0.
    int at = targetEnd > slash ? toInt(line.substr(slash + 1, targetEnd - slash - 1)) : 0;
    int c = 0, ct = 0;
    if (p1 != std::string::npos) {
        std::string::size_type s1 = line.find('/', p1 + 3);
        if (s1 == std::string::npos)
            return discardAndFail();
        c = toInt(line.substr(p1 + 3, s1 - p1 - 3));
        ct = pb > s1 ? toInt(line.substr(s1 + 1, pb - s1 - 1)) : 0;
    }
    std::string::size_type sb = line.find('/', pb + 2);
    if (sb == std::string::npos)
        return discardAndFail();
    int bv = toInt(line.substr(pb + 2, sb - pb - 2));
    int bt = toInt(line.substr(sb + 1));
    // Assigned together after the whole line has parsed, so a malformed line leaves all six at 0
    // and not half filled.
    t0 = a; t0Target = at; t1 = c; t1Target = ct; bed = bv; bedTarget = bt;
    return readOk(timeout);
}

// The common gate for uploads: the path, the extra text and the length of the "~M29" line are
// checked before the transport's com_send_file is called, so a refused upload sends nothing.
int Com::upload(const std::string& localFile, const std::string& printerPath, ProgressFn progress,
                void* user, int topPercent, const std::string& extra, int timeout)
{
    if (!isSafeCommandText(printerPath) || !isSafeCommandText(extra)
        || int(("~M29 " + extra + "\r\n").size()) > kCommandLineMax)
        return COM_INVALID_ARGS;
    return com_send_file(localFile, printerPath, progress, user, topPercent, extra, timeout);
}

int Com::send_file(const std::string& localFile, const std::string& name, ProgressFn progress,
                   void* user, const std::string& extra, int timeout)
{
    std::string file;
    FileHandle::get_filename(name, file);
    const int rc = upload(localFile, "0:/user/" + file, progress, user, 100, extra, timeout);
    // Progress comes at most twice a second, so the last report of the data
    // phase may be well short of the end; a completed upload says so.
    if (rc == COM_OK && progress)
        progress(100, 0.0f, user);
    return rc;
}

// Uploads, then selects the file with "~M23". The printer must answer with the acknowledgement, a
// "File opened:" line, a "File selected" line and "ok", in that order. A failed upload returns
// before the selection, so no print is asked for.
int Com::send_print(const std::string& localFile, const std::string& name, ProgressFn progress,
                    void* user, const std::string& extra, int timeout)
{
    std::string file;
    FileHandle::get_filename(name, file);
    const std::string path = "0:/user/" + file;
    const std::string select = "~M23 " + path + "\r\n";
    // A file the printer could not be asked to print is not sent at all.
    if (int(select.size()) > kCommandLineMax)
        return COM_INVALID_ARGS;
    // 99 is the top for the data phase; the 100 below is reported when the upload has succeeded
    // but before the file is selected, so an error can still follow it.
    int rc = upload(localFile, path, progress, user, 99, extra, timeout);
    if (rc != COM_OK)
        return rc;
    if (progress)
        progress(100, 0.0f, user);
    if ((rc = sendAndAck(select, "M23", timeout)) != COM_OK)
        return rc;
    std::string line;
    if ((rc = readReplyLine(line, timeout)) != COM_OK)
        return rc;
    // Compares just the first 12 characters, the length of the expected text, so whatever follows
    // is accepted. A shorter line compares unequal and fails.
    if (line.compare(0, 12, "File opened:") != 0)
        return discardAndFail();
    if ((rc = readReplyLine(line, timeout)) != COM_OK)
        return rc;
    if (line.compare(0, 13, "File selected") != 0)
        return discardAndFail();
    return readOk(timeout);
}

int Com::pause_print(int timeout) { return simpleCommand("~M25\r\n", "M25", timeout); }
int Com::continue_print(int timeout) { return simpleCommand("~M24\r\n", "M24", timeout); }
int Com::abort_print(int timeout) { return simpleCommand("~M26\r\n", "M26", timeout); }

// For "SD printing byte 45/100" the marker takes 16 characters and the slash is at 19, so done
// comes from " 45" and total from "100". When the line does not parse, done and total keep the
// caller's values.
int Com::get_print_progress(int& done, int& total, int timeout)
{
    int rc = sendAndAck("~M27\r\n", "M27", timeout);
    std::string line;
    if (rc != COM_OK || (rc = readReplyLine(line, timeout)) != COM_OK)
        return rc;
    static const std::string marker = "SD printing byte";
    std::string::size_type m = line.find(marker);
    std::string::size_type slash = line.find('/');
    // A slash in front of the marker's end would make the length below wrap around, so such a line
    // is refused.
    if (line.size() <= 15 || m == std::string::npos || slash == std::string::npos
        || slash < m + marker.size())
        return discardAndFail();
    done = toInt(line.substr(m + marker.size(), slash - m - marker.size()));
    total = toInt(line.substr(slash + 1));
    return readOk(timeout);
}

int Com::open_servo(int timeout) { return simpleCommand("~M116\r\n", "M116", timeout); }
int Com::close_servo(int timeout) { return simpleCommand("~M117\r\n", "M117", timeout); }
int Com::open_projector(int timeout) { return simpleCommand("~M901\r\n", "M901", timeout); }
int Com::close_projector(int timeout) { return simpleCommand("~M902\r\n", "M902", timeout); }

int Com::get_projector_status(int& status, int timeout)
{
    static const boost::regex pattern("Projector Status:\\s*(\\d+)");
    // Stays -1 unless a number is read, so callers can tell "not known" from a reported 0.
    status = -1;
    int rc = sendAndAck("~M903\r\n", "M903", timeout);
    std::string line;
    if (rc != COM_OK || (rc = readReplyLine(line, timeout)) != COM_OK)
        return rc;
    boost::smatch m;
    if (!boost::regex_search(line, m, pattern))
        return discardAndFail();
    status = toInt(m[1]);
    return readOk(timeout);
}

// The level goes out as a plain decimal number without a letter: 128 gives "~M904 128".
// show_picture sends its index the same way.
int Com::show_gray_picture(unsigned char level, int timeout)
{
    return simpleCommand("~M904 " + std::to_string(unsigned(level)) + "\r\n", "M904", timeout);
}

int Com::show_picture(unsigned char index, int timeout)
{
    return simpleCommand("~M905 " + std::to_string(unsigned(index)) + "\r\n", "M905", timeout);
}

// The one command here whose reply has no "CMD ... Received." line: the "ok" is read right after
// the write. Going through simpleCommand would take that "ok" for a wrong acknowledgement and
// fail.
int Com::check_size(int x, int y, int z, int t, int timeout)
{
    if (t < 0)
        return COM_INVALID_ARGS;
    const std::string line = "~M118 X" + std::to_string(x) + " Y" + std::to_string(y) + " Z"
                             + std::to_string(z) + " T" + std::to_string(t) + "\r\n";
    int written = 0;
    int rc = com_write(line.data(), int(line.size()), written, timeout);
    return rc != COM_OK ? rc : readOk(timeout);
}

// Uploads to "0:/sys/" and then starts the update with "~M600", which is sent only after a
// complete upload. The name is used as given, without get_filename.
int Com::update_firmware(const std::string& localFile, const std::string& name,
                         ProgressFn progress, void* user, const std::string& extra, int timeout)
{
    int rc = upload(localFile, "0:/sys/" + name, progress, user, 99, extra, timeout);
    if (rc != COM_OK)
        return rc;
    if ((rc = sendAndAck("~M600\r\n", "M600", timeout)) != COM_OK)
        return rc;
    std::string line;
    if ((rc = readReplyLine(line, timeout)) != COM_OK)
        return rc;
    if (line != "succeed")
        return discardAndFail();
    if ((rc = readOk(timeout)) != COM_OK)
        return rc;
    // Unlike send_print, 100 is reported only after the printer has confirmed with "succeed" and
    // "ok".
    if (progress)
        progress(100, 0.0f, user);
    return COM_OK;
}

// Has two good outcomes. With a popup, subject and percent are set; a bare "ok" in place of the
// popup line means there is none, and both keep the caller's values, so set them beforehand to
// tell the two apart.
int Com::get_popup_info(std::string& subject, int& percent, int timeout)
{
    static const boost::regex popup("Popup Subject:\\s*(.*)");
    static const boost::regex value("(\\w+)\\s+(\\d+%)");
    int rc = sendAndAck("~M620\r\n", "M620", timeout);
    std::string line;
    if (rc != COM_OK || (rc = readReplyLine(line, timeout)) != COM_OK)
        return rc;
    boost::smatch m;
    if (!boost::regex_search(line, m, popup)) {
        if (line != "ok")
            return discardAndFail();
        return COM_OK;
    }
    const std::string captured = m[1];
    boost::smatch v;
    std::string newSubject;
    int newPercent = 0;
    // Takes the single word in front of the percentage: "Load filament 45%" gives "filament" and
    // 45. Text without such a pair is still a success, with an empty subject and 0.
    if (boost::regex_search(captured, v, value)) {
        newSubject = v[1];
        newPercent = toInt(v[2]);
    }
    if ((rc = readOk(timeout)) != COM_OK)
        return rc;
    // Handed over only after the closing "ok", so an error leaves the caller's values as they
    // were.
    subject = newSubject;
    percent = newPercent;
    return COM_OK;
}

// Both texts are checked before they are joined with a comma into one command; either may be
// empty.
int Com::close_popup_info(const std::string& subject, const std::string& answer, int timeout)
{
    if (!isSafeCommandText(subject) || !isSafeCommandText(answer))
        return COM_INVALID_ARGS;
    return simpleCommand("~M621 " + subject + "," + answer + "\r\n", "M621", timeout);
}

} // namespace com
