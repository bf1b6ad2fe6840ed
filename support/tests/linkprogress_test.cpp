// With linked posts the bar moves while the braces are laid: on CAD parts
// (the housing in ../shared/models, the machined part) and every scan there,
// upright, upside down and tilted, the values the run reports inside
// linking's range come with the layer point tests the run's thread has made
// by then (linking's unit of work, counted by the slice cache), and no
// stretch between two values holds more than kLongestShare of linking's
// tests. Judged by work, not by a clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bvmesh/Math.h"
#include "bvmesh/ObjParser.h"
#include "bvmesh/STLParser.h"
#include "support/MachinedParts.h"
#include "support/SupportFixtures.h"
#include "support/ModelSliceData.h"
#include "support/SupportGenerator.h"
#include "support/SupportUtils.h"

using bvmesh::Vector3;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The longest stretch allowed, as a share of linking's point tests. The bar
// has some fourteen values for linking, so an even bar stands for about a
// fourteenth of it between two.
constexpr double kLongestShare = 0.15;

struct Told {
    std::vector<std::pair<int, uint64_t>> values; // value, point tests by then
};

void record(int percent, void* user)
{
    Told& told = *static_cast<Told*>(user);
    if (!told.values.empty() && told.values.back().first == percent)
        return;
    told.values.emplace_back(percent, support::ModelSliceData::pointTestsOnThisThread());
}

std::string modelPath(const std::string& file)
{
    for (std::string up = "../"; up.size() < 7 * 3; up += "../")
        if (std::ifstream(up + "shared/models/" + file))
            return up + "shared/models/" + file;
    return {};
}

struct Case {
    std::string name;
    const char* file; // in ../shared/models, or null for the machined part
    float size;       // largest side (mm)
    float turn;       // degrees about x
};

class LinkProgress : public testing::TestWithParam<Case> {};

TEST_P(LinkProgress, BarMovesWhileBracesAreLaid)
{
    const Case& c = GetParam();
    std::shared_ptr<bvmesh::Mesh> mesh;
    if (!c.file) {
        mesh = support_test::makeMachinedPart(c.size, c.turn != 0.0f);
    } else {
        const std::string path = modelPath(c.file);
        if (path.empty())
            GTEST_SKIP() << c.file << " in ../shared/models is not there";
        mesh = std::make_shared<bvmesh::Mesh>(path);
        const std::string name = c.file;
        if (name.substr(name.size() - 4) == ".obj") {
            bvmesh::ObjParser reader(nullptr);
            ASSERT_EQ(reader.loadMesh(path, *mesh, nullptr), 0);
        } else {
            bvmesh::STLParser reader(nullptr);
            ASSERT_EQ(reader.loadMesh(*mesh, path, nullptr), 0);
        }
        mesh->updateBoundingBox();
        const bvmesh::AABB box = mesh->getAABB();
        const Vector3 centre = (box.min + box.max) * 0.5f, side = box.max - box.min;
        const float k = c.size / std::max({side.x, side.y, side.z});
        const float a = c.turn * static_cast<float>(kPi) / 180.0f;
        for (Vector3& v : mesh->vertices()) {
            const Vector3 q = (v - centre) * k;
            v = Vector3(q.x, q.y * std::cos(a) - q.z * std::sin(a), q.y * std::sin(a) + q.z * std::cos(a));
        }
    }
    // Lifted 2 mm, as the desktop lifts its models.
    mesh->normals().clear();
    mesh->updateBoundingBox();
    const float low = mesh->getAABB().min.z;
    for (Vector3& v : mesh->vertices())
        v.z += 2.0f - low;
    mesh->updateBoundingBox();
    const support::ModelInfo info = support_test::modelInfoOf(mesh);

    const support::SupportParam param = support_test::desktopSupportParam();
    support::SupportGenerator generator;
    std::vector<std::vector<support::StructurePtr>> out;
    Told told;
    ASSERT_EQ(generator.generateSupport(out, {0}, info, param, {}, &record, &told), 0);
    ASSERT_EQ(out.size(), 1u);
    int braces = 0;
    for (const auto& s : out[0])
        braces += s->type == support::Link ? 1 : 0;

    // Linking has the upper three fifths of routing's range, up to 99.
    const int routed = support::SupportGenerator::routingStart(info, param);
    const int linkStart = support::SupportUtils::calcEndProcess(routed, 99, 0.4f);
    uint64_t begin = 0, end = 0;
    bool started = false;
    for (const auto& [value, tests] : told.values) {
        if (!started && value >= linkStart) {
            started = true;
            begin = tests;
        }
        if (value <= 99)
            end = tests;
    }
    ASSERT_TRUE(started) << "no value in linking's range";
    const uint64_t total = end - begin;
    uint64_t longest = 0, last = begin;
    int values = 0;
    for (const auto& [value, tests] : told.values)
        if (value > linkStart && value <= 99) {
            longest = std::max(longest, tests - last);
            last = tests;
            ++values;
        }
    std::printf("%s: %d braces, linking %llu point tests told in %d values, longest stretch %llu (%.1f %%)\n", c.name.c_str(),
                braces, static_cast<unsigned long long>(total), values, static_cast<unsigned long long>(longest),
                total ? 100.0 * static_cast<double>(longest) / static_cast<double>(total) : 0.0);
    // A model whose pillars stand too far apart or too low for a brace
    // walks none (the upright housing is one): nothing to tell.
    if (total == 0)
        EXPECT_EQ(braces, 0);
    EXPECT_LE(static_cast<double>(longest), kLongestShare * static_cast<double>(total))
        << "the bar stood for " << longest << " of linking's " << total << " point tests";
    // The values rise.
    for (size_t i = 1; i < told.values.size(); ++i)
        EXPECT_GE(told.values[i].first, told.values[i - 1].first);
    EXPECT_EQ(told.values.back().first, 100);
}

// The CAD parts and every scan of ../shared/models, upright, upside down and
// tilted.
std::vector<Case> cases()
{
    struct Model {
        const char* name;
        const char* file;
        float size;
    };
    const Model models[] = {
        {"housing_120mm", "adis16480.stl", 120.0f}, {"housing_60mm", "adis16480.stl", 60.0f},
        {"machined_120mm", nullptr, 120.0f},        {"bunny_80mm", "stanford-bunny.obj", 80.0f},
        {"spot_60mm", "spot.obj", 60.0f},           {"beast_80mm", "beast.obj", 80.0f},
        {"beetle_80mm", "beetle-alt.obj", 80.0f},   {"ogre_80mm", "ogre.obj", 80.0f},
    };
    const struct {
        const char* name;
        float turn;
    } poses[] = {{"upright", 0.0f}, {"upside_down", 180.0f}, {"tilted_35", 35.0f}};
    std::vector<Case> out;
    for (const Model& m : models)
        for (const auto& pose : poses) {
            // The machined part is made upright or upside down only.
            if (!m.file && pose.turn != 0.0f && pose.turn != 180.0f)
                continue;
            out.push_back({std::string(m.name) + "_" + pose.name, m.file, m.size, pose.turn});
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Models, LinkProgress, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
