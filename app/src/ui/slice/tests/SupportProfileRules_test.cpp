// The support profiles' rules: the name counters, the export file's text
// read by an independent INI reader, and imported values kept in range.

#include "SupportProfileRules.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace supportProfile;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A plain INI reader: sections in order, each with its key/value lines in
// order, no unescaping.
struct IniSection {
    QString name;
    std::vector<std::pair<QString, QString>> lines;
};
std::vector<IniSection> readIni(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    std::vector<IniSection> out;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            out.push_back({line.mid(1, line.size() - 2), {}});
            continue;
        }
        const int eq = line.indexOf('=');
        if (!out.empty() && eq > 0)
            out.back().lines.emplace_back(line.left(eq), line.mid(eq + 1));
    }
    return out;
}

}  // namespace

TEST(SupportProfileRules, CountersGiveTheNextFreeSuffix)
{
    NameCounters c;
    c.rebuild({"abc-1", "abc-3", "other", "x-y-2"});
    EXPECT_EQ(c.map().value("abc"), 4);
    EXPECT_EQ(c.map().value("other"), 1);
    EXPECT_EQ(c.map().value("x-y"), 3);
    // A rename to abc while abc-1 and abc-3 exist gives abc-4, then abc-5.
    EXPECT_EQ(c.claimForRename("abc"), "abc-4");
    EXPECT_EQ(c.claimForRename("abc"), "abc-5");
    EXPECT_EQ(c.claimForRename("fresh"), "fresh");
    EXPECT_EQ(c.claimForRename("fresh"), "fresh-1");
    // A suffix too long for an int counts as 0.
    c.rebuild({"big-99999999999"});
    EXPECT_EQ(c.map().value("big"), 1);
}

TEST(SupportProfileRules, ImportedNamesStayApart)
{
    NameCounters c;
    c.rebuild({"Standard"});
    EXPECT_EQ(c.claimForImport("abc", false), "abc");
    EXPECT_EQ(c.claimForImport("abc", true), "abc-1");
    EXPECT_EQ(c.claimForImport("abc", true), "abc-2");
    // A built-in's shown name gets a suffix.
    EXPECT_EQ(c.claimForImport("Standard", false), "Standard-1");
    // abc-2 while a user profile abc-2 exists: abc-2-1.
    NameCounters d;
    d.rebuild({"abc-2"});
    EXPECT_EQ(d.map().value("abc"), 3);
    EXPECT_EQ(d.claimForImport("abc-2", true), "abc-2-1");
}

TEST(SupportProfileRules, ExportFileHasTheGeneralKeysThenOneGroupPerProfileInKeyOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("all.cfg");
    SupportPref a;
    a.space = 3.25;
    a.linkPosts = true;
    SupportPref b;
    b.tipSize = 0.35;
    ASSERT_TRUE(writeExportFile(path, "20261217030405", 20, {{"abc", a}, {"a/b", b}, {"s p", b}}));
    const std::vector<IniSection> ini = readIni(path);
    ASSERT_EQ(ini.size(), 4u);
    EXPECT_EQ(ini[0].name, "General");
    ASSERT_EQ(ini[0].lines.size(), 3u);
    EXPECT_EQ(ini[0].lines[0], std::make_pair(QString("DateTime"), QString("20261217030405")));
    EXPECT_EQ(ini[0].lines[1], std::make_pair(QString("MachineID"), QString("20")));
    EXPECT_EQ(ini[0].lines[2], std::make_pair(QString("Version"), QString("1.0.0")));
    EXPECT_EQ(ini[1].name, "SupportProfile-abc");
    ASSERT_EQ(ini[1].lines.size(), 14u);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(ini[1].lines[size_t(i)].first, exportKeys()[i]);
    EXPECT_EQ(ini[1].lines[1].second, "3.25");
    EXPECT_EQ(ini[1].lines[2].second, "true");
    EXPECT_EQ(ini[1].lines[0].second, "40");
    // "/" nests: the section is the first level, the rest prefixes the keys.
    EXPECT_EQ(ini[2].name, "SupportProfile-a");
    EXPECT_EQ(ini[2].lines[0].first, "b\\OverhangThreshold");
    EXPECT_EQ(ini[3].name, "SupportProfile-s%20p");

    // Qt's own INI reader finds the same groups and values.
    QSettings qt(path, QSettings::IniFormat);
    EXPECT_EQ(qt.childGroups(), QStringList({"SupportProfile-a", "SupportProfile-abc", "SupportProfile-s p"}));
    EXPECT_EQ(qt.value("SupportProfile-a/b/TipDiameter").toDouble(), 0.35);
    EXPECT_EQ(qt.value("SupportProfile-s p/TipDiameter").toDouble(), 0.35);
    EXPECT_EQ(qt.value("MachineID").toInt(), 20);
}

TEST(SupportProfileRules, ImportedValuesAreClampedAndBadNumbersTakeDefaults)
{
    QMap<QString, QVariant> file = {{"OverhangThreshold", "90"},  {"PostSpace", "0"},
                                    {"TipDiameter", "nan"},       {"PostDiameter", "-1"},
                                    {"BottomHeight", "abc"},      {"TipBallDiameter", "0.1"},
                                    {"TipAngle", "inf"},          {"BottomThickness", "-3"},
                                    {"CrossConnection", "true"},  {"BottomDiameter", "1e300"}};
    const SupportPref p = importValues([&](const QString& k) { return file.value(k); });
    const SupportPref d;
    EXPECT_EQ(p.overhagThresh, 60);
    EXPECT_EQ(p.space, 1.0);
    EXPECT_EQ(p.postSize, 0.25);
    EXPECT_EQ(p.tipSize, 0.25);           // default 0.5, then no wider than the pillar
    EXPECT_EQ(p.baseHeight, d.baseHeight);
    EXPECT_EQ(p.tipAngle, d.tipAngle);
    EXPECT_EQ(p.tipBallSize, 0.25);
    EXPECT_EQ(p.bottomThickness, 0.0);
    EXPECT_EQ(p.baseSize, 3.0);
    EXPECT_TRUE(p.linkPosts);
    // Missing keys take the defaults.
    const SupportPref empty = importValues([](const QString&) { return QVariant(); });
    EXPECT_FALSE(empty != d);
}
