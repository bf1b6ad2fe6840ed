// Plane cuts of real models, checked by property: for every model named on
// the command line (binary or ASCII STL; generated solids when none is
// named), planes through a spread of its vertices, each level and tilted
// two ways, and the cut between two vertex heights. Reports per model how
// many cuts said complete, how many of those left a piece open (an edge not
// used exactly once each way) and the largest volume error of a complete
// cut; an incomplete cut must be honest, so "complete but open" is the
// fault to look for. Closed input meshes give meaningful counts only.
//
//   cut_check [model.stl ...]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bvmesh/STLParser.h"
#include "graph/PlaneCut.h"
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

void check(const std::string& name, const bvmesh::Mesh& mesh)
{
    const double whole = graphtest::signedVolume(mesh);
    const bool closed = graphtest::closedAndOriented(mesh);
    const auto& vs = mesh.vertices();
    const size_t samples = std::min<size_t>(vs.size(), 40);
    const Vector3 normals[3] = {Vector3(0, 0, 1), Vector3(0.3f, -0.2f, 1), Vector3(1, 0.7f, 0.2f)};
    int cuts = 0, complete = 0, completeButOpen = 0;
    double worst = 0.0;
    for (size_t s = 0; s < samples; ++s) {
        const size_t k = s * vs.size() / samples;
        for (Vector3 n : normals) {
            n.normalise();
            for (float shift : {0.0f, 0.37f}) {
                bvmesh::Mesh upper, lower;
                const Vector3 point = vs[k] + n * shift;
                const bool ok = graph::PlaneCut().cutMesh(mesh, point, n, upper, lower);
                if (upper.indices().empty() || lower.indices().empty())
                    continue;  // the plane missed or only touched
                ++cuts;
                if (!ok)
                    continue;
                ++complete;
                if (openEdges(upper) + openEdges(lower) > 0)
                    ++completeButOpen;
                const double sum = graphtest::signedVolume(upper) + graphtest::signedVolume(lower);
                worst = std::max(worst, std::fabs(sum - whole) / std::fabs(whole));
            }
        }
    }
    std::printf("%s: %zu triangles, %s; %d cuts, %d complete, %d complete but open, worst volume error %.4f %%\n",
                name.c_str(), mesh.faceCount(), closed ? "closed" : "open", cuts, complete, completeButOpen,
                100.0 * worst);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        check("torus", *graphtest::torus(10, 3, 48, 24));
        check("hollow box", *graphtest::hollowBoxWithIsland());
        check("cylinder", *graphtest::cylinder(5, 12, 24));
        return 0;
    }
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        bvmesh::Mesh mesh;
        if (bvmesh::STLParser(nullptr).loadMesh(mesh, argv[i], nullptr) != 0 || mesh.indices().empty()) {
            std::printf("%s: cannot be read\n", argv[i]);
            ++failed;
            continue;
        }
        check(argv[i], mesh);
    }
    return failed == 0 ? 0 : 1;
}
