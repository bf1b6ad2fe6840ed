#pragma once
// The printer transport base: a line-oriented text protocol ("~CODE args\r\n"
// answered by "CMD CODE Received.", optional data lines and "ok") on top of
// eight byte-level operations that each transport (TCP, USB, serial) provides.
// Every operation reports a com_errno; nothing here touches the widget toolkit.
#include <atomic>
#include <memory>
#include <string>

namespace com {

class FileHandle;

enum com_errno : int {
    COM_OK = 0,
    COM_UNKNOWN = 1,
    COM_INVALID_ARGS = 2,
    COM_INIT_LIB = 3,
    COM_LIST_DEVICES = 4,
    COM_CONNECT = 5,
    COM_INVALID_INFO = 6,
    COM_UNKNOWN_USB = 7,
    COM_ACCESS = 8,
    COM_TIMEOUT = 9,
    COM_DISCONNECTED = 10,
    COM_EP_HALTED = 11,
    COM_OVERFLOW = 12,
    COM_CMD_FAILED = 13,
    COM_FILE = 14,
    COM_CANCELED = 15,
    COM_NO_SPACE = 16,
    COM_CONTROL_REFUSED = 17,
};

extern const char* const com_error_str[18];

// Text of a code; null for 17 (the caller words a refused control itself) and
// for any unknown code.
const char* error_str(int code);

// Reads a decimal number the way the printers write it (sign, digits,
// fraction, exponent -128..127); stops at the first character that does not
// fit, gives 0 for text without digits.
float Atof(const char* text);

using ProgressFn = void (*)(int percent, float kbPerSecond, void* user);

class Com {
public:
    // Throws std::runtime_error("open log file failure") when logging is on
    // and the log file cannot be created.
    Com(std::string logFolder, bool logging);
    virtual ~Com();
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;

    virtual int connect(int timeout, bool takeControl, bool sameMac) = 0;
    virtual int disconnect() = 0;
    virtual int get_com_stat() = 0;
    virtual int com_write(const char* data, int len, int& written, int timeout) = 0;
    virtual int com_readline(char* line, int size, int& len, int timeout) = 0;
    virtual int com_send_file(const std::string& localFile, const std::string& printerPath,
                              ProgressFn progress, void* user, int topPercent,
                              const std::string& extra, int timeout) = 0;
    virtual int com_read(char* buf, int size, int& got, int timeout) = 0;
    virtual int com_clear_buffer(int timeout) = 0;

    int com_log(const char* message);
    static int clear_log(const std::string& folder, int maxAgeSeconds);
    static unsigned crc32(const char* data, int len);
    static bool check_crc32(const std::string& path, unsigned& crc);
    void get_proto_version(std::string& version) const { version = m_protoVersion; }
    int abort_send_print();

    // Printer command set: each sends one command line and reads its reply.
    int set_machine_name(const std::string& name, int timeout);
    int set_printer_name(const std::string& name, int timeout);
    int set_machine_extrcnt(unsigned count, int timeout);
    int set_machine_extrdist(bool sendX, bool sendY, float x, float y, int timeout);
    int get_machine_extrdist(float& x, float& y, int timeout);
    int get_machine_info(std::string& type, std::string& name, std::string& firmware,
                         std::string& sn, float& x, float& y, float& z, int& toolCount,
                         std::string& mac, int& updateFlag, float& printerTime, int timeout);
    int get_current_position(float& x, float& y, float& z, float& a, float& b, int timeout);
    int get_machine_status(int& xStop, int& yStop, int& zStop, std::string& machineStatus,
                           std::string& moveMode, std::string& currentFile,
                           int& s, int& l, int& j, int& f, int timeout);
    int homing(bool x, bool y, bool z, int timeout);
    int jog(bool sx, bool sy, bool sz, bool se, bool sf,
            float x, float y, float z, float e, float f, int timeout);
    int jog_to(bool sx, bool sy, bool sz, bool se, bool sf,
               float x, float y, float z, float e, float f, int timeout);
    int set_coordinate_mode(bool absolute, int timeout);
    int stop_jog(int timeout);
    int set_current_extruder(bool first, int timeout);
    int start_fan(int timeout);
    int stop_fan(int timeout);
    int set_led_color(unsigned char r, unsigned char g, unsigned char b, unsigned f, int timeout);
    int set_coordinate(bool sx, bool sy, bool sz, bool se, float x, float y, float z, float e,
                       int timeout);
    int enable_stepper_motor(int timeout);
    int disable_stepper_motor(int timeout);
    int set_extruder_temp(bool first, int temp, int timeout);
    int set_platform_temp(int temp, int timeout);
    int get_temp(int& t0, int& t0Target, int& t1, int& t1Target, int& bed, int& bedTarget,
                 int timeout);
    int send_file(const std::string& localFile, const std::string& name, ProgressFn progress,
                  void* user, const std::string& extra, int timeout);
    int send_print(const std::string& localFile, const std::string& name, ProgressFn progress,
                   void* user, const std::string& extra, int timeout);
    int pause_print(int timeout);
    int continue_print(int timeout);
    int abort_print(int timeout);
    int get_print_progress(int& done, int& total, int timeout);
    int open_servo(int timeout);
    int close_servo(int timeout);
    int open_projector(int timeout);
    int close_projector(int timeout);
    int get_projector_status(int& status, int timeout);
    int show_gray_picture(unsigned char level, int timeout);
    int show_picture(unsigned char index, int timeout);
    int check_size(int x, int y, int z, int t, int timeout);
    int update_firmware(const std::string& localFile, const std::string& name, ProgressFn progress,
                        void* user, const std::string& extra, int timeout);
    int get_popup_info(std::string& subject, int& percent, int timeout);
    int close_popup_info(const std::string& subject, const std::string& answer, int timeout);

    // Cached identity of the connected printer.
    const std::string& machineType() const { return m_machineType; }
    const std::string& machineName() const { return m_machineName; }
    const std::string& firmwareVersion() const { return m_firmware; }
    const std::string& serialNumber() const { return m_serialNumber; }
    const std::string& macAddress() const { return m_mac; }
    int toolCount() const { return m_toolCount; }
    const std::string& logFilePath() const { return m_logPath; }

    // Pause before the closing "~M29" of an upload, in milliseconds; printers
    // need it to finish writing. Tests shorten it.
    int m_closePauseMs = 500;

    // Longest command line, line end included, that a command may send.
    static constexpr int kCommandLineMax = 127;
    static constexpr unsigned kRecvBufSize = 4096;

protected:
    // One framed exchange: sends the line, requires the exact acknowledgement
    // "CMD <code> Received.". The reply lines that follow are read by the caller.
    int sendAndAck(const std::string& line, const char* code, int timeout);
    // The acknowledgement alone, for commands that handle a failed send
    // themselves.
    int readAck(const char* code, int timeout);
    // Reads one reply line into a 128-byte line; a longer line gives 12 and
    // drops what was received, so the next command starts clean.
    int readReplyLine(std::string& line, int timeout);
    int readOk(int timeout, bool discardOnMismatch = true);
    int simpleCommand(const std::string& line, const char* code, int timeout);
    // Takes the next complete line out of the receive buffer (line end and
    // one carriage return before it dropped). Need: no complete line yet, the
    // partial bytes moved to the front so the transport can append more at
    // m_rend. Overflow: the line does not fit `size` (nothing consumed), or
    // the buffer is full without a line end (all dropped).
    enum class LineStep { Line, Need, Overflow };
    LineStep takeLine(char* line, int size, int& len, const char* logPrefix);
    // com_readline of every transport: takes lines out of the receive buffer
    // and, while no complete one is held, has receive(dest, room, n) append
    // at most `room` bytes at m_rend. receive gives a code to stop with, or
    // COM_OK with n > 0 bytes received (logged under the prefix), n < 0 to
    // try again, or n == 0 for nothing: an empty line and COM_OK.
    template <typename Receive>
    int readLineWith(char* line, int size, int& len, const char* prefix, Receive receive);
    // Drops what the receive buffer holds without waiting for more.
    void dropReceived() { m_rpos = m_rend = 0; }
    int discardAndFail();
    bool cancelled() const { return m_cancel.load(); }
    void clearCancel() { m_cancel.store(false); }
    bool logging() const { return m_logging; }
    // Logs a pattern whose first "%s" takes the operation's prefix and whose
    // second takes `extra`; nothing when logging is off or prefix is null.
    void logf(const char* prefix, const char* pattern, const char* extra = nullptr);
    // Logs the bytes that went over the link after the operation's prefix;
    // nothing when logging is off.
    void logBytes(const char* prefix, const char* data, int n);

    // One wait for a descriptor to become writable (or readable); a time-out
    // of 0 or less waits without limit. poll, not select: a descriptor above
    // FD_SETSIZE must not write past an fd_set.
    enum class Wait { Ready, Timeout, Failed };
    static Wait pollFd(int fd, bool write, int timeoutMs);
    // The same wait as a result code: 0 when ready; a failed wait logs the
    // transport's own pattern (its second "%s" takes the system's error text)
    // and gives 1; a time-out logs `timeoutPattern` and gives 9.
    int waitReady(int fd, bool write, int timeoutMs, const char* prefix, const char* failPattern,
                  const char* timeoutPattern = "%s: timeout");

    // The framing of every upload: "~M28 <size> <path>" and its reply, then
    // after the data "~M29" and its three lines. A null log prefix logs
    // nothing (the USB form).
    enum class UploadForm { Packets, Stream, Usb };
    int uploadOpening(FileHandle& file, long long& size, const std::string& printerPath,
                      int timeout, const char* logPrefix);
    int uploadClosing(UploadForm form, int outcome, const std::string& extra, int timeout);

    char* m_rbuf;
    unsigned m_rbufSize = kRecvBufSize;
    unsigned m_rpos = 0;
    unsigned m_rend = 0;
    std::atomic<bool> m_cancel{false};
    std::string m_logFolder;
    bool m_logging;
    std::string m_logPath;
    std::unique_ptr<FileHandle> m_logFile;
    std::string m_machineType;
    std::string m_machineName;
    std::string m_firmware;
    std::string m_serialNumber;
    std::string m_mac;
    int m_toolCount = 0;
    std::string m_protoVersion = "1.0";

private:
    int upload(const std::string& localFile, const std::string& printerPath, ProgressFn progress,
               void* user, int topPercent, const std::string& extra, int timeout);
};

template <typename Receive>
int Com::readLineWith(char* line, int size, int& len, const char* prefix, Receive receive)
{
    len = 0;
    for (;;) {
        const LineStep step = takeLine(line, size, len, prefix);
        if (step == LineStep::Line)
            return COM_OK;
        if (step == LineStep::Overflow)
            return COM_OVERFLOW;
        int n = 0;
        if (const int rc = receive(m_rbuf + m_rend, int(m_rbufSize - m_rend), n))
            return rc;
        if (n < 0)
            continue;
        if (n == 0) {
            line[0] = '\0';
            return COM_OK;
        }
        logBytes(prefix, m_rbuf + m_rend, n);
        m_rend += unsigned(n);
    }
}

// True when text may stand inside a command line: no CR, LF, NUL or '~',
// which would end the line or start another command on the printer.
bool isSafeCommandText(const std::string& text);

} // namespace com
