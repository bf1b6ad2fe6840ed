/*
 * Supplies the application object, the bounded wait and the scripted transport. com_write records
 * a command and appends its reply to m_in, from which com_readline takes one line per call, so a
 * read with no reply pending gives the time-out code 9.
 */
#include "PrinterTestApp.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>

void ensurePrinterTestApp()
{
    if (QCoreApplication::instance())
        return;
    // Static, so the folder lasts as long as the process. The environment is set before
    // QApplication is built, which reads it on construction.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/printer-test-XXXXXX"));
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("TMPDIR", home.path().toLocal8Bit());
    qputenv("LANG", "en_US.UTF-8");
    // QApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "printer_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

bool waitUntil(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        // The condition is tested before the clock, so one that already holds succeeds even with
        // ms 0.
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

int ScriptedPrinter::com_write(const char* data, int len, int& written, int)
{
    written = len;
    std::string line(data, size_t(len));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.push_back(line);
    }
    // Skips the first character and stops at the first space: in "~M27 S1" the space is at 4, so 3
    // characters give "M27".
    const std::string code = line.substr(1, line.find(' ') == std::string::npos ? std::string::npos
                                                                               : line.find(' ') - 1);
    if (fail13 > 0) {
        --fail13;
        // The second dot makes the acknowledgement wrong; no data and no "ok" follow.
        m_in += "CMD " + code + " Received..\r\n";
        return 0;
    }
    if (failOther > 0) {
        --failOther;
        // The write itself succeeds; the failure shows at the next read.
        m_timeoutNext = true;
        return 0;
    }
    std::string data_;
    if (code == "M115")
        data_ = "Machine Type: Brenthaval Lirra Ultra\r\nMachine Name: Scripted\r\n";
    else if (code == "M119")
        data_ = "MachineStatus: READY\r\nMoveMode: READY\r\nStatus: S:0 L:0 J:0 F:0\r\n";
    else if (code == "M114")
        data_ = "X:0 Y:0 Z:0 A:0 B:0\r\n";
    else if (code == "M27")
        data_ = "SD printing byte 0/100\r\n";
    m_in += "CMD " + code + " Received.\r\n" + data_ + "ok\r\n";
    return 0;
}

int ScriptedPrinter::com_readline(char* line, int size, int& len, int)
{
    if (m_timeoutNext) {
        m_timeoutNext = false;
        return 9;
    }
    const std::string::size_type lf = m_in.find('\n');
    if (lf == std::string::npos)
        return 9;
    std::string l = m_in.substr(0, lf);
    if (!l.empty() && l.back() == '\r')
        l.pop_back();
    m_in.erase(0, lf + 1);
    len = int(l.size());
    // The line is already consumed here, so an overlong one is dropped. The closing zero needs a
    // byte: size 8 takes at most 7 characters.
    if (len >= size)
        return 12;
    std::memcpy(line, l.data(), l.size());
    line[len] = 0;
    return 0;
}
