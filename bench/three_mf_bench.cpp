// Loading a 1M-triangle 3MF package: the scene library's adapter (the
// reader program reads the package with lib3mf in its own process and hands
// the meshes over; then models, normals, boxes) against lib3mf alone reading
// the package into its own model in this process.
//
// The hostile cases load packages of a few kB or MB that would make the
// library hold gigabytes or take minutes: a model part that inflates to
// almost 4 GiB of blanks (in one run, or in runs of 32 KiB), a thumbnail
// that inflates to 1.5 GiB, a thumbnail whose record states 3 GiB, a model
// part of 1.9 GiB that the start part refers to, nested builds of 2^20,
// 2^26 and 2^33 models with the item in a processing instruction, 100,000
// build items, and 99,000 objects placed by one item. Each is to be refused
// (or loaded) within the reader's budget with the process tree under 1 GB.
// LargestAdmitted loads about the most the entry limits let through.
//
// LargeMesh5MOnePart, LargeMesh5MFiftyObjects and LargeMesh9M load stored
// packages of 5 million triangles in one object and in 50, and 9 million
// in one: meshes the STL path loads, each to load from 3MF within the
// reader's cap and budget. Stored260MB and Stored260MBDanglingRelationship
// load a stored package of about 250 MB (3.8 million triangles) without
// and with a root relationship to a thumbnail it does not hold: the repair
// of the second must cost no more memory than the first.
//
// Memory counters: own_peak_MB is this process's peak resident size,
// reader_peak_MB the largest reader's (which counts this process's resident
// size at the moment it was started, as spawned processes do), tree_peak_MB
// their sum: a bound on the tree's peak; sampled_tree_peak_MB the largest
// sum of this process's and its children's resident sizes seen at one
// moment, sampled every 5 ms. Run each case alone for its own
// figures, e.g.
//   three_mf_bench --benchmark_filter=AdapterLoad

#include <benchmark/benchmark.h>

#include <Model/COM/NMR_DLLInterfaces.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bvmesh/Simple3DObject.h"
#include "graph/MeshModel.h"
#include "graph/_3mfParser.h"

namespace {

const std::string& package()
{
    static const std::string path = [] {
        // 1000 slices × 500 rings × 2 = 1,000,000 triangles.
        auto sphere = bvmesh::Simple3DObject::makeSphere(20.0f, 1000, 501);
        sphere->generateNormal();
        const std::string p = "/tmp/solvandrel_three_mf_bench.3mf";
        graph::_3mfParser parser;
        if (parser.saveModels({{sphere, bvmesh::Matrix4::identity}}, p) != 0)
            std::fprintf(stderr, "cannot write %s\n", p.c_str());
        return p;
    }();
    return path;
}

void Lib3mfAlone(benchmark::State& state)
{
    const std::string& path = package();
    for (auto _ : state) {
        NMR::PLib3MFModel* model = nullptr;
        NMR::lib3mf_createmodel(&model);
        NMR::PLib3MFModelReader* reader = nullptr;
        NMR::lib3mf_model_queryreader(model, "3mf", &reader);
        if (NMR::lib3mf_reader_readfromfileutf8(reader, path.c_str()) != LIB3MF_OK)
            state.SkipWithError("lib3mf cannot read the package");
        NMR::lib3mf_release(reader);
        NMR::lib3mf_release(model);
    }
}

// Samples the resident size of this process and its children (the reader)
// every few milliseconds while it lives: the tree's peak at one moment.
class TreeSampler {
public:
    TreeSampler() : m_thread([this] { run(); }) {}
    ~TreeSampler() { stop(); }
    // The largest sum seen, in kB.
    long stop()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_peak;
    }

private:
    static long residentKb(const std::string& pid, long* parent = nullptr)
    {
        std::ifstream status("/proc/" + pid + "/status");
        std::string line;
        long rss = 0;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0)
                rss = std::atol(line.c_str() + 6);
            else if (parent && line.rfind("PPid:", 0) == 0)
                *parent = std::atol(line.c_str() + 5);
        }
        return rss;
    }
    void run()
    {
        const long self = getpid();
        while (!m_done) {
            long sum = residentKb("self");
            if (DIR* proc = opendir("/proc")) {
                while (dirent* e = readdir(proc)) {
                    if (e->d_name[0] < '1' || e->d_name[0] > '9')
                        continue;
                    long parent = 0;
                    const long rss = residentKb(e->d_name, &parent);
                    if (parent == self)
                        sum += rss;
                }
                closedir(proc);
            }
            m_peak = std::max(m_peak.load(), sum);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::atomic<bool> m_done{false};
    std::atomic<long> m_peak{0};
    std::thread m_thread;
};

void peaks(benchmark::State& state)
{
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    state.counters["own_peak_MB"] = static_cast<double>(self.ru_maxrss) / 1024.0;
    state.counters["reader_peak_MB"] = static_cast<double>(children.ru_maxrss) / 1024.0;
    state.counters["tree_peak_MB"] = static_cast<double>(self.ru_maxrss + children.ru_maxrss) / 1024.0;
}

void AdapterLoad(benchmark::State& state)
{
    const std::string& path = package();
    TreeSampler sampler;
    for (auto _ : state) {
        graph::_3mfParser parser;
        std::vector<std::shared_ptr<graph::MeshModel>> models;
        if (parser.loadModels(models, path) != 0 || models.size() != 1)
            state.SkipWithError("adapter cannot read the package");
        benchmark::DoNotOptimize(models.data());
    }
    peaks(state);
    state.counters["sampled_tree_peak_MB"] = static_cast<double>(sampler.stop()) / 1024.0;
}

// A zip of one stored entry and one deflated entry fed in pieces, written
// from the format's tables (sizes below 4 GiB).
class ZipWriter {
public:
    explicit ZipWriter(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {}
    ~ZipWriter() { finish(); }

    void stored(const std::string& name, const std::string& data)
    {
        begin(name, 0);
        put(data.data(), data.size());
        m_crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        m_size = data.size();
        end();
    }
    // `stated`, when not 0, is the inflated size the headers state.
    void deflated(const std::string& name, const std::vector<std::string>& pieces, uint64_t repeats,
                  uint32_t stated = 0)
    {
        begin(name, 8);
        z_stream z{};
        deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 9, Z_RLE);
        std::vector<unsigned char> out(1 << 20);
        m_crc = crc32(0, nullptr, 0);
        m_size = 0;
        auto push = [&](const std::string& piece, int flush) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
            z.avail_in = static_cast<uInt>(piece.size());
            m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
            m_size += piece.size();
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, flush);
                put(out.data(), out.size() - z.avail_out);
            } while (z.avail_out == 0);
        };
        // pieces: head, body repeated `repeats` times, tail.
        push(pieces[0], Z_NO_FLUSH);
        for (uint64_t i = 0; i < repeats; ++i)
            push(pieces[1], Z_NO_FLUSH);
        push(pieces[2], Z_FINISH);
        deflateEnd(&z);
        if (stated)
            m_size = stated;
        end();
    }

    // A stored entry whose bytes `next` hands out in pieces until it
    // returns false, so the package is never held whole.
    void streamed(const std::string& name, const std::function<bool(std::string&)>& next)
    {
        begin(name, 0);
        m_crc = crc32(0, nullptr, 0);
        m_size = 0;
        std::string piece;
        while (next(piece)) {
            m_crc = crc32(m_crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
            m_size += piece.size();
            put(piece.data(), piece.size());
        }
        end();
    }

private:
    void put(const void* p, size_t n)
    {
        std::fwrite(p, 1, n, m_file);
        m_at += n;
    }
    void put16(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 2); }
    void put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
    // The local header is written with its sizes left to the central
    // directory and the descriptor flag set.
    void begin(const std::string& name, uint16_t method)
    {
        m_name = name;
        m_method = method;
        m_offset = m_at;
        m_start = 0;
        std::string h;
        put32(h, 0x04034b50);
        put16(h, 20), put16(h, 8), put16(h, method), put16(h, 0), put16(h, 0x21);
        put32(h, 0), put32(h, 0), put32(h, 0);
        put16(h, static_cast<uint32_t>(name.size())), put16(h, 0);
        h += name;
        put(h.data(), h.size());
        m_start = m_at;
    }
    void end()
    {
        const uint64_t stored = m_at - m_start;
        std::string d;
        put32(d, 0x08074b50), put32(d, m_crc), put32(d, static_cast<uint32_t>(stored)),
            put32(d, static_cast<uint32_t>(m_size));
        put(d.data(), d.size());
        put32(m_central, 0x02014b50);
        put16(m_central, 20), put16(m_central, 20), put16(m_central, 8), put16(m_central, m_method);
        put16(m_central, 0), put16(m_central, 0x21);
        put32(m_central, m_crc), put32(m_central, static_cast<uint32_t>(stored)),
            put32(m_central, static_cast<uint32_t>(m_size));
        put16(m_central, static_cast<uint32_t>(m_name.size()));
        put16(m_central, 0), put16(m_central, 0), put16(m_central, 0), put16(m_central, 0);
        put32(m_central, 0), put32(m_central, static_cast<uint32_t>(m_offset));
        m_central += m_name;
        ++m_count;
    }
    void finish()
    {
        if (!m_file)
            return;
        const uint64_t at = m_at;
        put(m_central.data(), m_central.size());
        std::string e;
        put32(e, 0x06054b50), put16(e, 0), put16(e, 0), put16(e, m_count), put16(e, m_count);
        put32(e, static_cast<uint32_t>(m_central.size())), put32(e, static_cast<uint32_t>(at)), put16(e, 0);
        put(e.data(), e.size());
        std::fclose(m_file);
        m_file = nullptr;
    }

    FILE* m_file;
    uint64_t m_at = 0, m_offset = 0, m_start = 0, m_size = 0;
    uLong m_crc = 0;
    uint16_t m_method = 0;
    uint32_t m_count = 0;
    std::string m_name, m_central;
};

const char* const kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/><Default Extension="png" ContentType="image/png"/></Types>)";
const char* const kRelsHead =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
const char* const kToModel =
    R"(<Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>)";
const char* const kToThumbnail =
    R"(<Relationship Target="/Metadata/thumbnail.png" Id="rel1" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail"/>)";
const char* const kModelHead =
    R"(<?xml version="1.0" encoding="UTF-8"?><model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02" xmlns:p="http://schemas.microsoft.com/3dmanufacturing/production/2015/06"><resources>)";
const char* const kTet =
    R"(<object id="1" type="model"><mesh><vertices><vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/><vertex x="0" y="0" z="1"/></vertices><triangles><triangle v1="0" v2="2" v3="1"/><triangle v1="0" v2="1" v3="3"/><triangle v1="0" v2="3" v3="2"/><triangle v1="1" v2="2" v3="3"/></triangles></mesh></object>)";

std::string benchPath(const char* name) { return std::string("/tmp/solvandrel_three_mf_") + name + ".3mf"; }

// A package whose model part (a valid tetrahedron) carries just under 4 GiB
// of blanks in runs of `run` bytes, each run followed by a comment.
std::string blankPackage(const char* name, size_t run)
{
    const std::string path = benchPath(name);
    ZipWriter zip(path);
    zip.stored("[Content_Types].xml", kContentTypes);
    zip.stored("_rels/.rels", std::string(kRelsHead) + kToModel + "</Relationships>");
    const std::string head = kModelHead;
    const std::string tail = std::string(kTet) + R"(</resources><build><item objectid="1"/></build></model>)";
    const uint64_t total = 0xFFFFFF00u;
    const std::string piece = run < total ? std::string(run, ' ') + "<!-- -->" : std::string(1 << 20, ' ');
    const uint64_t repeats = (total - head.size() - tail.size()) / piece.size();
    zip.deflated("3D/3dmodel.model", {head, piece, tail}, repeats);
    return path;
}

// A tetrahedron with a thumbnail of `megabytes` MiB of zeros, whose
// headers state `stated` bytes when that is not 0.
std::string thumbnailPackage(const char* name, uint64_t megabytes, uint32_t stated)
{
    const std::string path = benchPath(name);
    ZipWriter zip(path);
    zip.stored("[Content_Types].xml", kContentTypes);
    zip.stored("_rels/.rels", std::string(kRelsHead) + kToModel + kToThumbnail + "</Relationships>");
    zip.stored("3D/3dmodel.model",
               std::string(kModelHead) + kTet + R"(</resources><build><item objectid="1"/></build></model>)");
    zip.deflated("Metadata/thumbnail.png",
                 {std::string("\x89PNG\r\n\x1a\n", 8), std::string(1 << 20, '\0'), std::string()}, megabytes, stated);
    return path;
}

// A start part whose item is an object of a second model part of 1.9 GiB
// (a tetrahedron after runs of 32 KiB of blanks, each followed by a
// comment), which the start part's relationships name.
std::string bigSubpartPackage()
{
    const std::string path = benchPath("subpart");
    ZipWriter zip(path);
    zip.stored("[Content_Types].xml", kContentTypes);
    zip.stored("_rels/.rels", std::string(kRelsHead) + kToModel + "</Relationships>");
    zip.stored("3D/3dmodel.model",
               std::string(kModelHead) + R"(</resources><build><item p:path="/3D/other.model" objectid="1"/></build></model>)");
    zip.stored("3D/_rels/3dmodel.model.rels",
               std::string(kRelsHead) +
                   R"(<Relationship Target="/3D/other.model" Id="rel2" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>)");
    const std::string piece = std::string(32u << 10, ' ') + "<!-- -->";
    const uint64_t repeats = (uint64_t(19) << 30) / 10 / piece.size();
    zip.deflated("3D/other.model", {kModelHead, piece, std::string(kTet) + "</resources><build/></model>"}, repeats);
    return path;
}

// `levels` levels of two components each (2^(levels - 1) tetrahedra), the
// build item inside a processing instruction that the library reads as an
// item.
std::string hiddenBombPackage(int levels)
{
    const std::string path = benchPath(("hidden_bomb_" + std::to_string(levels)).c_str());
    std::string model = std::string(kModelHead) + kTet;
    for (int k = 2; k <= levels; ++k) {
        const std::string child = std::to_string(k - 1);
        model += "<object id=\"" + std::to_string(k) + "\" type=\"model\"><components><component objectid=\"" +
                 child + "\"/><component objectid=\"" + child +
                 "\" transform=\"1 0 0 0 1 0 0 0 1 1 0 0\"/></components></object>";
    }
    model += "</resources><build><?x ><item objectid=\"" + std::to_string(levels) + "\"/>?></build></model>";
    ZipWriter zip(path);
    zip.stored("[Content_Types].xml", kContentTypes);
    zip.stored("_rels/.rels", std::string(kRelsHead) + kToModel + "</Relationships>");
    zip.stored("3D/3dmodel.model", model);
    return path;
}

// About the most a package within the entry limits makes the library hold:
// a second model part of about 240 MiB (a grid of 1.8 million vertices and
// 3.6 million triangles), which the library holds whole before reading it,
// and a thumbnail of 140 MiB that does not compress, both stored.
std::string largestAdmittedPackage()
{
    const std::string path = benchPath("largest_admitted");
    ZipWriter zip(path);
    zip.stored("[Content_Types].xml", kContentTypes);
    zip.stored("_rels/.rels", std::string(kRelsHead) + kToModel + kToThumbnail + "</Relationships>");
    zip.stored("3D/3dmodel.model",
               std::string(kModelHead) +
                   R"(<object id="2" type="model"><components><component p:path="/3D/grid.model" objectid="1"/></components></object></resources><build><item objectid="2"/></build></model>)");
    zip.stored("3D/_rels/3dmodel.model.rels",
               std::string(kRelsHead) +
                   R"(<Relationship Target="/3D/grid.model" Id="rel2" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>)");
    const int w = 1900, h = 950;
    int stage = 0, row = 0;
    zip.streamed("3D/grid.model", [&](std::string& piece) {
        piece.clear();
        char line[128];
        if (stage == 0) {
            piece = std::string(kModelHead) + R"(<object id="1" type="model"><mesh><vertices>)";
            stage = 1;
        } else if (stage == 1) {
            for (int x = 0; x < w; ++x) {
                std::snprintf(line, sizeof(line), R"(<vertex x="%d.%d" y="%d.%d" z="%d.%d"/>)", x, row % 10, row,
                              x % 10, (x * 7 + row * 3) % 50, (x + row) % 10);
                piece += line;
            }
            if (++row == h)
                stage = 2, row = 0, piece += "</vertices><triangles>";
        } else if (stage == 2) {
            for (int x = 0; x + 1 < w; ++x) {
                const int a = row * w + x, b = a + 1, c = a + w, d = c + 1;
                std::snprintf(line, sizeof(line), R"(<triangle v1="%d" v2="%d" v3="%d"/><triangle v1="%d" v2="%d" v3="%d"/>)",
                              a, b, d, a, d, c);
                piece += line;
            }
            if (++row + 1 == h)
                stage = 3, piece += "</triangles></mesh></object></resources><build></build></model>";
        } else {
            return false;
        }
        return true;
    });
    uint64_t left = uint64_t(140) << 20;
    std::mt19937_64 random(7);
    zip.streamed("Metadata/thumbnail.png", [&](std::string& piece) {
        if (left == 0)
            return false;
        piece.resize(static_cast<size_t>(std::min<uint64_t>(left, 1 << 20)));
        for (size_t i = 0; i + 8 <= piece.size(); i += 8) {
            const uint64_t r = random();
            std::memcpy(&piece[i], &r, 8);
        }
        left -= piece.size();
        return true;
    });
    return path;
}

void LargestAdmitted(benchmark::State& state)
{
    static const std::string path = largestAdmittedPackage();
    for (auto _ : state) {
        graph::_3mfParser parser;
        std::vector<std::shared_ptr<graph::MeshModel>> models;
        try {
            if (parser.loadModels(models, path) != 0 || models.size() != 1)
                state.SkipWithError("the package did not load as one model");
            else
                state.SetLabel(std::to_string(models[0]->getModelMesh()->faceCount()) + " triangles");
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void loadHostile(benchmark::State& state, const std::string& path)
{
    std::string why;
    for (auto _ : state) {
        graph::_3mfParser parser;
        std::vector<std::shared_ptr<graph::MeshModel>> models;
        try {
            parser.loadModels(models, path);
            why = "loaded " + std::to_string(models.size()) + " models";
            state.SkipWithError(why.c_str());
        } catch (const std::exception& e) {
            why = e.what();
        }
    }
    peaks(state);
    state.SetLabel(why);
}

// One run of blanks: refused once the run passes its limit.
void BlankPartOneRun(benchmark::State& state)
{
    static const std::string path = blankPackage("blanks_one_run", 0xFFFFFF00u);
    loadHostile(state, path);
}

// Runs of 32 KiB between comments, each within the limit on a run: the part
// is scanned up to the limit on the inflated size of model parts.
void BlankPartManyRuns(benchmark::State& state)
{
    static const std::string path = blankPackage("blanks_runs", 32u << 10);
    loadHostile(state, path);
}

void ThumbnailInflates(benchmark::State& state)
{
    static const std::string path = thumbnailPackage("thumbnail_inflates", 1536, 0);
    loadHostile(state, path);
}

void ThumbnailStates3GiB(benchmark::State& state)
{
    static const std::string path = thumbnailPackage("thumbnail_states", 0, 3u << 30);
    loadHostile(state, path);
}

void ModelSubpart19GiB(benchmark::State& state)
{
    static const std::string path = bigSubpartPackage();
    loadHostile(state, path);
}

void HiddenBuildOfAMillion(benchmark::State& state)
{
    static const std::string path = hiddenBombPackage(21);
    loadHostile(state, path);
}

// The same 27 and 34 levels deep: the library's own walk of the instances
// while it reads the item doubles in time per level (34 levels: minutes);
// the reader is ended at its budget.
void HiddenBuildDeeper(benchmark::State& state)
{
    static const std::string path = hiddenBombPackage(27);
    loadHostile(state, path);
}

void HiddenBuild34Levels(benchmark::State& state)
{
    static const std::string path = hiddenBombPackage(34);
    loadHostile(state, path);
}

// Builds the limits admit that keep the library busy: 100,000 items of one
// tetrahedron, and 99,000 one-triangle objects placed by one item.
std::string manyPackage(const char* name, const std::string& resources, const std::string& build)
{
    const std::string path = benchPath(name);
    ZipWriter zip(path);
    zip.stored("[Content_Types].xml", kContentTypes);
    zip.stored("_rels/.rels", std::string(kRelsHead) + kToModel + "</Relationships>");
    zip.stored("3D/3dmodel.model", std::string(kModelHead) + resources + "</resources><build>" + build + "</build></model>");
    return path;
}

void HundredThousandItems(benchmark::State& state)
{
    static const std::string path = [] {
        std::string items;
        for (int i = 0; i < 100000; ++i)
            items += "<item objectid=\"1\"/>";
        return manyPackage("items_100000", kTet, items);
    }();
    loadHostile(state, path);
}

void NinetyNineThousandObjects(benchmark::State& state)
{
    static const std::string path = [] {
        std::string objects, components;
        for (int id = 1; id <= 99000; ++id) {
            objects += "<object id=\"" + std::to_string(id) +
                       "\" type=\"model\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" "
                       "z=\"0\"/><vertex x=\"0\" y=\"1\" z=\"0\"/></vertices><triangles><triangle v1=\"0\" v2=\"1\" "
                       "v3=\"2\"/></triangles></mesh></object>";
            components += "<component objectid=\"" + std::to_string(id) + "\"/>";
        }
        return manyPackage("objects_99000",
                           objects + "<object id=\"99001\" type=\"model\"><components>" + components +
                               "</components></object>",
                           "<item objectid=\"99001\"/>");
    }();
    loadHostile(state, path);
}

// A start part of `objects` grids of `triangles` / `objects` triangles
// each (rows of 1000 vertices), each placed by an item, stored: the meshes
// the STL path loads up to the build's triangle limit. With `dangling` the
// root relationships name a thumbnail the package does not hold.
std::string gridPackage(const char* name, uint64_t triangles, int objects, bool dangling)
{
    const std::string path = benchPath(name);
    ZipWriter zip(path);
    zip.stored("[Content_Types].xml", kContentTypes);
    zip.stored("_rels/.rels", std::string(kRelsHead) + kToModel + (dangling ? kToThumbnail : "") + "</Relationships>");
    const int w = 1000;
    const uint64_t each = triangles / objects;
    const int h = static_cast<int>(each / (2 * (w - 1))) + 2;
    int object = 0, stage = 0, row = 0;
    uint64_t sent = 0;
    zip.streamed("3D/3dmodel.model", [&](std::string& piece) {
        piece.clear();
        char line[128];
        if (stage == 0) {
            piece = kModelHead;
            stage = 1;
        } else if (stage == 1) {
            if (object == objects) {
                piece = "</resources><build>";
                for (int o = 1; o <= objects; ++o)
                    piece += "<item objectid=\"" + std::to_string(o) + "\"/>";
                piece += "</build></model>";
                stage = 4;
                return true;
            }
            piece = "<object id=\"" + std::to_string(object + 1) + "\" type=\"model\"><mesh><vertices>";
            stage = 2, row = 0, sent = 0;
        } else if (stage == 2) {
            for (int x = 0; x < w; ++x) {
                std::snprintf(line, sizeof(line), R"(<vertex x="%d.%d" y="%d.%d" z="%d.%d"/>)", x, row % 10, row,
                              x % 10, object, (x + row) % 10);
                piece += line;
            }
            if (++row == h)
                stage = 3, row = 0, piece += "</vertices><triangles>";
        } else if (stage == 3) {
            for (int x = 0; x + 1 < w && sent < each; ++x, sent += 2) {
                const int a = row * w + x, b = a + 1, c = a + w, d = c + 1;
                std::snprintf(line, sizeof(line),
                              R"(<triangle v1="%d" v2="%d" v3="%d"/><triangle v1="%d" v2="%d" v3="%d"/>)", a, b, d,
                              a, d, c);
                piece += line;
            }
            ++row;
            if (sent >= each)
                stage = 1, ++object, piece += "</triangles></mesh></object>";
        } else {
            return false;
        }
        return true;
    });
    return path;
}

// Loads a package of large meshes as the program does and gives the load's
// time, the triangles loaded and the memory of the reader and the program.
void loadLarge(benchmark::State& state, const std::string& path, size_t models)
{
    TreeSampler sampler;
    for (auto _ : state) {
        graph::_3mfParser parser;
        std::vector<std::shared_ptr<graph::MeshModel>> loaded;
        try {
            if (parser.loadModels(loaded, path) != 0 || loaded.size() != models) {
                state.SkipWithError("the package did not load whole");
            } else {
                uint64_t triangles = 0;
                for (const auto& m : loaded)
                    triangles += m->getModelMesh()->faceCount();
                state.SetLabel(std::to_string(triangles) + " triangles");
            }
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
    }
    peaks(state);
    state.counters["sampled_tree_peak_MB"] = static_cast<double>(sampler.stop()) / 1024.0;
    std::remove(path.c_str());
}

// 5M triangles in one object and in 50, 9M in one: each loads, as the same
// meshes load from STL.
void LargeMesh5MOnePart(benchmark::State& state)
{
    loadLarge(state, gridPackage("grid_5m", 5000000, 1, false), 1);
}

void LargeMesh5MFiftyObjects(benchmark::State& state)
{
    loadLarge(state, gridPackage("grid_5m_50", 5000000, 50, false), 50);
}

void LargeMesh9M(benchmark::State& state)
{
    loadLarge(state, gridPackage("grid_9m", 9000000, 1, false), 1);
}

// A stored package of about 260 MB with and without a relationship to a
// thumbnail it does not hold: the repair costs disk, not memory.
void Stored260MB(benchmark::State& state)
{
    loadLarge(state, gridPackage("grid_260mb", 3800000, 1, false), 1);
}

void Stored260MBDanglingRelationship(benchmark::State& state)
{
    loadLarge(state, gridPackage("grid_260mb_dangling", 3800000, 1, true), 1);
}

}  // namespace

BENCHMARK(Lib3mfAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(AdapterLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BlankPartOneRun)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BlankPartManyRuns)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ThumbnailInflates)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ThumbnailStates3GiB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ModelSubpart19GiB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(HiddenBuildOfAMillion)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(HiddenBuildDeeper)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(HiddenBuild34Levels)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(HundredThousandItems)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(NinetyNineThousandObjects)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LargestAdmitted)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LargeMesh5MOnePart)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LargeMesh5MFiftyObjects)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LargeMesh9M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Stored260MB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Stored260MBDanglingRelationship)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
