#pragma once

// The support slicer: cuts the build plate's mesh models and contour-stack
// models into layers of closed integer rings (0.0001 mm). Layer i is cut at
// the middle of its slab, startZ + (i + 0.5) × layerHeight. Every layer gets
// one entry per mesh (modelIndex = the mesh's m_modelIndex), then one per
// contour-stack model.

#include <clipper.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "support/SliceData.h"
#include "support/SupportData.h"
#include "support/TriMesh.h"

namespace support {

class StlSlicer {
public:
    struct Segment {
        int32_t facet = 0;
        ClipperLib::IntPoint start;
        ClipperLib::IntPoint end;
        // The height of the cut (units): lets the chaining find the mesh
        // edges a chain's ends lie on.
        int32_t z = 0;
    };

    StlSlicer(int tolerance, int spacing);
    void setProgressCallback(ProgressCallback callback, void* user, int start, int end);

    void doSlice(const std::vector<TriMesh>& meshes, float startZ, float layerHeight, SliceData& out);
    // Cuts every mesh at height z (units) into the layer's entries.
    void sliceLayer(const std::vector<TriMesh>& meshes, int z, LayerData& layer);
    void intersectFacets(const std::vector<Point3i>& vertices, const std::vector<TriFacet>& facets, int z,
                         std::vector<Segment>& segments, std::unordered_map<int, int>& facetToSegment);
    // The segment of a facet with lone vertex `lone`: from the crossing of
    // lone–q to the crossing of lone–r.
    void instrectFace(const Point3i& lone, const Point3i& q, const Point3i& r, int z, Segment& segment);

    // Chaining of one mesh's segments into closed rings.
    void generatePolygons(const std::vector<TriFacet>& facets, const std::vector<Segment>& segments,
                          const std::unordered_map<int, int>& facetToSegment, ClipperLib::Paths& out);
    bool makePolygon(const std::vector<Segment>& segments, const std::vector<size_t>& chain, ClipperLib::Paths& out);
    void connectUnclosedPaths(const std::vector<Segment>& segments, std::vector<std::vector<size_t>>& openChains,
                              ClipperLib::Paths& out);
    // Output of a joined order (+i: chain i as it runs, −i: backwards);
    // empties the chains it used when it yields a ring.
    bool makePolygon(const std::vector<Segment>& segments, std::vector<std::vector<size_t>>& openChains,
                     const std::deque<int>& order, ClipperLib::Paths& out);

    int m_tolerance;
    int m_spacing;
    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;
    int m_progressStart = 0;
    int m_progressEnd = 100;

private:
    // The mesh's open edges (used by one facet) walked into loops, one per
    // opening; built once per mesh and slicing run.
    struct Boundary;
    // A mesh's boundary, built by the first layer that needs it.
    struct LazyBoundary;

    static std::shared_ptr<const Boundary> buildBoundary(const TriMesh& mesh);
    // What generatePolygons does, with the mesh's openings known to the last
    // pass (mesh and boundary may be null: then no end lies on an opening).
    // Without facetToSegment the segments must be in increasing facet order
    // and are looked up by bisection.
    void assemble(const std::vector<TriFacet>& facets, const TriMesh* mesh, LazyBoundary* boundary,
                  const std::vector<Segment>& segments, const std::unordered_map<int, int>* facetToSegment,
                  ClipperLib::Paths& out, ClipperLib::Paths* chords);
    void connectOpen(const TriMesh* mesh, LazyBoundary* boundary, const std::vector<Segment>& segments,
                     std::vector<std::vector<size_t>>& openChains, ClipperLib::Paths& out, ClipperLib::Paths* chords);
    void finishEntry(const TriMesh& mesh, const std::vector<Segment>& segments,
                     const std::unordered_map<int, int>* facetToSegment, ModelData& entry);
    // One joining pass; near: ends closer than 0.05 mm meet, else only equal
    // ones.
    void joinPass(const std::vector<Segment>& segments, std::vector<std::vector<size_t>>& openChains, bool near,
                  ClipperLib::Paths& out);
    // The last pass: what is still open is closed across the mesh's
    // openings. Ends that meet exactly go on to each other; an end on an
    // open edge goes on to a start on the same opening, chosen so that the
    // chords of one opening never cross along it and are shortest in sum.
    // A chain that nothing answers is closed on itself. Each chord is
    // appended to chords when given.
    void closeAcrossOpenings(const TriMesh* mesh, const Boundary* boundary, const std::vector<Segment>& segments,
                             std::vector<std::vector<size_t>>& openChains, ClipperLib::Paths& out,
                             ClipperLib::Paths* chords);

    // Boundaries of the meshes of the running slice, by mesh; the map is
    // only read while layers are assembled.
    std::unordered_map<const TriMesh*, std::shared_ptr<LazyBoundary>> m_boundaries;
};

class SlcSlicer {
public:
    SlcSlicer(int tolerance, int spacing);

    void doSlice(const SlcInfo& model, float startZ, float layerHeight, SliceData& out);
    void convertPolys(const std::vector<std::vector<bvmesh::Vector2>>& contours, const bvmesh::Matrix4& matrix,
                      ClipperLib::Paths& out);

    // The index the model's entries take when the layer list is still empty
    // (otherwise the number of entries already in layer 0).
    void setEntryIndex(int index) { m_entryIndex = index; }

    int m_tolerance;
    int m_spacing;

private:
    int m_entryIndex = 0;
};

class Slicer {
public:
    Slicer(int tolerance, int spacing);
    void setProgressCallback(ProgressCallback callback, void* user, int start, int end);
    // out must be empty; startZ and layerHeight in mm.
    void doSlice(const std::vector<TriMesh>& meshes, const std::vector<SlcInfo>& slcModels, float startZ,
                 float layerHeight, SliceData& out);

    int m_tolerance;
    int m_spacing;
    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;
    int m_progressStart = 0;
    int m_progressEnd = 100;
};

} // namespace support
