/*
 * Runs a TCP server on the loopback address that answers a printer's line commands and takes file
 * uploads, with rules that spoil chosen replies. Each connection has its own thread and
 * ProtocolEngine: the thread reads bytes, feed() turns them into a list of Actions, and the thread
 * carries these out in order. The engine does no socket work itself. Control, the rules, one
 * interrupted upload, stored files and logs are shared by the connections through FakePrinter
 * under m_mutex. An upload starts with M28, takes raw data or numbered packets, and is stored at
 * M29 if its size is right.
 */
#include "FakePrinter.h"

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace comfake {

namespace {

// 16 header bytes and 4096 of payload. A packet takes all 4112 bytes even when its length field
// names fewer.
constexpr size_t kPacketSize = 4112;

// Uses localtime_r because the accept thread and the client threads all stamp log entries.
std::string timestamp()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tmv;
    localtime_r(&t, &tmv);
    char buf[64];
    std::strftime(buf, sizeof buf, "%F %T", &tmv);
    int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    char out[80];
    std::snprintf(out, sizeof out, "%s.%03d", buf, ms);
    return out;
}

// Reads four bytes from `at`, which the caller must know to be there: 00 00 10 00 gives 4096.
unsigned bigEndian(const std::string& s, size_t at)
{
    // The cast to unsigned char comes first: where char is signed, a byte of 0xFF would otherwise
    // widen to 0xFFFFFFFF and swamp the other three.
    auto b = [&](size_t i) { return unsigned(static_cast<unsigned char>(s[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// For measuring intervals only: the steady clock does not jump when the system time is set.
long long steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A printer reads and writes lines of 128 bytes, line end included: a reply
// that names a long path is cut to fit.
std::string fitLine(std::string line)
{
    // The caller adds CR LF, so 125 characters become 127 bytes, within the 128.
    if (line.size() > 125)
        line.resize(125);
    return line;
}

std::string stripMarkers(std::string line)
{
    // "T0:25/0 B:25/0" becomes "#T0 25 0 B 25 0": the values stay but the separators a client
    // would search for are gone.
    for (char& c : line)
        if (c == ':' || c == '/')
            c = ' ';
    return "#" + line;
}

} // namespace

// ------------------------------------------------------------ protocol

ProtocolEngine::ProtocolEngine(FakePrinter& printer, int client) : m_printer(printer), m_client(client)
{
}

ProtocolEngine::~ProtocolEngine()
{
    // Gives back whatever this engine still has in the printer's count; after linkClosed() the
    // upload is empty and this subtracts 0.
    dropUpload();
}

void ProtocolEngine::receive(const char* data, size_t size)
{
    // Data and count grow together here. Whoever takes an upload away from the engine must
    // subtract its size again, or the printer's count drifts.
    m_upload.data.append(data, size);
    m_printer.countReceiving((long long)size);
}

void ProtocolEngine::dropUpload()
{
    // Read the size before the upload is replaced, as it is 0 afterwards.
    m_printer.countReceiving(-(long long)m_upload.data.size());
    m_upload = Upload();
}

void ProtocolEngine::linkClosed()
{
    m_printer.releaseControl(m_client);
    // Only an unfinished packet upload that has begun is kept for a reconnecting client: its
    // packet numbers show where to go on. A raw stream has no such mark and is dropped.
    if (m_upload.active && m_upload.packets && (long long)m_upload.data.size() < m_upload.size) {
        // Subtracted before the move, since the size of a moved-from string is not specified.
        m_printer.countReceiving(-(long long)m_upload.data.size());
        m_printer.parkUpload(std::move(m_upload));
        // An empty upload makes the dropUpload() below subtract 0 rather than count the parked
        // bytes a second time.
        m_upload = Upload();
    }
    dropUpload();
}

// Takes input cut at arbitrary points; an incomplete line or packet waits in m_in for the next
// call. The engine's state changes while parsing, but sends and sleeps happen only when the caller
// works through the returned list.
std::vector<Action> ProtocolEngine::feed(const char* data, size_t size)
{
    std::vector<Action> out;
    Upload& up = m_upload;
    const int throttle = m_printer.dataThrottle();
    // Zero means that no data clock has been started; M28 starts it and each piece of raw data
    // restarts it.
    auto stalled = [this] { return m_lastDataMs > 0 && steadyMs() - m_lastDataMs > kStreamStallMs; };
    // Needs an empty m_in, because bytes already waiting there come first in the stream.
    if (m_in.empty() && !m_separateData && size > 0) {
        // Stream data straight into the file, without a stop in m_in.
        if (up.active && !up.packets && (long long)up.data.size() < up.size && !stalled()) {
            // Stops at the announced size: with 100 bytes missing and 130 received, 100 go to the
            // file and 30 are left to be parsed as commands.
            const size_t take = size_t(std::min<long long>(up.size - (long long)up.data.size(),
                                                           (long long)size));
            receive(data, take);
            data += take;
            size -= take;
            m_lastDataMs = steadyMs();
            if (throttle > 0)
                out.push_back({Action::Sleep, {}, throttle});
        }
    }
    m_in.append(data, size);
    // A client that reconnected in the middle of a packet upload goes on
    // sending packets without any command first.
    if (!up.active && !m_separateData && !m_in.empty() && static_cast<unsigned char>(m_in[0]) == 0x5A
        && m_printer.adoptUpload(up))
        m_printer.countReceiving((long long)up.data.size());
    // Each turn uses up one packet, one run of raw data or one line, and the loop returns once
    // m_in holds no complete unit.
    for (;;) {
        const long long missing = up.size - (long long)up.data.size();
        bool inData = up.active && missing > 0 && !m_separateData;
        // In packet mode the first byte decides: 0x5A starts a packet, anything else is read as a
        // line, so commands may come between packets.
        if (inData && up.packets)
            inData = !m_in.empty() && static_cast<unsigned char>(m_in[0]) == 0x5A;
        // Only raw data needs the time limit, as nothing in its bytes tells it from a command.
        if (inData && !up.packets && stalled()) {
            dropUpload(); // the client gave up; what follows are commands
            inData = false;
        }
        if (inData && up.packets) {
            if (m_in.size() < kPacketSize)
                return out;
            std::string packet = m_in.substr(0, kPacketSize);
            m_in.erase(0, kPacketSize);
            // Queued before onPacket() adds its answer, so the acknowledgement is held back and
            // slows a client that waits for it.
            if (throttle > 0)
                out.push_back({Action::Sleep, {}, throttle});
            onPacket(packet, out);
            // After a reset or close nothing more may be parsed; the rest of m_in is left alone.
            for (const Action& a : out)
                if (a.type == Action::Reset || a.type == Action::Close)
                    return out;
            continue;
        }
        if (inData) {
            size_t take = size_t(std::min<long long>(missing, (long long)m_in.size()));
            if (take == 0)
                return out;
            receive(m_in.data(), take);
            m_in.erase(0, take);
            m_lastDataMs = steadyMs();
            if (throttle > 0)
                out.push_back({Action::Sleep, {}, throttle});
            continue;
        }
        size_t lf = m_in.find('\n');
        if (lf == std::string::npos) {
            // Bounds the memory a line without an end can take; the bytes so far are thrown away,
            // not handled as a command.
            if (m_in.size() > 65536)
                m_in.clear(); // a client that never ends its line
            return out;
        }
        std::string line = m_in.substr(0, lf);
        m_in.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        onLine(line, out);
        for (const Action& a : out)
            if (a.type == Action::Reset || a.type == Action::Close)
                return out;
    }
}

// Adds data that arrives outside the command stream. Bytes without an active upload, or beyond the
// announced size, are ignored.
void ProtocolEngine::feedData(const char* data, size_t size)
{
    if (!m_upload.active)
        return;
    // The lower bound of 0 matters: a negative difference would turn into a huge size_t and let
    // everything through.
    const size_t missing = size_t(std::max<long long>(0, m_upload.size - (long long)m_upload.data.size()));
    receive(data, std::min(size, missing));
}

// Expects exactly kPacketSize bytes: four of magic, then index, length and CRC at 4, 8 and 12, and
// the payload from 16. The answer names the packet's index, such as "N7 ok".
void ProtocolEngine::onPacket(const std::string& packet, std::vector<Action>& out)
{
    const unsigned index = bigEndian(packet, 4);
    const unsigned length = bigEndian(packet, 8);
    const unsigned crc = bigEndian(packet, 12);
    const std::string ackPrefix = "N" + std::to_string(index) + " ";
    KnobRule rule;
    // Rules come before the packet's own checks, so they also hit a damaged packet. Except for a
    // delay they return without storing it, and nextIndex stays, so the same index can be sent
    // again after an error.
    if (m_printer.takeKnob("", true, int(index), rule)) {
        if (rule.kind == Knob::ResetMidUpload) {
            m_printer.record(m_client, "packet " + std::to_string(index) + " (reset)");
            out.push_back({Action::Reset, {}, 0});
            return;
        }
        if (rule.kind == Knob::PacketCancel) {
            m_printer.record(m_client, "packet " + std::to_string(index) + " (cancel)");
            // Ends the whole upload, not just this packet: nothing is left to resume or to store
            // at M29.
            dropUpload();
            out.push_back({Action::Send, ackPrefix + "cancel\r\n", 0});
            return;
        }
        if (rule.kind == Knob::PacketDelay) {
            out.push_back({Action::Sleep, {}, rule.ms});
        } else {
            // Of the four packet kinds takeKnob() can return here, only PacketError is left.
            m_printer.record(m_client, "packet " + std::to_string(index) + " (error)");
            out.push_back({Action::Send, ackPrefix + "error\r\n", 0});
            return;
        }
    }
    const bool magic = static_cast<unsigned char>(packet[0]) == 0x5A
                       && static_cast<unsigned char>(packet[1]) == 0x5A
                       && static_cast<unsigned char>(packet[2]) == 0xA5
                       && static_cast<unsigned char>(packet[3]) == 0xA5;
    // The length must be checked before the CRC is computed: 16 + 4096 is the packet's full size,
    // so a larger value would read past its end.
    bool good = magic && length >= 1 && length <= 4096;
    if (good) {
        // Covers the payload alone, without the header or the filler after a short payload.
        uLong c = ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(packet.data() + 16), length);
        good = unsigned(c) == crc;
    }
    m_printer.record(m_client, "packet " + std::to_string(index) + " length " + std::to_string(length));
    m_printer.recordPacket(packet);
    Upload& up = m_upload;
    // With nextIndex at 5, packet 5 is stored, packet 4 is acknowledged again without being stored
    // twice, and 3 or 6 gets an error.
    if (good && index == up.nextIndex) {
        receive(packet.data() + 16, length);
        ++up.nextIndex;
        out.push_back({Action::Send, ackPrefix + "ok\r\n", 0});
    } else if (good && index + 1 == up.nextIndex) {
        out.push_back({Action::Send, ackPrefix + "ok\r\n", 0}); // a resend of a packet we have
    } else {
        out.push_back({Action::Send, ackPrefix + "error\r\n", 0});
    }
}

// Builds the acknowledgement, the data lines and the closing ok as one Send, after one matching
// rule has had the chance to alter, delay or replace them.
void ProtocolEngine::reply(const std::string& code, std::vector<std::string> data,
                           std::vector<Action>& out)
{
    std::vector<std::string> lines;
    lines.push_back("CMD " + code + " Received.");
    for (auto& d : data)
        lines.push_back(d);
    lines.push_back("ok");
    if (code == "M118")
        lines.erase(lines.begin()); // the size check has no acknowledgement

    // From here front() is the acknowledgement and back() the ok. For M118, which comes with no
    // data, both are the same line.
    KnobRule rule;
    bool closeAfterAck = false;
    if (m_printer.takeKnob(code, false, 0, rule)) {
        switch (rule.kind) {
        case Knob::Delay: out.push_back({Action::Sleep, {}, rule.value}); break;
        // Nothing is queued, so the client waits on a connection that stays open.
        case Knob::Silence: return;
        case Knob::AckExtraDot: lines.front() += "."; break;
        case Knob::AckTrailingBlank: lines.front() += " "; break;
        case Knob::OkUpper: lines.back() = "OK"; break;
        case Knob::MalformedData:
            // The bounds leave out the first and last line, so the reply keeps its frame and only
            // the data is spoiled.
            for (size_t i = 1; i + 1 < lines.size(); ++i)
                lines[i] = stripMarkers(lines[i]);
            break;
        // The length is given because the text holds a zero byte, at which a plain C string would
        // end. The normal reply still follows.
        case Knob::Garbage: out.push_back({Action::Send, std::string("\x01\x7f\xfe garbage \x00\x02\r\n", 16), 0}); break;
        case Knob::LongLine: lines.front() = std::string(5000, 'L'); break;
        case Knob::EndlessLine:
            // 20 pieces of 8192 bytes, 163,840 in all, spread over about a second without a line
            // end; then the link closes.
            for (int i = 0; i < 20; ++i) {
                out.push_back({Action::Send, std::string(8192, 'E'), 0});
                out.push_back({Action::Sleep, {}, 50});
            }
            out.push_back({Action::Close, {}, 0});
            return;
        case Knob::CloseMidReply: closeAfterAck = true; break;
        // A kind with no meaning here is still used up, and the reply goes out unchanged.
        default: break;
        }
    }
    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        bytes += lines[i] + "\r\n";
        if (closeAfterAck && i == 0)
            break;
    }
    out.push_back({Action::Send, bytes, 0});
    if (closeAfterAck)
        out.push_back({Action::Close, {}, 0});
}

void ProtocolEngine::onLine(const std::string& line, std::vector<Action>& out)
{
    // Recorded before any check, so lines that get no answer show up in the log too.
    m_printer.record(m_client, line);
    if (line.empty() || line[0] != '~')
        return;
    const std::string::size_type space = line.find(' ');
    // The code starts after the '~', hence space - 1: in "~M28 100 a.g" the blank is at 4, which
    // gives "M28" and the arguments "100 a.g".
    const std::string code = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
    const std::string args = space == std::string::npos ? std::string() : line.substr(space + 1);
    const FakeConfig& cfg = m_printer.config();

    if (code == "M601") {
        // Asking again while holding control succeeds. The other commands do not check who holds
        // it.
        bool granted = m_printer.takeControl(m_client);
        std::string answer = !granted ? "Control failed."
                             : (cfg.version.empty() || args == "S0") ? "Control Success."
                                                                    : "Control Success V" + cfg.version;
        reply(code, {answer}, out);
    } else if (code == "M602") {
        m_printer.releaseControl(m_client);
        reply(code, {"Control Release."}, out);
    } else if (code == "M115") {
        reply(code,
              {"Machine Type: " + cfg.machineType, "Machine Name: " + cfg.machineName,
               "Firmware: " + cfg.firmware, "SN: " + cfg.serialNumber,
               "X: 192.0 Y: 120.0 Z: 200.0", "Tool Count: 1", "Mac Address: " + cfg.mac,
               "Update Flag: 0", "Total Printer time: 12.5"},
              out);
    } else if (code == "M119") {
        reply(code,
              {"Endstop: X-max:0 Y-max:0 Z-max:0", "MachineStatus: READY", "MoveMode: READY",
               "Status: S:0 L:0 J:0 F:0", "CurrentFile: "},
              out);
    } else if (code == "M114") {
        reply(code, {"X:0.000 Y:0.000 Z:10.500 A:0 B:0"}, out);
    } else if (code == "M105") {
        reply(code, {"T0:25/0 B:25/0"}, out);
    } else if (code == "M27") {
        reply(code, {"SD printing byte 0/100"}, out);
    } else if (code == "M903") {
        reply(code, {"Projector Status: 1"}, out);
    } else if (code == "M650") {
        reply(code, {"X:1.000 Y:2.000"}, out);
    } else if (code == "M620") {
        reply(code, {}, out);
    } else if (code == "M600") {
        reply(code, {"succeed"}, out);
    } else if (code == "M23") {
        // No file is looked up: any name is "opened" with size 0.
        reply(code, {fitLine("File opened: " + args + " Size: 0"), "File selected"}, out);
    } else if (code == "M28") {
        KnobRule rule;
        const std::string::size_type sp = args.find(' ');
        // Arguments are the size, a blank and the path. Text that is no number gives 0, and the
        // path may itself contain blanks.
        const long long size = std::atoll(args.substr(0, sp).c_str());
        const std::string path = sp == std::string::npos ? std::string() : args.substr(sp + 1);
        // One file is open at a time: a new one ends any other left behind.
        dropUpload();
        m_printer.dropParkedUpload();
        m_upload.active = true;
        // No version, or one below 2, means packets; "2.0" and up means a raw stream.
        m_upload.packets = cfg.version.empty() || std::atof(cfg.version.c_str()) < 2.0;
        m_upload.path = path;
        m_upload.size = size;
        // Room for the whole file at once (within reason), so a large
        // upload is not copied over and over while it grows.
        m_upload.data.reserve(size_t(std::min<long long>(std::max<long long>(size, 0), 256ll << 20)));
        // Started here, so a client that sends no data at all after M28 also runs into the stall
        // limit.
        m_lastDataMs = steadyMs();
        // M28 does not go through reply() and so applies its own rules. Both refusals drop the
        // upload first, so whatever the client sends next is parsed as commands.
        const bool knob = m_printer.takeKnob("M28", false, 0, rule);
        if (knob && (rule.kind == Knob::OutOfSpace || rule.kind == Knob::AckExtraDot)) {
            dropUpload();
            out.push_back({Action::Send, rule.kind == Knob::OutOfSpace
                                             ? "CMD M28 Received.\r\nout of space\r\nok\r\n"
                                             : "CMD M28 Received..\r\nok\r\n", 0});
            return;
        }
        if (knob && rule.kind == Knob::Delay)
            out.push_back({Action::Sleep, {}, rule.value});
        out.push_back({Action::Send, "CMD M28 Received.\r\n" + fitLine("Writing to file: " + path) + "\r\nok\r\n", 0});
    } else if (code == "M29") {
        // Moved out first, which leaves the engine idle before the file is stored. Only an upload
        // of exactly the announced size is kept; the answer is the same either way, so check
        // files() for the result.
        Upload up = std::move(m_upload);
        m_upload = Upload();
        m_printer.countReceiving(-(long long)up.data.size());
        if (up.active && (long long)up.data.size() == up.size)
            m_printer.storeFile(up.path, std::move(up.data));
        reply(code, {"Done saving file."}, out);
    } else {
        // Any other command is simply acknowledged.
        reply(code, {}, out);
    }
}

// ------------------------------------------------------------ server

FakePrinter::FakePrinter(FakeConfig config) : m_config(std::move(config)) {}

FakePrinter::~FakePrinter()
{
    // The threads use this object, so they must be joined before its members go.
    stop();
}

// Returns false with no socket left open if any step fails. On success the port is known before
// the caller gets control back.
bool FakePrinter::start()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname() below reads back which.
    sa.sin_port = 0;
    socklen_t len = sizeof sa;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0
        || ::listen(m_listenFd, 16) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_port = ntohs(sa.sin_port);
    // Set before the thread starts, or acceptLoop() could see false and end at once.
    m_running = true;
    m_acceptThread = std::thread(&FakePrinter::acceptLoop, this);
    return true;
}

void FakePrinter::stop()
{
    // The exchange lets one caller do the shutdown; a repeated call, or one without a start,
    // returns here.
    if (!m_running.exchange(false))
        return;
    // The accept thread goes first, because it alone adds to and erases from m_clientThreads;
    // after this the list can be walked without a lock. The listening socket is closed last, when
    // nobody polls it.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    for (auto& c : m_clientThreads)
        if (c.thread.joinable())
            c.thread.join();
    m_clientThreads.clear();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
}

void FakePrinter::acceptLoop()
{
    while (m_running) {
        // The 50 ms limit is how soon a stop is noticed while no client connects.
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        if (m_throttleMs > 0) {
            // A small receive window, so a throttled printer really holds
            // the sender back instead of buffering the whole upload.
            int window = 32768;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        }
        int client;
        {
            // Number and log entry share one lock, so clients appear in the log in the order of
            // their numbers.
            std::lock_guard<std::mutex> lock(m_mutex);
            client = m_nextClient++;
            m_log.push_back(timestamp() + " #" + std::to_string(client) + " connected");
        }
        ++m_clients;
        // Threads of clients that left are joined here, so a printer that
        // serves for days does not collect them.
        m_clientThreads.erase(std::remove_if(m_clientThreads.begin(), m_clientThreads.end(),
                                             [](ClientThread& c) {
                                                 if (!*c.done)
                                                     return false;
                                                 // Required before the entry is erased: destroying a
                                                 // thread that is still joinable ends the program.
                                                 // The done flag is already set, so the wait is
                                                 // short.
                                                 c.thread.join();
                                                 return true;
                                             }),
                              m_clientThreads.end());
        // Shared by the thread and its list entry, so it stays valid when the vector moves or
        // drops the entry.
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_clientThreads.push_back({std::thread([this, fd, client, done] {
                                       clientLoop(fd, client);
                                       *done = true;
                                   }),
                                   done});
    }
}

// Actions run on this same thread, so a Sleep delays the sends queued after it and also the next
// read.
void FakePrinter::clientLoop(int fd, int client)
{
    ProtocolEngine engine(*this, client);
    std::vector<char> buffer(65536);
    char* buf = buffer.data();
    bool open = true;
    while (m_running && open) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        // A throttled printer also takes small bites, so its pace holds
        // whatever the socket buffers.
        const size_t want = m_throttleMs > 0 ? 8192 : buffer.size();
        ssize_t n = ::recv(fd, buf, want, 0);
        // Zero means the client closed, a negative value an error; both end the connection.
        if (n <= 0)
            break;
        for (const Action& a : engine.feed(buf, size_t(n))) {
            if (a.type == Action::Send) {
                open = sendAll(fd, a.data);
            } else if (a.type == Action::Sleep) {
                std::this_thread::sleep_for(std::chrono::milliseconds(a.ms));
            } else if (a.type == Action::Reset) {
                // Lingering for zero seconds makes close() send a reset instead of an orderly end.
                linger lg{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
                open = false;
            } else {
                open = false;
            }
            if (!open)
                break;
        }
    }
    // Before close(): a client cut off by a reset can then reconnect and find its upload parked
    // and control free.
    engine.linkClosed();
    ::close(fd);
    --m_clients;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.push_back(timestamp() + " #" + std::to_string(client) + " closed");
}

// Returns true only when all bytes were handed to the socket, in as many pieces as it takes.
bool FakePrinter::sendAll(int fd, const std::string& data)
{
    // A client that stops reading is given up after a while, so it can
    // neither hold this thread nor keep stop() waiting.
    constexpr long long kStuckMs = 5000;
    size_t sent = 0;
    long long since = steadyMs();
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a broken link into an error instead of a SIGPIPE that would end the
        // process; MSG_DONTWAIT keeps the time limit below in force.
        ssize_t k = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0) {
            sent += size_t(k);
            // Progress restarts the clock, so a slow reader is given 5 seconds per piece, not for
            // the whole reply.
            since = steadyMs();
            continue;
        }
        // A full buffer or an interrupted call is tried again; any other error is final.
        if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (!m_running || steadyMs() - since > kStuckMs)
            return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    return true;
}

void FakePrinter::parkUpload(Upload upload)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // There is one place for all clients: a later interrupted upload replaces an earlier one.
    m_parked = std::move(upload);
}

// Hands the parked upload to whichever client asks first. The receiving count is not touched here;
// the caller adds the bytes.
bool FakePrinter::adoptUpload(Upload& upload)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_parked.active)
        return false;
    upload = std::move(m_parked);
    // A move leaves a plain flag like active set, so without this a second client could adopt an
    // empty upload.
    m_parked = Upload();
    return true;
}

void FakePrinter::dropParkedUpload()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Parked bytes were already taken off the receiving count, so nothing is subtracted.
    m_parked = Upload();
}

void FakePrinter::addKnob(const KnobRule& rule)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_knobs.push_back(rule);
}

void FakePrinter::clearKnobs()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_knobs.clear();
}

// Finds the first matching rule in the order added and uses it up by one: times = 2 works twice,
// and 0 or less still works once. The mutex is not recursive, so no method that holds it may call
// another that locks it.
bool FakePrinter::takeKnob(const std::string& code, bool packetKnob, int index, KnobRule& rule)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_knobs.begin(); it != m_knobs.end(); ++it) {
        const bool isPacket = it->kind == Knob::PacketError || it->kind == Knob::PacketCancel
                              || it->kind == Knob::ResetMidUpload || it->kind == Knob::PacketDelay;
        if (isPacket != packetKnob)
            continue;
        // Packet rules match by index and ignore the code; for commands an empty code fits any.
        if (packetKnob ? it->value != index : !(it->code.empty() || it->code == code))
            continue;
        // Copied before the count goes down, as erase() would leave the iterator invalid.
        rule = *it;
        if (--it->times <= 0)
            m_knobs.erase(it);
        return true;
    }
    return false;
}

bool FakePrinter::takeControl(int client)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // -1 means that nobody holds control.
    if (m_controlHolder >= 0 && m_controlHolder != client)
        return false;
    m_controlHolder = client;
    return true;
}

void FakePrinter::releaseControl(int client)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A client that is not the holder changes nothing, so linkClosed() can call this for every
    // connection.
    if (m_controlHolder == client)
        m_controlHolder = -1;
}

void FakePrinter::record(int client, const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_lines keeps the bare text for comparison; m_log adds the time and the client's number.
    m_lines.push_back(line);
    m_log.push_back(timestamp() + " #" + std::to_string(client) + " " + line);
}

void FakePrinter::recordPacket(const std::string& packet)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the first 16 packets are kept, so a large upload is not held in memory twice.
    if (m_packets.size() < 16)
        m_packets.push_back(packet);
}

std::vector<std::string> FakePrinter::packets() const
{
    // Returns a copy made under the lock, so the caller can read it while clients go on adding.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packets;
}

void FakePrinter::storeFile(const std::string& path, std::string data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_config.storeDir.empty()) {
        // Only the last path component: a client's path never leaves the folder.
        std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        if (!name.empty() && name != "." && name != "..")
            std::ofstream(m_config.storeDir + "/" + name, std::ios::binary) << data;
    }
    // After the disk write, because the move empties data. The key is the full path as sent, and a
    // second upload to it replaces the first.
    m_files[path] = std::move(data);
}

std::map<std::string, std::string> FakePrinter::files() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files;
}

std::vector<std::string> FakePrinter::receivedLines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::vector<std::string> FakePrinter::log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

} // namespace comfake
