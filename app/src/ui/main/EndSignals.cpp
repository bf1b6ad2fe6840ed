#include "EndSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));

// The pipe's ends: the handler writes, the event loop reads.
int g_pipe[2] = {-1, -1};
// The actions before install(), and which signals got our handler.
struct sigaction g_before[kSignalCount];
bool g_handled[kSignalCount] = {};
// Whether an object reads the pipe; read by the handler.
volatile sig_atomic_t g_owned = 0;

extern "C" void onEndSignal(int signal)
{
    // Before anybody reads the pipe the program is still starting (the
    // application object connects to the display, the settings are read):
    // there is no work to lose, and the start may block where no event loop
    // would ever read the request, so the process ends here, by its own hand.
    if (!g_owned)
        ::_exit(0);
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request; losing this one changes nothing.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

void uninstall()
{
    for (int i = 0; i < kSignalCount; ++i)
        if (g_handled[i]) {
            ::sigaction(kSignals[i], &g_before[i], nullptr);
            g_handled[i] = false;
        }
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace

bool EndSignals::install()
{
    if (g_pipe[0] >= 0)
        return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        if (::sigaction(kSignals[i], nullptr, &g_before[i]) != 0 || g_before[i].sa_handler == SIG_IGN)
            continue;
        g_handled[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
    return true;
}

EndSignals::EndSignals(QObject* parent)
    : QObject(parent)
{
    if (g_owned || !install()) {
        std::printf("end signals: no pipe, signals keep their default action\n");
        return;
    }
    g_owned = 1;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::readPipe);
}

EndSignals::~EndSignals()
{
    if (!m_notifier)
        return;
    delete m_notifier;
    uninstall();
    g_owned = 0;
}

void EndSignals::readPipe()
{
    unsigned char number;
    while (::read(g_pipe[0], &number, 1) == 1)
        emit received(number);
}
