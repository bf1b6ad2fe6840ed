// Exporting a 2M-triangle mesh as binary STL through the one file writer:
// onto a new name, over an existing file (the new file replaces the old by a
// rename) and over a file with a second hard link (the new bytes are
// written whole first, then copied over the old in place). The folder is
// the system's temporary folder; each save is made durable (fsync).

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bvmesh/MeshLoader.h"
#include "bvmesh/Simple3DObject.h"

namespace {

// 2000 slices × 501 rings: about 2,000,000 triangles.
const bvmesh::MeshList& bigMesh()
{
    static const bvmesh::MeshList list = [] {
        auto mesh = bvmesh::Simple3DObject::makeSphere(20.0f, 2000, 501);
        mesh->generateNormal();
        return bvmesh::MeshList{{mesh, bvmesh::Matrix4::identity}};
    }();
    return list;
}

struct Folder {
    std::string path;
    Folder()
    {
        char pattern[] = "/tmp/mesh_save_bench-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

enum Target { NewName, Replace, HardLinked };

void saveStl(benchmark::State& state)
{
    const bvmesh::MeshList& meshes = bigMesh();
    Folder folder;
    const std::string target = folder.path + "/model.stl";
    const auto kind = static_cast<Target>(state.range(0));
    if (kind != NewName && bvmesh::MeshLoader::saveMesh(target, meshes, true, nullptr, nullptr) != 0)
        state.SkipWithError("first save failed");
    if (kind == HardLinked && link(target.c_str(), (folder.path + "/second").c_str()) != 0)
        state.SkipWithError("no second link");
    for (auto _ : state) {
        if (kind == NewName) {
            state.PauseTiming();
            unlink(target.c_str());
            state.ResumeTiming();
        }
        if (bvmesh::MeshLoader::saveMesh(target, meshes, true, nullptr, nullptr) != 0)
            state.SkipWithError("save failed");
    }
    state.counters["triangles"] = double(meshes[0].first->indices().size() / 3);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(84 + 50 * (meshes[0].first->indices().size() / 3)));
}

BENCHMARK(saveStl)->ArgName("target")->Arg(NewName)->Arg(Replace)->Arg(HardLinked)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
