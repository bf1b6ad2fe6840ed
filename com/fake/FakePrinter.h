#pragma once
// A stand-in printer for tests and for trying the program without hardware:
// it speaks the printers' text command protocol, takes both upload forms and
// can be told to misbehave ("knobs") so every failure path can be driven.
// The protocol engine knows nothing of sockets; the TCP server is one way of
// feeding it bytes.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace comfake {

enum class Knob {
    Delay,            // wait `value` ms before replying
    Silence,          // send no reply at all
    AckExtraDot,      // "CMD X Received.."
    AckTrailingBlank, // "CMD X Received. "
    OkUpper,          // "OK" instead of "ok"
    MalformedData,    // data lines lose their markers
    Garbage,          // a line of binary garbage before the reply
    LongLine,         // a 5000-byte line instead of the acknowledgement
    EndlessLine,      // bytes without a line end for a second, then the link closes
    OutOfSpace,       // "~M28" answered with "out of space"
    PacketError,      // packet `value` answered "N<i> error" (`times` times)
    PacketCancel,     // packet `value` answered "N<i> cancel"
    CloseMidReply,    // the acknowledgement, then the link closes
    ResetMidUpload,   // the link is reset when packet `value` arrives
    PacketDelay,      // packet `value` acknowledged after `ms` milliseconds
};

struct KnobRule {
    std::string code; // command code ("M115"); empty for any command; unused by packet knobs
    Knob kind;
    int value = 0;
    int times = 1;
    int ms = 0;
};

struct FakeConfig {
    std::string machineType = "Brenthaval Lirra Ultra";
    std::string machineName = "Fake";
    std::string firmware = "1.0.0";
    std::string serialNumber = "FAKE0001";
    std::string mac = "02:00:00:00:00:01";
    // Protocol version announced when control is granted; empty answers
    // "Control Success." (version 1.0: acknowledged packet uploads).
    std::string version = "2.0";
    // Folder where finished uploads are also written (optional).
    std::string storeDir;
};

struct Action {
    enum Type { Send, Sleep, Close, Reset } type;
    std::string data;
    int ms = 0;
};

class FakePrinter;

// The file a link is receiving between "~M28" and "~M29".
struct Upload {
    bool active = false;
    bool packets = false;
    std::string path;
    long long size = 0;
    std::string data;
    unsigned nextIndex = 0;
};

// One client's conversation: bytes in, actions out. The upload in progress
// is the conversation's own: it ends with "~M29", with a new "~M28", or with
// the link, and a file is stored only when "~M29" finds it whole.
class ProtocolEngine {
public:
    ProtocolEngine(FakePrinter& printer, int client);
    ~ProtocolEngine();
    std::vector<Action> feed(const char* data, size_t size);
    // The link is gone: its upload is dropped, except a packet upload, which
    // waits for its client to come back on a new link (a sender reconnects
    // after a broken link and goes on with the packet it was sending).
    void linkClosed();
    // Links with a channel of their own for upload data (USB): feed() then
    // reads only command lines, and upload bytes come through feedData().
    void setSeparateData(bool on) { m_separateData = on; }
    void feedData(const char* data, size_t size);

    // A stream upload whose data stop for this long is given up, and what
    // follows is read as command lines again (a client that cancelled).
    static constexpr int kStreamStallMs = 300;

private:
    void onLine(const std::string& line, std::vector<Action>& out);
    void onPacket(const std::string& packet, std::vector<Action>& out);
    void reply(const std::string& code, std::vector<std::string> data, std::vector<Action>& out);
    void receive(const char* data, size_t size);
    void dropUpload();

    FakePrinter& m_printer;
    int m_client;
    Upload m_upload;
    std::string m_in;
    long long m_lastDataMs = 0;
    bool m_separateData = false;
};

class FakePrinter {
public:
    explicit FakePrinter(FakeConfig config = FakeConfig());
    ~FakePrinter();

    // Listens on 127.0.0.1 on a port the system picks.
    bool start();
    void stop();
    unsigned short port() const { return m_port; }

    void addKnob(const KnobRule& rule);
    void clearKnobs();

    std::map<std::string, std::string> files() const;
    std::vector<std::string> receivedLines() const; // command lines, in arrival order
    std::vector<std::string> log() const;           // "YYYY-MM-DD HH:MM:SS.mmm #client line"
    // The first 16 upload packets as received, 4112 bytes each.
    std::vector<std::string> packets() const;
    // Sleeps this many milliseconds after each piece of upload data, so an
    // upload lasts long enough to be cancelled or to report progress.
    void setDataThrottle(int ms) { m_throttleMs = ms; }
    int dataThrottle() const { return m_throttleMs; }
    int clientCount() const { return m_clients.load(); }
    // File bytes held by the uploads that links are receiving now.
    long long receiving() const { return m_receiving.load(); }

    // Shared with the protocol engines.
    const FakeConfig& config() const { return m_config; }
    bool takeKnob(const std::string& code, bool packetKnob, int index, KnobRule& rule);
    bool takeControl(int client);
    void releaseControl(int client);
    void record(int client, const std::string& line);
    void recordPacket(const std::string& packet);
    void storeFile(const std::string& path, std::string data);
    void countReceiving(long long bytes) { m_receiving += bytes; }
    // A packet upload whose link broke, kept for the one client that comes
    // back with its next packet; a newer one, or any new "~M28", replaces it.
    void parkUpload(Upload upload);
    bool adoptUpload(Upload& upload);
    void dropParkedUpload();

private:
    void acceptLoop();
    void clientLoop(int fd, int client);
    bool sendAll(int fd, const std::string& data);

    FakeConfig m_config;
    mutable std::mutex m_mutex;
    std::vector<KnobRule> m_knobs;
    std::map<std::string, std::string> m_files;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_log;
    std::vector<std::string> m_packets;
    std::atomic<int> m_throttleMs{0};
    std::atomic<long long> m_receiving{0};
    Upload m_parked;
    int m_controlHolder = -1;
    int m_listenFd = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_clients{0};
    int m_nextClient = 0;
    std::thread m_acceptThread;
    struct ClientThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<ClientThread> m_clientThreads; // only the accept thread and stop() touch it
};

} // namespace comfake
