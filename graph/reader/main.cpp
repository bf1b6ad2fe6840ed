// bvthreemf-reader: reads one 3MF package with the 3MF library and writes
// what it read to its standard output (see io/ThreeMfWire.h). The program
// starts it for every 3MF load, so that a package that would hold the
// library for minutes or make it claim gigabytes costs this process alone:
// it runs under a cap on its address space and on its processor time, and
// the program ends it when it runs past its time budget.
//
//   bvthreemf-reader <package> <objects> <triangles> <entry bytes>
//                    <package bytes> <ratio> <address space> <cpu seconds>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PackageReader.h"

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

bool number(const char* text, uint64_t& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

void cap(int resource, uint64_t value)
{
    const rlimit r{value, value};
    setrlimit(resource, &r);
}

}  // namespace

int main(int argc, char** argv)
{
    uint64_t v[7];
    bool ok = argc == 9;
    for (int i = 0; ok && i < 7; ++i)
        ok = number(argv[2 + i], v[i]);
    if (!ok) {
        std::fprintf(stderr, "usage: %s <package> <objects> <triangles> <entry bytes> <package bytes> <ratio> "
                             "<address space> <cpu seconds>\n",
                     argv[0]);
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
    // fixed once the package's model parts are known (see ReadLimits).
    if (v[5] > 0) {
        rlimit r{};
        getrlimit(RLIMIT_AS, &r);
        r.rlim_cur = std::min<rlim_t>(r.rlim_max, v[5]);
        setrlimit(RLIMIT_AS, &r);
    }
    if (v[6] > 0)
        cap(RLIMIT_CPU, v[6]);

    graph::threemf::ReadLimits limits;
    limits.objects = v[0];
    limits.triangles = v[1];
    limits.entryBytes = v[2];
    limits.packageBytes = v[3];
    limits.ratio = v[4];
    limits.addressSpace = v[5];
    StdoutSink sink;
    graph::threemf::readPackage(argv[1], limits, sink);
    return 0;
}
