// The svp project reader over bytes in memory: records or a runtime error,
// never a crash, an overrun or an allocation the file does not pay for; what
// it accepts is consistent.

#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "ProjectFormat.h"

// The header is decoded first and handed to readPlate along with a stream placed just behind it.
// The accepted plate is then held against the header's counts, and each model against the block it
// points to.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace graph::svp;
    if (size < kHeaderSize)
        return 0;
    const graph::svp::Header header = decodeHeader(fuzz::bytes(data));
    // The unsigned cast turns a negative version into a huge number, so it is skipped as well and
    // only 0, 1 and 2 go on.
    if (static_cast<uint32_t>(header.version) >= 3)
        return 0;
    std::istringstream in(std::string(fuzz::bytes(data), size));
    in.seekg(kHeaderSize);
    Plate plate;
    try {
        readPlate(in, size, header, plate, {});
    } catch (const std::runtime_error& e) {
        fuzz::check(e.what()[0] != '\0', "a refused file without a message");
        return 0;
    }
    fuzz::check(plate.blocks.size() == header.blockCount, "block count");
    fuzz::check(plate.models.size() == header.modelCount, "model count");
    for (const Block& b : plate.blocks) {
        fuzz::check(!b.mesh != !b.slc, "a block is neither or both kinds");
        if (b.mesh) {
            const auto& m = *b.mesh;
            fuzz::check(m.indices().size() % 3 == 0, "index count not by three");
            fuzz::check(m.normals().size() == m.indices().size() / 3, "normal count");
            for (uint32_t i : m.indices())
                fuzz::check(i < m.vertices().size(), "index beyond the vertices");
        }
    }
    for (const Model& m : plate.models) {
        // The sign is tested before the cast, as -1 would otherwise become a huge index. The
        // lookup on the next line depends on this check.
        fuzz::check(m.block >= 0 && static_cast<size_t>(m.block) < plate.blocks.size(), "model block index");
        const Block& b = plate.blocks[static_cast<size_t>(m.block)];
        // MeshModelKind needs a block with a mesh; any other kind needs one with an slc.
        fuzz::check(m.kind == MeshModelKind ? bool(b.mesh) : bool(b.slc), "model kind and block kind");
        fuzz::check(m.name.find('\0') == std::string::npos, "zero byte in a name");
        fuzz::check(!m.hasRaft || m.raft.mesh, "raft without mesh");
    }
    return 0;
}
