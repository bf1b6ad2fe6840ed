// Polygon relations answered through Boost.Geometry, and the shared queries
// on the layer data.

#include "BoostGeo.h"
#include "SliceUtils.h"
#include "support/PolygonFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

using namespace bvslicer;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using polyfix::holeAt;
using polyfix::polylineLength;
using polyfix::shoelace;
using polyfix::squareAt;

namespace {

// Builds a part whose only polygon set is the outline. Together with volumeOf it lets the
// SliceUtils tests assemble layers by hand in integer µm and compare the results with worked
// numbers. An empty outline still creates the map entry, which is a different case from a
// part_data_t without one: the first counts as empty, the second makes the queries throw.
part_data_t partWithOutline(Paths outline)
{
    part_data_t part;
    part.polygons[polyOutline] = std::move(outline);
    return part;
}

volume_data_t volumeOf(volume_type_t type, std::vector<part_data_t> parts)
{
    volume_data_t v;
    v.type = type;
    v.parts = std::move(parts);
    return v;
}

} // namespace

// ---- BoostGeo ----

TEST(BoostGeo, PolylineAgainstPolygon)
{
    // A horizontal line through a square with a hole.
    const Paths part{squareAt(0, 0, 1000), holeAt(400, 400, 200)};
    // At y = 500 the line enters the square at x = 0, crosses the hole from 400 to 600 and leaves
    // at 1000, with 500 to spare at each end.
    const Path line{{-500, 500}, {1500, 500}};

    const Paths outside = BoostGeo::difference_linestr_poly(line, part);
    const Paths inside = BoostGeo::intersect_linestr_poly(line, part);
    EXPECT_EQ(outside.size(), 3u); // left, in the hole, right
    EXPECT_EQ(inside.size(), 2u);
    EXPECT_NEAR(polylineLength(outside), 500 + 200 + 500, 1e-9);
    EXPECT_NEAR(polylineLength(inside), 400 + 400, 1e-9);

    // An empty polygon yields no pieces, not the whole line.
    EXPECT_TRUE(BoostGeo::difference_linestr_poly(line, Paths{}).empty());
    EXPECT_TRUE(BoostGeo::intersect_linestr_poly(line, Paths{}).empty());
    EXPECT_TRUE(BoostGeo::difference_linestr_poly(Path{}, part).empty());
}

TEST(BoostGeo, Centroids)
{
    EXPECT_EQ(BoostGeo::get_centroid_ring(squareAt(0, 0, 1000)), IntPoint(500, 500));
    // A hole in the right half pulls the centre left.
    const IntPoint c = BoostGeo::get_centroid_poly(Paths{squareAt(0, 0, 1000), holeAt(600, 400, 200)});
    EXPECT_LT(c.X, 500);
    // The hole spans y 400 to 600, symmetric about 500, so only x moves.
    EXPECT_EQ(c.Y, 500);
    // Expected x: (1e6 * 500 - 4e4 * 700) / (1e6 - 4e4) = 491.67
    EXPECT_NEAR(static_cast<double>(c.X), 491.67, 1.0);

    // Segment midpoints weighted by length: 1000 long at x=500, 100 long at x=2000.
    const Path l{{0, 0}, {1000, 0}};
    EXPECT_EQ(BoostGeo::get_centroid_linestr(l), IntPoint(500, 0));
    // The weighted mean is 700000 / 1100 = 636.4, and the tolerance of 1 leaves room for rounding
    // to an integer point. An unweighted mean of the midpoints would give 1250.
    const IntPoint m = BoostGeo::get_centroid_linestrs(Paths{l, Path{{2000, -50}, {2000, 50}}});
    EXPECT_NEAR(static_cast<double>(m.X), (1000.0 * 500 + 100.0 * 2000) / 1100.0, 1.0);
    EXPECT_EQ(m.Y, 0);

    // Empty input yields the origin, which a caller cannot tell from a real centroid there.
    for (const IntPoint& zero : {BoostGeo::get_centroid_ring(Path{}), BoostGeo::get_centroid_poly(Paths{}),
                                 BoostGeo::get_centroid_linestr(Path{}), BoostGeo::get_centroid_linestrs(Paths{})})
        EXPECT_EQ(zero, IntPoint(0, 0));
    // A degenerate ring still gives a point of its own.
    const IntPoint flat = BoostGeo::get_centroid_ring(Path{{10, 10}, {20, 10}, {30, 10}});
    // The ring has no area to divide by. Y = 10 shows that the result comes from its points and is
    // not the origin returned for empty input.
    EXPECT_EQ(flat.Y, 10);
}

TEST(BoostGeo, ConvexHullAndSimplify)
{
    // Of the second path only (1500, 500) lies outside the square. It adds a triangle of base 1000
    // and height 500, so the hull has 4 + 1 corners.
    const Paths cloud{squareAt(0, 0, 1000), Path{{500, 500}, {200, 700}, {1500, 500}}};
    const Path hull = BoostGeo::get_convex_hull(cloud);
    EXPECT_EQ(hull.size(), 5u); // open: first point not repeated
    EXPECT_DOUBLE_EQ(shoelace(hull), 1000.0 * 1000.0 + 0.5 * 1000.0 * 500.0);
    EXPECT_TRUE(BoostGeo::get_convex_hull(Paths{}).empty());

    const Path bumpy{{0, 0}, {500, 3}, {1000, 0}, {1000, 1000}, {0, 1000}};
    const Path simplified = BoostGeo::simplify_ring(bumpy, 10.0);
    // The point (500, 3) lies 3 from the line joining its neighbours, within the tolerance of 10,
    // and is dropped.
    EXPECT_EQ(simplified.size(), 4u);
    // A negative tolerance returns the ring unchanged.
    EXPECT_EQ(BoostGeo::simplify_ring(bumpy, -1.0), bumpy);
    const Path tri{{0, 0}, {500, 3}, {1000, 0}};
    // A triangle keeps its middle point although that is within tolerance, since two points would
    // no longer form a ring.
    EXPECT_EQ(BoostGeo::simplify_ring(tri, 10.0), tri);
}

TEST(BoostGeo, DistancesAndRelations)
{
    EXPECT_DOUBLE_EQ(BoostGeo::get_point_linestr_dist({500, 300}, Path{{0, 0}, {1000, 0}}), 300.0);
    // The point lies beyond the end, so the distance runs to the end point (1000, 0), 3 across and
    // 4 up, and not to the extended line.
    EXPECT_DOUBLE_EQ(BoostGeo::get_point_linestr_dist({1003, 4}, Path{{0, 0}, {1000, 0}}), 5.0);
    EXPECT_DOUBLE_EQ(BoostGeo::get_point_linestr_dist({3, 4}, Path{{0, 0}}), 5.0);
    // An empty line gives 0, the same answer as a point on the line, so callers that care must
    // check for emptiness first.
    EXPECT_DOUBLE_EQ(BoostGeo::get_point_linestr_dist({3, 4}, Path{}), 0.0);

    const Paths a{squareAt(0, 0, 100)};
    EXPECT_DOUBLE_EQ(BoostGeo::get_poly_poly_dist(a, Paths{squareAt(400, 0, 100)}), 300.0);
    EXPECT_DOUBLE_EQ(BoostGeo::get_poly_poly_dist(a, Paths{squareAt(50, 50, 100)}), 0.0);
    // An empty set also gives 0, as overlapping polygons do; is_intersect_poly_poly below tells
    // the two apart.
    EXPECT_DOUBLE_EQ(BoostGeo::get_poly_poly_dist(a, Paths{}), 0.0);

    EXPECT_TRUE(BoostGeo::is_covered_by_ring(squareAt(10, 10, 20), squareAt(0, 0, 100)));
    EXPECT_TRUE(BoostGeo::is_covered_by_ring(squareAt(0, 0, 100), squareAt(0, 0, 100))); // boundary allowed
    EXPECT_FALSE(BoostGeo::is_covered_by_ring(squareAt(90, 10, 20), squareAt(0, 0, 100)));

    const Paths withHole{squareAt(0, 0, 100), holeAt(40, 40, 20)};
    EXPECT_TRUE(BoostGeo::is_covered_by_poly(Paths{squareAt(5, 5, 20)}, withHole));
    // The square from 35 to 65 encloses the hole from 40 to 60, so part of it has no material
    // behind it even though its whole border does.
    EXPECT_FALSE(BoostGeo::is_covered_by_poly(Paths{squareAt(35, 35, 30)}, withHole));

    EXPECT_TRUE(BoostGeo::is_intersect_poly_poly(a, Paths{squareAt(100, 100, 10)})); // touching
    EXPECT_FALSE(BoostGeo::is_intersect_poly_poly(a, Paths{squareAt(200, 0, 10)}));
    EXPECT_FALSE(BoostGeo::is_intersect_poly_poly(withHole, Paths{squareAt(45, 45, 10)})); // inside the hole
    EXPECT_FALSE(BoostGeo::is_intersect_poly_poly(a, Paths{}));
}

// ---- SliceUtils ----

TEST(SliceUtils, PlatformRectangle)
{
    // hx and hy are the expected half sizes in µm; the platform is centred on the origin.
    struct Case {
        float sizeX, sizeY;
        ClipperLib::cInt hx, hy;
    } cases[] = {
        {192.0f, 120.0f, 96000, 60000},
        {0.0015f, 0.0015f, 0, 0},   // 1.5 µm truncates to 1, halves to 0
        {100.001f, 50.003f, 50000, 25001},
    };
    for (const Case& c : cases) {
        config_poly2img_t cfg;
        cfg.sizeX = c.sizeX;
        cfg.sizeY = c.sizeY;
        const Paths rect = SliceUtils::get_platform_polys(cfg);
        ASSERT_EQ(rect.size(), 1u);
        // Comparing whole paths also fixes the starting corner and the direction of the points.
        const Path expected{{-c.hx, -c.hy}, {c.hx, -c.hy}, {c.hx, c.hy}, {-c.hx, c.hy}};
        EXPECT_EQ(rect[0], expected) << c.sizeX;
    }

    config_poly2img_t cfg;
    cfg.sizeX = 10.0f;
    cfg.sizeY = 10.0f;
    Paths paths{squareAt(0, 0, 20000)};
    // A 10 mm platform reaches from -5000 to 5000, so of the square from 0 to 20000 only 0 to 5000
    // remains on each axis.
    SliceUtils::cut_outPlatform_poly(paths, cfg);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_DOUBLE_EQ(shoelace(paths[0]), 5000.0 * 5000.0);
}

TEST(SliceUtils, VolumeTypes)
{
    EXPECT_EQ(SliceUtils::partType2VolumeType(typeGeneral), volumeGeneral);
    EXPECT_EQ(SliceUtils::partType2VolumeType(typeDentalDie), volumeDentalDie);
    EXPECT_EQ(SliceUtils::partType2VolumeType(typePostSupportBottom), volumePostSupportBottom);
    EXPECT_EQ(SliceUtils::partType2VolumeType(typeMakeHole), volumeMakeHole);
    try {
        // A value outside the mapping must throw and not fall back to some volume type.
        SliceUtils::partType2VolumeType(static_cast<obj_type_t>(6));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid part_type_t.");
    }
}

TEST(SliceUtils, DiffLayer)
{
    layer_data_t layer;
    layer.volumes.push_back(volumeOf(volumeGeneral, {partWithOutline({squareAt(0, 0, 1000)})}));
    // Make-hole and raft volumes are never subtracted.
    layer.volumes.push_back(volumeOf(volumeMakeHole, {partWithOutline({squareAt(2000, 0, 1000)})}));
    layer.volumes.push_back(volumeOf(volumeRaft, {partWithOutline({squareAt(4000, 0, 1000)})}));

    // A strip over all three: the model area grown by 100 is removed.
    const Paths strip{Path{{-500, 400}, {5500, 400}, {5500, 600}, {-500, 600}}};
    // The model's 0 to 1000 grows to -100 to 1100, taking 1200 of the strip's 6000 length. Had the
    // other two volumes counted, 3600 would be gone.
    const Paths cut = SliceUtils::diff_layer(strip, layer, 100);
    double area = 0;
    for (const Path& p : cut)
        area += shoelace(p);
    EXPECT_DOUBLE_EQ(area, (6000.0 - 1200.0) * 200.0);

    // A far-away set is untouched (boxes do not overlap).
    const Paths far{squareAt(10000, 10000, 100)};
    EXPECT_EQ(SliceUtils::diff_layer(far, layer, 100), far);

    // A negative gap larger than half the width subtracts nothing, but tiny
    // paths still go.
    const Paths mixed{squareAt(0, 0, 300), squareAt(600, 600, 19)};
    // Shrinking the 1000 wide model by 700 per side leaves nothing, so the 300 square survives
    // although it lies inside the model. The 19 square goes for its size alone.
    const Paths kept = SliceUtils::diff_layer(mixed, layer, -700);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], squareAt(0, 0, 300));

    // A part without an outline set is an error, not silently skipped.
    layer_data_t broken;
    broken.volumes.push_back(volumeOf(volumeGeneral, {part_data_t{}}));
    EXPECT_THROW(SliceUtils::diff_layer(strip, broken, 100), std::out_of_range);
}

TEST(SliceUtils, RangesBoxesAndCounts)
{
    slice_data_t data;
    float mn[3], mx[3];

    // No layers, no polygons.
    data.raftLayers.resize(2);
    data.raftLayers[0].thickness = 100;
    data.raftLayers[1].thickness = 100;
    // Without polygons x and y keep their inverted start values, so minimum above maximum marks an
    // empty range. Height comes from the layer thicknesses alone: 2 x 100 µm = 0.2 mm.
    SliceUtils::get_print_range(data, mn, mx);
    EXPECT_EQ(mn[0], FLT_MAX);
    EXPECT_EQ(mn[1], FLT_MAX);
    EXPECT_EQ(mx[0], -FLT_MAX);
    EXPECT_EQ(mx[1], -FLT_MAX);
    EXPECT_EQ(mn[2], 0.0f);
    EXPECT_FLOAT_EQ(mx[2], 0.2f);

    // Two model layers: a general model in both, a dental die only in the
    // second; the die's volume exists (empty) in the first.
    for (int k = 0; k < 2; ++k) {
        layer_data_t layer;
        layer.thickness = 50;
        // The side grows from 1000 to 1500, so the second layer alone sets the upper bounds
        // checked below.
        layer.volumes.push_back(volumeOf(volumeGeneral, {partWithOutline({squareAt(-1000, -2000, 1000 + 500 * k)})}));
        // The empty volume keeps the die at index 1 in both layers, as volumes are looked up by
        // index.
        layer.volumes.push_back(volumeOf(volumeDentalDie, {}));
        data.layers.push_back(layer);
    }
    data.layers[1].volumes[1].parts.push_back(partWithOutline({squareAt(3000, 3000, 10)}));
    data.raftLayers[0].volumes.push_back(volumeOf(volumeRaft, {partWithOutline({squareAt(-5000, 0, 100)})}));
    // A make-hole volume is never printed: however far it reaches, it does
    // not widen the range.
    data.layers[0].volumes.push_back(volumeOf(volumeMakeHole, {partWithOutline({squareAt(-90000, -90000, 200000)})}));

    // The raft sets the lowest x, the general model the lowest y and the die both maxima, 3000 +
    // 10 µm. Height is 2 x 100 + 2 x 50 = 300 µm.
    SliceUtils::get_print_range(data, mn, mx);
    EXPECT_FLOAT_EQ(mn[0], -5.0f);
    EXPECT_FLOAT_EQ(mn[1], -2.0f);
    EXPECT_FLOAT_EQ(mx[0], 3.01f);
    EXPECT_FLOAT_EQ(mx[1], 3.01f);
    EXPECT_FLOAT_EQ(mx[2], 0.3f);

    const AABB2i box = SliceUtils::get_volume_aabb(data, 0, polyOutline);
    EXPECT_EQ(box.minX, -1000);
    EXPECT_EQ(box.maxX, 500);
    EXPECT_EQ(box.maxY, -500);
    EXPECT_TRUE(SliceUtils::get_volume_aabb(data, 0, polyInterior).isEmpty());
    // An index past the last volume gives an empty box, not an exception.
    EXPECT_TRUE(SliceUtils::get_volume_aabb(data, 7, polyOutline).isEmpty());

    // (−1000 + 500) * 0.5 = −250; (−2000 − 500) * 0.5 = −1250.
    EXPECT_EQ(SliceUtils::get_volume_center(data, 0, polyOutline), IntPoint(-250, -1250));
    // With no polygons the centre falls back to the origin.
    EXPECT_EQ(SliceUtils::get_volume_center(data, 0, polyInterior), IntPoint(0, 0));
    // Odd sums truncate toward zero.
    slice_data_t odd;
    odd.layers.resize(1);
    odd.layers[0].volumes.push_back(volumeOf(volumeGeneral, {partWithOutline({Path{{-3, -3}, {0, -3}, {0, 0}}})}));
    // The sum is -3 + 0 on both axes; halved that is -1.5, which becomes -1, where rounding down
    // would give -2.
    EXPECT_EQ(SliceUtils::get_volume_center(odd, 0, polyOutline), IntPoint(-1, -1));

    // The die's volume stands in two layers but counts once.
    EXPECT_EQ(SliceUtils::get_volume_count(data, volumeDentalDie), 1);
    EXPECT_EQ(SliceUtils::get_volume_count(data, volumeGeneral), 1);
    // The raft volume sits in raftLayers, which the count does not include.
    EXPECT_EQ(SliceUtils::get_volume_count(data, volumeRaft), 0);
    EXPECT_EQ(SliceUtils::get_volume_count(slice_data_t{}, volumeGeneral), 0);
}

TEST(SliceUtils, RemoveEmptyParts)
{
    volume_data_t v = volumeOf(volumeGeneral, {partWithOutline({}), partWithOutline({squareAt(0, 0, 1)}),
                                               partWithOutline({}), partWithOutline({squareAt(5, 5, 1)})});
    // The tag marks the last part, so the check below shows that the survivors keep their order
    // and their other fields.
    v.parts[3].tag = 2;
    SliceUtils::remove_empty_part(v);
    ASSERT_EQ(v.parts.size(), 2u);
    EXPECT_EQ(v.parts[0].polygons.at(polyOutline)[0], squareAt(0, 0, 1));
    EXPECT_EQ(v.parts[1].tag, 2);

    volume_data_t broken = volumeOf(volumeGeneral, {part_data_t{}});
    // A missing outline entry throws, whereas an outline entry with no paths only marks the part
    // for removal.
    EXPECT_THROW(SliceUtils::remove_empty_part(broken), std::out_of_range);
}
