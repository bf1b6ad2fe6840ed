// bvthreemf-reader: reads one 3MF package with the 3MF library and writes
// what it read to its standard output (see io/ThreeMfWire.h). The program
// starts it for every 3MF load, so that a package that would hold the
// library for minutes or make it claim gigabytes costs this process alone:
// it runs under a cap on its address space and on its processor time, the
// program ends it when it runs past its time budget, and once started it
// can start no process of its own.
//
//   bvthreemf-reader <package> --objects=N --triangles=N ...
//
// with every field of the load's limits once (graph/ThreeMfLimits.h).

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PackageReader.h"
#include "io/ThreeMfReaderProcessFilter.h"

namespace {

class StdoutSink : public graph::threemf::WireSink {
public:
    void write(const void* bytes, size_t size) override
    {
        const char* p = static_cast<const char*>(bytes);
        while (size > 0) {
            const ssize_t n = ::write(1, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            // The program stopped listening: nothing is left to do.
            if (n <= 0)
                _exit(3);
            p += n;
            size -= static_cast<size_t>(n);
        }
    }
};

bool parse(const char* text, uint64_t& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && *text != '-';
}

bool parse(const char* text, double& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(out) && out >= 0.0;
}

// Every field of the limits from "--name=value", each given exactly once,
// and nothing else.
bool readLimits(int argc, char** argv, graph::ThreeMfLimits& limits)
{
    bool ok = argc >= 2;
    int given = 0;
    graph::forEachLimit(limits, [&](const char* name, auto& field) {
        const std::string key = std::string("--") + name + "=";
        int found = 0;
        for (int i = 2; i < argc; ++i)
            if (std::strncmp(argv[i], key.c_str(), key.size()) == 0) {
                ++found;
                ok = ok && parse(argv[i] + key.size(), field);
            }
        ok = ok && found == 1;
        given += found;
    });
    return ok && given == argc - 2;
}

void cap(int resource, uint64_t value)
{
    const rlimit r{value, value};
    setrlimit(resource, &r);
}

}  // namespace

int main(int argc, char** argv)
{
    graph::ThreeMfLimits limits;
    if (!readLimits(argc, argv, limits)) {
        std::string usage;
        graph::forEachLimit(limits, [&](const char* name, auto&) { usage += std::string(" --") + name + "=N"; });
        std::fprintf(stderr, "usage: %s <package>%s\n", argv[0], usage.c_str());
        return 2;
    }
    // A program that ended while the package was read (closed with the load
    // still running) takes its reader with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1)
        return 3;
    // Before the package is opened: the caps bound whatever it makes the
    // library do, and a crash leaves no core file behind.
    cap(RLIMIT_CORE, 0);
    // The address space is capped for the reading of the zip directory, and
    // fixed once the package's model parts are known (see readPackage).
    if (limits.addressSpace > 0) {
        rlimit r{};
        getrlimit(RLIMIT_AS, &r);
        r.rlim_cur = std::min<rlim_t>(r.rlim_max, limits.addressSpace);
        setrlimit(RLIMIT_AS, &r);
    }
    // Processor time only backs the program's time budget up.
    struct stat st {};
    const uint64_t bytes = ::stat(argv[1], &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    cap(RLIMIT_CPU, static_cast<uint64_t>(std::ceil(graph::budgetSeconds(bytes, limits))) + 5);
    // Reading needs no other process; a reader subverted by the package
    // cannot start one that would outlive it.
    graph::threemf::forbidNewProcesses();

    StdoutSink sink;
    graph::threemf::readPackage(argv[1], limits, sink);
    return 0;
}
