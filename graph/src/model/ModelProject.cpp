/*
 * Turns a model into a flat slab with the shape of its projected image. The scene renders the
 * model, and the image is thresholded, grown by the offset, traced into nested contours and
 * converted to rings in model units around the image centre. Those rings are triangulated as the
 * top face, copied down to z = 0 as the bottom and joined by side walls. Each step leans on the
 * one before: ring direction decides which way the walls face, and the bottom and side steps index
 * into the vertex layout that the top step leaves.
 */
#include "graph/ModelProject.h"

#include <QImage>

#include <vector>

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "bvmesh/GluPoly2Tri.h"
#include "graph/Model.h"
#include "graph/Scene.h"

namespace graph {

namespace {

constexpr unsigned kWindingOdd = 100130;  // GLU_TESS_WINDING_ODD

}  // namespace

// The return value is 0 on every path, so an unusable model shows only as an empty mesh in out,
// never as a null pointer.
int ModelProject::projectModel(std::shared_ptr<bvmesh::Mesh>& out, const std::shared_ptr<Model>& model, float offset,
                               float height)
{
    out = std::make_shared<bvmesh::Mesh>();
    if (!model)
        return 0;
    const bvmesh::Vector3 s = model->aabb().getSize();
    const float c = s.x > s.y ? s.x : s.y;
    // The span is the width in model units that the whole image stands for. From it follow the
    // share of the frame the model fills, c / span, and the size of one pixel. A negative offset
    // does not shrink it.
    const float span = (c + (offset > 0.0f ? offset : 0.0f)) * kMarginFactor;
    if (!(span > 0.0f))
        return 0;
    Scene* scene = Scene::instance();
    const QImage image = scene->getModelProjectImage(model, kImageSize, kImageSize, c / span);
    out = meshFromImage(image, span, offset, height);
    return 0;
}

std::shared_ptr<bvmesh::Mesh> ModelProject::meshFromImage(const QImage& rendered, float span, float offset,
                                                          float height)
{
    if (rendered.isNull())
        return std::make_shared<bvmesh::Mesh>();
    // Smooth scaling blends edge pixels into grey, so the threshold has to come after it. The
    // grayscale format gives the one byte per pixel that makeOffset reads.
    QImage image = rendered.scaled(kImageSize, kImageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_Grayscale8);
    thresholdImage(image, kThreshold);
    const float p = span / kImageSize;
    // The cast truncates to whole pixels: an offset of 1.0 with p = 0.3 grows the shape by 3
    // pixels, and an offset below one pixel leaves it as it is.
    makeOffset(image, static_cast<int>(offset / p));
    std::vector<std::vector<Point>> contours;
    std::vector<Node> hierarchy;
    if (!findContours(image, contours, hierarchy))
        std::printf("find contours error\n");
    Polygons polygons;
    Point centre;
    centre.row = kImageSize / 2;
    centre.column = kImageSize / 2;
    convertPolygons(polygons, contours, hierarchy, centre, p);
    return buildMesh(polygons, height);
}

void ModelProject::thresholdImage(QImage& image, int threshold)
{
    // The qualifier picks the free function; without it the name would resolve to this member and
    // call itself.
    graph::thresholdImage(image, threshold);
}

// Grows the nonzero area in passes of radius 2, with a final pass of radius 1 for an odd count: 5
// pixels take three passes of 2, 2 and 1. Because the window is square, corners move further
// diagonally than straight edges do. After a pass the pixels hold 0 or 1, whatever nonzero value
// came in.
void ModelProject::makeOffset(QImage& image, int pixels)
{
    if (pixels <= 0)
        return;
    const int w = image.width();
    const int h = image.height();
    const int passes = (pixels + 1) / 2;
    // A square window is the product of a row window and a column window,
    // so each pass runs as two one-dimensional passes.
    std::vector<uchar> rows(static_cast<size_t>(w) * h);
    for (int pass = 0; pass < passes; ++pass) {
        const int r = (pass == passes - 1 && pixels % 2 == 1) ? 1 : 2;
        for (int row = 0; row < h; ++row) {
            const uchar* src = image.constScanLine(row);
            uchar* dst = rows.data() + static_cast<size_t>(row) * w;
            // The buffer needs no clearing between passes, since the column pass below reads only
            // entries that this loop wrote in the same pass.
            for (int col = r; col < w - r; ++col) {
                uchar v = 0;
                for (int dc = -r; dc <= r && !v; ++dc)
                    v = src[col + dc];
                dst[col] = v ? 1 : 0;
            }
        }
        QImage next(w, h, image.format());
        // The loops skip the outer r rows and columns, so this fill is what gives them a value; a
        // shape that reaches the border is cut off there.
        next.fill(0);
        for (int row = r; row < h - r; ++row) {
            uchar* dst = next.scanLine(row);
            for (int col = r; col < w - r; ++col) {
                uchar v = 0;
                for (int dr = -r; dr <= r && !v; ++dr)
                    v = rows[static_cast<size_t>(row + dr) * w + col];
                dst[col] = v;
            }
        }
        image = next;
    }
}

// Makes one polygon per outer border, with the outer ring first and its direct children after it
// as holes. An outline lying inside a hole is itself an outer border, so the main loop gives it a
// polygon of its own.
void ModelProject::convertPolygons(Polygons& out, const std::vector<std::vector<Point>>& contours,
                                   const std::vector<Node>& hierarchy, const Point& centre, float pixelSize)
{
    const int count = static_cast<int>(std::min(contours.size(), hierarchy.size()));
    for (int i = 0; i < count; ++i) {
        if (hierarchy[i].border.type != OuterBorder)
            continue;
        Polygon polygon;
        Ring ring;
        convertContour(ring, contours[i], centre, pixelSize, true);
        polygon.push_back(ring);
        // Siblings form a linked list of indices into contours; a negative index ends it.
        for (int k = hierarchy[i].firstChild; k >= 0 && k < count; k = hierarchy[k].nextSibling) {
            Ring hole;
            convertContour(hole, contours[k], centre, pixelSize, false);
            polygon.push_back(hole);
        }
        // Rings that simplification shrank below three points would give
        // degenerate walls and an open slab; they are left out, and an
        // outline without its outer ring is left out whole.
        Polygon kept;
        for (size_t r = 0; r < polygon.size(); ++r) {
            if (polygon[r].size() >= 3)
                kept.push_back(polygon[r]);
            else if (r == 0)
                break;
        }
        if (!kept.empty() && polygon[0].size() >= 3)
            out.push_back(kept);
    }
}

// Image rows grow downwards while y grows upwards, hence the swapped subtraction for y. With the
// centre at row 100, column 100 and a pixel size of 0.5, the point at row 90, column 120 becomes
// (10, 5).
void ModelProject::convertContour(Ring& out, const std::vector<Point>& points, const Point& centre, float pixelSize,
                                  bool outer)
{
    out.clear();
    out.reserve(points.size());
    for (const auto& pt : points)
        out.emplace_back((pt.column - centre.column) * pixelSize, (centre.row - pt.row) * pixelSize);
    if (out.size() >= 3) {
        // Outer rings must run counterclockwise (positive area) and holes clockwise, because
        // makeSide winds its walls from this direction alone.
        const float a = area(out);
        if ((a < 0.0f && outer) || (a > 0.0f && !outer))
            std::reverse(out.begin(), out.end());
    }
    simplifyContour(out, kTolerance);
}

// Signed area from a triangle fan around the first point, positive for counterclockwise rings. The
// unit square (0,0), (1,0), (1,1), (0,1) sums 1 + 1 and halves to 1. Working relative to that
// point keeps the products small for rings far from the origin.
float ModelProject::area(const Ring& ring)
{
    if (ring.size() < 3)
        return 0.0f;
    double sum = 0.0;
    const bvmesh::Vector2& o = ring[0];
    for (size_t i = 2; i < ring.size(); ++i) {
        const bvmesh::Vector2 a = ring[i - 1] - o;
        const bvmesh::Vector2 b = ring[i] - o;
        sum += double(a.x) * b.y - double(a.y) * b.x;
    }
    return static_cast<float>(0.5 * sum);
}

// Measures to the infinite line through a and b, not to the segment. When a and b coincide, u
// stays zero and the result is the plain distance from p to a.
float ModelProject::calcPerpendicularDistance(const bvmesh::Vector2& p, const bvmesh::Vector2& a,
                                              const bvmesh::Vector2& b)
{
    bvmesh::Vector2 u = b - a;
    const float len = u.length();
    if (len > 0.0f)
        u = u / len;
    const bvmesh::Vector2 v = p - a;
    const float t = v.x * u.x + v.y * u.y;
    return (v - u * t).length();
}

namespace {

void simplifyRange(const ModelProject::Ring& pts, size_t first, size_t last, float tolerance,
                   std::vector<char>& keep)
{
    // An explicit stack: traced outlines run to thousands of points, and
    // recursion depth would follow the outline's shape.
    std::vector<std::pair<size_t, size_t>> stack{{first, last}};
    while (!stack.empty()) {
        const auto range = stack.back();
        stack.pop_back();
        float best = 0.0f;
        size_t index = range.first;
        for (size_t i = range.first + 1; i < range.second; ++i) {
            const float d = ModelProject::calcPerpendicularDistance(pts[i], pts[range.first], pts[range.second]);
            if (d > best) {
                best = d;
                index = i;
            }
        }
        // A split needs a point strictly inside the range, so with a tolerance of zero or more
        // both halves are shorter than the range and the loop ends. Points exactly at the
        // tolerance are dropped.
        if (best > tolerance) {
            keep[index] = 1;
            stack.emplace_back(index, range.second);
            stack.emplace_back(range.first, index);
        }
    }
}

}  // namespace

// The first and last points always survive, and the edge that closes the ring is not examined. A
// thin ring can come out with only two points, which convertPolygons then filters.
void ModelProject::simplifyContour(Ring& points, float tolerance)
{
    if (points.size() < 2)
        return;
    std::vector<char> keep(points.size(), 0);
    keep.front() = keep.back() = 1;
    simplifyRange(points, 0, points.size() - 1, tolerance, keep);
    Ring out;
    for (size_t i = 0; i < points.size(); ++i)
        if (keep[i])
            out.push_back(points[i]);
    points.swap(out);
}

void ModelProject::triangulateTop(const Polygons& polygons, float height, std::vector<bvmesh::Vector3>& vertices,
                                  std::vector<uint32_t>& indices, std::vector<int>& ringEnds)
{
    std::vector<double> coords;
    ringEnds.clear();
    for (const auto& polygon : polygons)
        for (const auto& ring : polygon) {
            for (const auto& p : ring) {
                coords.push_back(p.x);
                coords.push_back(p.y);
                coords.push_back(0.0);
            }
            ringEnds.push_back(static_cast<int>(ring.size()));
        }
    // Turns ring sizes into running end positions: sizes 4 and 3 become 4 and 7, so the second
    // ring owns points 4 to 6.
    for (size_t i = 1; i < ringEnds.size(); ++i)
        ringEnds[i] += ringEnds[i - 1];
    const int count = static_cast<int>(coords.size() / 3);
    std::vector<double> extra;
    std::vector<int> tris;
    if (count >= 3) {
        bvmesh::GluPoly2Tri tess(kWindingOdd);
        tess.getIndex(coords.data(), count, ringEnds, extra, tris);
    }
    vertices.clear();
    for (int i = 0; i < count; ++i)
        vertices.emplace_back(float(coords[3 * i]), float(coords[3 * i + 1]), height);
    // Points added by the tessellator go behind the contour points, so ringEnds still index the
    // vertex array directly.
    for (size_t i = 0; i + 2 < extra.size(); i += 3)
        vertices.emplace_back(float(extra[i]), float(extra[i + 1]), height);
    indices.clear();
    for (int t : tris)
        indices.push_back(static_cast<uint32_t>(t));
}

// Vertex i of the top gets its twin at i + n, a layout makeSide relies on. Swapping the last two
// corners makes the copy face down: with n = 6, triangle (0, 1, 2) gives (6, 8, 7).
void ModelProject::makeBottom(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    auto& v = mesh->vertices();
    auto& idx = mesh->indices();
    const uint32_t n = static_cast<uint32_t>(v.size());
    v.reserve(2 * n);
    for (uint32_t i = 0; i < n; ++i)
        v.emplace_back(v[i].x, v[i].y, 0.0f);
    const size_t topCount = idx.size();
    idx.reserve(2 * topCount);
    for (size_t t = 0; t + 2 < topCount; t += 3) {
        const uint32_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
        idx.push_back(a + n);
        idx.push_back(c + n);
        idx.push_back(b + n);
    }
}

// Must run after makeBottom, as half the vertex count is taken as the step from a top vertex to
// its twin. Points added by the tessellator lie beyond the last ring end and get no wall.
void ModelProject::makeSide(const std::shared_ptr<bvmesh::Mesh>& mesh, const std::vector<int>& ringEnds)
{
    auto& idx = mesh->indices();
    const uint32_t E = static_cast<uint32_t>(mesh->vertices().size() / 2);
    uint32_t s = 0;
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c) {
        idx.push_back(a);
        idx.push_back(b);
        idx.push_back(c);
    };
    for (int end : ringEnds) {
        const uint32_t t = static_cast<uint32_t>(end);
        if (t > s + 1) {
            for (uint32_t j = s; j + 2 <= t; ++j) {
                if (j > t - 2)
                    break;
                tri(j, E + j, j + 1);
                tri(j + 1, E + j, E + j + 1);
            }
            // The loop stops at the last pair of neighbours, so the wall from the last point back
            // to the first is added here. A ring of 4 points gets 6 triangles from the loop and 2
            // from this step.
            tri(s, t - 1, E + t - 1);
            tri(s, E + t - 1, E + s);
        }
        s = t;
    }
}

std::shared_ptr<bvmesh::Mesh> ModelProject::buildMesh(const Polygons& polygons, float height)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    if (polygons.empty())
        return mesh;
    std::vector<int> ringEnds;
    triangulateTop(polygons, height, mesh->vertices(), mesh->indices(), ringEnds);
    makeBottom(mesh);
    makeSide(mesh, ringEnds);
    // Normals and bounds come last because they depend on the finished triangles and vertices.
    mesh->generateNormal();
    mesh->updateBoundingBox();
    return mesh;
}

}  // namespace graph
