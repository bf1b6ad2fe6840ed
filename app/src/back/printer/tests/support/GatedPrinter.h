#pragma once
// A scripted printer that holds the manager's thread where a test wants it:
// its connect waits at `connectGate` while `holdConnect` is set, and while
// `failing` is set every command waits at `gate` and then times out (9).
// `entered` counts the arrivals at either gate.
#include "support/PrinterTestApp.h"

#include <QSemaphore>

#include <atomic>

struct GatedPrinter : ScriptedPrinter {
    std::atomic<bool> holdConnect{false};
    std::atomic<bool> failing{false};
    QSemaphore entered, gate, connectGate;

    int connect(int timeout, bool takeControl, bool sameMac) override
    {
        if (holdConnect) {
            entered.release();
            connectGate.acquire();
        }
        return ScriptedPrinter::connect(timeout, takeControl, sameMac);
    }
    int com_write(const char* data, int len, int& written, int timeout) override
    {
        if (!failing)
            return ScriptedPrinter::com_write(data, len, written, timeout);
        entered.release();
        gate.acquire();
        return 9;
    }
};
