// Runs the automatic support generation on STL and SLC files and writes the
// supports as JSON and their placed parts as one STL to open beside the
// models.
//
//   support_probe <out.json> <out.stl> <model.stl|model.slc>... [--spacing mm]
//                 [--layer mm] [--angle deg] [--raft mm] [--interior] [--links]
//                 [--tip mm] [--post mm] [--ball mm] [--lift mm] [--desktop]
//                 [--size mm] [--turn deg] [--progress]
//
// --desktop takes the settings the desktop program hands the library by
// default (spacing 2.5 mm, 40°, tip 0.6 mm on a ball of 0.7 mm, post 1 mm,
// foot 1.5 mm by 1 mm, linked posts and Y-merges, a 0.5 mm raft and the
// models lifted 2 mm); the options after it change single values. --lift
// places each mesh with its lowest point that high, as the desktop lifts
// its models; --tip, --post and --ball set those diameters (a ball tip).
// --size scales each mesh about its centre to that largest side and --turn
// turns it about the x axis (180: upside down), before the lift; without a
// lift a turned mesh is put back on the plate.
//
// --progress prints each new progress value the run reports, with the
// seconds since the start of the program, to the standard error: where the
// time of a run goes, stage by stage. After the run it prints the longest
// stretch of the run without a new value, and each stage's share of the bar
// beside its share of the run's time (a stage's time runs from the first
// value at or above its start to the first at or above its end).

#include <algorithm>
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
                 " [--angle deg] [--raft mm] [--interior] [--links] [--tip mm] [--post mm] [--ball mm] [--lift mm]"
                 " [--desktop] [--size mm] [--turn deg] [--progress]\n";
}

const auto g_start = std::chrono::steady_clock::now();

double secondsSinceStart()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_start).count();
}

// Each new value with the time it came.
struct Told {
    std::vector<std::pair<double, int>> values;
};

void printProgress(int percent, void* user)
{
    Told& told = *static_cast<Told*>(user);
    if (!told.values.empty() && told.values.back().second == percent)
        return;
    const double t = secondsSinceStart();
    told.values.emplace_back(t, percent);
    std::fprintf(stderr, "%7.3f s  %3d %%\n", t, percent);
}

// The longest stretch without a new value and the stages' shares, of the
// run from begin to end (seconds since the start).
void printProgressShape(const Told& told, double begin, double end, bool contourStacks, int routed)
{
    const double run = end - begin;
    if (told.values.empty() || run <= 0.0)
        return;
    double longest = 0.0, from = begin;
    int before = -1, after = -1;
    double last = begin;
    int lastValue = -1;
    for (const auto& [t, v] : told.values) {
        if (t - last > longest) {
            longest = t - last;
            from = last;
            before = lastValue;
            after = v;
        }
        last = t;
        lastValue = v;
    }
    if (end - last > longest) {
        longest = end - last;
        from = last;
        before = lastValue;
        after = -1;
    }
    std::fprintf(stderr, "longest stretch without a new value: %.3f s (%.1f %% of the %.3f s run) from %.3f s, ",
                 longest, 100.0 * longest / run, run, from);
    if (before < 0)
        std::fprintf(stderr, "the start to %d %%\n", after);
    else if (after < 0)
        std::fprintf(stderr, "%d %% to the end\n", before);
    else
        std::fprintf(stderr, "%d %% to %d %%\n", before, after);

    struct Stage {
        const char* name;
        int from, to;
    };
    // The steps between the contact points and routing, and the structures
    // after it, are counted in the stage they follow.
    const std::vector<Stage> stages =
        contourStacks ? std::vector<Stage>{{"slicing", 0, 8}, {"growing the tables", 8, 10},
                                           {"contact points", 10, routed}, {"routing, structures", routed, 100}}
                      : std::vector<Stage>{{"true sides", 0, 6}, {"slicing and contact points", 6, routed},
                                           {"routing, structures", routed, 100}};
    // When the bar first stood at or above the value; the end for a value
    // never reached.
    const auto reached = [&](int value) {
        if (value <= 0)
            return begin;
        for (const auto& [t, v] : told.values)
            if (v >= value)
                return t;
        return end;
    };
    std::fprintf(stderr, "%-28s %6s %6s\n", "stage", "bar", "time");
    for (const Stage& s : stages) {
        const double t = (s.to >= 100 ? end : reached(s.to)) - reached(s.from);
        std::fprintf(stderr, "%-28s %5d%% %5.1f%%\n", s.name, s.to - s.from, 100.0 * t / run);
    }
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
    float lift = -1.0f, size = 0.0f, turn = 0.0f;
    support::SupportStructureParam& shape = param.structureParam;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        float* target = nullptr;
        if (arg == "--desktop") {
            param.spacing = 2.5f;
            param.overhangAngle = 40.0f;
            param.linkPosts = true;
            param.yConnection = true;
            param.exteriorSupport = true;
            param.raftHeight = 0.5f;
            param.raiseHeight = 2.0f;
            param.mergeFactor = 1.5f;
            shape.tipType = 1;
            shape.tipDiameter = 0.6f;
            shape.tipAngle = 45.0f;
            shape.tipBallDiameter = 0.7f;
            shape.postDiameter = 1.0f;
            shape.baseDiameter = 1.5f;
            shape.baseHeight = 1.0f;
            lift = 2.0f;
            continue;
        }
        if (arg == "--tip")
            target = &shape.tipDiameter;
        else if (arg == "--post")
            target = &shape.postDiameter;
        else if (arg == "--ball") {
            target = &shape.tipBallDiameter;
            shape.tipType = 1;
        } else if (arg == "--lift")
            target = &lift;
        else if (arg == "--size")
            target = &size;
        else if (arg == "--turn")
            target = &turn;
        else if (arg == "--spacing")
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
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::cerr << "unknown option " << arg << "\n";
            return 2;
        } else if (endsWith(arg, ".slc")) {
            slcFiles.push_back(arg);
        } else {
            std::cerr << "not an STL or SLC file: " << arg << "\n";
            return 2;
        }
    }
    if (size > 0.0f || turn != 0.0f)
        for (support::MeshInfoAABB& m : info.meshes) {
            const bvmesh::AABB box = m.mesh->getAABB();
            const bvmesh::Vector3 centre = (box.min + box.max) * 0.5f;
            const bvmesh::Vector3 side = box.max - box.min;
            const float largest = std::max({side.x, side.y, side.z});
            const float k = size > 0.0f && largest > 0.0f ? size / largest : 1.0f;
            const float a = turn * 3.14159265f / 180.0f;
            bvmesh::Matrix4 placed;
            placed[0][0] = k;
            placed[1][1] = k * std::cos(a);
            placed[1][2] = -k * std::sin(a);
            placed[2][1] = k * std::sin(a);
            placed[2][2] = k * std::cos(a);
            placed = placed.concatenate(bvmesh::Matrix4::makeTranslation(centre * -1.0f));
            bvmesh::AABB moved = bvmesh::AABB::invalid;
            for (const bvmesh::Vector3& v : m.mesh->vertices()) {
                const bvmesh::Vector3 q = placed * v;
                moved.merge(bvmesh::AABB(q, q));
            }
            m.matrix = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.0f, 0.0f, -moved.min.z)).concatenate(placed);
            m.aabb = bvmesh::AABB(moved.min - bvmesh::Vector3(0, 0, moved.min.z), moved.max - bvmesh::Vector3(0, 0, moved.min.z));
        }
    // The lift, as the desktop lifts its models: the lowest point that high.
    if (lift >= 0.0f) {
        param.raiseHeight = lift;
        param.raftHeight = std::min(param.raftHeight, lift);
        for (support::MeshInfoAABB& m : info.meshes) {
            const float dz = lift - m.aabb.min.z;
            m.matrix = bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.0f, 0.0f, dz)).concatenate(m.matrix);
            m.aabb.min.z += dz;
            m.aabb.max.z += dz;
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
    const double begin = secondsSinceStart();
    if (progress)
        std::fprintf(stderr, "%7.3f s  read\n", begin);
    Told told;
    if (generator.generateSupport(out, ids, info, param, {}, progress ? &printProgress : nullptr, &told) != 0) {
        std::cerr << "generation failed\n";
        return 1;
    }
    if (progress)
        printProgressShape(told, begin, secondsSinceStart(), !info.slcModels.empty(),
                           support::SupportGenerator::routingStart(info, param));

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
    if (progress)
        std::fprintf(stderr, "%7.3f s  written\n", secondsSinceStart());
    std::cout << out.size() << " models, " << parts.size() << " parts\n";
    return 0;
}
