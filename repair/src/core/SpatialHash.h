#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "bvmesh/Vector3.h"
#include "bvrepair/Box3.h"
#include "bvrepair/Face.h"

namespace bvrepair {

// A cell of the uniform grid.
struct Point3i {
    int x = 0;
    int y = 0;
    int z = 0;
    constexpr bool operator==(const Point3i& o) const { return x == o.x && y == o.y && z == o.z; }
};

// Coordinates sign-extended to 64 bits and multiplied with unsigned
// wrap-around, which C++ defines (a signed overflow would not be).
struct HashFunctor {
    constexpr std::size_t operator()(const Point3i& p) const
    {
        const uint64_t x = static_cast<uint64_t>(static_cast<int64_t>(p.x));
        const uint64_t y = static_cast<uint64_t>(static_cast<int64_t>(p.y));
        const uint64_t z = static_cast<uint64_t>(static_cast<int64_t>(p.z));
        return static_cast<std::size_t>((x * 73856093u) ^ (y * 19349663u) ^ (z * 83492791u));
    }
};

// A uniform grid over a box with about one cell per face (never more cells
// than faces). Set lays the entries out cell by cell in one array, each
// cell's faces in face order; faces entered one by one afterwards (add,
// InsertObject) go to a hash multimap beside it. The table does not own the
// faces; the face list must neither grow nor shrink while the table is in use.
class SpatialHashTable {
public:
    // Sizes the grid and enters all live faces. An empty box makes the grid
    // box the faces' box, enlarged by a hundredth of its diagonal on every
    // side. An empty face list leaves the table empty.
    void Set(std::vector<Face>& faces, const Box3& box);
    // The same with the faces entered given by a mask (one entry per face)
    // instead of read from the faces' removed marks. A face is entered under
    // the cells its triangle meets.
    void Set(std::vector<Face>& faces, const Box3& box, const std::vector<unsigned char>& entered);
    // The same with the grid and its limit of entries sized for `sizedFor`
    // faces instead of the whole list: a table of a few of them, over the
    // box of those few.
    void Set(std::vector<Face>& faces, const Box3& box, const std::vector<unsigned char>& entered,
             std::size_t sizedFor);
    // The faces after `first` (by index) that may cut the query face: those
    // entered under a cell the query's triangle meets whose box overlaps
    // the query's box, each once (stamp and mark as for facesInBoxFrom).
    // In a cell where most faces share one vertex (the tip of a fan), a
    // query face on that vertex reads those of them whose angles round it
    // meet its own: two faces on one vertex meet elsewhere only where the
    // side of one opposite it comes close to the other. Reads
    // nothing it writes but stamp and result.
    void facesNearTriangle(std::vector<Face>& faces, const Face& query, std::size_t first,
                           std::vector<uint32_t>& stamp, uint32_t mark, std::vector<Face*>& result) const;
    // The same with the faces from index `lowest` on (the query's own face
    // included); with readHubs, a crowded cell's faces on the query's own
    // vertices are read too: every face whose query could return this one.
    void facesNearTriangleFrom(std::vector<Face>& faces, const Face& query, std::size_t lowest, bool readHubs,
                               std::vector<uint32_t>& stamp, uint32_t mark, std::vector<Face*>& result) const;
    // The live faces entered under the cells the query box touches whose own
    // box overlaps it, each once. Faces with the visit mark or the query mark
    // are skipped; every returned face gets the visit mark, which the caller
    // clears before the next query.
    int getInBox(std::vector<Face>& faces, const Box3& query, std::vector<Face*>& result);
    // The same faces as getInBox, in the same order, without touching the
    // face records: faces whose index is marked in skip are passed over, and
    // a face found in several cells is returned once (stamp, one entry per
    // face, holds mark for the faces already returned; the caller gives a new
    // mark to every query). No flag of any face changes.
    void facesInBox(std::vector<Face>& faces, const Box3& query, const std::vector<unsigned char>& skip,
                    std::vector<uint32_t>& stamp, uint32_t mark, std::vector<Face*>& result) const;
    // The same with the faces whose index is below `first` passed over:
    // when the faces are queried in order, each pair is met once, from its
    // earlier face. Reads nothing it writes but `stamp` and
    // `result`, so queries with their own stamps may run on several threads
    // at once.
    void facesInBoxFrom(std::vector<Face>& faces, const Box3& query, std::size_t first,
                        std::vector<uint32_t>& stamp, uint32_t mark, std::vector<Face*>& result) const;
    // About one cell per element, the cells as close to cubes as the size allows.
    static void BestDim(long long elems, const bvmesh::Vector3& size, Point3i& cells);
    void add(Face& face);
    void InsertObject(Face* face, const Point3i& cell);

    const Box3& box() const { return m_box; }
    const Point3i& size() const { return m_size; }
    const bvmesh::Vector3& cellSize() const { return m_cellSize; }
    std::size_t entryCount() const { return m_entries.size() + m_cells.size(); }
    // The sum over the cells of the square of their entry counts: about the
    // number of entries the queries of all entered faces read. A mesh whose
    // faces crowd into a few cells shows here before it is searched.
    double pairWork() const { return m_pairWork; }
    // The crowded cells read through grids of their own.
    std::size_t splitCount() const { return m_splits.size(); }

    // Set enters a face under at most this many cells on average (plus a
    // spare amount for small meshes), making the grid coarser until it does.
    static constexpr double kMostEntriesPerFace = 8.0;
    static constexpr double kSpareEntries = 1 << 12;
    // A face whose box covers fewer than this many cells along every axis
    // is entered under all of them; a larger one only under the cells its
    // triangle meets.
    static constexpr int kWholeBoxCells = 2;
    // Grids are first judged by every this-many-th face.
    static constexpr std::size_t kSampleStride = 64;
    // A cell looks for vertices many of its faces share from this many faces on.
    static constexpr uint32_t kHubEntries = 48;

private:
    // Faces below index `first` are passed over, as are those skip names.
    template <typename Skip>
    void collect(std::vector<Face>& faces, const Box3& query, std::size_t first, Skip skip,
                 std::vector<uint32_t>& stamp, uint32_t mark, std::vector<Face*>& result) const;
    // Calls visit(cell index, box, part) for every cell the face's triangle
    // meets, with the box of the triangle's part in that cell and the part
    // itself (null when the face is entered whole), always in one order.
    template <typename Visit>
    void forTriangleCells(const Face& face, Visit visit) const;
    // Cell along one axis, truncated toward zero and kept inside the int range.
    inline int cellOf(float c, int axis) const;
    inline Point3i cellOf(const bvmesh::Vector3& p) const;
    // The cells of a face's box, clamped to the grid; false for a box with a NaN.
    inline bool cellRange(const Box3& box, Point3i& lo, Point3i& hi) const;
    std::size_t cellIndex(int i, int j, int k) const
    {
        return (static_cast<std::size_t>(i) * static_cast<std::size_t>(m_size.y) + static_cast<std::size_t>(j)) *
                   static_cast<std::size_t>(m_size.z) +
               static_cast<std::size_t>(k);
    }

    Box3 m_box;
    bvmesh::Vector3 m_dimension;
    Point3i m_size;
    bvmesh::Vector3 m_cellSize;
    std::vector<uint32_t> m_cellStart;  // per cell, its first entry; one more at the end
    std::vector<Face*> m_entries;
    std::vector<Box3> m_entryBoxes;  // the box of each entry's part of its face in the entry's cell
    // The groups of a crowded cell: group g holds its faces on hub[g] (and
    // on none of the hubs before it), from entry start[g]; the faces on no
    // hub come first. Unused groups have hub -1 and start at the cell's end.
    struct HubGroups {
        int hub[4] = {-1, -1, -1, -1};
        uint32_t start[4] = {0, 0, 0, 0};
        float dir[3] = {0, 0, 0};       // the cell's sort direction; zero: x
        // Per group with angular: its faces sorted by their angles round
        // the hub, frame[g] holding the hub and the two directions across
        // the axis the angles are seen along.
        bool angular[4] = {false, false, false, false};
        double frame[4][9] = {};
        // Per group with angular: the most the angles of a face's side
        // opposite the hub are widened by to hold every point near it.
        double sidePad[4] = {0, 0, 0, 0};
        // The group whose frame sorts the faces on no hub, or -1: they
        // are sorted by their spans along dir.
        int restFrame = -1;
        // A crowded cell without hubs: its entry in m_splits, or kNoSplit.
        uint32_t split = 0xFFFFFFFFu;
    };
    // A crowded cell without hubs (a finely scanned patch, its faces much
    // smaller than the cell) in a grid of its own: per sub-cell, the cell's
    // entries whose boxes meet it, in face order. A query reads the
    // sub-cells its box meets instead of the run of its span, which across
    // a patch holds faces from all over the cell.
    struct CellSplit {
        int cells = 1;                // along every axis
        float origin[3] = {0, 0, 0};  // the cell's lowest corner
        float scale[3] = {0, 0, 0};   // sub-cells per unit of length
        // An entry as a query reads it: its span, its face and its box
        // (tested once the span meets), side by side, so that a sub-cell
        // is read as one stream.
        struct Item {
            float low;
            float high;
            uint32_t face;
            Box3 box;
        };
        std::vector<uint32_t> start;  // per sub-cell, its first item; one more at the end
        std::vector<Item> items;      // each sub-cell's in face order
    };
    static constexpr uint32_t kNoSplit = 0xFFFFFFFFu;
    // The sub-cells a box meets along one axis of a split, clamped to it:
    // two boxes that overlap meet a common sub-cell.
    static inline void splitRange(const CellSplit& split, const Box3& box, int axis, int& lo, int& hi);
    // About this many entries per sub-cell a surface crosses.
    static constexpr double kEntriesPerSubCell = 24.0;
    static constexpr int kMostSubCells = 16;  // along an axis
    // A split pays while each face is listed in a few of its sub-cells.
    static constexpr std::size_t kMostSplitItemsPerEntry = 8;
    std::vector<CellSplit> m_splits;
    // The unit direction the longest edges of entries [from, to) least follow.
    void sweepDirection(uint32_t from, uint32_t to, float (&dir)[3]) const;
    // The face's extent along dir, rounded outward.
    static void spanAlong(const Face& face, const float (&dir)[3], float& low, float& high);
    // The extent of the face's part in a cell (the whole face when there
    // is no part) along dir, rounded outward.
    template <typename Piece>
    static void spanOf(const Face& face, const Piece* piece, const float (&dir)[3], float& low, float& high);
    // The passes over the cells and the faces that may take up threads
    // falling spare meanwhile go in chunks of this many.
    static constexpr std::size_t kCellsPerChunk = 2048;
    static constexpr std::size_t kFacesPerChunk = 8192;
    // Loops over the faces of a cell fetch their records this many ahead.
    static constexpr uint32_t kFetchAhead = 8;
    // A cell sorts its faces along its own direction from this many on.
    static constexpr uint32_t kSweepEntries = 64;
    // Per entry, low and high of its span along its cell's direction (in a
    // cell without one, the x range of its box); the faces of such a cell
    // stand in face order within each group.
    std::vector<float> m_entrySpan;
    // Per entry, the highest end of the spans from the start of its part
    // (its cell's faces on no hub, or one group) up to it: a query passes
    // over the entries whose reach falls short of its span.
    std::vector<float> m_entryReach;
    // Where some crowded cell's faces are sorted round a hub: per face, its
    // first entry in face order (one more at the end), and per entry in
    // face order, its place in the table. A query face on the hub finds its
    // own angles there, its entries met in the order they were entered.
    std::vector<uint32_t> m_faceEntries;
    std::vector<uint32_t> m_placeOf;
    static constexpr int kMostHubs = 4;
    static constexpr uint32_t kNoGroups = 0xFFFFFFFFu;
    std::vector<uint32_t> m_groupOf;  // per cell, its entry in m_groups, or kNoGroups
    std::vector<HubGroups> m_groups;
    double m_pairWork = 0.0;
    std::unordered_multimap<Point3i, Face*, HashFunctor> m_cells;  // entered after Set
};

}  // namespace bvrepair
