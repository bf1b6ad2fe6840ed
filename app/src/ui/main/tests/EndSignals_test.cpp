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

// Each signal in turn, with what a starting program sees.
struct Kind {
    const char* name;
    int signal;
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

const Kind kKinds[] = {{"Term", SIGTERM}, {"Int", SIGINT}, {"Hup", SIGHUP}};

class EndSignalKindDeathTest : public ::testing::TestWithParam<Kind> {};

// Installed first thing, before any Qt object: a request that comes while
// the program still starts ends it at once, by its own hand, status 0.
TEST_P(EndSignalKindDeathTest, BeforeTheObjectEndsTheProcessWithStatusZero)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    const int s = GetParam().signal;
    EXPECT_EXIT(
        {
            std::signal(s, SIG_DFL);
            EndSignals::install();
            std::raise(s);
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(0), "");
}

// A signal the program was started with ignored (nohup, a background job)
// stays ignored: no handler, no announcement, the process lives on.
TEST_P(EndSignalKindDeathTest, IgnoredAtTheStartStaysIgnored)
{
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    const int s = GetParam().signal;
    EXPECT_EXIT(
        {
            std::signal(s, SIG_IGN);
            EndSignals::install();
            ensureApp();
            EndSignals requests;
            bool announced = false;
            QObject::connect(&requests, &EndSignals::received, [&](int) { announced = true; });
            std::raise(s);
            QTest::qWait(100);
            struct sigaction now = {};
            ::sigaction(s, nullptr, &now);
            std::_Exit(announced ? 1 : now.sa_handler == SIG_IGN ? 7 : 2);
        },
        ::testing::ExitedWithCode(7), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, EndSignalKindDeathTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
