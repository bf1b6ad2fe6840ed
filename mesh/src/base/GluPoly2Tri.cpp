/*
 * Triangulates polygons of one or more contours with the GLU tessellator and returns vertex
 * indices. The getIndex overloads without a CallState set one up with their output lists; the one
 * that takes it checks the contour ends and feeds the vertices while holding the mutex. During
 * that feeding GLU calls begin, vertex, end, combine and error, which append to the lists through
 * the state. Fans and strips are stored as groups led by their vertex count, which convertIndex
 * expands into plain triangles. A result of true means failure.
 */
#include "bvmesh/GluPoly2Tri.h"

#include <GL/glu.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace bvmesh {

namespace {

// Primitive type while no primitive is open.
constexpr unsigned kNoPrimitive = 7;

// The index travels inside the pointer value itself, so no vertex record has to outlive the call.
// These pointers must never be dereferenced.
void* indexToData(int index) { return reinterpret_cast<void*>(static_cast<intptr_t>(index)); }
int dataToIndex(void* data) { return static_cast<int>(reinterpret_cast<intptr_t>(data)); }

// GLU takes every callback as one generic function type, so the compiler cannot check signatures:
// each callback's parameters must match what GLU passes for its event.
template <typename Fn>
_GLUfuncptr glCallback(Fn fn) { return reinterpret_cast<_GLUfuncptr>(fn); }

} // namespace

// Everything one triangulation writes to. It lives on the caller's stack for
// the duration of one call and reaches the callbacks as the polygon data, so
// two triangulations never share it.
struct GluPoly2Tri::CallState {
    unsigned type = kNoPrimitive;
    // A position rather than a pointer, because the list may reallocate while the group grows. It
    // has a meaning only while a fan or strip is open.
    int cntIdx = 0;  // position of the open fan's or strip's vertex count
    std::vector<int>* tris = nullptr;
    std::vector<int>* fans = nullptr;
    std::vector<int>* strips = nullptr;
    // At most one of newVex and newVexInfo is set by the overloads here; both stay null when no
    // vertices may be created.
    std::vector<double>* newVex = nullptr;
    std::vector<p2t_vex_info_t>* newVexInfo = nullptr;
    int vexCnt = 0;  // first index of a created vertex
    bool isError = false;
};

GluPoly2Tri::GluPoly2Tri(unsigned windingRule)
{
    m_tess = gluNewTess();
    if (!m_tess)
        throw std::runtime_error("gluNewTess");
    // The _DATA events also pass the polygon data, which is how the static callbacks find their
    // CallState. No edge flag callback is registered, since with one GLU would emit separate
    // triangles only.
    gluTessCallback(m_tess, GLU_TESS_BEGIN_DATA, glCallback(&GluPoly2Tri::begin));
    gluTessCallback(m_tess, GLU_TESS_VERTEX_DATA, glCallback(&GluPoly2Tri::vertex));
    gluTessCallback(m_tess, GLU_TESS_END_DATA, glCallback(&GluPoly2Tri::end));
    gluTessCallback(m_tess, GLU_TESS_ERROR_DATA, glCallback(&GluPoly2Tri::error));
    gluTessProperty(m_tess, GLU_TESS_WINDING_RULE, static_cast<GLdouble>(windingRule));
}

GluPoly2Tri::~GluPoly2Tri()
{
    if (m_tess)
        gluDeleteTess(m_tess);
}

// Leaves fans and strips unexpanded, each group as its count followed by its indices. The lists
// are appended to, not cleared. Without a combine callback, contours that cross make GLU report an
// error.
bool GluPoly2Tri::getIndex(const double* coords, int vexCnt, const std::vector<int>& contourEnds,
                           std::vector<int>& tris, std::vector<int>& fans,
                           std::vector<int>& strips)
{
    CallState state;
    state.tris = &tris;
    state.fans = &fans;
    state.strips = &strips;
    state.vexCnt = vexCnt;
    return getIndex(state, coords, vexCnt, contourEnds, false);
}

bool GluPoly2Tri::getIndex(const double* coords, int vexCnt, const std::vector<int>& contourEnds,
                           std::vector<int>& tris)
{
    CallState state;
    return getTriangles(state, coords, vexCnt, contourEnds, false, tris);
}

// Vertices made where contours cross are appended to newVex as three doubles each. Their indices
// follow the input vertices, counting whatever newVex already holds.
bool GluPoly2Tri::getIndex(const double* coords, int vexCnt, const std::vector<int>& contourEnds,
                           std::vector<double>& newVex, std::vector<int>& tris)
{
    CallState state;
    state.newVex = &newVex;
    return getTriangles(state, coords, vexCnt, contourEnds, true, tris);
}

// Records for each created vertex its position, the indices of its four sources and their weights,
// so that a caller can blend other attributes the same way.
bool GluPoly2Tri::getIndex(const double* coords, int vexCnt, const std::vector<int>& contourEnds,
                           std::vector<p2t_vex_info_t>& newVexInfo, std::vector<int>& tris)
{
    CallState state;
    state.newVexInfo = &newVexInfo;
    return getTriangles(state, coords, vexCnt, contourEnds, true, tris);
}

bool GluPoly2Tri::getTriangles(CallState& state, const double* coords, int vexCnt,
                               const std::vector<int>& contourEnds, bool combine, std::vector<int>& tris)
{
    std::vector<int> fans, strips;
    state.tris = &tris;
    state.fans = &fans;
    state.strips = &strips;
    state.vexCnt = vexCnt;
    // The conversion below runs after a failure too, so tris may then hold the part that was
    // finished.
    const bool failed = getIndex(state, coords, vexCnt, contourEnds, combine);
    convertIndex(tris, fans, strips);
    return failed;
}

bool GluPoly2Tri::getIndex(CallState& state, const double* coords, int vexCnt,
                           const std::vector<int>& contourEnds, bool combine)
{
    // Malformed contour ends would make the vertex loop skip contour breaks or
    // read past the coordinates; refuse them before the tessellator sees anything.
    if (vexCnt < 0 || (vexCnt > 0 && coords == nullptr)) {
        std::printf("GluPoly2Tri: invalid vertex count %d\n", vexCnt);
        return true;
    }
    int previous = 0;
    for (int e : contourEnds) {
        // Each end is exclusive: {4, 8} with 8 vertices means contours 0 to 3 and 4 to 7. Since
        // previous starts at 0, an empty first contour is refused as well.
        if (e <= previous || e > vexCnt) {
            std::printf("GluPoly2Tri: contour ends must increase strictly up to the vertex "
                        "count %d, got %d after %d\n", vexCnt, e, previous);
            return true;
        }
        previous = e;
    }
    // This also catches an empty list of ends for a polygon that has vertices.
    if (previous != vexCnt) {
        std::printf("GluPoly2Tri: the last contour end %d is not the vertex count %d\n",
                    previous, vexCnt);
        return true;
    }
    // An empty polygon succeeds with no output.
    if (vexCnt == 0)
        return false;

    // All calls on this object share one tessellator, so the lock must cover everything from the
    // choice of combine callback to the end of the polygon.
    std::lock_guard<std::mutex> lock(m_mutex);
    state.isError = false;
    state.type = kNoPrimitive;
    // Set anew on each call, because the previous one may have chosen otherwise; null removes the
    // callback.
    gluTessCallback(m_tess, GLU_TESS_COMBINE_DATA,
                    combine ? glCallback(&GluPoly2Tri::combine) : nullptr);

    gluTessBeginPolygon(m_tess, &state);
    gluTessBeginContour(m_tess);
    size_t endIdx = 0;
    for (int j = 0; j < vexCnt; ++j) {
        // The last end equals vexCnt, which j never reaches, so endIdx stays inside contourEnds
        // and the final contour is closed after the loop.
        if (j == contourEnds[endIdx]) {
            gluTessEndContour(m_tess);
            gluTessBeginContour(m_tess);
            ++endIdx;
        }
        // The tessellator copies the coordinates; it never writes through the pointer.
        gluTessVertex(m_tess, const_cast<GLdouble*>(coords + 3 * static_cast<size_t>(j)),
                      indexToData(j));
    }
    gluTessEndContour(m_tess);
    gluTessEndPolygon(m_tess);
    return state.isError;
}

void GluPoly2Tri::convertIndex(std::vector<int>& tris, const std::vector<int>& fans,
                               const std::vector<int>& strips)
{
    // Visits every complete group of a list: fn(first index position, count).
    auto forEachGroup = [](const std::vector<int>& list, auto&& fn) {
        size_t pos = 0;
        while (pos < list.size()) {
            const int n = list[pos];
            // A count that is negative or larger than what remains ends the walk, so a damaged
            // group is never read past the list.
            if (n < 0 || static_cast<size_t>(n) > list.size() - pos - 1)
                return;
            fn(pos + 1, n);
            pos += 1 + static_cast<size_t>(n);
        }
    };

    // A first pass counts the indices to come so that tris grows once: n vertices make n - 2
    // triangles, and groups of fewer than three make none.
    size_t extra = 0;
    auto count = [&extra](size_t, int n) {
        if (n > 2)
            extra += 3 * static_cast<size_t>(n - 2);
    };
    forEachGroup(fans, count);
    forEachGroup(strips, count);
    tris.reserve(tris.size() + extra);

    forEachGroup(fans, [&](size_t w, int n) {
        // The fan 0 1 2 3 becomes 0 1 2 and 0 2 3: the first vertex is in each triangle.
        for (int k = 0; k + 2 < n; ++k) {
            tris.push_back(fans[w]);
            tris.push_back(fans[w + k + 1]);
            tris.push_back(fans[w + k + 2]);
        }
    });
    forEachGroup(strips, [&](size_t w, int n) {
        // The strip 0 1 2 3 becomes 0 1 2 and then 2 1 3.
        for (int k = 0; k + 2 < n; ++k) {
            // Every other strip triangle runs the other way round; swapping its
            // first two corners keeps the strip's winding.
            if (k % 2 == 0) {
                tris.push_back(strips[w + k]);
                tris.push_back(strips[w + k + 1]);
            } else {
                tris.push_back(strips[w + k + 1]);
                tris.push_back(strips[w + k]);
            }
            tris.push_back(strips[w + k + 2]);
        }
    });
}

void GluPoly2Tri::begin(unsigned type, void* statePtr)
{
    CallState& state = *static_cast<CallState*>(statePtr);
    state.type = type;
    if (type == GL_TRIANGLE_FAN) {
        // A count of 0 is stored ahead of the group and raised by vertex for each index, as the
        // final size is not known yet.
        state.cntIdx = static_cast<int>(state.fans->size());
        state.fans->push_back(0);
    } else if (type == GL_TRIANGLE_STRIP) {
        state.cntIdx = static_cast<int>(state.strips->size());
        state.strips->push_back(0);
    } else if (type != GL_TRIANGLES) {
        state.isError = true;
    }
}

void GluPoly2Tri::vertex(void* data, void* statePtr)
{
    CallState& state = *static_cast<CallState*>(statePtr);
    const int index = dataToIndex(data);
    switch (state.type) {
    case GL_TRIANGLES:
        state.tris->push_back(index);
        break;
    case GL_TRIANGLE_FAN:
        state.fans->push_back(index);
        ++(*state.fans)[state.cntIdx];
        break;
    case GL_TRIANGLE_STRIP:
        state.strips->push_back(index);
        ++(*state.strips)[state.cntIdx];
        break;
    // Reached when no primitive is open or begin met a type it does not handle.
    default:
        state.isError = true;
        break;
    }
}

void GluPoly2Tri::end(void* statePtr)
{
    // Any vertex arriving before the next begin now counts as an error.
    static_cast<CallState*>(statePtr)->type = kNoPrimitive;
}

void GluPoly2Tri::error(unsigned code, void* statePtr)
{
    const GLubyte* text = gluErrorString(code);
    std::printf("%s\n", text ? reinterpret_cast<const char*>(text) : "unknown tessellator error");
    std::fflush(stdout);
    // Only the flag is set here; the feeding loop runs on, and getIndex reports the failure once
    // the polygon has ended.
    static_cast<CallState*>(statePtr)->isError = true;
}

// GLU calls this when it needs a vertex at a crossing or merges close ones. The index written to
// outData comes back later through vertex like any input index.
void GluPoly2Tri::combine(double coords[3], void* data[4], float weights[4], void** outData,
                          void* statePtr)
{
    CallState& state = *static_cast<CallState*>(statePtr);
    int index = 0;
    if (state.newVexInfo) {
        index = state.vexCnt + static_cast<int>(state.newVexInfo->size());
        p2t_vex_info_t info;
        for (int i = 0; i < 3; ++i)
            info.vex[i] = coords[i];
        for (int i = 0; i < 4; ++i) {
            info.vexIdx[i] = dataToIndex(data[i]);
            info.weight[i] = weights[i];
        }
        state.newVexInfo->push_back(info);
    } else if (state.newVex) {
        // With 8 input vertices and one created before (three doubles), the next index is 8 + 1 =
        // 9. It must be computed before the insertion.
        index = state.vexCnt + static_cast<int>(state.newVex->size() / 3);
        state.newVex->insert(state.newVex->end(), coords, coords + 3);
    } else {
        // Combining is only registered together with an output for created vertices.
        state.isError = true;
    }
    *outData = indexToData(index);
}

} // namespace bvmesh
