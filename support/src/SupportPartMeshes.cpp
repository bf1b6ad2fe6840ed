/*
 * Turns a support's path, listed from its top point to its bottom one, into a list of meshes with
 * matrices. Tips, posts and bases each span one path segment through makeTransformMatrix, while
 * balls and joints sit at single points. getSupportMesh enters getTreeMeshInfo, which checks the
 * input and runs placeTreeParts twice with the same arguments, so the placement has to hand out
 * the same parts on both runs.
 */
#include "support/SupportPartMeshes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "bvmesh/Matrix3.h"

namespace support {

using bvmesh::Matrix4;
using bvmesh::Vector3;

namespace {

Matrix4 translate(const Vector3& p)
{
    return Matrix4::makeTranslation(p);
}

Matrix4 scale(float x, float y, float z)
{
    return Matrix4::makeScaling(Vector3(x, y, z));
}

} // namespace

// Maps part height 0 to b and height 1 to a; with shear and flip the part is mirrored, so 0 goes
// to a and 1 to b. Shearing keeps cross-sections level, so neighbouring parts meet flush; the
// other branch turns the part along the segment and ignores flip.
Matrix4 SupportPartMeshes::makeTransformMatrix(const Vector3& a, const Vector3& b, bool flip, bool shear)
{
    if (shear) {
        // A (nearly) level segment cannot be sheared; the smallest height
        // keeps the shear finite for any segment inside the build volume.
        float c = a.z - b.z;
        if (std::fabs(c) < 1e-6f)
            c = c < 0.0f ? -1e-6f : 1e-6f;
        Matrix4 m;
        if (!flip) {
            // With a = (2, 0, 10) and b = (0, 0, 5), c is 5 and the x slope 0.4: the part's (0, 0,
            // 1) is scaled to height 5, then shifted to x = 2, z = 10, which is a.
            m = Matrix4(1, 0, (a.x - b.x) / c, b.x, 0, 1, (a.y - b.y) / c, b.y, 0, 0, 1, b.z, 0, 0, 0, 1);
        } else {
            m = Matrix4(1, 0, (b.x - a.x) / c, a.x, 0, 1, (b.y - a.y) / c, a.y, 0, 0, -1, a.z, 0, 0, 0, 1);
        }
        return m.concatenate(scale(1, 1, c));
    }
    Vector3 v = a - b;
    const float len = v.length();
    // Coincident points leave a zero vector here instead of dividing by zero.
    Vector3 w = len > 0.0f ? v * (1.0f / len) : v;
    bvmesh::Matrix3 r;
    r.makeupMatrix(Vector3::unitZ, w);
    return translate(b).concatenate(Matrix4(r)).concatenate(scale(1, 1, len));
}

std::vector<MeshTypeInfo> SupportPartMeshes::getSupportMesh(SupportType, const SupportData& data,
                                                            const SupportStructureParam& shape, float raftHeight)
{
    return getTreeMeshInfo(*Singleton<SupportMesh>::instance(), data, shape, Vector3::negativeUnitZ, raftHeight);
}

namespace {

// Places the parts of one support along its path, handing each to `add`
// (its kind and its placement). Run twice by getTreeMeshInfo: once to count
// the parts, so that their list is made at its size, and once to fill it.
// False when the path keeps no geometry to place: the parts handed so far
// are none of the support's.
template <typename Add>
bool placeTreeParts(const SupportData& data, const SupportStructureParam& shape, const Vector3& direction,
                    float raftHeight, Add&& add)
{
    // Works on a copy, as the ball tips move points. At least two points are needed, which
    // getTreeMeshInfo makes sure of.
    const std::size_t n = data.path.size();
    std::vector<Vector3> p = data.path;
    const float postR = shape.postDiameter / 2.0f;
    const Matrix4 postScale = scale(postR, postR, 1);
    auto ball = [](float r) { return scale(r, r, r); };

    if (shape.tipType == 1) {
        const float bigD = shape.tipBallDiameter;
        const float d = shape.tipDiameter;
        // Half the distance from the ball's centre to where its section is as wide as the tip:
        // diameters 0.5 and 0.3 give 0.4 * 0.25 = 0.1. The tip thus starts inside the ball.
        const float off = bigD > d ? std::sqrt(bigD * bigD - d * d) * 0.25f : 0.0f;
        float c = 0.0f;
        if (data.topTip && p[0].z - 0.5f * bigD > 0.001f) {
            add(TopBall, translate(p[0]).concatenate(ball(bigD / 2)));
            p[0] += direction * off;
            c = off;
        }
        float k = 0.0f;
        if (data.bottomPart && data.onModel) {
            Vector3& q = p.back();
            // Keeps the ball from dipping under z = 0. With ball diameter 0.5, off 0.1 and q.z
            // 0.1, zc is 0.25, the point rises to 0.35 and k records that rise, 0.25.
            const float zc = bigD / 2 > q.z ? bigD / 2 : q.z;
            add(BottomBall, translate(Vector3(q.x, q.y, zc)).concatenate(ball(bigD / 2)));
            k = off + zc - q.z;
            q.z = off + zc;
        }
        // The next point follows the top one's shift in height, but not below zero.
        p[1].z = std::max(0.0f, p[1].z + c * direction.z);
        if (n >= 3) {
            // A lone middle point serves both tips, so it goes halfway. With more points the two
            // bends may cross after shifting, and are then levelled to their mean.
            if (n == 3 && data.bottomPart && data.onModel) {
                p[1].z = (p[0].z + p[2].z) / 2;
            } else {
                p[n - 2].z += k;
                if (p[n - 2].z > p[1].z) {
                    const float mean = (p[n - 2].z + p[1].z) / 2;
                    p[n - 2].z = mean;
                    p[1].z = mean;
                }
            }
        }
        // Points within 0.001 in height of the last kept one are dropped, as a shear needs some
        // height. From here on m, not n, is the point count.
        std::vector<Vector3> kept{p[0]};
        for (std::size_t i = 1; i < p.size(); ++i)
            if (std::fabs(p[i].z - kept.back().z) > 0.001f)
                kept.push_back(p[i]);
        p.swap(kept);
        // All points at one height: no part geometry is left to place.
        if (p.size() < 2)
            return false;
    }

    const std::size_t m = p.size();
    if (m == 2) {
        SupportMeshType kind = Post;
        if (data.topTip)
            kind = TopTip;
        else if (data.bottomPart)
            kind = data.onModel ? BottomTip : Base;
        Matrix4 mat = SupportPartMeshes::makeTransformMatrix(p[0], p[1], false, kind != Post);
        if (kind == Post)
            mat = mat.concatenate(postScale);
        add(kind, mat);
        return true;
    }

    if (data.topTip) {
        Vector3 w = p[0] - p[1];
        w.normalise();
        const float s = std::sqrt(w.x * w.x + w.y * w.y);
        // Lowest edge of the tilted tip's wide end: postR 0.5, s 0.5 and p[1].z 0.1 give -0.15,
        // under z = 0, so the tip is sheared to stay level.
        const float zLow = p[1].z - postR * s;
        const bool sheared = zLow < -0.001f;
        add(TopTip, SupportPartMeshes::makeTransformMatrix(p[0], p[1], false, sheared));
        const bool slanted = std::fabs(p[1].x - p[0].x) > 0.001f || std::fabs(p[1].y - p[0].y) > 0.001f;
        // A rotated tip does not meet the level end of the part below flush; this ball covers the
        // bend.
        if (!sheared && p[0].z - p[1].z >= -0.001f && slanted)
            add(Joint, translate(p[1]).concatenate(ball(postR)));
    } else {
        add(Post, SupportPartMeshes::makeTransformMatrix(p[0], p[1], false, true).concatenate(postScale));
    }

    const Vector3 upper = p[m - 2];
    const Vector3 lower = p[m - 1];
    if (data.bottomPart && data.onModel) {
        add(BottomTip, SupportPartMeshes::makeTransformMatrix(upper, lower, true, true));
        const bool slanted = std::fabs(upper.x - lower.x) > 0.001f || std::fabs(upper.y - lower.y) > 0.001f;
        if (std::fabs(upper.z - lower.z) > 0.001f && slanted)
            add(Joint, translate(upper).concatenate(ball(postR)));
    } else if (data.bottomPart) {
        if (std::fabs(shape.baseHeight) <= 0.001f)
            add(Post, SupportPartMeshes::makeTransformMatrix(upper, lower, false, true).concatenate(postScale));
        else
            add(Base, SupportPartMeshes::makeTransformMatrix(upper, lower, false, true));
    } else {
        add(Post, SupportPartMeshes::makeTransformMatrix(upper, lower, false, true).concatenate(postScale));
        // The post ends above the raft, so a ball closes its end.
        if (lower.z - raftHeight > 0.001f) {
            Vector3 w = lower - upper;
            w.normalise();
            bvmesh::Matrix3 r;
            r.makeupMatrix(Vector3::unitZ, w);
            add(Joint, translate(lower).concatenate(Matrix4(r)).concatenate(ball(postR)));
        }
    }

    // The first and last segments are placed already: five points leave 1 to 2 and 2 to 3, three
    // leave none.
    for (std::size_t i = 1; i + 2 < m; ++i)
        add(Post, SupportPartMeshes::makeTransformMatrix(p[i], p[i + 1], false, true).concatenate(postScale));
    return true;
}

} // namespace

std::vector<MeshTypeInfo> SupportPartMeshes::getTreeMeshInfo(const SupportMesh& cache, const SupportData& data,
                                                             const SupportStructureParam& shape,
                                                             const Vector3& direction, float raftHeight)
{
    std::vector<MeshTypeInfo> parts;
    if (data.path.size() < 2)
        return parts;
    // Stored supports come from project files: a path or shape no printer
    // could hold (not finite, or far beyond any build volume) gives no parts
    // rather than matrices that overflow.
    constexpr float kMaxCoordinate = 1e5f; // mm
    constexpr float kMaxSize = 1e3f;       // mm
    auto usable = [](float v, float limit) { return std::isfinite(v) && std::fabs(v) <= limit; };
    for (const Vector3& q : data.path)
        if (!usable(q.x, kMaxCoordinate) || !usable(q.y, kMaxCoordinate) || !usable(q.z, kMaxCoordinate))
            return parts;
    for (float v : {shape.postDiameter, shape.tipDiameter, shape.tipBallDiameter, shape.baseDiameter,
                    shape.baseHeight, raftHeight})
        if (!usable(v, kMaxSize))
            return parts;
    std::size_t count = 0;
    if (!placeTreeParts(data, shape, direction, raftHeight, [&count](SupportMeshType, const Matrix4&) { ++count; }))
        return parts;
    parts.reserve(count);
    // The result needs no check, as the same input passed on the counting run.
    placeTreeParts(data, shape, direction, raftHeight, [&](SupportMeshType type, const Matrix4& m) {
        MeshTypeInfo info;
        info.type = type;
        info.mesh = cache.getMesh(type, shape);
        info.matrix = m;
        parts.push_back(std::move(info));
    });
    return parts;
}

} // namespace support
