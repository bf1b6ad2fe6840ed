// Support part meshes from stored support data: whatever a project file holds
// for a support's path and shape, the parts are built without a crash, and
// finite input never gives a matrix that is not finite.

#include "ByteReader.h"
#include "FuzzSupport.h"
#include "support/SupportPartMeshes.h"

#include <cmath>

using namespace support;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ByteReader in(data, size);
    bool finite = true;
    auto value = [&]() {
        const float v = in.take<float>();
        finite = finite && std::isfinite(v);
        return v;
    };
    SupportData d;
    for (int i = in.count(8); i > 0; --i) {
        const float x = value(), y = value(), z = value();
        d.path.emplace_back(x, y, z);
    }
    d.topTip = in.flag();
    d.bottomPart = in.flag();
    d.onModel = in.flag();
    SupportStructureParam s;
    s.tipType = in.count(3);
    s.postDiameter = value();
    s.tipDiameter = value();
    s.tipBallDiameter = value();
    s.baseDiameter = value();
    s.baseHeight = value();
    const float raft = value();
    for (const MeshTypeInfo& part : SupportPartMeshes::getSupportMesh(Pillar, d, s, raft)) {
        fuzz::check(part.mesh != nullptr, "a part without its mesh");
        if (!finite)
            continue;
        for (int k = 0; k < 16; ++k)
            fuzz::check(std::isfinite(part.matrix.ptr()[k]), "a non-finite matrix from finite input");
    }
    return 0;
}
