// An automatic support run handed arbitrary stored supports and contacts (a
// damaged or hostile project): the run ends with a result for every model and
// never crashes.

#include "ByteReader.h"
#include "FuzzSupport.h"
#include "bvmesh/Mesh.h"
#include "support/SupportGenerator.h"

#include <memory>

using namespace support;

namespace {

// Two fixed boxes stand in as models, while the input supplies the stored supports, the contacts
// and the regenerate flag of the second box. The bytes are consumed strictly in the order of the
// reads, which the pillar seed for this target follows. The boxes are built on the first call and
// shared by all later ones.
std::shared_ptr<bvmesh::Mesh> box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    auto mesh = std::make_shared<bvmesh::Mesh>("box");
    auto& v = mesh->vertices();
    // The low three bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5
    // is x1, y0, z1.
    for (int i = 0; i < 8; ++i)
        v.emplace_back((i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0);
    // Twelve triangles, two per side, wound so that their normals point outward. For 0, 2, 1 the
    // cross product of the +y and +x edges points to -z, out of the bottom.
    mesh->indices() = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                       2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    for (size_t i = 0; i < mesh->indices().size(); i += 3) {
        const auto* t = &mesh->indices()[i];
        mesh->normals().push_back((v[t[1]] - v[t[0]]).crossProduct(v[t[2]] - v[t[0]]).normalisedCopy());
    }
    // model() copies the box from getAABB(), so the bounds are brought up to date before the mesh
    // is handed out.
    mesh->updateBoundingBox();
    return mesh;
}

MeshInfoAABB model(const std::shared_ptr<bvmesh::Mesh>& mesh)
{
    MeshInfoAABB info;
    info.mesh = mesh;
    info.matrix = bvmesh::Matrix4::identity;
    info.aabb = mesh->getAABB();
    return info;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two small lifted boxes: a run over them takes milliseconds.
    static const auto first = box(0, 0, 2, 4, 4, 3);
    static const auto second = box(8, 0, 2, 12, 4, 3);
    fuzz::ByteReader in(data, size);
    ModelInfo info;
    info.meshes.push_back(model(first));
    info.meshes.push_back(model(second));
    info.meshes[1].regenerate = in.flag();
    std::vector<SupportDataParamPair> existing(static_cast<size_t>(in.count(4)));
    for (auto& e : existing) {
        for (int k = in.count(5); k > 0; --k) {
            // Separate declarators are evaluated left to right; reads placed directly in the
            // emplace_back arguments would have no fixed order.
            const float x = in.take<float>(), y = in.take<float>(), z = in.take<float>();
            e.data.path.emplace_back(x, y, z);
        }
        e.data.topTip = in.flag();
        e.data.bottomPart = in.flag();
    }
    for (int k = in.count(4); k > 0; --k) {
        SupportContactInfo c;
        const float x = in.take<float>(), y = in.take<float>(), z = in.take<float>();
        c.position = bvmesh::Vector3(x, y, z);
        info.meshes[1].contacts.push_back(c);
    }
    SupportParam p;
    // The parameters stay constant, so a change in the outcome comes from the stored supports,
    // contacts and flag alone.
    p.layerHeight = 0.2f;
    p.spacing = 2.0f;
    p.raftHeight = 0.2f;
    p.structureParam.postDiameter = 0.8f;
    p.structureParam.tipDiameter = 0.4f;
    p.structureParam.baseDiameter = 1.6f;
    SupportGenerator g;
    std::vector<std::vector<StructurePtr>> out;
    const int rc = g.generateSupport(out, {0, 1}, info, p, existing, nullptr, nullptr);
    // A nonzero code is accepted with any output; only a successful run owes one entry for each of
    // the two boxes.
    fuzz::check(rc != 0 || out.size() == 2, "a run without a result for each model");
    return 0;
}
