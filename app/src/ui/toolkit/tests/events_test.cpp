// Thread hand-off events: flag semantics, wake-ups across threads, time-outs
// and waits that survive wake-ups nobody asked for.
#include "DblEvent.h"
#include "WaitEvent.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <climits>
#include <future>
#include <thread>

// Wakes the waiters of an event without changing its flag, as the platform's
// wait condition may do on its own.
class WaitEventProbe {
public:
    static void wakeSpuriously(WaitEvent &e) { e.m_cond.wakeAll(); }
};
class DblEventProbe {
public:
    static void wakeSpuriously(DblEvent &e)
    {
        e.m_becameTrue.wakeAll();
        e.m_becameFalse.wakeAll();
    }
};

namespace {
using namespace std::chrono_literals;

constexpr unsigned long kForever = ULONG_MAX;
constexpr auto kBound = 5s; // no correct wait in these tests comes near it

// Gives a thread that was just started time to reach its wait.
void letWaiterBlock()
{
    std::this_thread::sleep_for(50ms);
}

TEST(WaitEvent, WaitsWithoutAnotherThread)
{
    struct Case {
        bool initial;
        unsigned long ms;
        bool expected;
        qint64 minElapsedMs;
    } cases[] = {
        {true, 0, true, 0},     // already true: at once
        {true, kForever, true, 0},
        {false, 0, false, 0},   // nothing to wait for
        {false, 40, false, 35}, // time-out after the given milliseconds
    };
    for (const Case &c : cases) {
        WaitEvent e(c.initial);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(e.waitTrue(c.ms), c.expected) << c.initial << " " << c.ms;
        EXPECT_GE(clock.elapsed(), c.minElapsedMs);
        EXPECT_EQ(e.get(), c.initial) << "a wait never changes the flag";
    }
}

TEST(WaitEvent, SetTrueWakesEveryWaiterAndTheFlagStaysUp)
{
    WaitEvent e(false);
    auto w1 = std::async(std::launch::async, [&] { return e.waitTrue(kForever); });
    auto w2 = std::async(std::launch::async, [&] { return e.waitTrue(kForever); });
    letWaiterBlock();
    EXPECT_EQ(w1.wait_for(0ms), std::future_status::timeout);
    e.set(true);
    ASSERT_EQ(w1.wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(w2.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(w1.get());
    EXPECT_TRUE(w2.get());
    // Resetting is the waiter's business: a later waiter returns at once.
    EXPECT_TRUE(e.get());
    EXPECT_TRUE(e.waitTrue(0));
}

TEST(WaitEvent, SetFalseWakesNobodyAndFalseThenTrueWakes)
{
    WaitEvent e(true);
    e.set(false);
    auto waiter = std::async(std::launch::async, [&] { return e.waitTrue(kForever); });
    letWaiterBlock();
    e.set(false);
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    e.set(true);
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

TEST(WaitEvent, SpuriousWakeUpDoesNotEndTheWait)
{
    WaitEvent e(false);
    auto waiter = std::async(std::launch::async, [&] { return e.waitTrue(kForever); });
    letWaiterBlock();
    for (int i = 0; i < 5; ++i)
        WaitEventProbe::wakeSpuriously(e);
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout)
        << "a wake-up without set(true) must not end the wait";
    e.set(true);
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

TEST(WaitEvent, SpuriousWakeUpStillHonoursTheTimeOut)
{
    WaitEvent e(false);
    auto waiter = std::async(std::launch::async, [&] { return e.waitTrue(150); });
    letWaiterBlock();
    WaitEventProbe::wakeSpuriously(e);
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
    EXPECT_FALSE(waiter.get());
}

TEST(WaitEvent, RaiseAndResetBeforeTheWaiterRunsStillCountsAsWakeUp)
{
    // A second waiter may reset the flag before this one holds the lock
    // again; the wake-up it was given must not be lost.
    WaitEvent e(false);
    // A finite wait: should the waiter come late under load, it fails
    // instead of hanging.
    auto waiter = std::async(std::launch::async, [&] { return e.waitTrue(10000); });
    std::this_thread::sleep_for(200ms);
    e.set(true);
    e.set(false);
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

TEST(DblEvent, WaitsReturnAtOnceInTheirState)
{
    for (bool initial : {false, true}) {
        DblEvent e(initial);
        QElapsedTimer clock;
        clock.start();
        if (initial)
            e.waitTrue(kForever);
        else
            e.waitFlse(kForever);
        EXPECT_LT(clock.elapsed(), qint64(kBound / 1ms));
        EXPECT_EQ(e.get(), initial);
    }
}

TEST(DblEvent, TimeOutLeavesTheFlag)
{
    DblEvent e(false);
    QElapsedTimer clock;
    clock.start();
    e.waitTrue(40);
    EXPECT_GE(clock.elapsed(), 35);
    EXPECT_FALSE(e.get());
}

TEST(DblEvent, EachChangeWakesOnlyItsOwnWaiters)
{
    DblEvent e(true);
    std::atomic<bool> trueWaiterDone{false};
    auto falseWaiter = std::async(std::launch::async, [&] { e.waitFlse(kForever); });
    letWaiterBlock();
    e.set(false);
    ASSERT_EQ(falseWaiter.wait_for(kBound), std::future_status::ready);

    auto trueWaiter = std::async(std::launch::async, [&] {
        e.waitTrue(kForever);
        trueWaiterDone = true;
    });
    letWaiterBlock();
    e.set(false); // no change: nobody is woken
    EXPECT_EQ(trueWaiter.wait_for(50ms), std::future_status::timeout);
    EXPECT_FALSE(trueWaiterDone);
    e.set(true);
    ASSERT_EQ(trueWaiter.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(e.get());
}

TEST(DblEvent, SpuriousWakeUpDoesNotEndEitherWait)
{
    DblEvent e(false);
    auto waiter = std::async(std::launch::async, [&] { e.waitTrue(kForever); });
    letWaiterBlock();
    DblEventProbe::wakeSpuriously(e);
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    e.set(true);
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);

    auto lowWaiter = std::async(std::launch::async, [&] { e.waitFlse(kForever); });
    letWaiterBlock();
    DblEventProbe::wakeSpuriously(e);
    EXPECT_EQ(lowWaiter.wait_for(100ms), std::future_status::timeout);
    e.set(false);
    ASSERT_EQ(lowWaiter.wait_for(kBound), std::future_status::ready);
}

} // namespace
