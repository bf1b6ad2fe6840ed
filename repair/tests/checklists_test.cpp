// The check's lists of isolated, removed and bad-edge records on meshes large
// enough that the passes making them are cut into several runs: the lists
// come out ascending and the same on one processor, two and all the process
// may use, and the edges' visit marks are left clear.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ModelRepairImpl.h"
#include "Workers.h"
#include "bvrepair/RepairModel.h"
#include "bvmesh/Cpus.h"
#include "support/Processors.h"
#include "support/RepairFixtures.h"
#include "support/SoundShapes.h"  // loadScan

using bvmesh::Vector3;
using repairtest::MeshPtr;

namespace {

// The defects planted, every `every` faces through the whole face list: a
// loose triangle off the model (isolated), a face with two equal corners (removed
// by the binding), a face over an edge of the one before it to a vertex of
// its own (three faces on that edge), and a face left out (a hole).
struct Planted {
    MeshPtr mesh;
    std::vector<int> isolated;  // face ids, ascending
    std::vector<int> removed;
};

Planted plantDefects(const bvmesh::Mesh& sound, std::size_t every, bool insideOut)
{
    std::vector<Vector3> v = sound.vertices();
    const std::vector<uint32_t>& in = sound.indices();
    std::vector<uint32_t> out;
    Planted planted;
    const std::size_t faces = in.size() / 3;
    float top = v.front().x;
    float bottom = v.front().x;
    for (const Vector3& p : v) {
        top = std::max(top, p.x);
        bottom = std::min(bottom, p.x);
    }
    const float size = top - bottom;
    for (std::size_t f = 0; f < faces; ++f) {
        const uint32_t a = in[3 * f];
        const uint32_t b = in[3 * f + (insideOut ? 2 : 1)];
        const uint32_t c = in[3 * f + (insideOut ? 1 : 2)];
        if (f % every == every / 2) {
            continue;  // a hole
        }
        out.insert(out.end(), {a, b, c});
        if (f % every != 0 || f == 0) {
            continue;
        }
        // Small and just beside the model, so that the model's box (and the
        // intersection search's cells) stay much as they were.
        const float side = 0.01f * size;
        const float at = top + side * (1.0f + 2.0f * static_cast<float>(planted.isolated.size()));
        const uint32_t base = static_cast<uint32_t>(v.size());
        v.push_back(Vector3(at, 0.0f, 0.0f));
        v.push_back(Vector3(at + side, 0.0f, 0.0f));
        v.push_back(Vector3(at, side, 0.0f));
        planted.isolated.push_back(static_cast<int>(out.size() / 3));
        out.insert(out.end(), {base, base + 1, base + 2});
        planted.removed.push_back(static_cast<int>(out.size() / 3));
        out.insert(out.end(), {a, a, b});
        // Off the edge's middle by half its length, across it: a face of
        // good shape whatever the edge's length and direction.
        const Vector3 along = v[b] - v[a];
        Vector3 across = along.crossProduct(Vector3(1.0f, 0.0f, 0.0f));
        if (across.length() < 0.5f * along.length()) {
            across = along.crossProduct(Vector3(0.0f, 1.0f, 0.0f));
        }
        v.push_back((v[a] + v[b]) * 0.5f + across * (0.5f / across.length()) * along.length());
        out.insert(out.end(), {a, b, base + 3});
    }
    planted.mesh = repairtest::makeMesh(v, out);
    return planted;
}

struct Source {
    const char* name;
    bool insideOut;
    bool scan;
};

void PrintTo(const Source& source, std::ostream* os) { *os << source.name; }

class CheckLists : public ::testing::TestWithParam<Source> {};

// What one check left: its record and the model's bad-edge lists.
struct Lists {
    std::vector<int> isolated;
    std::vector<int> removed;
    std::vector<unsigned> open;
    std::vector<unsigned> crowded;
    int errEdgeNum = 0;
    bool edgesMarked = false;
};

Lists checkOn(const MeshPtr& source, const std::vector<int>& cpus, std::size_t take)
{
    Lists lists;
    bvrepair::RepairModel model;
    bvmesh::meshCheck_t check;
    auto mesh = std::make_shared<bvmesh::Mesh>(*source);
    testing::internal::CaptureStdout();
    repairtest::onProcessors(cpus, take, [&] {
        EXPECT_TRUE(model.setMeshPtr(mesh, true));
        model.checkModel(check, 0, nullptr, nullptr);
    });
    testing::internal::GetCapturedStdout();
    const bvrepair::ModelRepairImpl& impl = model.impl();
    lists.isolated = check.isolateFaces;
    lists.removed = check.deleteFaces;
    lists.open = impl.m_errEdges;
    lists.crowded = impl.m_nonManifoldEdges;
    lists.errEdgeNum = check.errEdgeNum;
    for (const bvrepair::Edge& edge : impl.m_repairMesh.m_edges) {
        lists.edgesMarked = lists.edgesMarked || edge.isVisited();
    }
    return lists;
}

}  // namespace

TEST_P(CheckLists, AscendingAndTheSameOnEveryProcessorCount)
{
    MeshPtr sound;
    if (GetParam().scan) {
        sound = repairtest::loadScan("stanford-bunny.obj");
        if (!sound || sound->faceCount() == 0) {
            GTEST_SKIP() << "the shared models are not beside the source tree";
        }
    } else {
        sound = repairtest::makeSphere(400, 150, 10.0f);  // about 120000 faces
    }
    const Planted planted = plantDefects(*sound, 9973, GetParam().insideOut);
    ASSERT_GE(planted.isolated.size(), 6u);
    const std::vector<int> cpus = bvmesh::allowedCpus();
    ASSERT_FALSE(cpus.empty());
    std::vector<Lists> found;
    for (std::size_t take : repairtest::processorCounts(cpus)) {
        SCOPED_TRACE("processors " + std::to_string(take));
        found.push_back(checkOn(planted.mesh, cpus, take));
        const Lists& lists = found.back();
        EXPECT_EQ(lists.isolated, planted.isolated);
        EXPECT_EQ(lists.removed, planted.removed);
        EXPECT_TRUE(std::is_sorted(lists.open.begin(), lists.open.end()));
        EXPECT_TRUE(std::is_sorted(lists.crowded.begin(), lists.crowded.end()));
        // Every planted crowded edge and every hole's rim, at least.
        EXPECT_GE(lists.crowded.size(), planted.isolated.size());
        EXPECT_GE(lists.open.size(), 3 * planted.isolated.size());
        EXPECT_EQ(static_cast<std::size_t>(lists.errEdgeNum), lists.open.size());
        EXPECT_FALSE(lists.edgesMarked);
        EXPECT_EQ(lists.open, found.front().open);
        EXPECT_EQ(lists.crowded, found.front().crowded);
    }
}

INSTANTIATE_TEST_SUITE_P(Passes, CheckLists,
                         ::testing::Values(Source{"sphere", false, false}, Source{"sphere_insideOut", true, false},
                                           Source{"bunny", false, true}, Source{"bunny_insideOut", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });
