#pragma once
// Shared pieces of the upload forms: wall-clock milliseconds, a sleep and the
// progress reporter.
#include "com/Com.h"

#include <chrono>
#include <thread>

namespace com {

inline long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

inline void sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Reports progress at most every 501 ms: percentage of the highest
// percentage, and the rate in kilobytes per second since the last report.
struct UploadProgress {
    ProgressFn fn;
    void* user;
    int top;
    long long size;
    long long delivered = 0;
    long long lastBytes = 0;
    long long lastTime = nowMs();

    void add(long long bytes)
    {
        delivered += bytes;
        const long long now = nowMs();
        if (now - lastTime < 501)
            return;
        if (fn) {
            const int percent = size > 0 ? int(delivered * top / size) : top;
            const double seconds = double(now - lastTime) / 1000.0;
            const double rate = double(delivered - lastBytes) / 1024.0 / seconds;
            fn(percent, float(rate), user);
        }
        lastBytes = delivered;
        lastTime = now;
    }
};

} // namespace com
