#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Plane.h"
#include "bvmesh/Triangle.h"
#include "bvmesh/Vector3.h"

namespace bvmesh {

// Number (0..7) of one bit in a face's flag set. The mesh core gives the bits
// no meaning; the repair library marks the faces it removed with bit 2.
enum FaceBitFlag {
    FaceBit0 = 0,
    FaceBit1 = 1,
    FaceBitRemoved = 2,
    FaceBit3 = 3,
    FaceBit4 = 4,
    FaceBit5 = 5,
    FaceBit6 = 6,
    FaceBit7 = 7,
};

// Hole-filling mode handed to the repair library.
enum HOLEFIX_MOD {
    // Holes of at most 99 edges, each by a minimum-area triangulation.
    HOLEFIX_SMALL = 0,
    // Every hole: 3 or 4 edges by minimum area, larger ones by advancing front.
    HOLEFIX_ALL = 1,
};

// One entry per face: for each corner the corner's vertex id in the repair
// library's numbering and the ids of the vertices adjacent to it.
struct VertexAdjVertexs {
    int ids[3] = {0, 0, 0};
    std::vector<uint32_t> lists[3];
};

struct intersectface_t {
    int faceId = 0;
    std::vector<int> faces;
};

struct shell_t {
    std::vector<int> faces;
    float volume = 0.0f;
    float area = 0.0f;
    int faceNum = 0;
    bool isClosed = false;
    bool isNoise = false;  // fewer than ten faces and a small measure
    int id = 0;
    std::vector<std::vector<int>> boundaries;
};

struct hole_t {
    int shellId = 0;
    int type = 0;  // 0 not to fill, 1 open hole, 2 hole to stitch
    std::vector<uint32_t> vertexIds;
    std::vector<Vector3> points;
};

// Result of one model check, filled by the repair library.
struct meshCheck_t {
    uint32_t errLevel = 0;  // 0 no defect, 1 minor, 2 severe
    std::vector<shell_t> shells;
    std::vector<std::vector<int>> antiNormalFaces;
    std::vector<std::vector<intersectface_t>> intersectFaces;
    std::vector<int> overlapFaces;
    std::vector<hole_t> holes;
    std::vector<int> isolateFaces;
    std::vector<int> deleteFaces;
    int errEdgeNum = 0;
    int faceNum = 0;
};

class Mesh;
using MeshPtr = std::shared_ptr<Mesh>;
// Meshes with their placements, as handed to the writers and the boolean module.
using MeshList = std::vector<std::pair<std::shared_ptr<Mesh>, Matrix4>>;

// The triangle mesh shared by every model, support part and primitive.
// Geometry is three flat arrays (positions in mm, one unit normal per face,
// three indices per face, counter-clockwise seen from outside); the rest are
// caches and annotations other subsystems fill.
class Mesh {
public:
    typedef void (*DestroyCallback)(Mesh*);

    Mesh();
    explicit Mesh(const std::string& name);
    // The copy gets no display lists and no destroy callback: it has its own
    // render cache.
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh&) = delete;
    virtual ~Mesh();

    void clear();
    void setDestoryCB(DestroyCallback fn) { m_destroyCB = fn; }

    const std::string& name() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }

    std::vector<Vector3>& vertices() { return m_vertices; }
    const std::vector<Vector3>& vertices() const { return m_vertices; }
    std::vector<Vector3>& normals() { return m_normals; }
    const std::vector<Vector3>& normals() const { return m_normals; }
    std::vector<uint32_t>& indices() { return m_indices; }
    const std::vector<uint32_t>& indices() const { return m_indices; }
    size_t faceCount() const { return m_indices.size() / 3; }

    const AABB& getAABB() const { return m_aabb; }
    void setAABB(const AABB& box) { m_aabb = box; }

    Triangle getTriangle(size_t i) const;
    void getTriangle(size_t i, Vector3& a, Vector3& b, Vector3& c) const;

    std::vector<uint32_t>& edges() { return m_edges; }
    const std::vector<uint32_t>& edges() const { return m_edges; }
    void setEdges(const std::vector<uint32_t>& list);
    std::vector<uint32_t>& outlines() { return m_outlines; }
    const std::vector<uint32_t>& outlines() const { return m_outlines; }
    void setOutlines(const std::vector<uint32_t>& list);

    std::vector<uint32_t>& displayLists() { return m_displayLists; }
    const std::vector<uint32_t>& displayLists() const { return m_displayLists; }

    const Plane& maxPlane() const { return m_maxPlane; }
    void setMaxPlane(const Plane& plane);
    void setMaxPlane(const Vector3& normal, float d);

    bool userFlag() const { return m_userFlag; }
    void setUserFlag(bool flag) { m_userFlag = flag; }

    void generateNormal();
    void updateBoundingBox();
    void centerModel();
    bool isValid() const;
    // Every index names a vertex (writers check this before reading through them).
    bool indicesInRange() const;
    float calcMeshArea() const;
    float calcVolume() const;
    bool isSame(const Mesh& other) const;
    void mergeMesh(const Mesh& other);
    bool intersect(const Mesh& other) const;

    // Shells, written by the repair library.
    int getShellsNum() const { return m_shellsNum; }
    void setShellsNum(int num) { m_shellsNum = num; }
    std::vector<int>& shellIds() { return m_shellIds; }
    const std::vector<int>& shellIds() const { return m_shellIds; }
    void getShellFaces(int shell, std::vector<int>& faces) const;
    void getShellVectors(int shell, std::vector<Vector3>& points) const;

    // Per-face flag sets.
    void initFacesFlags();
    // Throws std::out_of_range for a bit above 7; the face is not checked.
    void setFaceBitFlag(int face, int bit, bool on);
    void setFaceFlags(std::vector<std::bitset<8>>& flags) { m_faceFlags.swap(flags); }
    std::vector<std::bitset<8>>& faceFlags() { return m_faceFlags; }
    const std::vector<std::bitset<8>>& faceFlags() const { return m_faceFlags; }

    void originalMeshInfo();
    void getOriginalMesh(int& indexCount, int& faceCount) const;

    // Per-face vertex-neighbour table, filled by the repair library.
    void initVertexAdjVertexs();
    // Marks the table unfilled and gives its storage back: a mesh the repair
    // has not seen holds no table (36 bytes a face), however large it is.
    void clearVertexAdjVertexs();
    // Sets one face's entry; the caller's lists are emptied (their storage
    // stays with the caller for the next entry).
    void setVertexAdjVertexs(int face, const int* ids, std::vector<uint32_t>* lists);
    // Sets the whole table at once: corner k of face f names vertex
    // cornerIds[3f + k], whose list is lists[listStart[v] .. listStart[v + 1]).
    // Vertices shared by many faces keep one copy of their list. False (table
    // emptied) when an id has no list or the sizes do not fit the faces.
    bool setVertexAdjTable(const std::vector<int>& cornerIds, const std::vector<uint32_t>& listStart,
                           const std::vector<uint32_t>& lists);
    bool getVertexAdjVertexs(int face, int corner, int& id, std::vector<uint32_t>& list) const;

    // Cylindrical holes; detected once, the result is kept while hole faces exist.
    bool findHoles();
    bool hasHoleFace() const { return !m_holeFaces.empty(); }
    bool isHoleFace(int face) const { return m_holeFaces.count(face) != 0; }
    const std::set<int>& holeFaces() const { return m_holeFaces; }
    const Vector3& holeAxis() const { return m_holeAxis; }

private:
    void releaseGeometry();

    std::string m_name;
    AABB m_aabb;
    std::vector<Vector3> m_vertices;
    std::vector<Vector3> m_normals;
    std::vector<uint32_t> m_indices;
    std::vector<uint32_t> m_edges;
    std::vector<uint32_t> m_outlines;
    std::vector<uint32_t> m_displayLists;
    DestroyCallback m_destroyCB = nullptr;
    Plane m_maxPlane;
    std::vector<std::bitset<8>> m_faceFlags;
    bool m_userFlag = false;
    std::vector<int> m_shellIds;
    int m_shellsNum = 0;
    int m_originalIndexCount = 0;
    int m_originalFaceCount = 0;
    // The neighbour table in three flat arrays (a per-face record with its
    // own small lists costs an allocation per corner and is slow to walk):
    // per face corner its vertex id and where its list lies in the pool.
    struct AdjRef {
        uint32_t at = 0;
        uint32_t length = 0;
    };
    std::vector<int> m_adjIds;
    std::vector<AdjRef> m_adjRefs;
    std::vector<uint32_t> m_adjPool;
    bool m_adjValid = false;
    std::set<int> m_holeFaces;
    Vector3 m_holeAxis;
};

}  // namespace bvmesh
