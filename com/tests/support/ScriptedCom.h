/*
 * Lets the command code of com::Com run with no device behind it: connecting succeeds at once, a
 * test queues replies beforehand, and writes, uploads and clears leave a record to check
 * afterwards. Nothing here waits, so a reply that was not queued comes back as an immediate
 * time-out.
 */
#pragma once
// A transport that answers from a script: the bytes the printer "sends" are
// queued in `incoming`, everything written is kept in `written`.
#include "com/Com.h"

#include <cstring>
#include <string>

class ScriptedCom : public com::Com {
public:
    explicit ScriptedCom(std::string logFolder = "/nonexistent-log-folder", bool logging = false)
        : com::Com(std::move(logFolder), logging) {}

    std::string incoming;
    std::string written;
    int clears = 0;

    int connect(int, bool, bool) override { return 0; }
    int disconnect() override { return 0; }
    int get_com_stat() override { return 0; }
    int com_write(const char* data, int len, int& n, int) override
    {
        written.append(data, size_t(len > 0 ? len : 0));
        n = len > 0 ? len : 0;
        return 0;
    }
    int com_readline(char* line, int size, int& len, int) override
    {
        std::string::size_type lf = incoming.find('\n');
        if (lf == std::string::npos)
            return com::COM_TIMEOUT;
        std::string l = incoming.substr(0, lf);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        len = int(l.size());
        // The closing zero needs a byte too: a line of 4 characters overflows a size of 4. It then
        // stays queued, with len already set to 4.
        if (len >= size)
            return com::COM_OVERFLOW;
        std::memcpy(line, l.data(), l.size());
        line[len] = 0;
        incoming.erase(0, lf + 1);
        return 0;
    }
    // Opens no file: the arguments are noted, as in "a.bin|99|;", and the result is whatever the
    // test set.
    int com_send_file(const std::string&, const std::string& path, com::ProgressFn, void*, int top,
                      const std::string& extra, int) override
    {
        uploads += path + "|" + std::to_string(top) + "|" + extra + ";";
        return uploadResult;
    }
    int com_read(char*, int, int& got, int) override { got = 0; return com::COM_TIMEOUT; }
    // Unread replies are dropped as well, so a script must be queued after the last clear that
    // comes before its reading.
    int com_clear_buffer(int) override
    {
        ++clears;
        incoming.clear();
        return 0;
    }
    std::string uploads;
    int uploadResult = 0;
    using com::Com::m_protoVersion;
};
