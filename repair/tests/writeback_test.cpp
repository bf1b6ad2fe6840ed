// The write-backs of the repaired topology into the bound mesh, as the scene
// drives them: what they leave in the mesh does not depend on how many
// processors the repair may use, and the normals they give are the mesh's
// own (generateNormal's), to the bit.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bvmesh/Cpus.h"
#include "bvrepair/RepairModel.h"
#include "support/Processors.h"
#include "support/RepairFixtures.h"
#include "support/SoundShapes.h"

using namespace repairtest;

namespace {

template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// The normals generateNormal gives the mesh as it stands.
bool normalsAreTheMeshsOwn(const bvmesh::Mesh& mesh)
{
    bvmesh::Mesh copy(mesh);
    copy.generateNormal();
    return sameBits(mesh.normals(), copy.normals());
}

// What one repair leaves: the mesh after each round's write-back of every
// face, and after the compacted write-back.
struct Outcome {
    std::vector<MeshPtr> rounds;
    MeshPtr result;
    bool written = false;
    bvrepair::NothingKept reason = bvrepair::NothingKept::None;
};

Outcome repairRounds(const MeshPtr& source)
{
    Outcome out;
    auto mesh = std::make_shared<bvmesh::Mesh>(*source);
    bvrepair::RepairModel model;
    testing::internal::CaptureStdout();
    model.setMeshPtr(mesh, true);
    bvmesh::meshCheck_t check;
    for (int round = 0; round < 3 && model.checkModel(check, 0, nullptr, nullptr); ++round) {
        model.repairAuto(bvmesh::HOLEFIX_SMALL, 0.0025f, 1, nullptr, nullptr);
        out.rounds.push_back(std::make_shared<bvmesh::Mesh>(*mesh));
    }
    model.checkModel(check, 0, nullptr, nullptr);
    out.written = model.updateRepairMeshData();
    out.reason = model.nothingKept();
    testing::internal::GetCapturedStdout();
    out.result = mesh;
    return out;
}

void expectSameMesh(const bvmesh::Mesh& a, const bvmesh::Mesh& b)
{
    EXPECT_TRUE(sameBits(a.vertices(), b.vertices()));
    EXPECT_EQ(a.indices(), b.indices());
    EXPECT_TRUE(sameBits(a.normals(), b.normals()));
    EXPECT_EQ(a.shellIds(), b.shellIds());
    ASSERT_EQ(a.faceFlags().size(), b.faceFlags().size());
    for (std::size_t f = 0; f < a.faceFlags().size(); ++f) {
        ASSERT_EQ(a.faceFlags()[f], b.faceFlags()[f]) << "face " << f;
    }
}

struct Source {
    const char* name;
    MeshPtr (*make)();
    bool written;  // the compacted write-back takes the repair
    bvrepair::NothingKept reason;  // and when not, why
};

void PrintTo(const Source& source, std::ostream* os) { *os << source.name; }

class WriteBack : public ::testing::TestWithParam<Source> {};

}  // namespace

TEST_P(WriteBack, SameOnEveryProcessorCountWithTheMeshsOwnNormals)
{
    const MeshPtr source = GetParam().make();
    if (!source || source->faceCount() == 0) {
        GTEST_SKIP() << "the shared models are not beside the source tree";
    }
    const std::vector<int> cpus = bvmesh::allowedCpus();
    ASSERT_FALSE(cpus.empty());
    Outcome first;
    for (std::size_t take : {std::size_t(1), std::size_t(2), cpus.size()}) {
        if (take > cpus.size()) {
            continue;
        }
        SCOPED_TRACE("processors " + std::to_string(take));
        Outcome now;
        onProcessors(cpus, take, [&] { now = repairRounds(source); });
        ASSERT_FALSE(now.rounds.empty());
        for (std::size_t r = 0; r < now.rounds.size(); ++r) {
            EXPECT_TRUE(normalsAreTheMeshsOwn(*now.rounds[r])) << "round " << r;
        }
        EXPECT_EQ(now.written, GetParam().written);
        EXPECT_EQ(now.reason, GetParam().reason);
        EXPECT_TRUE(normalsAreTheMeshsOwn(*now.result));
        if (take == 1) {
            first = now;
            continue;
        }
        ASSERT_EQ(now.rounds.size(), first.rounds.size());
        for (std::size_t r = 0; r < now.rounds.size(); ++r) {
            SCOPED_TRACE("round " + std::to_string(r));
            expectSameMesh(*now.rounds[r], *first.rounds[r]);
        }
        EXPECT_EQ(now.written, first.written);
        expectSameMesh(*now.result, *first.result);
    }
}

namespace {

MeshPtr bunnyScan() { return loadScan("stanford-bunny.obj"); }
// Its rounds leave it with open edges it did not have: the model is given
// back as loaded.
MeshPtr beastScan() { return loadScan("beast.obj"); }
MeshPtr pushedVertex() { return boxWithPushedVertex(); }
// Large enough for the write-backs to share out their faces.
MeshPtr holedSphere() { return removeFaces(*makeSphere(300, 100), {9000, 9001, 9002, 30000, 30001, 45123}); }

}  // namespace

INSTANTIATE_TEST_SUITE_P(RepairWriteBack, WriteBack,
                         ::testing::Values(Source{"bunny", bunnyScan, true, bvrepair::NothingKept::None},
                                           Source{"beast", beastScan, false, bvrepair::NothingKept::Worse},
                                           Source{"pushed_vertex", pushedVertex, true, bvrepair::NothingKept::None},
                                           Source{"holed_sphere", holedSphere, true, bvrepair::NothingKept::None}),
                         [](const auto& info) { return std::string(info.param.name); });
