/*
 * Stateless helpers for the support generator: string trimming, splitting and case folding, layer
 * and tip arithmetic, progress mapping and a parallel loop. The char* trims edit the caller's
 * buffer in place, while most of the std::string helpers return new strings. parallelFor is the
 * one part with threads: helpers claim indices from a shared counter and mark them done, while the
 * calling thread reports finished ones in ascending order. Its shared state lives on the caller's
 * stack, so the helpers are joined before it returns.
 */
#include "support/SupportUtils.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "bvmesh/Cpus.h"
#include "bvmesh/Math.h"

namespace support {

namespace {

// The terminator is not blank, so scans that use this stop at the end of a string.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

char* SupportUtils::leftTrim(char* text)
{
    size_t skip = 0;
    while (isBlank(text[skip]))
        ++skip;
    // The ranges overlap, hence memmove; the extra byte carries the terminator along. The text
    // moves rather than the pointer, so the caller gets back the address it passed in.
    if (skip > 0)
        std::memmove(text, text + skip, std::strlen(text + skip) + 1);
    return text;
}

char* SupportUtils::rightTrim(char* text)
{
    size_t n = std::strlen(text);
    // Testing n first keeps an empty or all-blank string from being read before its start.
    while (n > 0 && isBlank(text[n - 1]))
        --n;
    text[n] = '\0';
    return text;
}

char* SupportUtils::trim(char* text)
{
    return rightTrim(leftTrim(text));
}

// Strips spaces only; tabs stay, unlike in the char* overload.
void SupportUtils::trim(std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const size_t last = text.find_last_not_of(' ');
    // For "  ab " first is 2 and last is 3, so two characters are kept.
    text = text.substr(first, last - first + 1);
}

// Each character of separators splits on its own, and empty fragments are kept: "a,,b" on ","
// gives "a", "" and "b". Empty text comes back as one empty fragment.
std::vector<std::string> SupportUtils::split(const std::string& text, const std::string& separators)
{
    if (text.empty() || separators.empty())
        return {text};
    std::vector<std::string> fragments;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find_first_of(separators, start);
        if (at == std::string::npos) {
            // After a trailing separator start equals the text's length, which substr accepts,
            // giving a final empty fragment.
            fragments.push_back(text.substr(start));
            return fragments;
        }
        fragments.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string SupportUtils::toUpper(const std::string& text)
{
    std::string out(text);
    // The cast to unsigned char matters: toupper is undefined for negative values other than EOF,
    // which a signed char can hold.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string SupportUtils::toLower(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string SupportUtils::getFileExt(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    return toLower(path.substr(dot + 1));
}

std::string SupportUtils::getFilePath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return toLower(path);
    return toLower(path.substr(0, slash));
}

void SupportUtils::printLog(const char* file, int line, const char* format, ...)
{
    std::printf("[%s, %d]: ", file, line);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

// Points are transformed before merging, which fits tighter than transforming a finished box. With
// no points the invalid box is returned.
bvmesh::AABB SupportUtils::calcAABB(const std::vector<bvmesh::Vector3>& points, const bvmesh::Matrix4& m)
{
    bvmesh::AABB box = bvmesh::AABB::invalid;
    for (const bvmesh::Vector3& p : points)
        box.merge(m * p);
    return box;
}

int SupportUtils::mmToLayerCount(float mm, float layerHeight)
{
    // Adding a half before truncating rounds to the nearest layer: 1.0 mm at 0.3 gives 3.83, so 3.
    return static_cast<int>(mm / layerHeight + 0.5f);
}

// Height of the cone that widens from tip to post: the difference in radius over the tangent of
// the angle to the axis. Diameters 1.0 and 0.4 at 45 degrees give 0.3.
float SupportUtils::calcTipLength(const SupportStructureParam& p)
{
    const float t = std::tan(p.tipAngle * bvmesh::Math::deg2Rad);
    if (std::fabs(t) <= 0.001f)
        return 0.0f;
    return (p.postDiameter - p.tipDiameter) * 0.5f / t;
}

ClipperLib::IntPoint SupportUtils::calcInterPoint(const ClipperLib::IntPoint& a, int za, const ClipperLib::IntPoint& b,
                                                  int zb, int z)
{
    // Equal heights would divide by zero below. Returning the end points directly also spares them
    // the rounding through float.
    if (zb == za || z == za)
        return a;
    if (z == zb)
        return b;
    const float f = static_cast<float>(z - za) / static_cast<float>(zb - za);
    return ClipperLib::IntPoint(
        static_cast<ClipperLib::cInt>(static_cast<float>(b.X - a.X) * f + static_cast<float>(a.X)),
        static_cast<ClipperLib::cInt>(static_cast<float>(b.Y - a.Y) * f + static_cast<float>(a.Y)));
}

int SupportUtils::calcEndProcess(int start, int end, float f)
{
    // The fraction is truncated: 10 to 50 at 0.25 gives 20.
    return start + static_cast<int>(static_cast<float>(end - start) * f);
}

void SupportUtils::updateProgress(ProgressCallback callback, void* user, int start, int end, float f)
{
    if (callback)
        callback(static_cast<int>(static_cast<float>(start) + static_cast<float>(end - start) * f), user);
}

// Calls work for each index, possibly on several threads at once, so calls for different indices
// must not conflict. finished runs on the calling thread in ascending order, but may overlap work
// on later indices.
void SupportUtils::parallelFor(size_t n, const std::function<void(size_t)>& work,
                               const std::function<void(size_t)>& finished, size_t maxThreads)
{
    const size_t threads = std::min<size_t>({n, 8, maxThreads, bvmesh::usableCpus()});
    const auto inOrder = [&]() {
        for (size_t i = 0; i < n; ++i) {
            work(i);
            if (finished)
                finished(i);
        }
    };
    if (threads <= 1) {
        inOrder();
        return;
    }
    // What a call throws (out of memory, a coordinate out of the clipper's
    // range) reaches the caller as it did when the loop ran on one thread,
    // never ends the program from a helper: the first failure is kept, the
    // indices not yet begun are skipped, and it is thrown once all are done.
    std::atomic<size_t> next{0};
    // Guards done, running, awaited and failure; next is atomic and needs no lock.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<char> done(n, 0);
    size_t running = 0;
    // The index the caller waits for: only its end wakes the caller, so a
    // loop of many small items does not wake it once an item.
    size_t awaited = 0;
    std::exception_ptr failure;
    const auto run = [&]() {
        for (size_t i = next++; i < n; i = next++) {
            bool wake = true;
            try {
                work(i);
                std::lock_guard<std::mutex> hold(lock);
                done[i] = 1;
                // awaited is read under the lock that the caller holds when setting it and testing
                // its wait condition, so a wake-up cannot be lost between the two.
                wake = i == awaited;
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock);
                if (!failure)
                    failure = std::current_exception();
                // Later claims then yield n or more, which ends every helper's loop.
                next = n;
            }
            if (wake)
                changed.notify_one();
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            --running;
        }
        changed.notify_one();
    };
    std::vector<std::thread> helpers;
    for (size_t t = 0; t < threads; ++t) {
        try {
            // Held across start and count: a helper that finishes at once must wait for the lock
            // before its decrement, so running cannot drop below zero.
            std::lock_guard<std::mutex> hold(lock);
            helpers.emplace_back(run);
            ++running;
        } catch (const std::system_error&) {
            break; // no more threads to be had: those started do the rest
        }
    }
    // No helper started, so no index was claimed and the plain loop can cover them all.
    if (helpers.empty()) {
        inOrder();
        return;
    }
    // The caller tells the finished prefix as it grows. The lock is not held
    // while the report runs, so the helpers go on meanwhile.
    size_t told = 0;
    std::exception_ptr reportFailure;
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        awaited = told;
        changed.wait(hold, [&]() { return running == 0 || (told < n && done[told]); });
        // Only the unbroken prefix counts: with done at 1, 1, 0, 1 ready stops at 2. A failed
        // index is never marked, so nothing after it is reported.
        size_t ready = told;
        while (ready < n && done[ready])
            ++ready;
        // Read under the same lock as ready: once running is zero the flags are final, so this
        // round reports everything left. Reading it after the reports could end the loop with late
        // indices untold.
        const bool over = running == 0;
        hold.unlock();
        for (; told < ready; ++told) {
            // told still advances here, so the wait moves on to later indices even when there is
            // nothing to call.
            if (!finished || reportFailure)
                continue;
            try {
                finished(told);
            } catch (...) {
                reportFailure = std::current_exception();
                next = n;
            }
        }
        hold.lock();
        if (over)
            break;
    }
    hold.unlock();
    for (std::thread& h : helpers)
        h.join();
    // A failure in work takes precedence over one in finished.
    if (failure)
        std::rethrow_exception(failure);
    if (reportFailure)
        std::rethrow_exception(reportFailure);
}

} // namespace support
