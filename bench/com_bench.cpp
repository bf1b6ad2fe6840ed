// Upload throughput on loopback: the stream and the acknowledged-packet
// forms to the fake printer, and as the floor a plain copy of the same file
// through a socket with the printer link's settings (no delay coalescing,
// 8 KiB send buffer, 4 KiB reads) to a reader that only drains.
#include "FakePrinter.h"
#include "com/ComWifi.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The long long literal keeps this and the byte totals derived from it in 64-bit arithmetic; the
// value is 67,108,864 bytes.
constexpr long long kFileSize = 64ll << 20;

// The 64 MiB file, written once and removed at exit.
struct BenchFile {
    BenchFile()
    {
        // mkstemp replaces the X characters in place, so the name must be a writable array and is
        // copied to path only after the call.
        char name[] = "/tmp/combenchXXXXXX";
        int fd = mkstemp(name);
        path = name;
        std::string chunk(1 << 20, '\0');
        // The narrowing to char keeps the low eight bits: the bytes run 7, 138, 13 and so on,
        // repeating after 256.
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = char(i * 131 + 7);
        // The file size is a whole multiple of the 1 MiB chunk, so 64 full writes end exactly at
        // kFileSize, the figure the throughput is computed from. A short write aborts.
        for (long long done = 0; done < kFileSize; done += static_cast<long long>(chunk.size()))
            if (write(fd, chunk.data(), chunk.size()) != ssize_t(chunk.size()))
                std::abort();
        close(fd);
    }
    ~BenchFile() { unlink(path.c_str()); }
    std::string path;
};

// The static is built on the first call and shared by later benchmarks. Callers fetch the path
// before their timed loop, so writing the file is not measured.
const std::string& uploadFile()
{
    static BenchFile file;
    return file.path;
}

// Only the version string differs between the two upload forms. Printer and connection are set up
// once, outside the timing, and every iteration reuses them.
void upload(benchmark::State& state, const char* version)
{
    comfake::FakeConfig cfg;
    cfg.version = version;
    comfake::FakePrinter fake(cfg);
    if (!fake.start()) {
        state.SkipWithError("fake printer did not start");
        return;
    }
    com::ComWifi c("127.0.0.1", fake.port(), "", false);
    c.m_closePauseMs = 0; // the printer's pause is not throughput
    if (c.connect(1000, true, false) != com::COM_OK) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string& path = uploadFile();
    for (auto _ : state) {
        if (c.send_file(path, "bench.bin", nullptr, nullptr, "", 10000) != com::COM_OK) {
            state.SkipWithError("upload failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

void BM_UploadStream(benchmark::State& state) { upload(state, "2.0"); }
void BM_UploadPackets(benchmark::State& state) { upload(state, ""); }

void BM_PlainSocketCopy(benchmark::State& state)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // The port stays zero, so bind picks a free one; getsockname then stores it in sa, which the
    // connect below needs.
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    const std::string& path = uploadFile();
    for (auto _ : state) {
        std::thread reader([listener] {
            int fd = accept(listener, nullptr, nullptr);
            char buf[8192];
            while (recv(fd, buf, sizeof buf, 0) > 0) {
            }
            close(fd);
        });
        int s = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1, sndbuf = 8192;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
        connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        int file = open(path.c_str(), O_RDONLY);
        char chunk[4096];
        ssize_t n;
        while ((n = read(file, chunk, sizeof chunk)) > 0)
            for (ssize_t sent = 0; sent < n;) {
                // send may take only part of the chunk: after 1000 of 4096 bytes, the next call
                // starts at offset 1000 with 3096 left.
                ssize_t k = send(s, chunk + sent, size_t(n - sent), MSG_NOSIGNAL);
                if (k <= 0)
                    std::abort();
                sent += k;
            }
        close(file);
        close(s);
        // Closing the sender first ends the reader's recv loop; joining before that would wait
        // forever. The join also counts the draining in the measured time.
        reader.join();
    }
    close(listener);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

} // namespace

// Wall time is used because much of the work happens in another thread or in waiting on the
// socket, which this thread's CPU time would miss.
BENCHMARK(BM_PlainSocketCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_UploadStream)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_UploadPackets)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK_MAIN();
