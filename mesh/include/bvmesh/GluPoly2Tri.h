#pragma once

#include <mutex>
#include <vector>

class GLUtesselator;

namespace bvmesh {

// A vertex the tessellator created where two contour edges cross.
struct p2t_vex_info_t {
    double vex[3] = {0.0, 0.0, 0.0};
    // The (up to four) vertices it was made from, as the tessellator passes
    // them: in practice the end points of the two crossing edges. Unused
    // entries are 0 with weight 0.
    int vexIdx[4] = {0, 0, 0, 0};
    double weight[4] = {0.0, 0.0, 0.0, 0.0};
};

// Triangulates closed planar contours (outlines and holes, possibly
// overlapping or self-crossing) with the GLU tessellator.
//
// Input: x, y, z doubles per vertex (vertex i at 3i..3i+2), the vertex count
// and the contour ends (for each contour the index one past its last vertex;
// strictly increasing, the last one equal to the vertex count). Results are
// indices into that vertex array; indices from the vertex count upward are
// vertices created where edges cross.
//
// Every getIndex returns true when something went wrong (a tessellator
// error, an unexpected primitive, malformed contour ends); output produced
// before the fault stays in the lists. All outputs are appended to.
//
// Each call keeps its working state to itself, so separate instances may
// triangulate on several threads at once; calls on one instance are
// serialised.
class GluPoly2Tri {
public:
    // windingRule: a GLU_TESS_WINDING_* value (100130 odd, 100131 non-zero …).
    // Throws std::runtime_error("gluNewTess") when no tessellator is available.
    explicit GluPoly2Tri(unsigned windingRule);
    ~GluPoly2Tri();
    GluPoly2Tri(const GluPoly2Tri&) = delete;
    GluPoly2Tri& operator=(const GluPoly2Tri&) = delete;

    // Triangles, fans and strips as the tessellator delivers them. A fan or
    // strip list holds one group per primitive: its vertex count, then its
    // indices. Crossing edges are an error.
    bool getIndex(const double* coords, int vexCnt, const std::vector<int>& contourEnds,
                  std::vector<int>& tris, std::vector<int>& fans, std::vector<int>& strips);
    // One triangle list, fans and strips converted. Crossing edges are an error.
    bool getIndex(const double* coords, int vexCnt, const std::vector<int>& contourEnds,
                  std::vector<int>& tris);
    // One triangle list; created vertices are appended to newVex as x, y, z.
    bool getIndex(const double* coords, int vexCnt, const std::vector<int>& contourEnds,
                  std::vector<double>& newVex, std::vector<int>& tris);
    // One triangle list; created vertices are appended as records.
    bool getIndex(const double* coords, int vexCnt, const std::vector<int>& contourEnds,
                  std::vector<p2t_vex_info_t>& newVexInfo, std::vector<int>& tris);

    // Appends the triangles of every fan group, then of every strip group, to
    // tris, keeping each primitive's winding. A group whose count runs past
    // the end of its list ends the conversion of that list.
    static void convertIndex(std::vector<int>& tris, const std::vector<int>& fans,
                             const std::vector<int>& strips);

private:
    struct CallState;

    bool getIndex(CallState& state, const double* coords, int vexCnt,
                  const std::vector<int>& contourEnds, bool combine);
    // One run into state whose fans and strips end up as triangles in tris.
    bool getTriangles(CallState& state, const double* coords, int vexCnt,
                      const std::vector<int>& contourEnds, bool combine, std::vector<int>& tris);

    // Tessellator callbacks; the last argument is the call's CallState.
    static void begin(unsigned type, void* state);
    static void vertex(void* data, void* state);
    static void end(void* state);
    static void error(unsigned code, void* state);
    static void combine(double coords[3], void* data[4], float weights[4], void** outData,
                        void* state);

    GLUtesselator* m_tess = nullptr;
    std::mutex m_mutex;
};

} // namespace bvmesh
