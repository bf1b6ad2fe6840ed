/*
 * Tests the cache that slices placed models into layers, grows their outlines to keep supports
 * clear, and tells whether a point lies in a model at a given layer. The order of calls matters:
 * sliceModel fills the layers, optimizeData builds the grown tables from them, and
 * isPointInPolygon then answers from the result. Both building steps skip their work when their
 * inputs still match, and the tests detect that through the progress callback, which receives
 * reports for work done. Parameters are in mm, while points and offsets are integers at 10000 per
 * mm.
 */
#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bvmesh/Simple3DObject.h"
#include "support/ModelSliceData.h"

using ClipperLib::IntPoint;
using support::ModelInfo;
using support::ModelSliceData;
using support::SupportParam;

namespace {

using Matrix = bvmesh::Matrix4;

// The bounding box stays at its default, because slicing decisions rest on the mesh and its
// matrix; the "box" step of the first test pins that down.
support::MeshInfoAABB meshModel(const std::shared_ptr<bvmesh::Mesh>& mesh, const Matrix& m = Matrix::identity)
{
    support::MeshInfoAABB info;
    info.mesh = mesh;
    info.matrix = m;
    return info;
}

// All other fields keep their defaults. The offsets expected in TablesFollowTheSupportShape depend
// on them: a 3.6 mm base and a 2.0 mm post.
SupportParam params(float layerHeight = 0.1f)
{
    SupportParam p;
    p.layerHeight = layerHeight;
    return p;
}

struct Reports {
    std::vector<int> values;
    // Static, so that it can be passed as a plain function pointer; the object to fill travels
    // through the user argument.
    static void record(int percent, void* user) { static_cast<Reports*>(user)->values.push_back(percent); }
};

// A stack of 10 layers of a 10 mm square with a 4 mm square hole (mm).
std::shared_ptr<bvmesh::slc_data_t> holedStack()
{
    // The outer ring runs counter-clockwise and the hole clockwise, and each ring repeats its
    // first point at the end.
    auto data = std::make_shared<bvmesh::slc_data_t>();
    data->minZ = 0.0f;
    data->thickness = 0.1f;
    for (int i = 0; i < 10; ++i)
        data->layers.push_back({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{3, 3}, {3, 7}, {7, 7}, {7, 3}, {3, 3}}});
    return data;
}

} // namespace

TEST(ModelSliceCache, ReslicesOnlyWhenModelsOrLayerHeightChange)
{
    const auto cube = bvmesh::Simple3DObject::makeCube(10.0f);
    const auto other = bvmesh::Simple3DObject::makeCube(4.0f);
    ModelInfo info;
    info.meshes = {meshModel(cube), meshModel(other, Matrix::makeTranslation({20, 0, 0}))};
    ModelSliceData cache;
    Reports r;
    cache.sliceModel(info, params(), &Reports::record, &r, 0, 8);
    ASSERT_FALSE(r.values.empty());
    EXPECT_EQ(r.values.back(), 8);
    EXPECT_TRUE(cache.m_sliceChanged);
    // The taller cube sets the count: 10 mm at 0.1 mm per layer gives 100.
    EXPECT_EQ(cache.sliceData().layers.size(), 100u);

    // Together the two layer heights bracket the tolerance: a change of 0.0008 mm keeps the
    // slices, one of 0.0015 mm does not. Swapping the models keeps them too, so the comparison
    // must pair models regardless of position. "moved" puts the first mesh almost where the second
    // one stands, which must still count as a change.
    struct Step {
        const char* what;
        std::function<void(ModelInfo&, SupportParam&)> change;
        bool reslices;
    } steps[] = {
        {"box", [](ModelInfo& i, SupportParam&) { i.meshes[0].aabb = bvmesh::AABB({0, 0, 0}, {1, 1, 1}); }, false},
        {"regenerate", [](ModelInfo& i, SupportParam&) { i.meshes[0].regenerate = true; }, false},
        {"contacts", [](ModelInfo& i, SupportParam&) { i.meshes[0].contacts.resize(3); }, false},
        {"0.1008 mm", [](ModelInfo&, SupportParam& p) { p.layerHeight = 0.1008f; }, false},
        {"order", [](ModelInfo& i, SupportParam&) { std::swap(i.meshes[0], i.meshes[1]); }, false},
        {"0.1015 mm", [](ModelInfo&, SupportParam& p) { p.layerHeight = 0.1015f; }, true},
        {"moved", [](ModelInfo& i, SupportParam&) { i.meshes[0].matrix = Matrix::makeTranslation({20, 0, 0.0001f}); }, true},
        {"other mesh", [](ModelInfo& i, SupportParam&) { i.meshes[1].mesh = bvmesh::Simple3DObject::makeCube(10.0f); }, true},
    };
    // Every step works on its own copy of the filled cache, so a step that reslices cannot affect
    // the next one.
    for (const Step& step : steps) {
        ModelInfo changed = info;
        SupportParam p = params();
        step.change(changed, p);
        ModelSliceData copy = cache;
        EXPECT_EQ(copy.needReslice(changed, p), step.reslices) << step.what;
        Reports seen;
        copy.sliceModel(changed, p, &Reports::record, &seen, 0, 8);
        // An unchanged model set must produce no report at all, so an empty list proves the slices
        // were reused.
        EXPECT_EQ(!seen.values.empty(), step.reslices) << step.what;
    }

    // After clearing, even the input that was just sliced has to be sliced again.
    cache.clearup();
    EXPECT_TRUE(cache.sliceData().layers.empty());
    EXPECT_TRUE(cache.needReslice(info, params()));
}

// Slicing and growing run on helper threads; their progress still reaches
// the callback on the caller's thread, rising, one report per layer, ending
// at the end of the range.
TEST(ModelSliceCache, ProgressIsToldOnTheCallersThreadInOrder)
{
    struct Seen {
        std::vector<std::pair<std::thread::id, int>> reports;
        static void record(int percent, void* user)
        {
            static_cast<Seen*>(user)->reports.emplace_back(std::this_thread::get_id(), percent);
        }
    };
    ModelInfo info;
    info.meshes = {meshModel(bvmesh::Simple3DObject::makeCube(20.0f))};
    ModelSliceData cache;
    Seen sliced, grown;
    cache.sliceModel(info, params(), &Seen::record, &sliced, 10, 40);
    cache.optimizeData(params(), &Seen::record, &grown, 40, 90);
    // Slicing: one report once the meshes are built, then one per layer.
    for (const auto& stage : {std::make_tuple(&sliced, 40, 201u), std::make_tuple(&grown, 90, 200u)}) {
        // The tuple holds the recorded reports, the expected last percentage and the expected
        // count. A 20 mm cube at 0.1 mm has 200 layers, hence 200 reports for growing and 201 for
        // slicing.
        const auto& reports = std::get<0>(stage)->reports;
        ASSERT_EQ(reports.size(), std::get<2>(stage));
        for (size_t k = 0; k < reports.size(); ++k) {
            EXPECT_EQ(reports[k].first, std::this_thread::get_id()) << k;
            // Equal neighbours are allowed: 201 reports share the range 10 to 40, so many of them
            // repeat a value.
            if (k > 0)
                EXPECT_GE(reports[k].second, reports[k - 1].second) << k;
        }
        EXPECT_EQ(reports.back().second, std::get<1>(stage));
    }
}

TEST(ModelSliceCache, TablesFollowTheSupportShape)
{
    ModelInfo info;
    info.meshes = {meshModel(bvmesh::Simple3DObject::makeCube(10.0f))};
    SupportParam p = params();
    // 0.5 mm at 0.1 mm per layer makes the five base layers expected below.
    p.structureParam.baseHeight = 0.5f;
    ModelSliceData cache;
    cache.sliceModel(info, p, nullptr, nullptr, 0, 8);
    Reports r;
    cache.optimizeData(p, &Reports::record, &r, 9, 10);
    EXPECT_EQ(cache.m_baseLayers, 5);
    EXPECT_EQ(cache.m_baseOffset, 18000);  // 3.6 / 2 mm
    EXPECT_EQ(cache.m_modelOffset, 13000); // 0.65 × 2.0 mm
    EXPECT_EQ(r.values.back(), 10);
    // sliceModel raises this flag when it slices; building the tables from the new slices lowers
    // it again.
    EXPECT_FALSE(cache.m_sliceChanged);

    // 1.7 mm outside the cube: inside the base dilation (1.8 mm) of layers
    // 0-4, outside the post dilation (1.3 mm) from layer 5 on.
    const IntPoint near(67000, 0);
    int model = -1;
    for (int layer : {0, 4})
        EXPECT_TRUE(cache.isPointInPolygon(near, layer, true, model)) << layer;
    for (int layer : {5, 50})
        EXPECT_FALSE(cache.isPointInPolygon(near, layer, true, model)) << layer;
    // The third argument selects the outline: true takes the grown table, false the bare model
    // outline, and a float grows the outline by that many mm.
    EXPECT_FALSE(cache.isPointInPolygon(near, 4, false, model));
    EXPECT_TRUE(cache.isPointInPolygon(near, 50, 1.75f, model));
    EXPECT_FALSE(cache.isPointInPolygon(near, 50, 1.65f, model));

    // Same shape: the end of the range and nothing else.
    Reports again;
    cache.optimizeData(p, &Reports::record, &again, 9, 10);
    EXPECT_EQ(again.values, std::vector<int>{10});
    // A new post diameter rebuilds the tables from the cached slices.
    p.structureParam.postDiameter = 4.0f;
    // A 4.0 mm post gives an offset of 0.65 × 4.0 = 2.6 mm, so the point 1.7 mm from the cube is
    // now inside at layer 50 too.
    Reports rebuilt;
    cache.optimizeData(p, &Reports::record, &rebuilt, 0, 100);
    EXPECT_EQ(rebuilt.values.size(), 100u);
    EXPECT_TRUE(cache.isPointInPolygon(near, 50, true, model));
    // Post 1.0 mm, base 6.0 mm: 6500 and 30000 units.
    p.structureParam.postDiameter = 1.0f;
    p.structureParam.baseDiameter = 6.0f;
    // needOptimize also stores the new offsets. They are already updated here although
    // optimizeData has not run, and the second call therefore returns false: a caller must act on
    // the first answer.
    EXPECT_TRUE(cache.needOptimize(p));
    EXPECT_EQ(cache.m_modelOffset, 6500);
    EXPECT_EQ(cache.m_baseOffset, 30000);
    EXPECT_FALSE(cache.needOptimize(p));
}

TEST(ModelSliceCache, PointQueries)
{
    const auto cube = bvmesh::Simple3DObject::makeCube(10.0f);
    ModelInfo info;
    // In x the cubes span -5 to 5 mm and -1 to 9 mm, so they overlap from -1 to 5 mm.
    info.meshes = {meshModel(cube), meshModel(cube, Matrix::makeTranslation({4, 0, 0}))};
    support::SlcInfo slc;
    slc.slcData = holedStack();
    slc.matrix = Matrix::makeTranslation({30, 0, 0});
    // Contour stacks are numbered after the meshes, which makes this one model 2. Moved by 30 mm,
    // its hole spans 33 to 37 mm in x and 3 to 7 mm in y.
    info.slcModels = {slc};
    ModelSliceData cache;
    cache.sliceModel(info, params(), nullptr, nullptr, 0, 8);
    cache.optimizeData(params(), nullptr, nullptr, 9, 10);

    struct Case {
        IntPoint p;
        bool inside;
        int model;
    } cases[] = {
        {{0, 0}, true, 0},          // both cubes: the first answers
        {{80000, 0}, true, 1},      // only the second
        {{-50000, 0}, true, 0},     // on the outer outline
        {{300000, 10000}, true, 2}, // the stack's outer edge
        {{330000, 50000}, false, -1}, // on the hole's outline
        {{350000, 50000}, false, -1}, // inside the hole
    };
    for (const Case& c : cases) {
        int model = -1;
        EXPECT_EQ(cache.isPointInPolygon(c.p, 5, false, model), c.inside) << c.p.X << "," << c.p.Y;
        EXPECT_EQ(model, c.model) << c.p.X << "," << c.p.Y;
    }

    // After listing the models in another order the indices name the new
    // positions, and the first listed model answers where they overlap.
    ModelInfo reordered = info;
    std::swap(reordered.meshes[0], reordered.meshes[1]);
    // A changed order does not reslice, yet this call is what brings the stored indices in line
    // with the new list. The grown queries below work without another optimizeData.
    cache.sliceModel(reordered, params(), nullptr, nullptr, 0, 8);
    int model = -1;
    EXPECT_TRUE(cache.isPointInPolygon({-45000, 0}, 5, false, model));
    EXPECT_EQ(model, 1);
    EXPECT_TRUE(cache.isPointInPolygon({80000, 0}, 5, true, model));
    EXPECT_EQ(model, 0);
    EXPECT_TRUE(cache.isPointInPolygon({0, 0}, 5, 0.5f, model));
    EXPECT_EQ(model, 0);
    EXPECT_EQ(cache.sliceData().layers[5].models[0].modelIndex, 0);

    // Out of range: both ends, both query forms, with their messages.
    const int total = static_cast<int>(cache.sliceData().layers.size());
    // Valid layers are 0 to 99, so 100 is the first one past the end.
    for (int layer : {total, -1}) {
        testing::internal::CaptureStdout();
        // The 7 is a marker: a query out of range must leave the caller's index untouched.
        model = 7;
        EXPECT_FALSE(cache.isPointInPolygon({0, 0}, layer, false, model));
        EXPECT_FALSE(cache.isPointInPolygon({0, 0}, layer, 0.5f, model));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(model, 7);
        EXPECT_NE(out.find("[src/ModelSliceData] "), std::string::npos);
        EXPECT_NE(out.find("line support out of range: layer (" + std::to_string(layer) + "), total (100)"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("line support outofrange: layer (" + std::to_string(layer) + "), total (100)"),
                  std::string::npos)
            << out;
    }
}

// Routing asks for grown layers from several threads at once, often the
// same layer: every thread must see the answers one thread alone gets.
TEST(ModelSliceCache, GrownLayerQueriesAgreeAcrossThreads)
{
    ModelInfo info;
    info.meshes = {meshModel(bvmesh::Simple3DObject::makeCube(10.0f))};
    const SupportParam p = params();
    ModelSliceData cache;
    cache.sliceModel(info, p, nullptr, nullptr, 0, 8);
    cache.optimizeData(p, nullptr, nullptr, 9, 10);
    // 1.7 mm outside the cube: inside it grown by 1.75 mm, not by 1.65 mm.
    const IntPoint near(67000, 0);
    const int layers = 100;
    std::vector<std::thread> threads;
    // Sized before the threads start, so no element moves while they run, and each thread appends
    // to its own list.
    std::vector<std::vector<int>> seen(8);
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (int layer = 0; layer < layers; ++layer) {
                int model = -1;
                // Packs both answers into one number: 1 for the wider growth plus 2 for the
                // narrower one, so 1 means inside the wider outline alone.
                seen[t].push_back((cache.isPointInPolygon(near, layer, 1.75f, model) ? 1 : 0) +
                                  (cache.isPointInPolygon(near, layer, 1.65f, model) ? 2 : 0));
            }
        });
    for (std::thread& t : threads)
        t.join();
    // The reference answers come from a separate cache that the threads have not touched.
    ModelSliceData alone;
    alone.sliceModel(info, p, nullptr, nullptr, 0, 8);
    alone.optimizeData(p, nullptr, nullptr, 9, 10);
    std::vector<int> expected;
    for (int layer = 0; layer < layers; ++layer) {
        int model = -1;
        expected.push_back((alone.isPointInPolygon(near, layer, 1.75f, model) ? 1 : 0) +
                           (alone.isPointInPolygon(near, layer, 1.65f, model) ? 2 : 0));
    }
    // Pins one known value, since the comparison alone would also pass if every query gave the
    // same wrong answer.
    EXPECT_EQ(expected[50], 1);
    for (const std::vector<int>& s : seen)
        EXPECT_EQ(s, expected);
}
