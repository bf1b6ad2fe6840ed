/*
 * Turns a string into extruded glyph meshes, one per UTF-16 unit, along with their scaled advance
 * widths. Glyph outlines become polygons, which are tessellated into a top face at z = depth; that
 * face is copied to z = 0 and walls join the two. The order matters, because the bottom and side
 * steps derive their indices from the vertex layout left by the step before. A unit without an
 * outline still yields an empty mesh, so meshes and widths stay parallel.
 */
#include "graph/MakeFontMesh.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainterPath>
#include <QTransform>

#include "bvmesh/GluPoly2Tri.h"

namespace graph {

namespace {

constexpr unsigned kWindingOdd = 100130;  // GLU_TESS_WINDING_ODD
constexpr int kPixelSize = 256;

}  // namespace

void MakeFontMesh::makeFontMesh(const QString& text, float height, float depth,
                                std::vector<std::shared_ptr<bvmesh::Mesh>>& meshes, std::vector<float>& widths)
{
    meshes.clear();
    widths.clear();
    for (int i = 0; i < text.size(); ++i) {
        float width = 0.0f;
        const QList<QPolygonF> polygons = makePolys(text, i, height, width);
        meshes.push_back(makeMesh(polygons, depth));
        widths.push_back(width);
    }
}

QList<QPolygonF> MakeFontMesh::makePolys(const QString& text, int index, float height, float& width)
{
    QFont font;
    font.setPixelSize(kPixelSize);
    font.setWeight(75);
    const QFontMetrics metrics(font);
    // Outlines are flattened at kPixelSize and scaled afterwards, so the number of segments does
    // not depend on height. With height 64 the scale is 0.25 and an advance of 120 pixels becomes
    // 30.
    const float scale = height / float(kPixelSize);
    // The advance of the unit in its text (shaping context), not of the unit alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    width = float(metrics.charWidth(text, index)) * scale;
#pragma GCC diagnostic pop
    QPainterPath path;
    path.addText(QPointF(0, 0), font, QString(text.at(index)));
    QList<QPolygonF> polygons = path.toSubpathPolygons(QTransform());
    for (QPolygonF& polygon : polygons)
        for (QPointF& p : polygon)
            p = QPointF(p.x() * double(scale), p.y() * double(scale));
    return polygons;
}

std::shared_ptr<bvmesh::Mesh> MakeFontMesh::makeMesh(const QList<QPolygonF>& polygons, float depth)
{
    auto mesh = std::make_shared<bvmesh::Mesh>();
    if (polygons.isEmpty())
        return mesh;
    const bool reversed = isReversed(polygons);
    std::vector<int> ends;
    if (!triangulateTop(polygons, depth, reversed, mesh->vertices(), mesh->indices(), ends)) {
        mesh->vertices().clear();
        mesh->indices().clear();
        return mesh;
    }
    makeBottom(*mesh);
    makeSide(*mesh, ends);
    return mesh;
}

bool MakeFontMesh::triangulateTop(const QList<QPolygonF>& polygons, float depth, bool reversed,
                                  std::vector<bvmesh::Vector3>& vertices, std::vector<uint32_t>& indices,
                                  std::vector<int>& contourEnds)
{
    std::vector<double> coords;
    int fed = 0;
    for (const QPolygonF& polygon : polygons) {
        const int c = polygon.size();
        if (c >= 2) {
            // Index 0 is skipped in both directions because a closed subpath repeats its first
            // point at the end. Contours of 5 and 4 points thus feed 4 and 3, giving contourEnds 4
            // and 7; one with fewer than two points repeats the previous end.
            for (int k = 1; k < c; ++k) {
                const QPointF& p = polygon[reversed ? c - k : k];
                coords.insert(coords.end(), {p.x(), -p.y(), 0.0});
                ++fed;
            }
        }
        contourEnds.push_back(fed);
    }
    std::vector<double> created;
    std::vector<int> tris;
    const bool failed = bvmesh::GluPoly2Tri(kWindingOdd).getIndex(coords.data(), fed, contourEnds, created, tris);
    // Contour points go in first and points made by the tessellator after them: tris is used
    // unchanged as mesh indices, and makeSide finds contour points by position.
    for (int k = 0; k < fed; ++k)
        vertices.emplace_back(float(coords[size_t(3 * k)]), float(coords[size_t(3 * k + 1)]), depth);
    for (size_t k = 0; k + 2 < created.size(); k += 3)
        vertices.emplace_back(float(created[k]), float(created[k + 1]), depth);
    for (size_t t = 0; t + 2 < tris.size(); t += 3)
        indices.insert(indices.end(), {uint32_t(tris[t]), uint32_t(tris[t + 2]), uint32_t(tris[t + 1])});
    return !failed;
}

// Counts for each contour how many others hold its first point, and lets the first one with a
// count of 0 decide. A hole usually runs opposite to its outline, so its direction would give the
// wrong answer.
bool MakeFontMesh::isReversed(const QList<QPolygonF>& polygons)
{
    std::vector<int> inside(size_t(polygons.size()), 0);
    for (int i = 0; i < polygons.size(); ++i)
        for (int j = i + 1; j < polygons.size(); ++j) {
            if (polygons[i].isEmpty() || polygons[j].isEmpty())
                continue;
            if (polygons[i].containsPoint(polygons[j].first(), Qt::OddEvenFill))
                ++inside[size_t(j)];
            else if (polygons[j].containsPoint(polygons[i].first(), Qt::OddEvenFill))
                ++inside[size_t(i)];
        }
    int reference = 0;
    for (int i = 0; i < polygons.size(); ++i)
        if (inside[size_t(i)] == 0) {
            reference = i;
            break;
        }
    return isClockwise(polygons[reference]);
}

bool MakeFontMesh::isClockwise(const QPolygonF& polygon)
{
    int n = polygon.size();
    if (n == 0)
        return false;
    // QPointF's comparison is Qt's fuzzy one: a closing repeat of the first
    // point is not counted.
    if (polygon.first() == polygon.last())
        --n;
    if (n < 3)
        return false;
    // The sum is minus twice the signed area with y pointing up: (0,0), (1,0), (1,1) gives 1 + 0 -
    // 2 = -1, so not clockwise. Qt's y points down, and triangulateTop negates it later.
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        const int p = i == 0 ? n - 1 : i - 1;
        sum = float(double(sum) + (polygon[p].y() - polygon[i].y()) * (polygon[p].x() + polygon[i].x()));
    }
    return sum > 0.0f;
}

int MakeFontMesh::contains(const QPolygonF& first, const QPolygonF& second)
{
    if (first.isEmpty() || second.isEmpty())
        return 0;
    if (first.containsPoint(second.first(), Qt::OddEvenFill))
        return 1;
    if (second.containsPoint(first.first(), Qt::OddEvenFill))
        return 2;
    return 0;
}

void MakeFontMesh::makeBottom(bvmesh::Mesh& mesh)
{
    auto& v = mesh.vertices();
    auto& idx = mesh.indices();
    const uint32_t n = uint32_t(v.size());
    // Reserving up front keeps v[i] valid while emplace_back reads from the same vector.
    v.reserve(2 * n);
    for (uint32_t i = 0; i < n; ++i)
        v.emplace_back(v[i].x, v[i].y, 0.0f);
    const size_t tris = idx.size();
    // Bottom vertex i + n lies under top vertex i, and the swapped order makes the face look the
    // other way: with n = 4, (0, 2, 1) becomes (4, 5, 6).
    for (size_t t = 0; t + 2 < tris; t += 3)
        idx.insert(idx.end(), {idx[t] + n, idx[t + 2] + n, idx[t + 1] + n});
}

void MakeFontMesh::makeSide(bvmesh::Mesh& mesh, const std::vector<int>& contourEnds)
{
    auto& idx = mesh.indices();
    // Holds only once makeBottom has doubled the vertices.
    const uint32_t n = uint32_t(mesh.vertices().size() / 2);
    if (!contourEnds.empty())
        idx.reserve(idx.size() + 6 * size_t(contourEnds.back()));
    int s = 0;
    // With ends 4 and 7 the first contour gets edges 0-1, 1-2, 2-3 and the closing 3-0, the second
    // 4-5, 5-6 and 6-4. An end equal to the previous one marks an empty contour and adds no wall.
    for (int end : contourEnds) {
        const int e = end - 1;
        if (e >= s) {
            for (int g = s; g < e; ++g) {
                const uint32_t a = uint32_t(g), b = uint32_t(g + 1);
                idx.insert(idx.end(), {a, b, a + n, b, b + n, a + n});
            }
            const uint32_t ue = uint32_t(e), us = uint32_t(s);
            idx.insert(idx.end(), {ue, us, ue + n, us, us + n, ue + n});
        }
        s = end;
    }
}

}  // namespace graph
