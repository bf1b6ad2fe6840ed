#pragma once

#include <memory>
#include <vector>

#include <QList>
#include <QPolygonF>
#include <QString>

#include "bvmesh/Mesh.h"

namespace graph {

// Solid letters for a text label: one closed mesh per UTF-16 code unit (mm;
// baseline at y = 0, bottom face z = 0, top face z = depth) and its advance.
class MakeFontMesh {
public:
    void makeFontMesh(const QString& text, float height, float depth,
                      std::vector<std::shared_ptr<bvmesh::Mesh>>& meshes, std::vector<float>& widths);

    QList<QPolygonF> makePolys(const QString& text, int index, float height, float& width);
    // An empty mesh for a character without outline, and for one whose top
    // face could not be triangulated (an open solid is never handed out).
    std::shared_ptr<bvmesh::Mesh> makeMesh(const QList<QPolygonF>& polygons, float depth);
    // False when the triangulator reported an error.
    bool triangulateTop(const QList<QPolygonF>& polygons, float depth, bool reversed,
                        std::vector<bvmesh::Vector3>& vertices, std::vector<uint32_t>& indices,
                        std::vector<int>& contourEnds);
    bool isReversed(const QList<QPolygonF>& polygons);
    void makeBottom(bvmesh::Mesh& mesh);
    void makeSide(bvmesh::Mesh& mesh, const std::vector<int>& contourEnds);
    static bool isClockwise(const QPolygonF& polygon);
    static int contains(const QPolygonF& first, const QPolygonF& second);
};

}  // namespace graph
