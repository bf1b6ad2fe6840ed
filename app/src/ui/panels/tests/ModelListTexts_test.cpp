// Summary texts of the model list: time rounded up to whole minutes, volume
// in millilitres, print size, list title.

#include "ModelListTexts.h"

#include <gtest/gtest.h>

// Lets googletest print a QString as quoted text when a comparison fails, and checks the summary
// texts against fixed strings. googletest finds the function through QString's own namespace, so
// it stays outside any other.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

TEST(ModelListTexts, PrintTimeRoundsUpToTheNextMinute)
{
    // 3541 s is 59 min 1 s, which rounds up to 60 and must carry into the hour.
    struct Case {
        uint64_t seconds;
        const char *text;
    } cases[] = {
        {0, "0min"}, {1, "1min"}, {60, "1min"}, {61, "2min"}, {3540, "59min"}, {3541, "1h0min"},
        {3600, "1h0min"}, {7322, "2h3min"}, {90000, "25h0min"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(modelListTexts::printTime(c.seconds), c.text) << c.seconds << " s";
}

TEST(ModelListTexts, VolumeSizeAndTitle)
{
    EXPECT_EQ(modelListTexts::volume(1234.5f, "ml"), "1.23 ml");
    EXPECT_EQ(modelListTexts::volume(1000.0f, "ml"), "1 ml");
    EXPECT_EQ(modelListTexts::volume(0.0f, "ml"), "0 ml");
    EXPECT_EQ(modelListTexts::volume(1500.0f, "ml"), "1.5 ml");
    EXPECT_EQ(modelListTexts::printSize(192, 120.5, 200, "mm"), "192x120.5x200mm");
    EXPECT_EQ(modelListTexts::listTitle("Model List", 3), "Model List (3)");
}
