/*
 * Checks the built-in catalogue that DataMgr holds: machines, slicing and support solutions,
 * languages, materials and tool defaults. The tests only look things up and change nothing, so
 * their order does not matter. Lookups that fail are run through thrownText, which turns the
 * exception into its message. The last test follows the picture paths of the machines into the
 * compiled-in resources.
 */
#include "ConfigResources.h"
#include "DataMgr.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Gives the message of a std::runtime_error, or "no exception" when f returns normally. An
// exception of another type is not caught and fails the test that called it.
std::string thrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(PrinterCatalogue, Machines)
{
    const DatMachine& ultra = DataMgr::machine(20);
    // Two lookups give the same object, so callers refer to the catalogue itself and not to a
    // copy.
    EXPECT_EQ(&ultra, &DataMgr::machine(20));
    EXPECT_EQ(ultra.name, "Lirra Ultra");
    EXPECT_EQ(ultra.pid, 280);
    EXPECT_EQ(ultra.platformSizeCount, 2);
    EXPECT_FLOAT_EQ(ultra.platforms[0].imageX, 198.14f);
    EXPECT_EQ(ultra.resolution[0], 5760);
    EXPECT_EQ(ultra.smallThumb[1], 108);
    EXPECT_EQ(ultra.fullName, "Brenthaval Lirra Ultra");
    EXPECT_EQ(ultra.images.value(1).size(), 4);
    EXPECT_EQ(ultra.images.value(2).last(), ":/mac-project04");

    // The small platform of the Lirra Ultra.
    EXPECT_FLOAT_EQ(ultra.platform(1).frameX, 40);
    EXPECT_FLOAT_EQ(ultra.platform(1).frameY, 58);
    EXPECT_FLOAT_EQ(ultra.platform(1).frameZ, 180);
    EXPECT_EQ(ultra.platformMeshFile(1), "platform-lirra-ultra-s.stl");
    EXPECT_EQ(ultra.platformMeshFile(0), "platform-lirra-ultra.stl");

    const DatMachine& sixK = DataMgr::machine(21);
    EXPECT_EQ(sixK.pid, 271);
    EXPECT_FLOAT_EQ(sixK.platform(0).frameZ, 200);
    // Machine 21 has a single platform size. The unused second slot reads as zero and has no mesh
    // file.
    EXPECT_FLOAT_EQ(sixK.platforms[1].frameX, 0);
    EXPECT_TRUE(sixK.platformMeshFile(0).isEmpty());
    EXPECT_TRUE(sixK.platformMeshFile(1).isEmpty());
    EXPECT_EQ(sixK.normalThumb[0], 410);
}

TEST(PrinterCatalogue, Solutions)
{
    // Material -1 is the key under which the built-in slicing solutions are filed.
    const QVector<SlicePrefDLP>& ultra = DataMgr::solutionDLP(20, -1);
    ASSERT_EQ(ultra.size(), 1);
    EXPECT_FLOAT_EQ(ultra[0].layerHeight, 0.05f);
    EXPECT_FLOAT_EQ(ultra[0].baseTime, 2.6f);
    EXPECT_FLOAT_EQ(ultra[0].innerOfs, 0.01f);
    EXPECT_FLOAT_EQ(ultra[0].raftMargin, 5.0f);
    EXPECT_FLOAT_EQ(DataMgr::solutionDLP(21, -1)[0].outerOfs, 0);

    // The 8 is the id of the solution, not its position in the list. On machine 21 the first entry
    // likewise has id 11.
    const SupportPref& temp = DataMgr::solutionSupport(20, 8);
    EXPECT_EQ(temp.overhagThresh, 35);
    EXPECT_EQ(temp.space, 1.7);
    EXPECT_EQ(temp.raftOffset, 2.0);

    const DatSolution& sixK = DataMgr::machine(21).solution;
    ASSERT_EQ(sixK.supportSlns.size(), 3);
    EXPECT_EQ(sixK.supportSlns[0].name, "BV Dental model");
    EXPECT_EQ(sixK.supportSlns[0].id, 11);
    EXPECT_TRUE(sixK.supportSlns[0].pref.bottomSupport);
    EXPECT_EQ(sixK.supportSlns[2].pref.raftType, 2);
    EXPECT_EQ(DataMgr::machine(20).solution.supportSlns.first().name, "General");

    EXPECT_TRUE(DataMgr::findSolutionSupport(20, "General"));
    // Names are compared with their case, so "general" does not find "General".
    EXPECT_FALSE(DataMgr::findSolutionSupport(20, "general"));
    EXPECT_TRUE(DataMgr::findSolutionSupport(21, "BV Surgical Guide"));
}

TEST(PrinterCatalogue, LookupFailures)
{
    // Each lookup is wrapped in a function so that it runs inside thrownText and not while the
    // table is built. Solution id 8 exists on machine 20 but not on 21, and a language needs its
    // full code, so "en" is not enough.
    struct Case {
        const char* expected;
        std::function<void()> lookup;
    } cases[] = {
        {"invalid machine id", [] { DataMgr::machine(22); }},
        {"invalid material id", [] { DataMgr::solutionDLP(20, 0); }},
        {"invalid machine id", [] { DataMgr::solutionDLP(22, -1); }},
        {"invalid support solution id", [] { DataMgr::solutionSupport(21, 8); }},
        {"invalid machine id", [] { DataMgr::solutionSupport(7, 0); }},
        {"invalid language", [] { DataMgr::language("en"); }},
        {"invalid material id", [] { DataMgr::materialDLP(1); }},
        // The built-in slicing solutions name material -1, which the
        // material list lacks: the lookup's failure comes through.
        {"invalid material id", [] { DataMgr::findSolutionDLP(20, "x"); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrownText(c.lookup), c.expected);
}

TEST(PrinterCatalogue, LanguagesMaterialsAndToolDefaults)
{
    EXPECT_EQ(DataMgr::language("en_US").name, "English");
    EXPECT_EQ(DataMgr::language("zh_CN").name, QString::fromUtf8("简体中文"));
    EXPECT_FALSE(DataMgr::language("zh_CN").noColon);
    EXPECT_EQ(DataMgr::materialDLP(0).name, "[Custom Material]");

    const DataMgr* d = DataMgr::instance();
    EXPECT_EQ(d->m_makeHole.coneBottomDiameter, 1.3);
    EXPECT_EQ(d->m_bracket.postTopDiameter, 25.0);
    // The value is a float widened to double, so comparing it with the plain double 0.2 would
    // fail.
    EXPECT_EQ(d->m_extractShell.precision, double(0.2f));
    EXPECT_TRUE(d->m_dentalBase.smooth);
    EXPECT_EQ(d->m_fontModel.content, "Brenthaval");
}

TEST(PrinterCatalogue, PicturesAreResources)
{
    // The second call checks that registering the resources again does no harm.
    initConfigResources();
    initConfigResources();
    for (const DatMachine& m : DataMgr::instance()->m_machines) {
        // Each path has to lead to an existing resource; an empty path would fail here as well.
        EXPECT_TRUE(QFile::exists(m.image)) << m.image.toStdString();
        for (const QStringList& group : m.images)
            for (const QString& picture : group)
                EXPECT_TRUE(QFile::exists(picture)) << picture.toStdString();
    }
}
