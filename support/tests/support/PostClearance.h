#pragma once

// The check that a generator run's posts stay out of the model, and that
// the contacts it leaves have no way down, measured by the test's own plain
// geometry: the distance of each segment of a post's axis to every face, by
// the regions of segment and triangle. With the placing of a model as the
// tables of these checks place it: a CAD part or a scan, scaled, turned,
// lifted or on the plate, inside out.

#include <memory>
#include <string>
#include <vector>

#include "bvmesh/Mesh.h"
#include "support/SupportData.h"
#include "support/SupportGenerator.h"

namespace support_test {

struct P3 {
    double x, y, z;
};

// The placed faces in double, with each face's box.
class Faces {
public:
    Faces() = default;
    Faces(const std::vector<bvmesh::Vector3>& vertices, const std::vector<uint32_t>& indices);

    size_t triangles() const { return m_f.size() / 3; }
    // The least distance of segment pq to the faces, looked for within
    // `reach` (beyond it, reach); 0 when it pierces one.
    double distance(const P3& p, const P3& q, double reach) const;

private:
    std::vector<P3> m_v;
    std::vector<uint32_t> m_f;
    std::vector<double> m_box; // per face x0 y0 z0 x1 y1 z1
};

// How a model is placed: scaled about its centre to `size` mm on its
// largest side, turned by `turn` degrees about x, lifted with its lowest
// point `lift` mm high (0: on the plate), turned inside out. A scan (.obj)
// is first turned from y up to z up, as it was made.
struct Placing {
    float size;
    double turn;
    float lift;
    bool insideOut;
};

// The model file looked for in ../shared/models from the folder the test
// runs in or the folders above it; empty when it is not there.
std::string sharedModel(const std::string& file);

// Reads an STL or OBJ file; a scan (.obj) turned from y up to z up. Null
// when it cannot be read.
std::shared_ptr<bvmesh::Mesh> readModel(const std::string& path);

// The mesh placed (normals cleared, box updated) and its faces as the
// checks measure them; false when the file cannot be read.
bool placeModel(const std::string& path, const Placing& placing, std::shared_ptr<bvmesh::Mesh>& mesh, Faces& faces);

// The least distance (within `reach`) from the faces of the post of a
// pillar whose points are `path` as written out, below the first millimetre
// under its contact, which belongs to the tip and the contact's own face, and
// above its bottom tip when it stands on the model; `height` (optional) gets
// the height of its nearest point.
double postClearance(const Faces& faces, const std::vector<bvmesh::Vector3>& path, bool onModel, double reach,
                     double* height = nullptr);

// No post of a pillar nearer a face than its radius below the first
// millimetre under its contact (as written out), which belongs to the tip
// and the contact's own face; no brace through a face; no tip through a face
// past its first half. Prints the run's figures under `name`.
void expectPostsClear(const std::string& name, const Faces& faces, const std::vector<support::StructurePtr>& out,
                      const support::SupportParam& param, const support::SupportGenerator& generator);

// A contact the generator leaves without a support has no way down that a
// plain search finds (see the source), and the notice's count is the list's.
void expectNoClearWayDown(const std::string& name, const Faces& faces, const std::vector<support::StructurePtr>& out,
                          const support::SupportParam& param, const support::SupportGenerator& generator);

} // namespace support_test
