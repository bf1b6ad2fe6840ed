// The signals that ask the program to end (SIGTERM at logout, SIGINT from a
// terminal, SIGHUP when the terminal goes) reach the event loop as a signal
// of the object, also from a nested loop as a modal dialog runs and also
// when another thread takes the signal; the process lives on. Once the
// object is gone, they end the process by their default action again.
#include "EndSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void ensureApp()
{
    static int argc = 1;
    static char name[] = "endsignals";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

TEST(EndSignals, EachReachesTheEventLoopAndTheProcessLivesOn)
{
    ensureApp();
    EndSignals requests;
    ASSERT_TRUE(requests.isActive());
    std::vector<int> received;
    bool onGuiThread = true;
    QObject::connect(&requests, &EndSignals::received, [&](int s) {
        received.push_back(s);
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    });

    const int kinds[] = {SIGTERM, SIGINT, SIGHUP};
    for (int s : kinds) {
        // Sent to the process, as a session sends it; another thread may take it.
        std::thread([s] { ::kill(::getpid(), s); }).join();
        const size_t before = received.size();
        EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() > before; }, 2000)) << s;
    }
    EXPECT_EQ(received, std::vector<int>(std::begin(kinds), std::end(kinds)));
    EXPECT_TRUE(onGuiThread);

    // From a nested loop, as while a modal dialog is open.
    QEventLoop nested;
    QObject::connect(&requests, &EndSignals::received, &nested, &QEventLoop::quit);
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    QTimer::singleShot(2000, &nested, [&] { nested.exit(1); });
    EXPECT_EQ(nested.exec(), 0);
    EXPECT_EQ(received.back(), SIGTERM);
}

TEST(EndSignalsDeathTest, TheDefaultActionIsBackOnceTheObjectIsGone)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            ensureApp();
            { EndSignals requests; }
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
