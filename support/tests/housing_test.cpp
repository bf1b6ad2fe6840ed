// The supports of a CAD housing (../shared/models/adis16480.stl: walls,
// ribs, bosses and pockets in long thin triangles) and of the scans beside
// it stay out of the model: at 60 and 120 mm, upright, upside down, tilted
// 35° about x and exported inside out (and at 60 mm standing on the plate,
// upside down and tilted either way), with the desktop program's settings
// and with a fine tip on thin posts, no pillar's post comes nearer a face of
// the model than its radius (below the first millimetre under its contact,
// which belongs to the tip), and no brace passes through a face; the scans
// spot, stanford-bunny, beast, ogre and beetle-alt at 60 mm, lifted in those
// poses and upright on the plate, with the desktop program's settings, the
// same (the car body beetle-alt turned over, lifted and on the plate).
// Measured by the test's own plain geometry (support/PostClearance.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/PostClearance.h"
#include "support/SupportFixtures.h"
#include "support/SupportGenerator.h"

namespace {

enum class Pose { Upright, UpsideDown, Tilted, TiltedBack, InsideOut };
enum class Settings { Desktop, FineTip };

enum class Shape { Housing, Ring, Scan };

struct Case {
    float size;
    Pose pose;
    Settings settings;
    Shape shape = Shape::Housing;
    bool onPlate = false; // not lifted
    const char* scan = nullptr; // the scan's file in ../shared/models
};

std::string caseName(const Case& c)
{
    std::string name = c.shape == Shape::Ring ? "ring_" : c.shape == Shape::Housing ? "housing_" : "";
    if (c.shape == Shape::Scan) {
        name = c.scan;
        name = name.substr(0, name.find('.')) + "_";
        std::replace(name.begin(), name.end(), '-', '_');
    }
    name += std::to_string(static_cast<int>(c.size)) + "mm_";
    name += c.pose == Pose::Upright      ? "upright"
            : c.pose == Pose::UpsideDown ? "upside_down"
            : c.pose == Pose::Tilted     ? "tilted_35"
            : c.pose == Pose::TiltedBack ? "tilted_back_35"
                                         : "inside_out";
    name += c.onPlate ? "_on_the_plate" : "";
    name += c.settings == Settings::Desktop ? "_desktop" : "_fine_tip";
    return name;
}

// A failing case named as its ctest case is, not as its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << caseName(c); }

// The desktop program's settings as it hands them to the library, or the
// fine tip on thin posts lifted 5 mm.
support::SupportParam settingsOf(Settings s)
{
    support::SupportParam p = support_test::desktopSupportParam();
    if (s == Settings::FineTip) {
        auto& shape = p.structureParam;
        shape.tipDiameter = 0.5f;
        shape.tipBallDiameter = 0.55f;
        shape.postDiameter = 0.8f;
        shape.baseDiameter = 1.0f;
        p.raiseHeight = 5.0f;
    }
    return p;
}

// The project's sample ring, from the folder the test runs in or one above.
std::string samplePath(const std::string& file)
{
    for (std::string up; up.size() < 7 * 3; up += "../")
        if (std::ifstream(up + file))
            return up + file;
    return {};
}

std::string modelPath(const Case& c)
{
    return c.shape == Shape::Ring      ? samplePath("samples/ring.stl")
           : c.shape == Shape::Housing ? support_test::sharedModel("adis16480.stl")
                                       : support_test::sharedModel(c.scan);
}

// The model scaled about its centre to the case's size, turned, lifted (or
// put on the plate) and turned inside out, as the generator gets it and as
// the test's plain geometry measures it; false when the file is not there.
bool placeCase(const Case& c, std::shared_ptr<bvmesh::Mesh>& mesh, support_test::Faces& faces,
               support::SupportParam& param)
{
    const std::string path = modelPath(c);
    if (path.empty())
        return false;
    param = settingsOf(c.settings);
    const double turn = c.pose == Pose::UpsideDown   ? 180.0
                        : c.pose == Pose::Tilted     ? 35.0
                        : c.pose == Pose::TiltedBack ? -35.0
                                                     : 0.0;
    return support_test::placeModel(path, {c.size, turn, c.onPlate ? 0.0f : param.raiseHeight, c.pose == Pose::InsideOut},
                                    mesh, faces);
}

int runGenerator(support::SupportGenerator& generator, const std::shared_ptr<bvmesh::Mesh>& mesh,
                 const support::SupportParam& param, std::vector<std::vector<support::StructurePtr>>& out)
{
    const support::ModelInfo info = support_test::modelInfoOf(mesh);
    return generator.generateSupport(out, {0}, info, param, {}, nullptr, nullptr);
}

// The model placed as the case asks and the generator run on it.
class PlacedSupports : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        const Case& c = GetParam();
        if (!placeCase(c, mesh, faces, param))
            GTEST_SKIP() << (c.shape == Shape::Ring      ? std::string("samples/ring.stl")
                             : c.shape == Shape::Housing ? std::string("the housing adis16480.stl in ../shared/models")
                                                         : std::string(c.scan) + " in ../shared/models")
                         << " is not there";
        ASSERT_EQ(runGenerator(generator, mesh, param, out), 0);
        ASSERT_EQ(out.size(), 1u);
    }

    // No post nearer the model than its radius, no brace through it; a
    // contact left without a support has no way down that a plain search
    // finds.
    void expectPostsClear() { support_test::expectPostsClear(caseName(GetParam()), faces, out[0], param, generator); }
    void expectNoClearWayDown()
    {
        support_test::expectNoClearWayDown(caseName(GetParam()), faces, out[0], param, generator);
    }

    std::shared_ptr<bvmesh::Mesh> mesh;
    support_test::Faces faces;
    support::SupportParam param;
    support::SupportGenerator generator;
    std::vector<std::vector<support::StructurePtr>> out;
};

class HousingSupports : public PlacedSupports {};

TEST_P(HousingSupports, PostsClearOfTheModel) { expectPostsClear(); }

TEST_P(HousingSupports, LeftContactsHaveNoClearWayDown) { expectNoClearWayDown(); }

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (float size : {60.0f, 120.0f})
        for (Pose pose : {Pose::Upright, Pose::UpsideDown, Pose::Tilted, Pose::InsideOut})
            for (Settings s : {Settings::Desktop, Settings::FineTip})
                out.push_back({size, pose, s});
    // The project's sample ring, lifted.
    for (Pose pose : {Pose::Upright, Pose::Tilted})
        for (Settings s : {Settings::Desktop, Settings::FineTip})
            out.push_back({40.0f, pose, s, Shape::Ring});
    return out;
}

// The sample ring standing on the plate, as the desktop program's own
// wiring test runs it, and the housing standing on it: the contacts of
// their undersides lie on the plate and need no support. The user is told
// as many contacts as are handed back, and none of them lies on the plate.
class OnThePlate : public PlacedSupports {};

TEST_P(OnThePlate, LeftContactsCountedAsListed)
{
    EXPECT_EQ(static_cast<size_t>(generator.leftContacts()), generator.leftContactPaths().size());
    for (const support::SupportPath& left : generator.leftContactPaths())
        EXPECT_GT(left.position.z, param.raftHeight + 0.5f * param.layerHeight)
            << "a contact on the plate at " << left.position.x << " " << left.position.y << " counted left";
    std::printf("%s: %d contacts left\n", caseName(GetParam()).c_str(), generator.leftContacts());
}

// Nor does a model on the plate leave a contact that has a way down, the
// contacts just above the raft's top and those over a pocket whose walls
// reach the plate included, or stand a post in the model.
TEST_P(OnThePlate, LeftContactsHaveNoClearWayDown) { expectNoClearWayDown(); }

TEST_P(OnThePlate, PostsClearOfTheModel) { expectPostsClear(); }

std::vector<Case> onThePlate()
{
    std::vector<Case> out;
    for (Pose pose : {Pose::Upright, Pose::UpsideDown, Pose::Tilted, Pose::TiltedBack})
        for (Settings s : {Settings::Desktop, Settings::FineTip})
            out.push_back({40.0f, pose, s, Shape::Ring, true});
    // Upright, the housing stands on its only large downward face: nothing
    // but its pockets' ceilings is left to hold.
    for (Pose pose : {Pose::UpsideDown, Pose::Tilted, Pose::TiltedBack})
        for (Settings s : {Settings::Desktop, Settings::FineTip})
            out.push_back({60.0f, pose, s, Shape::Housing, true});
    return out;
}

// The scans, whose posts run beside curved faces that the contacts' own
// faces flow into: lifted in every pose and upright on the plate (the car
// body turned over).
class ScanSupports : public PlacedSupports {};

TEST_P(ScanSupports, PostsClearOfTheModel) { expectPostsClear(); }

// And the contacts they leave have no way down.
class ScanContactsLeft : public PlacedSupports {};

TEST_P(ScanContactsLeft, LeftContactsHaveNoClearWayDown) { expectNoClearWayDown(); }

std::vector<Case> scans()
{
    std::vector<Case> out;
    for (const char* scan : {"spot.obj", "stanford-bunny.obj", "beast.obj", "ogre.obj"}) {
        for (Pose pose : {Pose::Upright, Pose::UpsideDown, Pose::Tilted, Pose::InsideOut})
            out.push_back({60.0f, pose, Settings::Desktop, Shape::Scan, false, scan});
        out.push_back({60.0f, Pose::Upright, Settings::Desktop, Shape::Scan, true, scan});
    }
    // The car body's open panels look down only when it is turned over.
    for (bool onPlate : {false, true})
        out.push_back({60.0f, Pose::UpsideDown, Settings::Desktop, Shape::Scan, onPlate, "beetle-alt.obj"});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Scans, ScanSupports, testing::ValuesIn(scans()),
                         [](const testing::TestParamInfo<Case>& info) { return caseName(info.param); });

INSTANTIATE_TEST_SUITE_P(Scans, ScanContactsLeft, testing::ValuesIn(scans()),
                         [](const testing::TestParamInfo<Case>& info) { return caseName(info.param); });

INSTANTIATE_TEST_SUITE_P(Poses, OnThePlate, testing::ValuesIn(onThePlate()),
                         [](const testing::TestParamInfo<Case>& info) { return caseName(info.param); });

INSTANTIATE_TEST_SUITE_P(Poses, HousingSupports, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return caseName(info.param); });

} // namespace
