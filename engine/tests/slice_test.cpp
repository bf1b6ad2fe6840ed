/*
 * Builds small triangle meshes and contour sets by hand, runs the slicing stages over them and
 * compares the resulting outlines with widths and areas worked out on paper. A job helper holds
 * the bodies, and its run call hands them to a stage together with a slice_data_t, which carries
 * layer heights and settings in and brings names and volumes out. Geometry is in whole micrometres
 * while the offset, gap and thickness settings are in millimetres, so a setting of 0.05 moves an
 * edge by 50. Outer contours have positive area and holes negative, which the checks use to tell
 * direction as well as size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Polygon.h"
#include "Slice.h"
#include "SliceGenParts.h"
#include "SliceSlc.h"
#include "bvcommon/VirtualFile.h"

using namespace bvslicer;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

namespace {

struct P3 {
    int32_t x, y, z;
};

// Corners are appended without sharing, so triangle t fills entries 3t to 3t + 2. The winding test
// below relies on this to find a wall by index.
void addTri(std::vector<Point3i32>& soup, P3 a, P3 b, P3 c)
{
    soup.push_back({a.x, a.y, a.z});
    soup.push_back({b.x, b.y, b.z});
    soup.push_back({c.x, c.y, c.z});
}

// A quad a-b-c-d, counter-clockwise seen from outside.
void addQuad(std::vector<Point3i32>& soup, P3 a, P3 b, P3 c, P3 d)
{
    // Both triangles keep the quad's direction, so they run along the diagonal a-c in opposite
    // senses, as neighbours on a consistently wound surface do. A quad adds six entries.
    addTri(soup, a, b, c);
    addTri(soup, a, c, d);
}

// Vertical wall under the contour edge p -> q; outward for a counter-
// clockwise outer contour, into the hole for a clockwise hole.
void addWall(std::vector<Point3i32>& soup, IntPoint p, IntPoint q, int32_t z0, int32_t z1)
{
    // Clipper's coordinates are wider than the mesh's, and the brace lists below would reject an
    // implicit narrowing. Values must fit 32 bits.
    const int32_t px = static_cast<int32_t>(p.X), py = static_cast<int32_t>(p.Y);
    const int32_t qx = static_cast<int32_t>(q.X), qy = static_cast<int32_t>(q.Y);
    addQuad(soup, {px, py, z0}, {qx, qy, z0}, {qx, qy, z1}, {px, py, z1});
}

// A closed box with outward-facing triangles. Without `withRightSide` the
// +x wall is missing, so the surface has a hole.
std::vector<Point3i32> box(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1,
                           bool withRightSide = true)
{
    std::vector<Point3i32> soup;
    // The bottom goes along y first, so it is clockwise from above and faces down; the top goes
    // along x first and faces up.
    addQuad(soup, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}); // bottom
    addQuad(soup, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}); // top
    const Path ring = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (size_t i = 0; i < 4; ++i) {
        // Edge 1 runs from (x1, y0) to (x1, y1), which is the +x side.
        if (i == 1 && !withRightSide)
            continue;
        addWall(soup, ring[i], ring[(i + 1) % 4], z0, z1);
    }
    return soup;
}

// A square plate of side s with a centred square through hole of side h.
std::vector<Point3i32> boredPlate(int32_t s, int32_t h, int32_t z0, int32_t z1)
{
    // Halving drops the remainder, so odd sides would come out one unit short. The hole must be
    // smaller than the plate.
    const int32_t o = s / 2, i = h / 2;
    const Path outer = {{-o, -o}, {o, -o}, {o, o}, {-o, o}};
    const Path inner = {{-i, -i}, {i, -i}, {i, i}, {-i, i}};
    std::vector<Point3i32> soup;
    auto p3 = [](const IntPoint& p, int32_t z) { return P3{int32_t(p.X), int32_t(p.Y), z}; };
    for (size_t k = 0; k < 4; ++k) {
        const size_t n = (k + 1) % 4;
        // Top and bottom are each a frame of four trapezoids, one per side, joining an outer edge
        // to the inner edge beside it.
        addQuad(soup, p3(outer[k], z1), p3(outer[n], z1), p3(inner[n], z1), p3(inner[k], z1)); // top
        addQuad(soup, p3(outer[k], z0), p3(inner[k], z0), p3(inner[n], z0), p3(outer[n], z0)); // bottom
        addWall(soup, outer[k], outer[n], z0, z1);
        addWall(soup, inner[n], inner[k], z0, z1); // hole wall faces into the hole
    }
    return soup;
}

// The heights are taken as given and in the given order. Config stays at its defaults until the
// test changes it.
slice_data_t layersAt(const std::vector<int32_t>& zs, int32_t thickness = 50)
{
    slice_data_t data;
    for (int32_t z : zs) {
        layer_data_t layer;
        layer.z = z;
        layer.thickness = thickness;
        data.layers.push_back(layer);
    }
    return data;
}

// Planes sit in the middle of their layers: thickness 50 gives 25, 75, 125 and so on, which avoids
// planes through the top or bottom of the test bodies.
std::vector<int32_t> evenLayers(int count, int32_t thickness = 50)
{
    std::vector<int32_t> zs;
    for (int k = 0; k < count; ++k)
        zs.push_back(thickness / 2 + k * thickness);
    return zs;
}

// Returns a reference into the part, so the part must outlive it. A part without an outline makes
// at() throw, which fails the test instead of reading a missing entry.
const Paths& outline(const part_data_t& part)
{
    return part.polygons.at(polyOutline);
}

// Extent along x only, taken from the bounding box, so it is positive for holes too.
int64_t width(const Path& p)
{
    const AABB2i b = Polygon::aabb(p);
    return b.maxX - b.minX;
}

// Entry i of meshes and entry i of models describe the same body; add keeps the two lists in step.
struct SliceJob {
    std::vector<TriMesh> meshes;
    std::vector<opt_model_t> models;
    std::vector<const opt_model_t*> modelPtrs;

    void add(std::vector<Point3i32> soup, obj_type_t type = typeGeneral)
    {
        meshes.emplace_back(std::move(soup));
        opt_model_t m;
        m.type = type;
        models.push_back(m);
    }
    void run(slice_data_t& data)
    {
        // The pointers are rebuilt on each run because add may reallocate models and leave old
        // ones dangling. Clearing first keeps a second run from listing the models twice.
        modelPtrs.clear();
        for (const opt_model_t& m : models)
            modelPtrs.push_back(&m);
        Slice slice(meshes, modelPtrs);
        slice.doCraft(data);
    }
};

} // namespace

TEST(Slice, ChunkSizeGrowsWithTheLayerCountUpToAHundred)
{
    // The expected values fit count / 4 + 1 with a ceiling of 100: 3 gives 1, 4 gives 2, 8 gives
    // 3, and 400 would give 101 but stays at 100. No layers still gives 1.
    const std::pair<size_t, int> cases[] = {{0, 1}, {3, 1}, {4, 2}, {8, 3}, {400, 100}, {1000, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(Slice::chunkSize(c.first), c.second) << c.first;
}

TEST(Slice, CubeGivesOneCounterClockwiseSquarePerLayer)
{
    SliceJob job;
    job.add(box(-500, -500, 0, 500, 500, 1000));
    // More layers than one chunk, so chunk boundaries are crossed.
    slice_data_t data = layersAt(evenLayers(20));
    job.run(data);

    // A model without a name file still gets an entry, left empty, so the names stay aligned with
    // the volumes.
    ASSERT_EQ(data.names.size(), 1u);
    EXPECT_TRUE(data.names[0].isEmpty());
    for (const layer_data_t& layer : data.layers) {
        SCOPED_TRACE(layer.z);
        ASSERT_EQ(layer.volumes.size(), 1u);
        EXPECT_EQ(layer.volumes[0].type, volumeGeneral);
        ASSERT_EQ(layer.volumes[0].parts.size(), 1u);
        const Paths& o = outline(layer.volumes[0].parts[0]);
        ASSERT_EQ(o.size(), 1u);
        // The plane cuts both triangles of a wall, giving two segments that meet on its diagonal.
        // Four points therefore show that such points along a straight side are removed.
        EXPECT_EQ(o[0].size(), 4u);
        EXPECT_DOUBLE_EQ(Polygon::area(o[0]), 1e6);
        const AABB2i b = Polygon::aabb(o[0]);
        EXPECT_EQ(b.minX, -500);
        EXPECT_EQ(b.maxY, 500);
    }
}

TEST(Slice, PlanesThroughVerticesCountThemAsAbove)
{
    // At the top the side walls still cut (their top edge lies on the plane);
    // at the bottom every vertex counts as above and nothing is cut.
    SliceJob job;
    job.add(box(-500, -500, 0, 500, 500, 1000));
    slice_data_t data = layersAt({0, 500, 1000});
    job.run(data);
    // The volume is present even though nothing was cut, so volume indices do not depend on the
    // height.
    ASSERT_EQ(data.layers[0].volumes.size(), 1u);
    EXPECT_TRUE(data.layers[0].volumes[0].parts.empty());
    // At 1000 a wall's lower triangle meets the plane in a single point, while its upper one has
    // one corner below and two on the plane and yields the whole top edge. 500 is an ordinary cut
    // halfway up.
    for (size_t k : {1u, 2u}) {
        ASSERT_EQ(data.layers[k].volumes[0].parts.size(), 1u) << k;
        EXPECT_DOUBLE_EQ(Polygon::area(outline(data.layers[k].volumes[0].parts[0])), 1e6) << k;
    }
}

TEST(Slice, BoredPlateGivesAnOuterContourAndOneHolePerLayer)
{
    SliceJob job;
    job.add(boredPlate(2000, 600, 0, 500));
    slice_data_t data = layersAt(evenLayers(10));
    job.run(data);
    for (const layer_data_t& layer : data.layers) {
        SCOPED_TRACE(layer.z);
        ASSERT_EQ(layer.volumes[0].parts.size(), 1u);
        const Paths& o = outline(layer.volumes[0].parts[0]);
        // The hole belongs to the same part as its outer contour and follows it: first 4,000,000,
        // then -360,000.
        ASSERT_EQ(o.size(), 2u);
        EXPECT_DOUBLE_EQ(Polygon::area(o[0]), 2000.0 * 2000.0);
        EXPECT_DOUBLE_EQ(Polygon::area(o[1]), -600.0 * 600.0);
    }
}

TEST(Slice, VolumesFollowMeshOrderAndMakeHoleCompensationIsInverted)
{
    SliceJob job;
    job.add(box(-500, -500, 0, 500, 500, 1000));                     // reaches every layer
    job.add(box(2000, -500, 0, 3000, 500, 300), typeMakeHole);       // ends low
    // The planes lie at 50, 150, up to 950. The second box ends at 300, so only 50, 150 and 250
    // cut it.
    slice_data_t data = layersAt(evenLayers(10, 100), 100);
    data.config.dimension.enable = true;
    data.config.dimension.outerOfs = 0.05f;
    data.config.dimension.innerOfs = 0.05f;
    job.run(data);

    for (const layer_data_t& layer : data.layers) {
        SCOPED_TRACE(layer.z);
        ASSERT_EQ(layer.volumes.size(), 2u);
        EXPECT_EQ(layer.volumes[0].type, volumeGeneral);
        EXPECT_EQ(layer.volumes[1].type, volumeMakeHole);
        // The offset applies on both sides: 1000 + 2 * 50 = 1100 here, and 1000 - 2 * 50 = 900 for
        // the make-hole body below.
        EXPECT_EQ(width(outline(layer.volumes[0].parts.at(0))[0]), 1100);
        if (layer.z < 300) {
            ASSERT_EQ(layer.volumes[1].parts.size(), 1u);
            EXPECT_EQ(width(outline(layer.volumes[1].parts[0])[0]), 900);
        } else {
            EXPECT_TRUE(layer.volumes[1].parts.empty());
        }
    }
}

TEST(Slice, OpenSurfaceIsClosedOnlyWhenRepairAllowsTheGap)
{
    // Without its +x wall the cube leaves a 1000 um gap on a 3000 um chain:
    // ratio 1000 / (3000 + 3000 + 1000) = 0.143.
    struct Case {
        bool fixOpen;
        float maxGapDist;
        float maxGapRatio;
        bool closed;
    };
    // The gap is 1 mm. The first row allows both its length and its ratio; the others fail in turn
    // on ratio (0.143 over 0.14), on length (1 over 0.9) and on repair being off.
    const Case cases[] = {
        {true, 15.0f, 0.5f, true},
        {true, 15.0f, 0.14f, false},
        {true, 0.9f, 0.5f, false},
        {false, 15.0f, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixOpen << " " << c.maxGapDist << " " << c.maxGapRatio);
        SliceJob job;
        job.add(box(-500, -500, 0, 500, 500, 1000, false));
        slice_data_t data = layersAt(evenLayers(4, 250), 250);
        data.config.fixOpenPoly.enable = c.fixOpen;
        data.config.fixOpenPoly.maxGapDist = c.maxGapDist;
        data.config.fixOpenPoly.maxGapRatio = c.maxGapRatio;
        job.run(data);
        for (const layer_data_t& layer : data.layers) {
            ASSERT_EQ(layer.volumes.size(), 1u);
            // A chain that stays open is dropped altogether; it does not appear as a part with an
            // open outline.
            ASSERT_EQ(layer.volumes[0].parts.size(), c.closed ? 1u : 0u);
            if (c.closed)
                EXPECT_DOUBLE_EQ(Polygon::area(outline(layer.volumes[0].parts[0])), 1e6);
        }
    }
}

TEST(Slice, InconsistentWindingIsRepairedByLinkingCoincidentEnds)
{
    // The +x wall is wound the wrong way: its faces are no neighbours of the
    // others, so its cut runs backwards as a chain of its own. Its ends meet
    // the rest exactly, which closes the square even with no gap allowed.
    std::vector<Point3i32> soup = box(-500, -500, 0, 500, 500, 1000);
    // Bottom and top fill entries 0 to 11 and the first wall 12 to 17, so the +x wall is 18 to 23.
    // Swapping two corners in each of its triangles turns them round without moving a point.
    std::swap(soup[19], soup[20]);
    std::swap(soup[22], soup[23]);
    SliceJob job;
    job.add(std::move(soup));
    slice_data_t data = layersAt(evenLayers(4, 250), 250);
    data.config.fixOpenPoly.maxGapDist = 0.0f;
    job.run(data);
    for (const layer_data_t& layer : data.layers) {
        ASSERT_EQ(layer.volumes[0].parts.size(), 1u);
        EXPECT_DOUBLE_EQ(Polygon::area(outline(layer.volumes[0].parts[0])), 1e6);
    }

    // Fresh data removes the first run's volumes and settings, while the job and its mesh are
    // reused. Joining coincident ends counts as repair, so with repair off the square stays open
    // although there is no real gap.
    data = layersAt(evenLayers(4, 250), 250);
    data.config.fixOpenPoly.enable = false;
    job.run(data);
    for (const layer_data_t& layer : data.layers)
        EXPECT_TRUE(layer.volumes[0].parts.empty());
}

TEST(Slice, NoLayersDoesNothing)
{
    SliceJob job;
    job.add(box(0, 0, 0, 10, 10, 10));
    slice_data_t data;
    job.run(data);
    // The mesh alone must not produce a name entry; with no layers the list stays as it was.
    EXPECT_TRUE(data.names.empty());
}

TEST(Slice, NameFileOfAMeshIsLoadedAtItsVolumeIndex)
{
    // The buffer holds the tag in its first eight bytes, seven characters and the terminating
    // zero, and the line height as a float at byte 16. The rest stays zero.
    std::vector<char> bytes(24, 0);
    std::memcpy(bytes.data(), "name1.0", 8);
    const float lineHeight = 2.5f;
    std::memcpy(bytes.data() + 16, &lineHeight, 4);

    SliceJob job;
    job.add(box(0, 0, 0, 1000, 1000, 1000));
    job.add(box(2000, 0, 0, 3000, 1000, 1000));
    // Set after both add calls and before run, which is when the model pointers are taken.
    job.models[1].name = std::make_shared<MemFile>(bytes.data(), static_cast<long long>(bytes.size()));
    slice_data_t data = layersAt(evenLayers(2));
    data.names.resize(1); // an earlier stage's entry stays in front
    job.run(data);
    // One earlier entry plus two meshes makes three, so the second mesh lands at index 2. Its 2.5
    // mm line height is kept as 2500, and the mesh without a file reads 0.
    ASSERT_EQ(data.names.size(), 3u);
    EXPECT_EQ(data.names[1].lineHeight, 0);
    EXPECT_EQ(data.names[2].lineHeight, 2500);
}

// ---- dimension compensation ----

namespace {

// The outer square is counter-clockwise and 1000 wide; the hole goes up first, so it is clockwise,
// and is 400 wide.
Paths squareWithHole()
{
    return {{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, {{300, 300}, {300, 700}, {700, 700}, {700, 300}}};
}

volume_data_t genParts(const slicer_config_t& config, const Paths& contours, const ref_config_t& ref,
                       const ref_section_t* section, bool isHole)
{
    SliceGenParts gen;
    // The offsets are derived from the settings here, so this must come before genParts. A new
    // generator per call keeps one case's values out of the next.
    gen.initVals(config);
    volume_data_t volume;
    gen.genParts(contours, ref, section, isHole, volume);
    return volume;
}

} // namespace

TEST(SliceGenParts, OuterAndHoleMoveByTheirOwnOffsets)
{
    slicer_config_t config;
    config.dimension.enable = true;
    config.dimension.innerOfs = 0.02f;
    config.dimension.outerOfs = 0.03f;
    const ref_config_t ref;

    // With 30 outside and 20 inside, a model gives 1000 + 60 = 1060 and 400 - 40 = 360. Inverted,
    // it is 1000 - 60 = 940 and 400 + 40 = 440.
    struct Case {
        bool isHole;
        int64_t outer;
        int64_t hole;
    };
    // A model's outline grows and its hole shrinks; a make-hole body the
    // opposite way.
    for (const Case c : {Case{false, 1060, 360}, Case{true, 940, 440}}) {
        const volume_data_t v = genParts(config, squareWithHole(), ref, nullptr, c.isHole);
        ASSERT_EQ(v.parts.size(), 1u);
        const Paths& o = outline(v.parts[0]);
        ASSERT_EQ(o.size(), 2u);
        EXPECT_EQ(width(o[0]), c.outer);
        EXPECT_EQ(width(o[1]), c.hole);
        EXPECT_GT(Polygon::area(o[0]), 0);
        EXPECT_LT(Polygon::area(o[1]), 0);
        // Mitred corners keep the square a square.
        EXPECT_EQ(o[0].size(), 4u);
    }
}

TEST(SliceGenParts, SettingsAndPrintModeChooseTheOffsets)
{
    ref_config_t ref;
    ref.image.outlineOffset = 0.01;
    ref_dlp_section_t section;

    slicer_config_t enabled;
    enabled.dimension.enable = true;
    enabled.dimension.innerOfs = 0.02f;
    enabled.dimension.outerOfs = 0.03f;
    // The copy keeps its nonzero offsets, so an unchanged size proves that the switch is obeyed.
    slicer_config_t disabled = enabled;
    disabled.dimension.enable = false;

    struct Case {
        const char* what;
        const slicer_config_t* config;
        const ref_section_t* section;
        bool isHole;
        int64_t outer;
        int64_t hole;
    };
    // For a model with a section, the outline offset of 10 replaces the settings: 1000 + 20 and
    // 400 - 20. A make-hole body ignores that offset and uses the settings, or nothing when they
    // are disabled.
    const Case cases[] = {
        {"disabled", &disabled, nullptr, false, 1000, 400},
        {"ref: outline offset on both", &enabled, &section, false, 1020, 380},
        {"ref make-hole: inverted settings", &enabled, &section, true, 940, 440},
        {"ref make-hole, disabled: none", &disabled, &section, true, 1000, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const volume_data_t v = genParts(*c.config, squareWithHole(), ref, c.section, c.isHole);
        ASSERT_EQ(v.parts.size(), 1u);
        const Paths& o = outline(v.parts[0]);
        ASSERT_EQ(o.size(), 2u);
        EXPECT_EQ(width(o[0]), c.outer);
        EXPECT_EQ(width(o[1]), c.hole);
        EXPECT_EQ(v.parts[0].tag, 0);
    }

    // Print mode ref with a zero outline offset leaves a model untouched.
    ref.image.outlineOffset = 0.0;
    // The settings still ask for 30 outside, so a width of 1000 shows that they are no fallback
    // for a zero outline offset.
    const volume_data_t v = genParts(enabled, squareWithHole(), ref, &section, false);
    EXPECT_EQ(width(outline(v.parts.at(0))[0]), 1000);
}

TEST(SliceGenParts, EqualOffsetsGrowPartsIntoOne)
{
    slicer_config_t config;
    config.dimension.enable = true;
    config.dimension.innerOfs = 0.05f;
    config.dimension.outerOfs = 0.05f;
    const Paths twoSquares = {{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}},
                              {{1080, 0}, {2080, 0}, {2080, 1000}, {1080, 1000}}};
    // The squares are 80 apart and each grows by 50, so they overlap by 20 and merge. The result
    // spans -50 to 2130, which is 2180.
    const volume_data_t grown = genParts(config, twoSquares, ref_config_t(), nullptr, false);
    ASSERT_EQ(grown.parts.size(), 1u);
    EXPECT_EQ(width(outline(grown.parts[0])[0]), 2180);

    // Without the offset the 80 gap remains and the squares stay separate parts.
    config.dimension.enable = false;
    EXPECT_EQ(genParts(config, twoSquares, ref_config_t(), nullptr, false).parts.size(), 2u);
}

TEST(SliceGenParts, MinimumAreaFollowsPrecision)
{
    slicer_config_t config;
    config.precision = 0.01f;
    SliceGenParts gen;
    gen.initVals(config);
    // 0.01 mm becomes 10 micrometres, and the smallest area follows from the same setting. The
    // dimension settings are untouched, so the inner offset is zero.
    EXPECT_EQ(gen.precision, 10);
    EXPECT_EQ(gen.minArea, 50);
    EXPECT_EQ(gen.innerOfs, 0);
}

// ---- contour files ----

namespace {

// Coordinates here are millimetres, so a side of 1 comes out 1000 wide after slicing.
SlcData::contour_t squareContour(float x0, float y0, float side)
{
    // Stored as the file stores it: the first point repeated at the end.
    return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}, {x0, y0}};
}

// Counterpart of SliceJob for contour data. Tests fill both lists directly and must add one model
// for each entry in slcs.
struct SlcJob {
    std::vector<SlcData> slcs;
    std::vector<opt_model_t> models;
    std::vector<const opt_model_t*> ptrs;

    void run(slice_data_t& data)
    {
        ptrs.clear();
        for (const opt_model_t& m : models)
            ptrs.push_back(&m);
        SliceSlc stage(slcs, ptrs);
        stage.doCraft(data);
    }
};

} // namespace

TEST(SliceSlc, EachLayerTakesTheFileLayerHoldingItsMiddle)
{
    SlcJob job;
    SlcData slc;
    slc.minZ = 0.0f;
    slc.thickness = 0.1f;
    slc.layers.push_back({squareContour(0, 0, 1)});
    slc.layers.push_back({squareContour(0, 0, 2), {{5, 5}, {5, 5}}}); // a two-entry contour is no area
    job.slcs.push_back(std::move(slc));
    job.models.emplace_back();

    // Layers of 0.05 mm: the first two use file layer 0, the next two layer 1,
    // the rest lie above the file.
    slice_data_t data = layersAt(evenLayers(6));
    job.run(data);

    // Middles 25 and 75 fall in the file layer from 0 to 100, 125 and 175 in the one from 100 to
    // 200, and 225 and 275 beyond the last. -1 stands for a volume without parts.
    const int64_t expectedWidth[] = {1000, 1000, 2000, 2000, -1, -1};
    for (size_t k = 0; k < data.layers.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(data.layers[k].volumes.size(), 1u);
        const volume_data_t& v = data.layers[k].volumes[0];
        if (expectedWidth[k] < 0) {
            EXPECT_TRUE(v.parts.empty());
            continue;
        }
        ASSERT_EQ(v.parts.size(), 1u);
        const Paths& o = outline(v.parts[0]);
        // On the layers using file layer 1 this also shows that the two-entry contour left nothing
        // behind.
        ASSERT_EQ(o.size(), 1u);
        EXPECT_EQ(o[0].size(), 4u); // the repeated point is gone
        EXPECT_EQ(width(o[0]), expectedWidth[k]);
    }
}

TEST(SliceSlc, LayersBelowTheFileAndBrokenThicknessGiveEmptyVolumes)
{
    for (float thickness : {0.05f, 0.0f, -0.05f}) {
        SCOPED_TRACE(thickness);
        SlcJob job;
        SlcData slc;
        // The file starts at 1000 micrometres, above both planes at 25 and 925. A zero or negative
        // thickness must give the same empty volumes, so no division by it may slip through.
        slc.minZ = 1.0f;
        slc.thickness = thickness;
        slc.layers.push_back({squareContour(0, 0, 1)});
        job.slcs.push_back(std::move(slc));
        job.models.emplace_back();
        slice_data_t data = layersAt({25, 925});
        job.run(data);
        for (const layer_data_t& layer : data.layers) {
            ASSERT_EQ(layer.volumes.size(), 1u);
            EXPECT_TRUE(layer.volumes[0].parts.empty());
        }
    }
}

TEST(SliceSlc, MakeHoleModelKeepsItsTypeButOrdinaryCompensation)
{
    SlcJob job;
    SlcData slc;
    // One file layer of 1 mm, with the plane at 500 in its middle.
    slc.thickness = 1.0f;
    slc.layers.push_back({squareContour(0, 0, 1)});
    job.slcs.push_back(std::move(slc));
    opt_model_t model;
    model.type = typeMakeHole;
    job.models.push_back(model);

    slice_data_t data = layersAt({500});
    data.config.dimension.enable = true;
    data.config.dimension.outerOfs = 0.05f;
    // Both lists already hold two entries, so this stage has to append and its volume is found at
    // index 2.
    data.names.resize(2); // mesh volumes come first
    for (layer_data_t& layer : data.layers)
        layer.volumes.resize(2);
    job.run(data);

    ASSERT_EQ(data.names.size(), 3u);
    ASSERT_EQ(data.layers[0].volumes.size(), 3u);
    const volume_data_t& v = data.layers[0].volumes[2];
    EXPECT_EQ(v.type, volumeMakeHole);
    ASSERT_EQ(v.parts.size(), 1u);
    // The outline grows to 1000 + 2 * 50 even though the type is make-hole, whereas a make-hole
    // mesh with the same offset shrinks to 900.
    EXPECT_EQ(width(outline(v.parts[0])[0]), 1100);
}
