// The legacy dqp project reader over bytes in memory: records, a code, or a
// runtime error, never a crash, an overrun or an allocation the file does not
// pay for; what it accepts is consistent.

#include <cstring>
#include <sstream>
#include <string>

#include "DqpFormat.h"
#include "FuzzSupport.h"

// The first 64 bytes hold the magic text, which readPlate receives apart from the stream, so
// shorter inputs are dropped and the stream is set just behind them. Only code 0 leads to the
// record checks. Blocks are checked before models, because models refer to blocks by index.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace graph;
    if (size < 64)
        return 0;
    const char* bytes = fuzz::bytes(data);
    // strnlen stops at 64 when the field has no zero byte, so the magic never runs into the data
    // behind it.
    const std::string magic(bytes, strnlen(bytes, 64));
    std::istringstream in(std::string(bytes, size));
    in.seekg(64);
    dqp::Plate plate;
    int code = 0;
    try {
        code = dqp::readPlate(in, size, magic, plate, {});
    } catch (const std::runtime_error& e) {
        fuzz::check(e.what()[0] != '\0', "a refused file without a message");
        return 0;
    }
    fuzz::check(code == 0 || code == 1 || code == 5, "result code");
    fuzz::check(code != 5 || plate.version == 0, "unknown version accepted");
    if (code != 0)
        return 0;
    for (const dqp::Block& b : plate.blocks) {
        // The two negations make this an exclusive or: exactly one of mesh and slc is set.
        fuzz::check(!b.mesh != !b.slc, "a block is neither or both kinds");
        if (b.mesh) {
            const auto& m = *b.mesh;
            fuzz::check(m.indices().size() % 3 == 0, "index count not by three");
            fuzz::check(m.vertices().empty() || m.normals().size() == m.indices().size() / 3, "normal count");
            for (uint32_t i : m.indices())
                fuzz::check(i < m.vertices().size(), "index beyond the vertices");
        }
    }
    for (const dqp::Model& m : plate.models) {
        // Must precede the next check, which uses m.block as an index.
        fuzz::check(m.block < plate.blocks.size(), "model block index");
        fuzz::check(m.isMesh == bool(plate.blocks[m.block].mesh), "model kind and block kind");
        fuzz::check(!m.hasRaft || m.raft.mesh, "raft without mesh");
        for (const auto& s : m.supports)
            fuzz::check(s.points.size() >= 2, "support with fewer than two points");
    }
    return 0;
}
