/*
 * Pins the results of the Utils helpers with literal inputs: joined paths, file dialog filters,
 * the choice of a file by language, number text, icons, and the conversion of a slicer
 * configuration to a preference record. The tests share no state, and only the language test
 * writes files, in temporary folders of its own. Several expected values fix edge cases that
 * callers can meet, such as empty parts, empty filters and unknown ids.
 */
#include "Utils.h"

#include "support/TestHome.h"

#include <bvcommon/ConfigParser.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

TEST(UtilsPaths, Joining)
{
    // A slash is added unless the left side ends in one, even when a side is empty: "" and "b"
    // give "/b", "a" and "" give "a/".
    struct Case {
        QString a, b, expected;
    } cases[] = {
        {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"", "b", "/b"}, {"a", "", "a/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utils::joinPath(c.a, c.b), c.expected) << c.a.toStdString() << "+" << c.b.toStdString();
    // In the three-part form "b/" keeps its own slash and gets another, while a slash at the end
    // of the first part is not doubled.
    EXPECT_EQ(Utils::joinPath("a", "b/", "c"), "a/b//c");
    EXPECT_EQ(Utils::joinPath("a/", "b", "c"), "a/b/c");

    const QString slash = "dir/", plain = "dir";
    // This form takes the address of the first part and then C strings. The nullptr marks the end
    // of the list, so each call needs it; with no further parts the first comes back unchanged.
    EXPECT_EQ(Utils::joinPath(&slash, "x", "y", nullptr), "dir/x/y");
    EXPECT_EQ(Utils::joinPath(&plain, "x", "y", nullptr), "dir/x/y");
    EXPECT_EQ(Utils::joinPath(&slash, nullptr), "dir/");

    // Unlike joinPath, combine adds no slash when the right side is empty.
    EXPECT_EQ(Utils::combine("a", ""), "a");
    EXPECT_EQ(Utils::combine("a", "b"), "a/b");
    EXPECT_EQ(Utils::combine("a/", "b"), "a/b");

    EXPECT_EQ(Utils::replacePath("C:\\a\\b"), "C:/a/b");
    // A dot is replaced at the start of a name but kept inside it, as the next check shows.
    EXPECT_EQ(Utils::changeInvalidName(".x:y:z"), "_x_y_z");
    EXPECT_EQ(Utils::changeInvalidName("x.y"), "x.y");
    EXPECT_TRUE(Utils::isInvalidChar(':'));
    EXPECT_FALSE(Utils::isInvalidChar('/'));
}

TEST(UtilsFilters, ToAndFrom)
{
    const QStringList meshes = {"stl", "obj"};
    const QStringList projects = {"svp"};
    EXPECT_EQ(Utils::toQtFilter(meshes), "*.stl *.obj");
    EXPECT_EQ(Utils::toQtFilter(QStringList()), "");
    // Lists are passed by address up to the nullptr. Spaces separate the endings of one list, and
    // ";;" separates the lists.
    const QString both = Utils::toQtFilter(&meshes, &projects, nullptr);
    EXPECT_EQ(both, "*.stl *.obj;;*.svp");

    QVector<QStringList> lists;
    Utils::fromQtFilter(both, lists);
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(lists[0], meshes);
    EXPECT_EQ(lists[1], projects);

    // The output is replaced, not extended: the two lists from before are gone. An empty filter
    // still yields one list, holding one empty string.
    Utils::fromQtFilter("", lists);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0], QStringList{""});

    Utils::fromQtFilter("Meshes (*.stl *.obj)", lists);
    ASSERT_EQ(lists.size(), 1);
    // The label is kept as the first item, ahead of the endings, which lose their "*." and
    // brackets.
    EXPECT_EQ(lists[0], (QStringList{"Meshes", "stl", "obj"}));
}

TEST(UtilsLanguage, SearchOrder)
{
    // For zh_TW the other Chinese file is preferred to English. For de_AT nothing German exists,
    // so English is taken, and with no English file either the result is a null string.
    const QStringList both = {"/d/guide-en_US.pdf", "/d/guide-zh_CN.pdf"};
    EXPECT_EQ(Utils::matchLanStr(both, "guide-", "zh_TW", ".pdf"), "/d/guide-zh_CN.pdf");
    EXPECT_EQ(Utils::matchLanStr(both, "guide-", "zh_CN", ".pdf"), "/d/guide-zh_CN.pdf");
    EXPECT_EQ(Utils::matchLanStr(both, "guide-", "de_AT", ".pdf"), "/d/guide-en_US.pdf");
    EXPECT_TRUE(Utils::matchLanStr({"/d/guide-fr_FR.pdf"}, "guide-", "de_DE", ".pdf").isNull());
    // Step 2: a bare language finds its country form; step 1 beats step 3.
    EXPECT_EQ(Utils::matchLanStr({"de_CH", "de_DE"}, "", "de", ""), "de_DE");
    EXPECT_EQ(Utils::matchLanStr({"de_DE", "de_CH"}, "", "de_CH", ""), "de_CH");

    QTemporaryDir dir;
    ASSERT_TRUE(writeTextFile(dir.filePath("guide-en_US.pdf"), "x"));
    EXPECT_EQ(Utils::matchLanFile(dir.path(), "guide-", "zh_TW", ".pdf"), dir.filePath("guide-en_US.pdf"));
    ASSERT_TRUE(writeTextFile(dir.filePath("guide-zh_CN.pdf"), "x"));
    // The same call now finds the better match, so the folder is read again each time.
    EXPECT_EQ(Utils::matchLanFile(dir.path(), "guide-", "zh_TW", ".pdf"), dir.filePath("guide-zh_CN.pdf"));
    QTemporaryDir empty;
    EXPECT_TRUE(Utils::matchLanFile(empty.path(), "guide-", "zh_TW", ".pdf").isNull());
}

TEST(UtilsFormatting, NumbersIconsAndScale)
{
    // The 2 is the largest number of decimals. Zeros at the end of the fraction go, and the dot
    // with them, but 10 keeps its zero.
    EXPECT_EQ(Utils::toString(1.5f, 2), "1.5");
    EXPECT_EQ(Utils::toString(2.0f, 2), "2");
    EXPECT_EQ(Utils::toString(0.0f, 2), "0");
    EXPECT_EQ(Utils::toString(10.0f, 2), "10");
    EXPECT_EQ(Utils::toString(0.05f, 2), "0.05");

    EXPECT_EQ(Utils::fontScaleFactor(0), 0.75);
    EXPECT_EQ(Utils::fontScaleFactor(2), 1.3);
    // Every level tried here other than 0 and 2, even a negative one, gives the neutral factor.
    for (int level : {1, 3, -1})
        EXPECT_EQ(Utils::fontScaleFactor(level), 1.0);

    EXPECT_EQ(Utils::machineIcon(280), ":/mac-lirra-ultra");
    EXPECT_EQ(Utils::machineIcon(271), ":/mac-lirra-6k-xl");
    EXPECT_EQ(Utils::machineIcon(1), ":/mac-orsk");
    // The two icon functions take different numbers: 271 above and id 21 here lead to the same
    // icon. An id that is not known throws.
    EXPECT_EQ(Utils::machineIconById(21), ":/mac-lirra-6k-xl");
    EXPECT_THROW(Utils::machineIconById(5), std::runtime_error);
    EXPECT_EQ(Utils::graphPrinterType(20), 3);
}

TEST(UtilsFormatting, ConfigurationToPreference)
{
    bvslicer::slicer_config_t cfg;
    cfg.layerHeight = 0.1f;
    cfg.dlpBaseParam.baseTime = 2.5f;
    cfg.dlpBaseParam.attachTime = 30;
    cfg.dlpBaseParam.gradualTimeLayerCnt = 6;
    cfg.poly2img.adjustX = 101;
    cfg.poly2img.adjustY = 99;
    cfg.bottomHoleInfill.enable = true;
    cfg.bottomHoleInfill.density = 0.4f;
    cfg.bottomHoleInfill.infillThickness = 1.2f;
    cfg.bottomHoleInfill.layerCnt = 20;
    const SlicePrefDLP p = Utils::cfgToPref(cfg);
    EXPECT_FLOAT_EQ(p.layerHeight, 0.1f);
    EXPECT_FLOAT_EQ(p.baseTime, 2.5f);
    EXPECT_FLOAT_EQ(p.attachTime, 30);
    EXPECT_FLOAT_EQ(p.gradualTimeLayer, 6);
    EXPECT_FLOAT_EQ(p.xAdjust, 101);
    EXPECT_FLOAT_EQ(p.yAdjust, 99);
    EXPECT_TRUE(p.baseInfillEnable);
    EXPECT_FLOAT_EQ(p.baseInfillDensity, 0.4f);
    EXPECT_FLOAT_EQ(p.baseInfillThickness, 1.2f);
    // The height is derived from the layer count: 20 layers of 0.1 give 2.0.
    EXPECT_FLOAT_EQ(p.baseInfillHeight, 2.0f);
    // Nothing set above feeds this value or the raft thickness below.
    EXPECT_FLOAT_EQ(p.lightIntensity, 1.0f);
    EXPECT_FLOAT_EQ(p.raftThickness, 0.2f);
}
