// Runs the automatic support generation on STL and SLC files and writes the
// supports as JSON and their placed parts as one STL to open beside the
// models.
//
//   support_probe <out.json> <out.stl> <model.stl|model.slc>... [--spacing mm]
//                 [--layer mm] [--angle deg] [--raft mm] [--interior] [--links]
//                 [--progress]
//
// --progress prints each new progress value the run reports, with the
// seconds since the start of the program, to the standard error: where the
// time of a run goes, stage by stage.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/STLParser.h"
#include "bvmesh/SlcParser.h"
#include "support/SupportGenerator.h"

namespace {

bool endsWith(const std::string& s, const std::string& tail)
{
    if (s.size() < tail.size())
        return false;
    std::string end = s.substr(s.size() - tail.size());
    for (char& c : end)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == tail;
}

void usage()
{
    std::cerr << "usage: support_probe <out.json> <out.stl> <model.stl|model.slc>... [--spacing mm] [--layer mm]"
                 " [--angle deg] [--raft mm] [--interior] [--links] [--progress]\n";
}

const auto g_start = std::chrono::steady_clock::now();

void printProgress(int percent, void* user)
{
    int& last = *static_cast<int*>(user);
    if (percent == last)
        return;
    last = percent;
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - g_start;
    std::fprintf(stderr, "%7.3f s  %3d %%\n", t.count(), percent);
}

bool number(const char* text, float& out)
{
    char* end = nullptr;
    out = std::strtof(text, &end);
    return end && *end == '\0';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        usage();
        return 2;
    }
    const std::string jsonPath = argv[1];
    const std::string stlPath = argv[2];
    support::SupportParam param;
    param.layerHeight = 0.1f;
    support::ModelInfo info;
    std::vector<std::string> slcFiles;
    bool progress = false;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        float* target = nullptr;
        if (arg == "--spacing")
            target = &param.spacing;
        else if (arg == "--layer")
            target = &param.layerHeight;
        else if (arg == "--angle")
            target = &param.overhangAngle;
        else if (arg == "--raft")
            target = &param.raftHeight;
        if (target) {
            if (i + 1 >= argc || !number(argv[i + 1], *target)) {
                std::cerr << "missing or bad value after " << arg << "\n";
                return 2;
            }
            ++i;
            continue;
        }
        if (arg == "--interior") {
            param.exteriorSupport = false;
            continue;
        }
        if (arg == "--progress") {
            progress = true;
            continue;
        }
        if (arg == "--links") {
            param.linkPosts = true;
            continue;
        }
        if (endsWith(arg, ".stl")) {
            auto mesh = std::make_shared<bvmesh::Mesh>(arg);
            bvmesh::STLParser reader(nullptr);
            if (reader.loadMesh(*mesh, arg, nullptr) != 0) {
                std::cerr << "cannot read " << arg << "\n";
                return 1;
            }
            mesh->updateBoundingBox();
            support::MeshInfoAABB m;
            m.mesh = mesh;
            m.aabb = mesh->getAABB();
            info.meshes.push_back(m);
        } else if (endsWith(arg, ".slc")) {
            slcFiles.push_back(arg);
        } else {
            std::cerr << "not an STL or SLC file: " << arg << "\n";
            return 2;
        }
    }
    // Contour stacks count after the meshes.
    for (const std::string& file : slcFiles) {
        auto data = std::make_shared<bvmesh::slc_data_t>();
        bvmesh::SlcParser reader;
        if (reader.loadSlc(*data, file, nullptr, nullptr) != 0) {
            std::cerr << "cannot read " << file << "\n";
            return 1;
        }
        support::SlcInfo s;
        s.slcData = data;
        bvmesh::AABB box = bvmesh::AABB::invalid;
        for (size_t l = 0; l < data->layers.size(); ++l)
            for (const auto& ring : data->layers[l])
                for (const auto& p : ring) {
                    const float z = data->minZ + static_cast<float>(l) * data->thickness;
                    box.merge(bvmesh::AABB(bvmesh::Vector3(p.x, p.y, z), bvmesh::Vector3(p.x, p.y, z)));
                }
        s.aabb = box;
        info.slcModels.push_back(s);
    }
    const int models = static_cast<int>(info.meshes.size() + info.slcModels.size());
    std::vector<int> ids;
    for (int i = 0; i < models; ++i)
        ids.push_back(i);

    support::SupportGenerator generator;
    std::vector<std::vector<support::StructurePtr>> out;
    if (progress) {
        const std::chrono::duration<double> t = std::chrono::steady_clock::now() - g_start;
        std::fprintf(stderr, "%7.3f s  read\n", t.count());
    }
    int lastPercent = -1;
    if (generator.generateSupport(out, ids, info, param, {}, progress ? &printProgress : nullptr, &lastPercent) != 0) {
        std::cerr << "generation failed\n";
        return 1;
    }

    std::ofstream json(jsonPath);
    if (!json) {
        std::cerr << "cannot write " << jsonPath << "\n";
        return 1;
    }
    bvmesh::MeshList parts;
    json << "{\"models\": [\n";
    for (size_t m = 0; m < out.size(); ++m) {
        json << "  {\"index\": " << m << ", \"supports\": [\n";
        for (size_t k = 0; k < out[m].size(); ++k) {
            const auto& s = *out[m][k];
            json << "    {\"type\": " << static_cast<int>(s.type) << ", \"topTip\": " << (s.data.topTip ? "true" : "false")
                 << ", \"bottomPart\": " << (s.data.bottomPart ? "true" : "false")
                 << ", \"onModel\": " << (s.data.onModel ? "true" : "false") << ", \"links\": " << s.links.size()
                 << ", \"path\": [";
            for (size_t i = 0; i < s.data.path.size(); ++i) {
                const auto& q = s.data.path[i];
                json << (i ? ", " : "") << "[" << q.x << ", " << q.y << ", " << q.z << "]";
            }
            json << "], \"parts\": [";
            for (size_t i = 0; i < s.meshes.size(); ++i) {
                json << (i ? ", " : "") << static_cast<int>(s.meshes[i].type);
                parts.emplace_back(s.meshes[i].mesh, s.meshes[i].matrix);
            }
            json << "]}" << (k + 1 < out[m].size() ? "," : "") << "\n";
        }
        json << "  ]}" << (m + 1 < out.size() ? "," : "") << "\n";
    }
    json << "]}\n";

    bvmesh::STLParser writer(nullptr);
    if (writer.saveMesh(stlPath, parts, true, nullptr) != 0) {
        std::cerr << "cannot write " << stlPath << "\n";
        return 1;
    }
    if (progress) {
        const std::chrono::duration<double> t = std::chrono::steady_clock::now() - g_start;
        std::fprintf(stderr, "%7.3f s  written\n", t.count());
    }
    std::cout << out.size() << " models, " << parts.size() << " parts\n";
    return 0;
}
