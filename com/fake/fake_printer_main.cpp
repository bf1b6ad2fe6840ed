// fake-printer: a stand-in printer on 127.0.0.1 for trying the program
// without hardware. Prints its port first, then what its clients send, and
// serves until SIGINT or SIGTERM (or, when asked, until its standard input
// closes).
#include "FakePrinter.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const char* const kUsage =
    "usage: fake-printer [--type NAME] [--name NAME] [--version 1.0|2.0] [--dir FOLDER]\n"
    "                    [--exit-on-eof] [--help]\n"
    "Serves the printers' text protocol on 127.0.0.1 until SIGINT or SIGTERM.\n"
    "The first line of its output is the port it listens on; the lines the\n"
    "clients send follow.\n"
    "  --type NAME       machine type it reports (default \"Brenthaval Lirra Ultra\")\n"
    "  --name NAME       printer name it reports (default \"Fake\")\n"
    "  --version V       protocol version it announces: 1.0 takes acknowledged\n"
    "                    packets, 2.0 a plain stream (default 2.0)\n"
    "  --dir FOLDER      also store every file it receives in FOLDER\n"
    "  --exit-on-eof     also stop when its standard input closes\n"
    "  --help            show this text and exit\n";

// Returns 2 so that main can pass it straight on as the exit status, which keeps a bad command
// line apart from the 1 of a failed start.
int usageError(const std::string& why)
{
    std::fprintf(stderr, "fake-printer: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// `shown` is the caller's count of lines already printed and is moved forward here. With 5 lines
// in the log and `shown` at 3, entries 3 and 4 are printed and `shown` becomes 5, so the next call
// repeats nothing.
void printLog(const comfake::FakePrinter& printer, size_t& shown)
{
    const auto log = printer.log();
    for (; shown < log.size(); ++shown)
        std::printf("%s\n", log[shown].c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    comfake::FakeConfig config;
    bool exitOnEof = false;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--help" || opt == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (opt == "--exit-on-eof") {
            exitOnEof = true;
            continue;
        }
        // Names are checked before the value is looked for, so a mistyped last option is reported
        // as unknown rather than as lacking a value.
        if (opt != "--type" && opt != "--name" && opt != "--version" && opt != "--dir")
            return usageError("unknown option '" + opt + "'");
        if (i + 1 >= argc)
            return usageError("option '" + opt + "' needs a value");
        const std::string value = argv[++i];
        // "1.0" is stored as an empty version, the form in which FakeConfig asks for the bare
        // "Control Success." answer.
        if (opt == "--type")
            config.machineType = value;
        else if (opt == "--name")
            config.machineName = value;
        else if (opt == "--version")
            config.version = value == "1.0" ? std::string() : value;
        else
            config.storeDir = value;
    }

    // The signals that end it are taken by sigtimedwait below; blocked before
    // any thread starts, so no other thread receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    comfake::FakePrinter printer(config);
    if (!printer.start()) {
        std::fprintf(stderr, "fake-printer: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%u\n", unsigned(printer.port()));
    // Output to a pipe is block-buffered, so without the flush a parent process waiting for the
    // port would not see it yet.
    std::fflush(stdout);

    if (exitOnEof) {
        // Detached because its read may block forever, and a join would then hold up the exit. At
        // end of input or a read error it signals the process, so this ending takes the same path
        // through sigtimedwait as a real SIGTERM.
        std::thread([] {
            char buf[256];
            while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
            }
            ::kill(::getpid(), SIGTERM);
        }).detach();
    }

    size_t shown = 0;
    const timespec tick{0, 100 * 1000 * 1000};
    // A time-out gives -1, so new log lines are printed about every 100 ms; a stop signal gives
    // its positive number and ends the loop.
    while (sigtimedwait(&stopSignals, nullptr, &tick) < 0)
        printLog(printer, shown);
    printer.stop();
    // Prints what was logged after the last tick, including lines that arrived while stopping.
    printLog(printer, shown);
    return 0;
}
