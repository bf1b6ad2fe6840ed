// The program's side of the 3MF reader's pipe over any bytes: a stream is
// read whole or refused with std::runtime_error, never a crash, and what is
// read keeps the promises the adapter builds models on.

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "FuzzSupport.h"
#include "bvmesh/Mesh.h"
#include "io/ThreeMfWire.h"

namespace {

class Bytes : public graph::threemf::WireSource {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool read(void* to, size_t size) override
    {
        if (size > m_size - m_at)
            return false;
        std::memcpy(to, m_data + m_at, size);
        m_at += size;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size, m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes source(data, size);
    graph::ThreeMfLimits limits;
    limits.objects = 1000;
    limits.triangles = 100000;
    graph::threemf::WireResult result;
    try {
        result = graph::threemf::readWire(source, limits);
    } catch (const std::runtime_error&) {
        return 0;
    }
    fuzz::check(result.stop != graph::ReaderStop::None || (result.code >= 0 && result.code <= 3), "result code");
    fuzz::check(result.meshes.size() <= limits.objects && result.placements.size() <= limits.objects, "counts");
    size_t triangles = 0;
    for (const auto& mesh : result.meshes) {
        fuzz::check(!mesh->indices().empty() && mesh->indices().size() % 3 == 0, "whole triangles");
        fuzz::check(mesh->vertices().size() <= mesh->indices().size(), "vertices the triangles use");
        for (uint32_t i : mesh->indices())
            fuzz::check(i < mesh->vertices().size(), "index within the mesh");
        triangles += mesh->indices().size() / 3;
    }
    fuzz::check(triangles <= limits.triangles, "triangles within the limit");
    uint64_t placed = 0;
    for (const auto& p : result.placements) {
        fuzz::check(p.mesh < result.meshes.size(), "placement of a sent mesh");
        placed += result.meshes[p.mesh]->indices().size() / 3;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                fuzz::check(std::isfinite(p.matrix[r][c]), "finite placement");
    }
    fuzz::check(placed <= limits.triangles, "placed triangles within the limit");
    // Every byte of the stream was needed: a stream is bounded by its input.
    fuzz::check(triangles * 12 <= size, "more triangles than bytes");
    return 0;
}
