// Rules of the device panel: status texts and the busy rule by printer
// status code, print hours, platform size text, demo-image rows and the
// remembered-printer file.
#include "PanelRules.h"
#include "SendRules.h"
#include "support/PrinterUiTestApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

TEST(PanelRules, StatusTextsByCode)
{
    struct Row {
        int code;
        const char* device;
        const char* found;
        bool busy;
        const char* send;
    };
    // Codes 0 to 7 are the known ones; 8 and -1 stand for those outside the range. For these the
    // device text falls back to "Busy" but the found-list text to "Idle", and the busy rule says
    // false, so the device text cannot be used to tell whether a printer is busy. The send list
    // has texts of its own for 6 and 7 and shows "Idle" for every other row here, even for an
    // error.
    const Row rows[] = {
        {0, "Idle", "Idle", false, "Idle"},
        {1, "Busy", "Busy", true, "Idle"},
        {2, "Error", "Error", false, "Idle"},
        {3, "Homing", "Homing", true, "Idle"},
        {4, "Pause", "Pause", true, "Idle"},
        {5, "Preheat", "Preheat", true, "Idle"},
        {6, "Printing", "Printing", true, "Printing"},
        {7, "Sending print file...", "Sending print file...", true, "Sending"},
        {8, "Busy", "Idle", false, "Idle"},
        {-1, "Busy", "Idle", false, "Idle"},
    };
    for (const Row& r : rows) {
        // The functions return C strings, so STREQ compares the characters where EXPECT_EQ would
        // compare the pointers.
        EXPECT_STREQ(deviceStatusSource(r.code), r.device) << r.code;
        EXPECT_STREQ(machineStatusSource(r.code), r.found) << r.code;
        EXPECT_EQ(isBusyStatus(r.code), r.busy) << r.code;
        EXPECT_STREQ(sendRowStatusSource(r.code), r.send) << r.code;
    }
}

TEST(PanelRules, NumbersAsText)
{
    // Seconds are cut down to whole hours, not rounded: 7199 s is still "1h" and 7200 s is "2h". A
    // negative time counts as zero.
    const std::pair<float, const char*> hours[] = {
        {-5.f, "0h"}, {0.f, "0h"}, {3599.9f, "0h"}, {7199.f, "1h"}, {7200.f, "2h"}, {36000.f, "10h"}};
    for (const auto& h : hours)
        EXPECT_EQ(printHoursText(h.first), h.second) << h.first;
    EXPECT_EQ(platformSizeText(130, 82, 160), "130*82*160mm");
    EXPECT_EQ(platformSizeText(40, 58, 180), "40*58*180mm");
    // Sizes are written with up to six significant digits and no trailing zeros, so 198.14f hides
    // its float error, 180 gets no decimal point and a third ends as 0.333333.
    EXPECT_EQ(platformSizeText(198.14f, 123.84f, 180), "198.14*123.84*180mm");
    EXPECT_EQ(platformSizeText(1.0f / 3, 2, 3), "0.333333*2*3mm");

    // Image count, rows and minimum height. The rows follow n / 3 + 1, so 5 images give 2 rows and
    // 6 already give 3. Each row adds 130, but the height never falls below two rows: no image
    // gives 1 row and still 260.
    const std::tuple<int, int, int> pages[] = {{0, 1, 260}, {4, 2, 260}, {5, 2, 260}, {6, 3, 390}, {9, 4, 520}};
    for (const auto& p : pages) {
        EXPECT_EQ(demoImageRows(std::get<0>(p)), std::get<1>(p)) << std::get<0>(p);
        EXPECT_EQ(demoPageMinHeight(std::get<0>(p)), std::get<2>(p)) << std::get<0>(p);
    }
    EXPECT_EQ(demoCaption(1), "model-01");
    EXPECT_EQ(demoCaption(9), "model-09");
    EXPECT_EQ(demoCaption(10), "model-10");
    // Cuts at the first period, not the last, so "v2" goes together with the extension.
    EXPECT_EQ(taskBaseName("part.v2.dqz"), "part");
}

TEST(PanelRules, FailedPrintersKeepARowEach)
{
    const std::vector<SentPrinter> failed = {
        {0, "Fake", "127.0.0.1:9000"}, {1, "Fake", "127.0.0.1:9001"}, {2, "Other", ""}, {3, "", ""}};
    // The rows form a map keyed by the printer's label, so two printers called "Fake" would
    // collapse into one. A shared name therefore gets its address added, a single name stays bare,
    // and a printer with neither name nor address is told apart by its id.
    const auto rows = failedPrinterRows(failed, "a.dqz");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.count("Fake (127.0.0.1:9000)"), 1u);
    EXPECT_EQ(rows.count("Fake (127.0.0.1:9001)"), 1u);
    EXPECT_EQ(rows.count("Other"), 1u);
    EXPECT_EQ(rows.count(" (3)"), 1u); // a printer without a name is still listed
    EXPECT_EQ(rows.at("Other"), "a.dqz");
}

namespace {
// Stands in for the model table: the reader takes this function as a parameter and drops each
// entry whose machine id it refuses.
bool known(int id)
{
    return id == 20 || id == 21;
}
} // namespace

TEST(MacInfoFile, WriterLayout)
{
    MacInfoMap infos;
    // Inserted in reverse on purpose: the map sorts by serial number, so SN1 is written first. The
    // values are name, machine id, bound user, print time and firmware.
    infos["SN2"] = {"Printer <b>2</b>", 21, "Not Bound", "3h", "1.2"};
    infos["SN1"] = {"Printer 1", 20, "Not Bound", "0h", "1.0"};
    const QByteArray text = serializeMacInfo(infos);
    // Compared byte for byte: indentation by four spaces, keys in alphabetical order, a closing
    // line break, and the markup in a name written as it stands.
    const QByteArray expected = "[\n"
                                "    {\n"
                                "        \"macInfo\": {\n"
                                "            \"bindUser\": \"Not Bound\",\n"
                                "            \"firmware\": \"1.0\",\n"
                                "            \"macName\": \"Printer 1\",\n"
                                "            \"machineId\": 20,\n"
                                "            \"printTime\": \"0h\"\n"
                                "        },\n"
                                "        \"macSN\": \"SN1\"\n"
                                "    },\n"
                                "    {\n"
                                "        \"macInfo\": {\n"
                                "            \"bindUser\": \"Not Bound\",\n"
                                "            \"firmware\": \"1.2\",\n"
                                "            \"macName\": \"Printer <b>2</b>\",\n"
                                "            \"machineId\": 21,\n"
                                "            \"printTime\": \"3h\"\n"
                                "        },\n"
                                "        \"macSN\": \"SN2\"\n"
                                "    }\n"
                                "]\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(parseMacInfo(text, known), infos);
    EXPECT_EQ(serializeMacInfo({}), "[]\n");
    EXPECT_TRUE(parseMacInfo("[]\n", known).empty());
}

TEST(MacInfoFile, ReaderCases)
{
    // The second entry for a serial number replaces the first as a whole. A key missing from it,
    // here bindUser, reads as empty text and not as "Not Bound".
    const QByteArray repeated = R"([{"macSN":"A","macInfo":{"macName":"old","machineId":20}},
                                     {"macSN":"A","macInfo":{"macName":"new","machineId":21,"firmware":"2"}}])";
    auto infos = parseMacInfo(repeated, known);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos["A"].macName, "new");
    EXPECT_EQ(infos["A"].machineId, 21);
    EXPECT_EQ(infos["A"].firmware, "2");
    EXPECT_EQ(infos["A"].bindUser, "");

    // A broken text and a refused entry end alike, in an empty map, so the caller has no separate
    // error to handle.
    const QByteArray cases[] = {
        R"({"macSN":"A","macInfo":{"macName":"x","machineId":20}})", // an object, not an array
        R"([{"macSN":"A","macInfo":{"macName":"x","machineId":99}}])", // unknown machine
        R"([{"macSN":"A","macInfo":{"macName":"x"}}])",                // no machine id
        "[{\"macSN\":",                                                   // broken
        "",
    };
    for (const QByteArray& c : cases)
        EXPECT_TRUE(parseMacInfo(c, known).empty()) << c.toStdString();
}

TEST(MacInfoFile, AtomicSaveKeepsTheOldFileOnFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("macInfo.json");
    MacInfoMap infos;
    infos["S"] = {"P", 20, "Not Bound", "1h", "1.0"};
    ASSERT_TRUE(saveMacInfoFile(path, infos));
    EXPECT_EQ(loadMacInfoFile(path, known), infos);
    // A write that fails half-way (a file-size limit stops it, also for
    // the superuser): the old file stays whole.
    MacInfoMap other;
    // Twenty entries come to far more than the 200 bytes allowed below, so the write has to stop
    // part-way.
    for (int i = 0; i < 20; ++i)
        other[QString("T%1").arg(i)] = {"Q", 21, "Not Bound", "2h", "2.0"};
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignoring it first
    // makes the write return an error instead, which is the failure the save has to handle.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowers the soft limit alone. With the hard limit unchanged, the process may raise the soft
    // one again afterwards without special rights.
    small.rlim_cur = 200;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and checked only after limit and signal are restored, because the limit
    // holds for every file the process writes, including a test report.
    const bool saved = saveMacInfoFile(path, other);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved);
    EXPECT_EQ(loadMacInfoFile(path, known), infos);
    // The failed save may not leave a half-written temporary file beside the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"macInfo.json"}));
    EXPECT_TRUE(loadMacInfoFile(dir.filePath("missing.json"), known).empty());
}
