// Plane cuts of real models, checked by property: for every model named on
// the command line (STL or OBJ; when none is named, generated solids,
// solids over organic sections, figure-like solids of overlapping or nested
// shells, and the shared scanned models, print-sized, subdivided and
// snapped to a grid), planes through a spread of its vertices, each level
// and tilted two ways, the cut between two vertex heights, and planes
// across each axis. Reports per model how many cuts said complete, how many
// of those left a piece open (an edge not used exactly once each way), how
// many cuts, complete or not, left a folded cap (cap faces turned back,
// their unsigned areas adding up to more than their net area, or a face
// over another), the largest volume error of a complete cut and the first
// fold found; an incomplete cut must be honest, so "complete but open" and
// "folded" are the faults to look for. Closed input meshes give meaningful
// counts only.
//
//   cut_check [model.stl|model.obj ...]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bvmesh/STLParser.h"
#include "graph/PlaneCut.h"
#include "support/CutSections.h"
#include "support/ToolFixtures.h"

namespace {

using bvmesh::Vector3;

int openEdges(const bvmesh::Mesh& m)
{
    std::map<std::pair<uint32_t, uint32_t>, int> uses;
    const auto& idx = m.indices();
    for (size_t t = 0; t + 2 < idx.size(); t += 3)
        for (int k = 0; k < 3; ++k)
            ++uses[{idx[t + k], idx[t + (k + 1) % 3]}];
    int bad = 0;
    for (const auto& e : uses) {
        auto back = uses.find({e.first.second, e.first.first});
        if (e.second != 1 || back == uses.end() || back->second != 1)
            ++bad;
    }
    return bad;
}

// Planes through a spread of the mesh's vertices and across each axis, or,
// for a solid over a section (whose ends are no sound surface), planes that
// stay within its walls: level and nearly level at many heights.
void check(const std::string& name, const bvmesh::Mesh& mesh, bool withinWalls = false)
{
    const double whole = graphtest::signedVolume(mesh);
    const bool closed = graphtest::closedAndOriented(mesh);
    const auto& vs = mesh.vertices();
    const size_t samples = std::min<size_t>(vs.size(), 40);
    const Vector3 normals[3] = {Vector3(0, 0, 1), Vector3(0.3f, -0.2f, 1), Vector3(1, 0.7f, 0.2f)};
    const bvmesh::AABB box = mesh.getAABB();
    const Vector3 size = box.getSize();
    const float tolerance = graphtest::sectionTolerance(mesh);
    int cuts = 0, complete = 0, completeButOpen = 0, folded = 0;
    double worst = 0.0;
    std::string firstFold;
    auto one = [&](const Vector3& point, const Vector3& n) {
        bvmesh::Mesh upper, lower;
        const bool ok = graph::PlaneCut().cutMesh(mesh, point, n, upper, lower);
        if (upper.indices().empty() || lower.indices().empty())
            return;  // the plane missed or only touched
        ++cuts;
        // Complete or not, no cap may fold or cover an area twice. The
        // input's own faces in the plane (a mesh on a grid) stay whole with
        // the upper piece, facing either way; they are no cap.
        const graphtest::CapFaces own = graphtest::capFaces(mesh, point, n, -1.0f, tolerance);
        for (const auto& [piece, facing] : {std::make_pair(&lower, 1.0f), std::make_pair(&upper, -1.0f)}) {
            graphtest::CapFaces cap = graphtest::capFaces(*piece, point, n, facing, tolerance);
            if (facing < 0.0f) {
                cap.turned -= std::min(cap.turned, own.turned);
                cap.total -= own.total;
                cap.net -= own.net;
            }
            const size_t twice = graphtest::overlappingCapFaces(*piece, point, n, tolerance);
            if (cap.turned > 0 || cap.total - cap.net > 1e-6 * cap.total || twice > 0) {
                ++folded;
                if (firstFold.empty()) {
                    char line[256];
                    std::snprintf(line, sizeof line,
                                  "  first fold: plane (%g, %g, %g) n (%g, %g, %g), %s cap %s: unsigned %.4f, net "
                                  "%.4f, %zu turned, %zu over another\n",
                                  point.x, point.y, point.z, n.x, n.y, n.z, facing > 0 ? "lower" : "upper",
                                  ok ? "complete" : "incomplete", cap.total, cap.net, cap.turned, twice);
                    firstFold = line;
                }
                break;
            }
        }
        if (!ok)
            return;
        ++complete;
        if (openEdges(upper) + openEdges(lower) > 0)
            ++completeButOpen;
        const double sum = graphtest::signedVolume(upper) + graphtest::signedVolume(lower);
        worst = std::max(worst, std::fabs(sum - whole) / std::fabs(whole));
    };
    if (withinWalls) {
        for (Vector3 n : {Vector3(0, 0, 1), Vector3(0.002f, -0.003f, 1), Vector3(-0.01f, 0.007f, -1)}) {
            n.normalise();
            for (int k = 0; k < 40; ++k)
                one(Vector3(0.1f, -0.3f, -0.8f + 1.6f * float(k) / 40.0f), n);
        }
    }
    for (size_t s = 0; s < samples && !withinWalls; ++s) {
        const size_t k = s * vs.size() / samples;
        for (Vector3 n : normals) {
            n.normalise();
            for (float shift : {0.0f, 0.37f})
                one(vs[k] + n * shift, n);
        }
    }
    for (size_t axis = 0; axis < 3 && !withinWalls; ++axis)
        for (int k = 1; k < 24; ++k) {
            Vector3 n(0, 0, 0), point = box.getCenter();
            n[axis] = 1.0f;
            point[axis] = box.min[axis] + size[axis] * float(k) / 24.0f;
            one(point, n);
        }
    std::printf("%s: %zu triangles, %s; %d cuts, %d complete, %d complete but open, %d folded, worst volume error "
                "%.4f %%\n",
                name.c_str(), mesh.faceCount(), closed ? "closed" : "open", cuts, complete, completeButOpen, folded,
                100.0 * worst);
    std::printf("%s", firstFold.c_str());
}

// The mesh scaled about the origin so its longest side is `size` mm, as a
// user prints a scan.
std::shared_ptr<bvmesh::Mesh> printSized(std::shared_ptr<bvmesh::Mesh> mesh, float size)
{
    const Vector3 raw = mesh->getAABB().getSize();
    const float scale = size / std::max({raw.x, raw.y, raw.z});
    for (Vector3& v : mesh->vertices())
        v = v * scale;
    mesh->updateBoundingBox();
    return mesh;
}

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        check("torus", *graphtest::torus(10, 3, 48, 24));
        check("hollow box", *graphtest::hollowBoxWithIsland());
        check("cylinder", *graphtest::cylinder(5, 12, 24));
        for (const graphtest::Section& s : graphtest::organicSections(1709))
            check(s.name, *graphtest::sectionPrism(s.rings), true);
        for (int around : {48, 160})
            for (const graphtest::Solid& s : graphtest::figureSolids(around))
                check(s.name + " (" + std::to_string(around) + " round)", *s.mesh);
        const std::string dir = graphtest::sharedModelsDir();
        if (dir.empty()) {
            std::printf("scanned models: the shared models folder (../shared/models) is absent, skipped\n");
            return 0;
        }
        for (const char* file : {"spot.obj", "stanford-bunny.obj"})
            if (auto mesh = graphtest::loadObj(dir + "/" + file)) {
                check(file, *mesh);
                // A print-sized figure of some 13 thousand triangles and
                // finer and coarser versions of it.
                mesh = printSized(mesh, 80.0f);
                check(std::string(file) + " at 80 mm", *mesh);
                check(std::string(file) + " subdivided", *graphtest::subdivided(*mesh));
                for (float cell : {0.5f, 1.0f})
                    check(std::string(file) + " clustered to " + std::to_string(cell) + " mm",
                          *graphtest::clustered(*mesh, cell));
            }
        return 0;
    }
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        std::shared_ptr<bvmesh::Mesh> mesh;
        if (endsWith(argv[i], ".obj")) {
            mesh = graphtest::loadObj(argv[i]);
        } else {
            mesh = std::make_shared<bvmesh::Mesh>();
            if (bvmesh::STLParser(nullptr).loadMesh(*mesh, argv[i], nullptr) != 0 || mesh->indices().empty())
                mesh = nullptr;
        }
        if (!mesh) {
            std::printf("%s: cannot be read\n", argv[i]);
            ++failed;
            continue;
        }
        check(argv[i], *mesh);
    }
    return failed == 0 ? 0 : 1;
}
