#pragma once
// Test support of the printer layer: an application object with HOME and
// TMPDIR in a private folder, a transport that answers from a script, and a
// way to wait for signals with a bound.
#include "com/Com.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <QString>

#include <atomic>
#include <ostream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

void ensurePrinterTestApp();

// Readable failures for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Runs the event loop until pred holds or ms pass; true when it held.
bool waitUntil(const std::function<bool()>& pred, int ms);

// A printer that answers every command well, except for the failures it is
// told to give: `fail13` replies with a wrong acknowledgement (13), `failOther`
// lets the read time out (9). The counts are consumed one per command.
class ScriptedPrinter : public com::Com {
public:
    ScriptedPrinter() : com::Com("/nonexistent", false) {}
    std::atomic<int> fail13{0};
    std::atomic<int> failOther{0};
    std::atomic<int> connectResult{0};
    std::vector<std::string> commands() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }

    int connect(int, bool, bool) override { return connectResult; }
    int disconnect() override { return 0; }
    int get_com_stat() override { return 0; }
    int com_write(const char* data, int len, int& written, int) override;
    int com_readline(char* line, int size, int& len, int) override;
    int com_send_file(const std::string&, const std::string&, com::ProgressFn, void*, int,
                      const std::string&, int) override { return 0; }
    int com_read(char*, int, int& got, int) override { got = 0; return 9; }
    int com_clear_buffer(int) override { m_in.clear(); return 0; }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_commands;
    std::string m_in;
    bool m_timeoutNext = false;
};
