// Pre-slicing: the layer layout of a job, with and without raft, by layer
// height or by the sections of an exposure profile.

#include "PreSlice.h"

#include "bvcommon/VirtualFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

using namespace bvslicer;

namespace {

// A single triangle reaching from z = 0 up to the given height (µm).
TriMesh meshOfHeight(int32_t heightUm)
{
    return TriMesh(std::vector<Point3i32>{{0, 0, 0}, {1000, 0, 0}, {0, 0, heightUm}});
}

std::shared_ptr<ref_section_t> section(int first, int last, double layerHeightMm)
{
    auto s = std::make_shared<ref_dlp_section_t>();
    s->general.firstLayer = first;
    s->general.lastLayer = last;
    s->general.layerHeight = layerHeightMm;
    return s;
}

struct Job {
    opt_data_t opt;
    std::vector<TriMesh> meshes;
    std::vector<SlcData> slcs;
    std::vector<const opt_model_t*> meshModels;
    std::vector<const opt_model_t*> slcModels;
    slice_data_t data;

    explicit Job(int32_t heightUm, float layerHeightMm = 0.05f)
    {
        if (heightUm >= 0)
            meshes.push_back(meshOfHeight(heightUm));
        data.config.layerHeight = layerHeightMm;
    }

    void withRaft(float thicknessMm)
    {
        data.config.raft.enable = true;
        data.config.raft.thickness = thicknessMm;
    }

    void byProfile(std::vector<std::shared_ptr<ref_section_t>> sections)
    {
        data.config.printMode = ref;
        opt.ref = std::make_shared<DiskFile>("profile.json");
        data.ref.sections = std::move(sections);
    }

    void run()
    {
        PreSlice stage(opt, meshes, slcs, meshModels, slcModels);
        stage.doCraft(data);
    }
};

std::string failureOf(Job& job)
{
    try {
        job.run();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(PreSlice, LayerCountsByLayerHeight)
{
    struct Case {
        int32_t heightUm;
        float layerHeight;
        size_t layers;
    } cases[] = {
        {1000, 0.05f, 20}, // exact multiple
        {1020, 0.05f, 20}, // next middle 1.025 lies above the top
        {1030, 0.05f, 21},
        {25, 0.05f, 1},    // exactly half a layer still gets its layer
        {20, 0.05f, 0},    // lower than half a layer: nothing to slice
        {10000, 0.1f, 100},
        {10049, 0.1f, 100},
        {10051, 0.1f, 101},
    };
    for (const Case& c : cases) {
        Job job(c.heightUm, c.layerHeight);
        job.run();
        EXPECT_EQ(job.data.layers.size(), c.layers) << c.heightUm << " / " << c.layerHeight;
        EXPECT_TRUE(job.data.raftLayers.empty());
    }
}

TEST(PreSlice, MiddlesThicknessAndNoSections)
{
    Job job(1000);
    job.run();
    ASSERT_EQ(job.data.layers.size(), 20u);
    for (size_t k = 0; k < job.data.layers.size(); ++k) {
        const layer_data_t& layer = job.data.layers[k];
        EXPECT_EQ(layer.thickness, 50);
        EXPECT_EQ(layer.z, static_cast<int32_t>(25 + 50 * k)) << k;
        EXPECT_EQ(layer.section, nullptr);
        EXPECT_TRUE(layer.volumes.empty());
    }
}

TEST(PreSlice, TallestOfMeshesAndContourFiles)
{
    Job job(400);
    // A contour stack of 10 layers of 0.1 mm is 1.0 mm tall.
    SlcData slc;
    slc.minZ = 0.0f;
    slc.thickness = 0.1f;
    slc.layers.resize(10);
    job.slcs.push_back(std::move(slc));
    job.run();
    EXPECT_EQ(job.data.layers.size(), 20u);

    Job none(-1);
    none.run();
    EXPECT_TRUE(none.data.layers.empty());
    EXPECT_TRUE(none.data.raftLayers.empty());
}

TEST(PreSlice, RaftLayersComeFirstAndModelStartsAtItsBottom)
{
    // Float sums of 0.05 reach 1.0000001 after 20 steps: 20 raft layers, and
    // the shift of -1000.0001 truncates to -1000.
    Job job(1000, 0.05f);
    job.withRaft(1.0f);
    job.run();
    ASSERT_EQ(job.data.raftLayers.size(), 20u);
    EXPECT_EQ(job.data.raftLayers.front().z, 25);
    EXPECT_EQ(job.data.raftLayers.back().z, 975);
    ASSERT_EQ(job.data.layers.size(), 20u);
    EXPECT_EQ(job.data.layers.front().z, 25);
    EXPECT_EQ(job.data.layers.back().z, 975);
    for (const layer_data_t& layer : job.data.layers)
        EXPECT_EQ(layer.thickness, 50);
}

TEST(PreSlice, RaftThatIsNotAMultipleOfTheLayerHeight)
{
    // Raft 1.0 mm in 0.3 mm layers: bottoms 0, 0.3, 0.6, 0.9 are raft; the
    // model starts at 1.2 mm, so it is sliced from its bottom and the raft
    // ends up 1.2 mm thick.
    Job job(900, 0.3f);
    job.withRaft(1.0f);
    job.run();
    ASSERT_EQ(job.data.raftLayers.size(), 4u);
    EXPECT_EQ(job.data.raftLayers[0].z, 150);
    EXPECT_EQ(job.data.raftLayers[3].z, 1050);
    ASSERT_EQ(job.data.layers.size(), 3u);
    EXPECT_EQ(job.data.layers[0].z, 150);
    EXPECT_EQ(job.data.layers[1].z, 450);
    EXPECT_EQ(job.data.layers[2].z, 750);

    // A disabled raft adds nothing, whatever its thickness.
    Job plain(900, 0.3f);
    plain.withRaft(1.0f);
    plain.data.config.raft.enable = false;
    plain.run();
    EXPECT_TRUE(plain.data.raftLayers.empty());
    EXPECT_EQ(plain.data.layers.size(), 3u);
}

TEST(PreSlice, ProfileSectionsGiveHeights)
{
    // 10 layers of 0.05 and 15 of 0.1 cover exactly 2.0 mm; layer 25 has no
    // section but would lie above the top, so the layout just ends.
    Job job(2000);
    job.byProfile({section(0, 9, 0.05), section(10, 24, 0.1)});
    job.run();
    ASSERT_EQ(job.data.layers.size(), 25u);
    const auto& sections = job.data.ref.sections;
    for (size_t k = 0; k < 25; ++k) {
        const layer_data_t& layer = job.data.layers[k];
        EXPECT_EQ(layer.section, k < 10 ? sections[0].get() : sections[1].get()) << k;
        EXPECT_EQ(layer.thickness, k < 10 ? 50 : 100) << k;
    }
    EXPECT_EQ(job.data.layers[9].z, 475);
    EXPECT_EQ(job.data.layers[10].z, 550);

    // Layer numbers count raft layers too: the raft takes the first section.
    Job rafted(500);
    rafted.withRaft(0.2f);
    rafted.byProfile({section(0, 1, 0.1), section(2, 99, 0.05)});
    rafted.run();
    ASSERT_EQ(rafted.data.raftLayers.size(), 2u);
    EXPECT_EQ(rafted.data.raftLayers[1].section, rafted.data.ref.sections[0].get());
    EXPECT_EQ(rafted.data.raftLayers[1].thickness, 100);
    ASSERT_EQ(rafted.data.layers.size(), 10u);
    EXPECT_EQ(rafted.data.layers[0].section, rafted.data.ref.sections[1].get());
    EXPECT_EQ(rafted.data.layers[0].z, 25);
}

TEST(PreSlice, Failures)
{
    Job noFile(1000);
    noFile.byProfile({section(0, 99, 0.05)});
    noFile.opt.ref.reset();
    EXPECT_EQ(failureOf(noFile), "not specify ref file.");

    Job noSections(1000);
    noSections.byProfile({});
    EXPECT_EQ(failureOf(noSections), "invalid ref layer config.");

    // The profile stops at 0.5 mm of a 2 mm job.
    Job tooShort(2000);
    tooShort.byProfile({section(0, 9, 0.05)});
    EXPECT_EQ(failureOf(tooShort), "invalid ref layer config.");

    // A gap in the covered layers below the top.
    Job gap(2000);
    gap.byProfile({section(0, 9, 0.05), section(12, 99, 0.05)});
    EXPECT_EQ(failureOf(gap), "invalid ref layer config.");

    // Heights that would never raise the stack are refused instead of
    // looping for ever.
    Job flat(1000);
    flat.byProfile({section(0, 1000000000, 0.0)});
    EXPECT_EQ(failureOf(flat), "invalid ref layer config.");
    Job negative(1000);
    negative.byProfile({section(0, 99, -0.05)});
    EXPECT_EQ(failureOf(negative), "invalid ref layer config.");
    Job nan(1000, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(failureOf(nan), "invalid layer height.");
    Job nanRaft(1000);
    nanRaft.withRaft(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(failureOf(nanRaft), "invalid raft thickness.");
}
