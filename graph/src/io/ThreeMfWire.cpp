/*
 * Decodes the 3MF reader's byte stream into a WireResult, checking counts, indices and floats as
 * they arrive. readWire wraps the source in a Counted capped by maxWireBytes, checks the magic and
 * version, then takes tagged records through take, text and array. Order matters: a placement may
 * only name a mesh already received, because its triangle count and bounds are looked up on the
 * spot. An 'E' or 'D' record ends the reading; a broken stream ends in bad, whose exception
 * discards the partial result. Bytes after the last record are not looked at here, so runReader
 * tests for them.
 */
#include "ThreeMfWire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "bvmesh/Mesh.h"

namespace graph {
namespace threemf {

namespace {

[[noreturn]] void bad(const std::string& why) { throw std::runtime_error("3MF reader wrote a broken stream: " + why); }

// Counts what the stream hands over against the most it may.
class Counted {
public:
    Counted(WireSource& source, uint64_t most) : m_source(source), m_most(most) {}
    bool read(void* to, size_t size)
    {
        // Counted before the read, so a request that would pass the cap is refused without
        // touching the source; exactly m_most bytes still pass.
        m_bytes += size;
        if (m_bytes > m_most)
            bad("more than " + std::to_string(m_most) + " bytes");
        return m_source.read(to, size);
    }

private:
    WireSource& m_source;
    uint64_t m_most;
    uint64_t m_bytes = 0;
};

template <typename T>
T take(Counted& source, const char* what)
{
    // Filled byte for byte in the machine's own layout, so T must be trivially copyable and the
    // writer must use the same width and byte order.
    T value;
    if (!source.read(&value, sizeof(value)))
        bad(std::string("it ends inside ") + what);
    return value;
}

std::string text(Counted& source, const char* what)
{
    const uint32_t length = take<uint32_t>(source, what);
    // Checked before the string is allocated, so a false length cannot claim memory.
    if (length > kMaxWireText)
        bad(std::string(what) + " longer than " + std::to_string(kMaxWireText) + " bytes");
    std::string s(length, '\0');
    if (length && !source.read(&s[0], length))
        bad(std::string("it ends inside ") + what);
    return s;
}

// Fills `out` with `count` elements, growing it as the bytes arrive, so a
// stream that states more than it holds costs no more than it sent.
template <typename T>
void array(Counted& source, std::vector<T>& out, size_t count, const char* what)
{
    // About 4 MiB a step: for a 12-byte vertex that is 349525 elements.
    constexpr size_t kStep = (size_t(4) << 20) / sizeof(T);
    out.clear();
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(kStep, count - done);
        out.resize(done + n);
        // data() is fetched again after each resize, which may have moved the elements.
        if (!source.read(out.data() + done, n * sizeof(T)))
            bad(std::string("it ends inside ") + what);
        done += n;
    }
}

// Record sizes at their largest, in bytes.
constexpr uint64_t kTextRecord = 1 + 4;                      // and its text
constexpr uint64_t kMeshRecord = 1 + 4 + 4 + 4;              // and its name and arrays
constexpr uint64_t kPlacementRecord = 1 + 4 + 12 * 4;
constexpr uint64_t kLeftOutRecord = 1 + 4;
constexpr uint64_t kEndRecord = 1 + 4 + 4 + kMaxWireText;    // an error with its text
// 12 bytes of indices and 36 of vertices, 48 in all. This is an upper bound only because readWire
// refuses a mesh with more than three vertices per triangle.
constexpr uint64_t kTriangleBytes = 3 * 4 + 3 * 3 * 4;        // indices and at most three new vertices

}  // namespace

// The most a stream within the record limits can take: 71 bytes per object (13 + 53 + 5) and 48
// per triangle, plus the shared text budgets. A field added to a record must be added here too, or
// valid streams near the limits are refused.
uint64_t maxWireBytes(const ThreeMfLimits& limits)
{
    return sizeof(kWireMagic) + 4 + kMaxWireNotes * kTextRecord + kMaxWireNoteBytes +
           limits.objects * (kMeshRecord + kPlacementRecord + kLeftOutRecord) + kMaxWireNames +
           limits.triangles * kTriangleBytes + kEndRecord;
}

WireResult readWire(WireSource& from, const ThreeMfLimits& limits)
{
    Counted source(from, maxWireBytes(limits));
    char magic[4];
    if (!source.read(magic, sizeof(magic)) || std::memcmp(magic, kWireMagic, sizeof(magic)) != 0)
        bad("no header");
    if (take<uint32_t>(source, "the header") != kWireVersion)
        bad("another version");

    WireResult result;
    // Each mesh's bounds, for the placements that follow it.
    std::vector<MeshBounds> bounds;
    // `triangles` counts geometry once as sent, `placed` once per placement: a 100-triangle mesh
    // placed five times adds 100 to the first and 500 to the second.
    uint64_t triangles = 0, placed = 0, names = 0, notes = 0;
    // Meshes, placements and objects left out, each up to the object limit,
    // the notes and the end.
    const uint64_t mostRecords = 3 * limits.objects + kMaxWireNotes + 1;
    for (uint64_t records = 1;; ++records) {
        if (records > mostRecords)
            bad("more than " + std::to_string(mostRecords) + " records");
        // Running out of bytes here is an error too: only an 'E' or 'D' record completes a stream.
        const char tag = take<char>(source, "a record tag");
        switch (tag) {
        case 'N':
            if (result.dropped.size() >= kMaxWireNotes)
                bad("more than " + std::to_string(kMaxWireNotes) + " dropped relationships");
            result.dropped.push_back(text(source, "a relationship target"));
            notes += result.dropped.back().size();
            if (notes > kMaxWireNoteBytes)
                bad("dropped relationships of more than " + std::to_string(kMaxWireNoteBytes) + " bytes");
            break;
        case 'M': {
            if (result.meshes.size() >= limits.objects)
                bad("more meshes than " + std::to_string(limits.objects));
            auto mesh = std::make_shared<bvmesh::Mesh>();
            mesh->setName(text(source, "an object name"));
            names += mesh->name().size();
            if (names > kMaxWireNames)
                bad("object names of more than " + std::to_string(kMaxWireNames) + " bytes");
            const uint32_t vertexCount = take<uint32_t>(source, "a mesh");
            const uint32_t triangleCount = take<uint32_t>(source, "a mesh");
            if (triangleCount == 0)
                bad("a mesh without triangles");
            triangles += triangleCount;
            if (triangles > limits.triangles)
                bad("more triangles than " + std::to_string(limits.triangles));
            // The reader sends only the vertices the triangles use.
            if (vertexCount > 3 * uint64_t(triangleCount))
                bad("more vertices than its triangles use");
            // The floats are read straight into the vertices and viewed as a float array for the
            // bounds; padding would break both.
            static_assert(sizeof(bvmesh::Vector3) == 3 * sizeof(float), "vertex layout");
            array(source, mesh->vertices(), vertexCount, "vertices");
            array(source, mesh->indices(), 3 * size_t(triangleCount), "triangles");
            // With at least one triangle present, a mesh of zero vertices fails at its first
            // index, so boundsOf is not given an empty mesh.
            for (uint32_t index : mesh->indices())
                if (index >= vertexCount)
                    bad("a triangle names a vertex beyond the mesh");
            // Taken before the move empties `mesh`; both vectors grow together, so one index
            // serves for both.
            bounds.push_back(boundsOf(reinterpret_cast<const float*>(mesh->vertices().data()), vertexCount));
            result.meshes.push_back(std::move(mesh));
            break;
        }
        case 'I': {
            if (result.placements.size() >= limits.objects)
                bad("more placements than " + std::to_string(limits.objects));
            WireResult::Placement p;
            p.mesh = take<uint32_t>(source, "a placement");
            if (p.mesh >= result.meshes.size())
                bad("a placement of a mesh not sent before it");
            // Each placement becomes a model of its own: the triangles of
            // all of them are what the load holds and works on.
            placed += result.meshes[p.mesh]->indices().size() / 3;
            if (placed > limits.triangles)
                bad("placements of more triangles than " + std::to_string(limits.triangles));
            float rows[12];
            if (!source.read(rows, sizeof(rows)))
                bad("it ends inside a placement");
            // The stream carries three rows of four, row by row: rows[7] lands in [1][3]. The
            // fourth row stays the identity's.
            p.matrix = bvmesh::Matrix4::identity;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) {
                    if (!std::isfinite(rows[4 * r + c]))
                        bad("a placement that is not finite");
                    p.matrix[r][c] = rows[4 * r + c];
                }
            // Finite entries are not enough: a scale of 1e30 on a coordinate of 1e10 gives 1e40,
            // past the float maximum of about 3.4e38.
            if (!placesFinite(rows, bounds[p.mesh]))
                bad("a placement that takes its mesh past the float range");
            result.placements.push_back(p);
            break;
        }
        case 'L':
            if (result.leftOut.size() >= limits.objects)
                bad("more objects left out than " + std::to_string(limits.objects));
            result.leftOut.insert(take<uint32_t>(source, "an object left out"));
            break;
        case 'E': {
            const uint32_t stop = take<uint32_t>(source, "an error");
            // The reader may claim only these two; a timeout or a cancel is determined on this
            // side, by ChildStream.
            if (stop != uint32_t(ReaderStop::Refused) && stop != uint32_t(ReaderStop::OutOfMemory))
                bad("an unknown error kind");
            result.stop = static_cast<ReaderStop>(stop);
            result.message = text(source, "an error");
            // Meshes received before the error stay in the result, so a caller must look at `stop`
            // first, as runReader does.
            return result;
        }
        case 'D':
            result.code = take<int32_t>(source, "the end record");
            if (result.code < 0 || result.code > 3)
                bad("an unknown result code");
            return result;
        default:
            bad("an unknown record");
        }
    }
}

}  // namespace threemf
}  // namespace graph
