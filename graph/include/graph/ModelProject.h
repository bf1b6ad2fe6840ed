#pragma once

#include <memory>
#include <vector>

#include "bvmesh/Mesh.h"
#include "bvmesh/Vector2.h"
#include "bvmesh/Vector3.h"
#include "graph/Contours.h"
#include "graph/Types.h"

class QImage;

namespace graph {

// Builds the slab of a projection raft: a top view of the model rendered
// into a 1000 x 1000 mask, grown by the offset, traced, simplified and closed
// into a solid from z 0 to the height. Needs a current OpenGL context for the
// rendering step; the other steps are plain functions on images and rings.
class ModelProject {
public:
    // A ring is a closed list of points in mm; the first ring of a polygon
    // is its outer boundary (counter-clockwise), the rest its holes.
    using Ring = std::vector<bvmesh::Vector2>;
    using Polygon = std::vector<Ring>;
    using Polygons = std::vector<Polygon>;

    static constexpr int kImageSize = 1000;
    static constexpr float kMarginFactor = 1.1f;
    static constexpr int kThreshold = 50;
    static constexpr float kTolerance = 0.1f;  // mm

    // The slab in the raft's frame (x, y relative to the centre of the
    // model's box). Always 0.
    int projectModel(std::shared_ptr<bvmesh::Mesh>& out, const std::shared_ptr<Model>& model, float offset,
                     float height);
    // The image steps of projectModel on an already rendered top view.
    std::shared_ptr<bvmesh::Mesh> meshFromImage(const QImage& rendered, float span, float offset, float height);

    static void thresholdImage(QImage& image, int threshold);
    // Grows the inside (value 1) of an 8-bit 0/1 image by the given pixels
    // in the chessboard sense, two pixels per pass; zero or a negative
    // count leaves it unchanged.
    static void makeOffset(QImage& image, int pixels);
    static void convertPolygons(Polygons& out, const std::vector<std::vector<Point>>& contours,
                                const std::vector<Node>& hierarchy, const Point& centre, float pixelSize);
    static void convertContour(Ring& out, const std::vector<Point>& points, const Point& centre, float pixelSize,
                               bool outer);
    static float area(const Ring& ring);
    // Simplifies the open sequence from the first point to the last.
    static void simplifyContour(Ring& points, float tolerance);
    static float calcPerpendicularDistance(const bvmesh::Vector2& p, const bvmesh::Vector2& a,
                                           const bvmesh::Vector2& b);
    static std::shared_ptr<bvmesh::Mesh> buildMesh(const Polygons& polygons, float height);
    static void triangulateTop(const Polygons& polygons, float height, std::vector<bvmesh::Vector3>& vertices,
                               std::vector<uint32_t>& indices, std::vector<int>& ringEnds);
    static void makeBottom(const std::shared_ptr<bvmesh::Mesh>& mesh);
    static void makeSide(const std::shared_ptr<bvmesh::Mesh>& mesh, const std::vector<int>& ringEnds);
};

}  // namespace graph
