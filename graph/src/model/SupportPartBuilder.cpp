/*
 * Hands a support's path and shape to the support library's generator and copies the parts it
 * returns into records free of library types. It also carries face normals through a placement for
 * the picking code.
 */
#include "model/SupportPartBuilder.h"

#include <cmath>
#include <cstdio>

#include "bvmesh/Matrix3.h"
#include <exception>

#include "support/SupportGenerator.h"

namespace graph {
namespace detail {

bvmesh::Vector3 transformNormal(const bvmesh::Matrix4& matrix, const bvmesh::Vector3& normal)
{
    bvmesh::Matrix3 block;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            block[r][c] = matrix[r][c];
    // The inverse-transpose keeps a normal perpendicular under uneven scaling: with x doubled, (1,
    // 1, 0) becomes (0.5, 1, 0) before normalising.
    bvmesh::Vector3 n = block.inverse(0.0f).transpose() * normal;
    // The negated comparison also catches NaN, which a plain test for zero length would let
    // through to normalise.
    if (!(n.length() > 0.0f) || !std::isfinite(n.length()))
        return bvmesh::Vector3();
    n.normalise();
    return n;
}

std::vector<PlacedPart> buildSupportParts(int supportType, const PartPath& path, const PartShape& shape,
                                          float raftHeight)
{
    support::SupportData data;
    data.mark = path.error;
    data.topTip = path.topTip;
    data.bottomPart = path.bottomPiece;
    data.onModel = path.bottomOnModel;
    data.path = path.path;
    data.position = path.contact;
    data.transform = path.matrix;
    support::SupportStructureParam p;
    p.tipType = shape.tipType;
    p.postDiameter = shape.postDiameter;
    p.tipDiameter = shape.tipDiameter;
    p.tipAngle = shape.tipAngle;
    p.tipBallDiameter = shape.tipBallDiameter;
    p.baseDiameter = shape.baseDiameter;
    p.baseHeight = shape.baseHeight;
    std::vector<PlacedPart> out;
    try {
        support::SupportGenerator generator;
        const auto parts = generator.getSupportMeshInfo(static_cast<support::SupportType>(supportType), data, p,
                                                        raftHeight);
        out.reserve(parts.size());
        for (const auto& part : parts)
            out.push_back({static_cast<int>(part.type), part.mesh, part.matrix});
    } catch (const std::exception& e) {
        std::printf("Exception: %s\n", e.what());
        // Parts copied before the throw are dropped, so a caller gets the whole support or
        // nothing.
        out.clear();
    }
    return out;
}

}  // namespace detail
}  // namespace graph
