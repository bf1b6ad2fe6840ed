// The single-printer manager with a network printer that stops answering:
// reconnecting after a pause, and giving up when every reconnect fails.
#include "support/ManagerFixture.h"

using Reconnect = ManagerTest;
using comfake::Knob;

namespace {

// "HH:MM:SS.mmm" of a fake log line, in ms of the day.
long long logMs(const std::string& line)
{
    const std::string t = line.substr(11, 12);
    return ((std::stoll(t.substr(0, 2)) * 60 + std::stoll(t.substr(3, 2))) * 60) * 1000
           + std::stoll(t.substr(6, 2)) * 1000 + std::stoll(t.substr(9, 3));
}

} // namespace


TEST_F(Reconnect, SilentPrinterIsReconnectedAfterAPause)
{
    m->setCommandTimeout(300);
    connectFake();
    // Three failures change nothing.
    const size_t before = fake.log().size();
    fake.addKnob({"", Knob::Silence, 0, 3});
    ASSERT_TRUE(waitUntil([&] { return fake.log().size() >= before + 7; }, 6000));
    for (const std::string& line : fake.log())
        EXPECT_EQ(line.find("M602"), std::string::npos) << line;
    // The fourth queues a reconnect, which runs after a pause of 3 s.
    fake.addKnob({"", Knob::Silence, 0, 4});
    ASSERT_TRUE(waitUntil([&] { return count("~M115") >= 3; }, 10000));
    std::vector<std::string> log; // command lines only, without the link events
    for (const std::string& l : fake.log())
        if (l.find(" ~") != std::string::npos)
            log.push_back(l);
    auto at = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.find("~M602") != std::string::npos; });
    ASSERT_NE(at, log.end());
    ASSERT_NE(at, log.begin());
    EXPECT_GE(logMs(*at) - logMs(*(at - 1)), 2900) << *(at - 1) << " / " << *at;
    ASSERT_GE(log.end() - at, 3);
    // Then control is taken again on a new link.
    auto client = [](const std::string& l) { return l.substr(24, l.find(' ', 24) - 24); };
    EXPECT_NE(client(at[1]), client(*at));
    EXPECT_EQ(client(at[2]), client(at[1]));
    EXPECT_EQ(at[1].substr(at[1].size() - 8), "~M601 S1");
    EXPECT_EQ(at[2].substr(at[2].size() - 5), "~M115");
    // The connection goes on.
    const size_t now = fake.log().size();
    ASSERT_TRUE(waitUntil([&] { return fake.log().size() >= now + 3; }, 3000));
    EXPECT_TRUE(m->isConnect());
    EXPECT_EQ(course.names, QStringList({"done(1)", "changed(1)"}));
}

TEST_F(Reconnect, GivesUpWhenEveryReconnectFails)
{
    m->setCommandTimeout(200);
    m->setReconnectPauseSteps(1);
    connectFake();
    fake.stop();
    ASSERT_TRUE(waitUntil([&] { return course.names.contains("changed(0)"); }, 15000));
    EXPECT_EQ(course.names, QStringList({"done(1)", "changed(1)", "errored:Network error!", "changed(0)"}));
    EXPECT_FALSE(m->isConnect());
}
