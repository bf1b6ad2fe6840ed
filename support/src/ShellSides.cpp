#include "support/ShellSides.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "bvmesh/Mesh.h"
#include "bvmesh/MeshTopology.h"

namespace support {

namespace {

using bvmesh::Vector3;

// Vertices closer than this share of the model's size are taken as one for
// the side test: an exporter that writes a vertex per face, or rounds the
// two sides of a seam differently, leaves hairline gaps that would split a
// closed part into open patches, each of which could then be given its own
// side.
constexpr double kGapShare = 1e-6;

double diagonal(const std::vector<Vector3>& vertices)
{
    if (vertices.empty())
        return 0.0;
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
        lo[k] = hi[k] = vertices[0][static_cast<std::size_t>(k)];
    for (const Vector3& v : vertices)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], double(v[static_cast<std::size_t>(k)]));
            hi[k] = std::max(hi[k], double(v[static_cast<std::size_t>(k)]));
        }
    return std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                     (hi[2] - lo[2]) * (hi[2] - lo[2]));
}

} // namespace

std::vector<uint8_t> ShellSides::facesToTurn(const bvmesh::Mesh& mesh, Summary* summary,
                                             const std::function<void(double)>& done)
{
    // Pairing the edges takes most of the time: the passes' shares as
    // measured on large scans.
    const auto tell = [&done](double share) {
        if (done)
            done(share);
    };
    const auto& vertices = mesh.vertices();
    const auto& indices = mesh.indices();
    const bvmesh::MeshEdges edges = bvmesh::pairEdgesAcrossGaps(
        vertices, indices, kGapShare * diagonal(vertices), [&tell](double share) { tell(0.6 * share); });
    bvmesh::ShellOrientation side =
        bvmesh::orientOutward(vertices, indices, edges, [&tell](double share) { tell(0.6 + 0.4 * share); });
    if (summary) {
        summary->shells = side.shells;
        summary->turnedShells = side.turnedShells;
        summary->turnedFaces = side.turnedFaces;
        summary->twistedEdges = side.twistedEdges;
    }
    return std::move(side.turn);
}

namespace {

// The normal a face of `mesh` should carry once `turn` is applied, or false
// when the one it carries already looks the way its winding does. A normal
// pointing the other way is reversed (exactly the one a reversed face would
// have been given), a missing length is taken from the winding.
bool wantedNormal(const bvmesh::Mesh& mesh, std::size_t t, bool turn, Vector3& normal)
{
    const auto& v = mesh.vertices();
    const auto& f = mesh.indices();
    if (t >= mesh.normals().size() || f[3 * t] >= v.size() || f[3 * t + 1] >= v.size() || f[3 * t + 2] >= v.size())
        return false;
    // In double: the winding of a sliver is decided by small differences.
    const Vector3 &a = v[f[3 * t]], &b = v[f[3 * t + 1]], &c = v[f[3 * t + 2]];
    const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double sign = turn ? -1.0 : 1.0;
    const double w[3] = {sign * (u[1] * e[2] - u[2] * e[1]), sign * (u[2] * e[0] - u[0] * e[2]),
                         sign * (u[0] * e[1] - u[1] * e[0])};
    const Vector3& given = mesh.normals()[t];
    const double along = given.x * w[0] + given.y * w[1] + given.z * w[2];
    const double l = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (along > 0 || l == 0)
        return false;
    if (along < 0)
        normal = -given;
    else
        normal = Vector3(static_cast<float>(w[0] / l), static_cast<float>(w[1] / l), static_cast<float>(w[2] / l));
    return true;
}

// What was found for a mesh in an earlier run: the turned copy, or none
// when the mesh looked out already. A user's mesh is kept across runs, so
// the next run (new parameters, more models on the plate) finds it here
// after one pass over its bytes instead of the whole orientation.
struct Remembered {
    const bvmesh::Mesh* source = nullptr;
    std::weak_ptr<bvmesh::Mesh> alive;
    uint64_t fingerprint = 0;
    std::shared_ptr<bvmesh::Mesh> copy;
};

// Word by word, multiply and rotate: a few milliseconds on a mesh of a
// million faces, where a byte-wise hash took tens.
template <typename T> uint64_t bytesHash(const std::vector<T>& list, uint64_t h)
{
    const std::size_t bytes = list.size() * sizeof(T);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(list.data());
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = ((h ^ word) * 0x9E3779B97F4A7C15ull);
        h ^= h >> 29;
    }
    for (; i < bytes; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h ^ bytes;
}

// Changes whenever the faces, their corners or their normals change.
uint64_t fingerprint(const bvmesh::Mesh& mesh)
{
    return bytesHash(mesh.normals(), bytesHash(mesh.vertices(), bytesHash(mesh.indices(), 0xCBF29CE484222325ull)));
}

} // namespace

std::shared_ptr<bvmesh::Mesh> ShellSides::turned(const bvmesh::Mesh& mesh, const std::vector<uint8_t>& turn)
{
    auto out = std::make_shared<bvmesh::Mesh>(mesh);
    auto& f = out->indices();
    auto& normals = out->normals();
    for (std::size_t t = 0; t < f.size() / 3; ++t) {
        const bool reverse = t < turn.size() && turn[t];
        Vector3 normal;
        if (wantedNormal(mesh, t, reverse, normal))
            normals[t] = normal;
        if (reverse)
            std::swap(f[3 * t + 1], f[3 * t + 2]);
    }
    return out;
}

ModelInfo ShellSides::outward(const ModelInfo& info, const std::function<void(double)>& done)
{
    static std::mutex lock;
    static std::vector<Remembered> remembered;
    ModelInfo out = info;
    // Each mesh's share of the work is its share of the faces.
    double faces = 0.0, before = 0.0;
    for (const MeshInfoAABB& m : info.meshes)
        if (m.mesh)
            faces += static_cast<double>(m.mesh->indices().size() / 3);
    for (std::size_t i = 0; i < out.meshes.size(); ++i) {
        const std::shared_ptr<bvmesh::Mesh> source = out.meshes[i].mesh;
        if (!source)
            continue;
        const double share = faces > 0.0 ? static_cast<double>(source->indices().size() / 3) / faces : 0.0;
        const auto tell = [&](double part) {
            if (done)
                done(before + share * part);
        };
        const uint64_t print = fingerprint(*source);
        {
            std::lock_guard<std::mutex> guard(lock);
            remembered.erase(std::remove_if(remembered.begin(), remembered.end(),
                                            [](const Remembered& r) { return r.alive.expired(); }),
                             remembered.end());
            const auto known = std::find_if(remembered.begin(), remembered.end(), [&](const Remembered& r) {
                return r.source == source.get() && r.fingerprint == print;
            });
            if (known != remembered.end()) {
                if (known->copy)
                    out.meshes[i].mesh = known->copy;
                before += share;
                tell(0.0);
                continue;
            }
        }
        Summary summary;
        const std::vector<uint8_t> turn = facesToTurn(*source, &summary, tell);
        if (summary.twistedEdges > 0)
            printf("support: model %zu has %zu edges whose faces cannot be given one side; repair it for supports "
                   "that follow its surface there\n",
                   i, summary.twistedEdges);
        bool change = summary.turnedFaces > 0;
        Vector3 unused;
        for (std::size_t t = 0; !change && t < turn.size(); ++t)
            change = wantedNormal(*source, t, false, unused);
        const std::shared_ptr<bvmesh::Mesh> copy = change ? turned(*source, turn) : nullptr;
        if (copy)
            out.meshes[i].mesh = copy;
        std::lock_guard<std::mutex> guard(lock);
        remembered.erase(std::remove_if(remembered.begin(), remembered.end(),
                                        [&](const Remembered& r) { return r.source == source.get(); }),
                         remembered.end());
        remembered.push_back({source.get(), source, print, copy});
        before += share;
        tell(0.0);
    }
    return out;
}

} // namespace support
