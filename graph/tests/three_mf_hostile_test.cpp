// Hostile 3MF packages, made here: builds spelled to hide from readers other
// than the 3MF library's own, zip entries that would make the library hold
// more than the package shows, packages that keep the library busy for
// minutes, and archives whose zip readers may disagree on the directory.
// Each is loaded the way the user loads a file, through the model manager;
// the library reads it in the reader's process, under its caps.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "graph/MeshModel.h"
#include "graph/ModelManagerImpl.h"
#include "graph/Scene.h"
#include "graph/_3mfParser.h"
#include "support/GraphFixtures.h"
#include "support/ZipWriter.h"

#include "../src/io/ThreeMfReaderProcessFilter.h"

using namespace graph;

namespace {

using testzip::Entry;
using testzip::zipOf;

// ------------------------------------------------------------ 3MF parts
const char* const kModelType = "http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel";
const char* const kThumbnailType = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";

std::string relationship(const std::string& target, const char* type = kModelType, const std::string& extra = "")
{
    static int id = 0;
    return "<Relationship Target=\"" + target + "\" Id=\"r" + std::to_string(++id) + "\" Type=\"" + type + "\"" +
           extra + "/>";
}

std::string relationships(const std::string& inner)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
           inner + "</Relationships>";
}

const Entry kContentTypes{"[Content_Types].xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/><Default Extension="png" ContentType="image/png"/></Types>)"};

std::string modelXml(const std::string& resources, const std::string& build)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02" xmlns:p="http://schemas.microsoft.com/3dmanufacturing/production/2015/06" xmlns:q="urn:elsewhere">
<resources>)" + resources +
           "</resources><build>" + build + "</build></model>";
}

std::string tet(int id)
{
    return "<object id=\"" + std::to_string(id) +
           R"(" type="model"><mesh><vertices><vertex x="0" y="0" z="0"/><vertex x="1" y="0" z="0"/><vertex x="0" y="1" z="0"/><vertex x="0" y="0" z="1"/></vertices><triangles><triangle v1="0" v2="2" v3="1"/><triangle v1="0" v2="1" v3="3"/><triangle v1="0" v2="3" v3="2"/><triangle v1="1" v2="2" v3="3"/></triangles></mesh></object>)";
}

// Object k (2 ≤ k ≤ levels) holds two components of object k - 1, object 1
// is a tetrahedron: one instance of object `levels` is 2^(levels - 1)
// tetrahedra. `componentAttributes` go on every component.
std::string nested(int levels, const std::string& componentAttributes = "")
{
    std::string r = tet(1);
    for (int k = 2; k <= levels; ++k) {
        const std::string child = "objectid=\"" + std::to_string(k - 1) + "\" " + componentAttributes;
        r += "<object id=\"" + std::to_string(k) + "\" type=\"model\"><components><component " + child +
             "/><component " + child + " transform=\"1 0 0 0 1 0 0 0 1 1 0 0\"/></components></object>";
    }
    return r;
}

std::string item(int id) { return "<item objectid=\"" + std::to_string(id) + "\"/>"; }

// A package whose root relationships are `rels` and whose other parts are
// `parts`.
std::vector<Entry> packageOf(const std::string& rels, std::vector<Entry> parts)
{
    std::vector<Entry> e = {kContentTypes, {"_rels/.rels", relationships(rels)}};
    e.insert(e.end(), parts.begin(), parts.end());
    return e;
}

std::vector<Entry> plain(const std::string& model) { return packageOf(relationship("/3D/3dmodel.model"), {{"3D/3dmodel.model", model}}); }

// A one-object model the tricks below show to a reader that is not the
// library's.
std::string decoy(int id) { return modelXml(tet(id), item(id)); }

// ------------------------------------------------------------ loading
struct Outcome {
    int code = -1;
    size_t models = 0;
    std::string log;
    bool finished = false;
};

uint64_t addressSpace()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Loads `path` through the model manager in a child process allowed
// `budget` bytes of address space beyond what it has mapped already, within
// a minute.
Outcome loadInChild(const std::string& path, uint64_t budget = uint64_t(1) << 30)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        alarm(60);
        const uint64_t limit = addressSpace() + budget;
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_AS, &r);
        graphtest::resetScene();
        ModelManagerImpl manager;
        ModelList models;
        bool error = false;
        const int code = manager.loadModel(models, error, QString::fromStdString(path), nullptr, nullptr);
        std::printf("\noutcome %d %zu\n", code, models.size());
        std::fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    Outcome o;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
        o.log.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const size_t at = o.log.rfind("\noutcome ");
    o.finished = WIFEXITED(status) && at != std::string::npos &&
                 std::sscanf(o.log.c_str() + at, "\noutcome %d %zu", &o.code, &o.models) == 2;
    return o;
}

class ThreeMfHostile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string write(const std::vector<Entry>& entries)
    {
        const std::string p = dir.filePath("hostile.3mf").toStdString();
        std::ofstream(p, std::ios::binary) << zipOf(entries);
        return p;
    }
    QTemporaryDir dir;
};

const char* const kTooMany = "3MF build instantiates more than 100000 objects";

}  // namespace

// Each trick spells a package so that a reader other than the library's
// own sees a different build. With 18 levels the build is 131,072 models:
// it must be refused at the limit. With 3 levels (4 models) it must load
// whole, which shows the library reads the trick as it is meant.
TEST_F(ThreeMfHostile, BuildsHiddenFromOtherReadersAreCountedAsTheLibraryReadsThem)
{
    using Make = std::function<std::vector<Entry>(int levels)>;
    const struct {
        const char* name;
        Make make;
    } tricks[] = {
        {"item inside a processing instruction",
         [](int l) { return plain(modelXml(nested(l), "<?x >" + item(l) + "?>")); }},
        {"item after the start of a CDATA section",
         [](int l) { return plain(modelXml(nested(l), "<![CDATA[x>" + item(l) + "<!--]]>-->")); }},
        {"item after a quote in an element name",
         [](int l) { return plain(modelXml(nested(l), "<x\"/>" + item(l) + "<y\"/>")); }},
        {"path of another namespace on an item",
         [](int l) {
             return packageOf(relationship("/3D/3dmodel.model"),
                              {{"3D/3dmodel.model",
                                modelXml(nested(l), "<item q:path=\"/3D/decoy.model\" objectid=\"" +
                                                        std::to_string(l) + "\"/>")},
                               {"3D/decoy.model", modelXml(tet(l), "")}});
         }},
        {"path of another namespace on a component",
         [](int l) {
             return packageOf(relationship("/3D/3dmodel.model"),
                              {{"3D/3dmodel.model", modelXml(nested(l, "q:path=\"/3D/decoy.model\""), item(l))},
                               {"3D/decoy.model", modelXml(tet(l - 1), "")}});
         }},
        {"root target with a fragment",
         [](int l) {
             return packageOf(relationship("/3D/3dmodel.model#x"),
                              {{"3D/3dmodel.model", decoy(l)}, {"3D/3dmodel.model#x", modelXml(nested(l), item(l))}});
         }},
        {"root target with a leading blank",
         [](int l) {
             return packageOf(relationship(" /3D/3dmodel.model"),
                              {{"3D/3dmodel.model", decoy(l)}, {" /3D/3dmodel.model", modelXml(nested(l), item(l))}});
         }},
        {"root target with a trailing blank",
         [](int l) {
             return packageOf(relationship("/3D/3dmodel.model "),
                              {{"3D/3dmodel.model", decoy(l)}, {"3D/3dmodel.model ", modelXml(nested(l), item(l))}});
         }},
        {"first root model relationship marked external",
         [](int l) {
             return packageOf(relationship("/3D/bomb.model", kModelType, " TargetMode=\"External\"") +
                                  relationship("/3D/3dmodel.model"),
                              {{"3D/3dmodel.model", decoy(l)}, {"3D/bomb.model", modelXml(nested(l), item(l))}});
         }},
    };
    for (const auto& t : tricks) {
        SCOPED_TRACE(t.name);
        const Outcome small = loadInChild(write(t.make(3)));
        ASSERT_TRUE(small.finished) << small.log;
        EXPECT_EQ(small.code, 0) << small.log;
        EXPECT_EQ(small.models, 4u) << small.log;

        const Outcome bomb = loadInChild(write(t.make(18)));
        ASSERT_TRUE(bomb.finished) << bomb.log.substr(0, 2000);
        if (bomb.code == 0)
            EXPECT_LE(bomb.models, 100000u);
        else
            EXPECT_NE(bomb.log.find(kTooMany), std::string::npos) << bomb.log.substr(0, 2000);
    }
}

// Entries that would make the library hold far more than the package's
// size, whatever they are called and whether anything refers to them. Each
// is refused with the bound it passes, before the library opens the package,
// by what the directory that the library reads states.
TEST_F(ThreeMfHostile, EveryZipEntryIsBoundedBeforeTheLibraryOpensThePackage)
{
    const std::string model = modelXml(tet(1), item(1));
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(1000, 'x');
    const std::string zeros(40u << 20, '\0');
    const std::string thumbnail = relationship("/Metadata/thumbnail.png", kThumbnailType);
    const std::string subpart = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                                relationship("/3D/other.model") + "</Relationships>";
    const struct {
        const char* name;
        std::vector<Entry> entries;
        const char* message;
    } cases[] = {
        {"thumbnail whose record states 3 GiB",
         packageOf(relationship("/3D/3dmodel.model") + thumbnail,
                   {{"3D/3dmodel.model", model}, {"Metadata/thumbnail.png", png, true, 3u << 30}}),
         "3MF part Metadata/thumbnail.png inflates to more than 1280000000 bytes"},
        {"model part whose record states 1.5 GiB",
         packageOf(relationship("/3D/3dmodel.model"),
                   {{"3D/3dmodel.model", model},
                    {"3D/_rels/3dmodel.model.rels", subpart},
                    {"3D/other.model", modelXml(tet(1), ""), true, 3u << 29}}),
         "3MF part 3D/other.model inflates to more than 1280000000 bytes"},
        // The zip library stops at the stated size and the checksum fails:
        // loaded or refused, the stated size bounds what is held.
        {"thumbnail that inflates past what its record states",
         packageOf(relationship("/3D/3dmodel.model") + thumbnail,
                   {{"3D/3dmodel.model", model}, {"Metadata/thumbnail.png", png + zeros.substr(0, 16u << 20), true, 1008}}),
         nullptr},
        {"thumbnail of 40 MiB of zeros",
         packageOf(relationship("/3D/3dmodel.model") + thumbnail,
                   {{"3D/3dmodel.model", model}, {"Metadata/thumbnail.png", png + zeros, true}}),
         "3MF part Metadata/thumbnail.png inflates to more than 100 times its stored size"},
        {"entry nothing refers to",
         packageOf(relationship("/3D/3dmodel.model"), {{"3D/3dmodel.model", model}, {"junk", zeros, true}}),
         "3MF part junk inflates to more than 100 times its stored size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = loadInChild(write(c.entries));
        ASSERT_TRUE(o.finished) << o.log.substr(0, 2000);
        if (!c.message)
            continue;
        EXPECT_EQ(o.code, 1);
        EXPECT_NE(o.log.find(std::string("Runtime Error: ") + c.message), std::string::npos) << o.log.substr(0, 2000);
    }

    // The same packages with entries of what they state load.
    const Outcome control = loadInChild(write(packageOf(
        relationship("/3D/3dmodel.model") + thumbnail,
        {{"3D/3dmodel.model", model, true}, {"Metadata/thumbnail.png", png, true}, {"junk", png}})));
    ASSERT_TRUE(control.finished) << control.log;
    EXPECT_EQ(control.code, 0) << control.log;
    EXPECT_EQ(control.models, 1u);
}

// Random assemblies: whatever the check admits expands to at most the
// limits, and to exactly the models the assembly makes.
TEST_F(ThreeMfHostile, AdmittedBuildsExpandWithinTheLimits)
{
    std::mt19937 random(20261218);
    int admitted = 0, refused = 0;
    for (int round = 0; round < 60; ++round) {
        // Objects 1..meshes are tetrahedra, the others assemblies of earlier
        // objects; items place random objects.
        const int meshes = 1 + static_cast<int>(random() % 3);
        const int objects = meshes + static_cast<int>(random() % 8);
        std::vector<uint64_t> count(objects + 1, 1);

        std::string resources;
        for (int id = 1; id <= meshes; ++id)
            resources += tet(id);
        for (int id = meshes + 1; id <= objects; ++id) {
            const int n = 1 + static_cast<int>(random() % 4);
            resources += "<object id=\"" + std::to_string(id) + "\" type=\"model\"><components>";
            count[id] = 0;
            for (int c = 0; c < n; ++c) {
                const int child = 1 + static_cast<int>(random() % (id - 1));
                count[id] += count[child];

                resources += "<component objectid=\"" + std::to_string(child) + "\"/>";
            }
            resources += "</components></object>";
        }
        std::string build;
        uint64_t models = 0;
        for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; ++i) {
            const int id = 1 + static_cast<int>(random() % objects);
            models += count[id];
            build += item(id);
        }
        const _3mfParser::Limits limits{1 + random() % 64, 4 * (1 + random() % 64)};
        std::vector<std::shared_ptr<MeshModel>> loaded;
        _3mfParser parser(limits);
        try {
            ASSERT_EQ(parser.loadModels(loaded, write(plain(modelXml(resources, build)))), 0);
            ++admitted;
            EXPECT_EQ(loaded.size(), models) << resources << build;
            EXPECT_LE(loaded.size(), limits.objects);
            EXPECT_LE(4 * loaded.size(), limits.triangles);
        } catch (const std::runtime_error& e) {
            ++refused;
            EXPECT_TRUE(models > limits.objects || 4 * models > limits.triangles)
                << e.what() << ": " << models << " models, " << resources << build;
        }
    }
    std::printf("random assemblies: %d admitted, %d refused at the limits; single-part packages only, ids "
                "written plainly (the spellings are the other tests' part)\n",
                admitted, refused);
    EXPECT_GT(admitted, 0);
    EXPECT_GT(refused, 0);
}

// ------------------------------------------------------------ the reader's bounds
namespace {

using testzip::Parts;
using testzip::endRecord;
using testzip::partsOf;

// A chain of `levels` objects, each two components of the one below; the
// lowest is a tetrahedron, or an assembly of nothing when `emptyLeaf`.
std::string chain(int levels, bool emptyLeaf = false)
{
    std::string r = emptyLeaf ? "<object id=\"1\" type=\"model\"><components></components></object>" : tet(1);
    for (int k = 2; k <= levels; ++k) {
        const std::string c = "<component objectid=\"" + std::to_string(k - 1) + "\"/>";
        r += "<object id=\"" + std::to_string(k) + "\" type=\"model\"><components>" + c + c +
             "</components></object>";
    }
    return r;
}

std::string bytesOf(const std::vector<Entry>& entries) { return zipOf(entries); }

// The package of a tetrahedron whose root relationships name a thumbnail
// whose record states `stated` bytes: the bomb behind each zip trick.
std::vector<Entry> withBomb(uint32_t stated)
{
    return packageOf(relationship("/3D/3dmodel.model") +
                         relationship("/Metadata/thumbnail.png",
                                      "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail"),
                     {{"3D/3dmodel.model", decoy(1)}, {"Metadata/thumbnail.png", "\x89PNG", true, stated}});
}

std::string joined(const std::vector<std::string>& records, size_t from, size_t to)
{
    std::string out;
    for (size_t i = from; i < to; ++i)
        out += records[i];
    return out;
}

// The local entries, then a directory of all but the bomb (the last entry)
// and one of all; the end record names `first` and its comment holds
// another that names the other directory (or a ZIP64 end record and
// locator naming it).
enum class Trick { EndInComment, EndInCommentSwapped, Zip64InComment };
std::string twoDirectories(Trick trick)
{
    const std::vector<Entry> entries = withBomb(3u << 30);
    const Parts p = partsOf(entries);
    const std::string decoyDir = joined(p.records, 0, p.records.size() - 1);
    const std::string bombDir = joined(p.records, 0, p.records.size());
    const uint32_t decoyAt = static_cast<uint32_t>(p.local.size());
    const uint32_t bombAt = decoyAt + static_cast<uint32_t>(decoyDir.size());
    const uint16_t nDecoy = static_cast<uint16_t>(p.records.size() - 1), nBomb = nDecoy + 1;
    std::string out = p.local + decoyDir + bombDir;
    const auto decoyEnd = [&](const std::string& comment) {
        return endRecord(nDecoy, static_cast<uint32_t>(decoyDir.size()), decoyAt, comment);
    };
    const auto bombEnd = [&](const std::string& comment) {
        return endRecord(nBomb, static_cast<uint32_t>(bombDir.size()), bombAt, comment);
    };
    switch (trick) {
    case Trick::EndInComment:
        return out + decoyEnd(bombEnd(""));
    case Trick::EndInCommentSwapped:
        return out + bombEnd(decoyEnd(""));
    case Trick::Zip64InComment: {
        const uint64_t zip64At = out.size() + 22;
        return out + decoyEnd(testzip::zip64EndRecord(nBomb, bombDir.size(), bombAt) + testzip::zip64Locator(zip64At));
    }
    }
    return out;
}

// 65,536 empty entries between the tetrahedron's parts and the bomb, a
// model part of 1.5 GiB (blanks around an object) that the start part's
// relationships name; the end record counts 65,536 records fewer than the
// directory holds.
std::string countShort()
{
    std::vector<Entry> entries =
        packageOf(relationship("/3D/3dmodel.model"),
                  {{"3D/3dmodel.model", decoy(1)},
                   {"3D/_rels/3dmodel.model.rels", relationships(relationship("/3D/other.model"))}});
    for (int i = 0; i < 65536; ++i)
        entries.push_back({"f/" + std::to_string(i), ""});
    Entry bomb{"3D/other.model", std::string(1u << 20, ' '), true, 0, 1536};
    bomb.prefix = R"(<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"><resources>)";
    bomb.suffix = tet(7) + "</resources><build/></model>";
    entries.push_back(bomb);
    const Parts p = partsOf(entries);
    const std::string dir = joined(p.records, 0, p.records.size());
    return p.local + dir +
           endRecord(static_cast<uint16_t>(entries.size() - 65536), static_cast<uint32_t>(dir.size()),
                     static_cast<uint32_t>(p.local.size()));
}

// 8M triangles on 10 vertices in a part the start part refers to, beside a
// stored thumbnail of 120 MiB.
std::string fanAndThumbnail()
{
    std::string vertices = "<vertices>";
    for (int i = 0; i < 10; ++i)
        vertices += "<vertex x=\"" + std::to_string(i % 3) + "\" y=\"" + std::to_string(i / 3) + "\" z=\"" +
                    std::to_string(i % 2) + "\"/>";
    vertices += "</vertices>";
    std::string period;
    for (int i = 1; i < 9; ++i)
        period += "<triangle v1=\"0\" v2=\"" + std::to_string(i) + "\" v3=\"" + std::to_string(i + 1) + "\"/>";
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02"><resources><object id="1" type="model"><mesh>)" +
                             vertices + "<triangles>";
    Entry fan{"3D/fan.model", period, true, 0, 1000000};
    fan.prefix = head;
    fan.suffix = "</triangles></mesh></object></resources><build/></model>";
    Entry thumbnail{"Metadata/thumbnail.png", std::string(1u << 20, '\0'), false, 0, 120};
    thumbnail.prefix = "\x89PNG";
    return bytesOf(packageOf(
        relationship("/3D/3dmodel.model") +
            relationship("/Metadata/thumbnail.png",
                         "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail"),
        {{"3D/3dmodel.model",
          modelXml("<object id=\"2\" type=\"model\"><components><component p:path=\"/3D/fan.model\" "
                   "objectid=\"1\"/></components></object>",
                   item(2))},
         {"3D/_rels/3dmodel.model.rels", relationships(relationship("/3D/fan.model"))},
         fan,
         thumbnail}));
}

struct Row {
    const char* name;
    std::function<std::string()> make;
    // The reader's time budget: the real rule when 0.
    double budget;
    // What must come of it.
    enum Outcome { TimedOut, NoModel, LoadsOrRefused } outcome;
    // Read through the parser alone: the mesh that arrives is levelled by
    // the manager next, which the mesh core's own tests time.
    bool parserOnly = false;
    // The bound on an entry and on the package when not 0: a package the
    // real bounds admit whole (up to 10 million triangles) is measured by
    // the 3MF bench, not loaded here.
    uint64_t entryBytes = 0;
};

std::string plainBytes(const std::string& model) { return zipOf(plain(model)); }

const Row kRows[] = {
    {"ChainWithItemInProcessingInstructionRealBudget",
     [] { return plainBytes(modelXml(chain(34), "<?x >" + item(34) + "?>")); }, 0, Row::TimedOut},
    {"ChainWithItemAfterQuoteInEndTag",
     [] { return plainBytes(modelXml(chain(34), "<a></a\" >" + item(34) + "\">")); }, 2, Row::TimedOut},
    {"ChainWithItemInQuotedProcessingInstruction",
     [] { return plainBytes(modelXml(chain(34), "<?x a='b'>" + item(34) + "?>")); }, 2, Row::TimedOut},
    // Deep enough that walking it leaf by leaf would show (4 million
    // leaves), shallow enough that lib3mf's own walk while reading leaves a
    // busy two-processor machine most of the budget.
    {"ChainOfEmptyAssemblies", [] { return plainBytes(modelXml(chain(22, true), item(22))); }, 0, Row::NoModel},
    {"HundredThousandItems",
     [] {
         std::string items;
         for (int i = 0; i < 100000; ++i)
             items += item(1);
         return plainBytes(modelXml(tet(1), items));
     },
     2, Row::LoadsOrRefused},
    {"NinetyNineThousandObjects",
     [] {
         std::string objects, components;
         for (int id = 1; id <= 99000; ++id) {
             objects += "<object id=\"" + std::to_string(id) +
                        "\" type=\"model\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" "
                        "z=\"0\"/><vertex x=\"0\" y=\"1\" z=\"0\"/></vertices><triangles><triangle v1=\"0\" v2=\"1\" "
                        "v3=\"2\"/></triangles></mesh></object>";
             components += "<component objectid=\"" + std::to_string(id) + "\"/>";
         }
         return plainBytes(modelXml(objects + "<object id=\"99001\" type=\"model\"><components>" + components +
                                        "</components></object>",
                                    item(99001)));
     },
     2, Row::LoadsOrRefused},
    {"EndRecordInCommentHidesBomb", [] { return twoDirectories(Trick::EndInComment); }, 0, Row::LoadsOrRefused},
    {"EndRecordInCommentShowsDecoy", [] { return twoDirectories(Trick::EndInCommentSwapped); }, 0,
     Row::LoadsOrRefused},
    {"Zip64EndRecordInComment", [] { return twoDirectories(Trick::Zip64InComment); }, 0, Row::LoadsOrRefused},
    {"RecordCountShortBy65536", countShort, 0, Row::LoadsOrRefused},
    {"FanOnTenVerticesBesideStoredThumbnail", fanAndThumbnail, 0, Row::LoadsOrRefused, false, 256u << 20},
};

class ThreeMfReaderBounds : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        graphtest::resetScene();
    }
    void TearDown() override
    {
        _3mfParser::setDefaultLimits(_3mfParser::Limits());
        graphtest::resetScene();
    }
    QTemporaryDir dir;
};

}  // namespace

// Each package is refused, or loads, within the reader's budget and caps;
// the process tree stays under 1 GB whatever the package does.
TEST_P(ThreeMfReaderBounds, EndsWithinTheBudget)
{
    const Row& row = GetParam();
    const std::string path = dir.filePath("hostile.3mf").toStdString();
    {
        std::ofstream out(path, std::ios::binary);
        out << row.make();
    }
    _3mfParser::Limits limits;
    if (row.budget > 0) {
        limits.budgetBase = row.budget;
        limits.budgetPerMiB = 0;
    }
    if (row.entryBytes > 0)
        limits.entryBytes = limits.packageBytes = row.entryBytes;
    _3mfParser::setDefaultLimits(limits);
    const double budget = _3mfParser::budgetSeconds(QFileInfo(QString::fromStdString(path)).size(), limits);

    ModelManagerImpl manager;
    ModelList models;
    bool error = false;
    _3mfParser::ReaderStop stop = _3mfParser::ReaderStop::None;
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    int code = 1;
    if (row.parserOnly) {
        _3mfParser parser;
        std::vector<std::shared_ptr<MeshModel>> read;
        try {
            code = parser.loadModels(read, path);
        } catch (const std::runtime_error& e) {
            std::printf("Runtime Error: %s\n", e.what());
        }
        models.assign(read.begin(), read.end());
        stop = parser.readerStop();
    } else {
        code = manager.loadModel(models, error, QString::fromStdString(path), nullptr, nullptr);
        stop = static_cast<_3mfParser::ReaderStop>(manager.lastLoadNote().readerStop);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string log = testing::internal::GetCapturedStdout();
    rusage children{}, self{};
    getrusage(RUSAGE_CHILDREN, &children);
    getrusage(RUSAGE_SELF, &self);
    // The reader runs under its own cap on address space; the tree's peak
    // is measured by the 3MF bench. (A spawned process's peak counts the
    // starting process's resident size as well.) What the package makes the
    // library hold stays in the reader's process.
    std::printf("%s: code %d, %zu models, %.1f s of a %.1f s budget, reader peak %ld MB, own peak %ld MB\n", row.name,
                code, models.size(), seconds, budget, children.ru_maxrss / 1024, self.ru_maxrss / 1024);
    EXPECT_LT(self.ru_maxrss, 1000L * 1000) << "kB";

    switch (row.outcome) {
    case Row::TimedOut:
        EXPECT_EQ(code, 1);
        EXPECT_EQ(stop, _3mfParser::ReaderStop::TimedOut);
        EXPECT_NE(log.find("3MF reader ran past its time budget"), std::string::npos) << log.substr(0, 2000);
        break;
    case Row::NoModel:
        EXPECT_EQ(code, 5) << log.substr(0, 2000);
        EXPECT_EQ(stop, _3mfParser::ReaderStop::None);
        break;
    case Row::LoadsOrRefused:
        if (code == 0)
            EXPECT_FALSE(models.empty());
        else
            EXPECT_NE(stop, _3mfParser::ReaderStop::Crashed) << log.substr(0, 2000);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, ThreeMfReaderBounds, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ readers that misbehave
namespace {

// Runs the load with the reader replaced by the shell script `body`; the
// reader's stop and whether the reader's process is gone afterwards.
struct FakeRun {
    int code = -1;
    size_t models = 0;
    _3mfParser::ReaderStop stop = _3mfParser::ReaderStop::None;
    std::string reason;
    std::string log;
    // What reached the program's own standard error.
    std::string errors;
    size_t children = 0;
    double seconds = 0;
    // The most this process's resident size grew by during the load, in MB.
    double grewMB = 0;
};

uint64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

size_t liveChildren()
{
    size_t n = 0;
    QDir proc("/proc");
    for (const QString& entry : proc.entryList(QDir::Dirs)) {
        std::ifstream status(("/proc/" + entry + "/status").toStdString());
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("PPid:", 0) == 0 && std::stoi(line.substr(5)) == getpid())
                ++n;
    }
    return n;
}

// True once the process `pid` has ended (or is a zombie no one reaps),
// waiting up to two seconds for it.
bool ended(pid_t pid)
{
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return true;
        const size_t close = line.rfind(')');
        if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

FakeRun runFake(const QTemporaryDir& dir, const std::string& body, const _3mfParser::Limits& limits,
                const std::function<void()>& during = nullptr)
{
    const std::string script = dir.filePath("reader.sh").toStdString();
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    chmod(script.c_str(), 0755);
    const std::string package = dir.filePath("any.3mf").toStdString();
    std::ofstream(package) << "PK";
    const std::string previous = _3mfParser::readerPath();
    _3mfParser::setReaderPath(script);
    FakeRun run;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::thread other;
    if (during)
        other = std::thread(during);
    const auto start = std::chrono::steady_clock::now();
    const uint64_t before = residentBytes();
    std::atomic<bool> loading{true};
    std::atomic<uint64_t> peak{before};
    std::thread sampler([&] {
        while (loading) {
            peak = std::max<uint64_t>(peak, residentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    {
        ModelManagerImpl manager;
        ModelList models;
        bool error = false;
        _3mfParser::setDefaultLimits(limits);
        run.code = manager.loadModel(models, error, QString::fromStdString(package), nullptr, nullptr);
        run.models = models.size();
        run.stop = manager.lastLoadNote().readerStop;
        run.reason = manager.lastLoadNote().reason;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    loading = false;
    sampler.join();
    run.grewMB = static_cast<double>(peak - before) / 1e6;
    if (other.joinable())
        other.join();
    run.errors = testing::internal::GetCapturedStderr();
    run.log = testing::internal::GetCapturedStdout();
    run.children = liveChildren();
    _3mfParser::setDefaultLimits(_3mfParser::Limits());
    _3mfParser::setReaderPath(previous);
    return run;
}

// Streams as a reader writes them, for the forged readers to send.
struct Stream {
    std::string bytes = std::string("BV3R") + std::string("\x02\0\0\0", 4);
    template <typename T>
    Stream& put(T v)
    {
        bytes.append(reinterpret_cast<const char*>(&v), sizeof(v));
        return *this;
    }
    // A mesh of `triangles` triangles on three vertices, named `name`.
    Stream& mesh(uint32_t triangles, const std::string& name = "")
    {
        bytes += 'M';
        put(static_cast<uint32_t>(name.size()));
        bytes += name;
        put(uint32_t(3)).put(triangles);
        const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        bytes.append(reinterpret_cast<const char*>(v), sizeof(v));
        for (uint32_t t = 0; t < triangles; ++t)
            put(uint32_t(0)).put(uint32_t(1)).put(uint32_t(2));
        return *this;
    }
    Stream& place(uint32_t mesh, float x = 0)
    {
        bytes += 'I';
        put(mesh);
        const float rows[12] = {1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0};
        bytes.append(reinterpret_cast<const char*>(rows), sizeof(rows));
        return *this;
    }
    Stream& end()
    {
        bytes += 'D';
        return put(int32_t(0));
    }
};

using S = _3mfParser::ReaderStop;

struct ReaderRow {
    const char* name;
    // The script's body, given the test's folder (which holds "stream.bin"
    // when `stream` is set).
    std::function<std::string(const std::string& dir)> body;
    std::function<std::string()> stream;
    S stop;
    // The reason the load gives; loads when empty.
    std::string message;
    // The limits of the load: the reader's budget, 1 s unless set.
    std::function<void(_3mfParser::Limits&)> limits;
    // What must hold of the folder once the load has returned.
    std::function<void(const std::string& dir)> after;
};

std::string header() { return "printf 'BV3R\\002\\000\\000\\000'"; }
std::string sends(const std::string& dir) { return "cat '" + dir + "/stream.bin'"; }
std::string ranPast(double s) { return "3MF reader ran past its time budget of " + std::to_string(int(s)) + ".0 s and was ended"; }

// A descriptor the program holds open without close-on-exec, as a library
// may leave one.
int inheritable()
{
    static const int fd = open("/dev/null", O_RDONLY);
    return fd;
}

const ReaderRow kReaderRows[] = {
    {"Crash", [](const std::string&) { return std::string("kill -SEGV $$"); }, nullptr, S::Crashed,
     "3MF reader crashed (signal 11)"},
    {"UnknownRecord", [](const std::string&) { return header() + "; printf 'Z'"; }, nullptr, S::Nonsense,
     "3MF reader wrote a broken stream: an unknown record"},
    {"NoHeader", [](const std::string&) { return std::string("printf 'PK'"); }, nullptr, S::Nonsense,
     "3MF reader wrote a broken stream: no header"},
    // A mesh of 4G vertices and 4G triangles that never arrives: refused by
    // the triangle limit before anything is allocated.
    {"HugeCounts",
     [](const std::string&) { return header() + "; printf 'M\\000\\000\\000\\000\\377\\377\\377\\377\\377\\377\\377\\377'"; },
     nullptr, S::Nonsense, "3MF reader wrote a broken stream: more triangles than 10000000"},
    {"PlacementOfAMeshNeverSent", [](const std::string&) { return header() + "; printf 'I\\000\\000\\000\\000'"; },
     nullptr, S::Nonsense, "3MF reader wrote a broken stream: a placement of a mesh not sent before it"},
    {"BytesAfterTheEnd", [](const std::string&) { return header() + "; printf 'D\\000\\000\\000\\000x'"; }, nullptr,
     S::Nonsense, "3MF reader wrote a broken stream: bytes after its end"},
    {"StreamCutShortStillRunning", [](const std::string&) { return header() + "; printf 'M'; exec sleep 60"; },
     nullptr, S::TimedOut, ranPast(1)},
    {"Silent", [](const std::string&) { return std::string("exec sleep 60"); }, nullptr, S::TimedOut, ranPast(1)},
    {"Refusal", [](const std::string&) { return header() + "; printf 'E\\001\\000\\000\\000\\004\\000\\000\\000why!'"; },
     nullptr, S::Refused, "why!"},
    {"OutOfMemory", [](const std::string&) { return header() + "; printf 'E\\003\\000\\000\\000\\000\\000\\000\\000'"; },
     nullptr, S::OutOfMemory, "3MF reader ran out of its memory cap of 1024 MiB"},
    // "Labc\n" over and over: the same object left out, a record of five
    // bytes, with the pipe always full. The records are counted.
    {"FloodOfOneRecord", [](const std::string&) { return header() + "; exec yes Labc"; }, nullptr, S::Nonsense,
     "3MF reader wrote a broken stream: more than 304097 records"},
    // The same with the counts raised past what a second can send: the
    // deadline ends it although the pipe is never empty.
    {"FloodPastTheBudget", [](const std::string&) { return header() + "; exec yes Labc"; }, nullptr, S::TimedOut,
     ranPast(1), [](_3mfParser::Limits& l) { l.objects = uint64_t(1) << 40; }},
    // 300 meshes of a triangle, each named with 64 KiB: every name is
    // within its own bound, the names together are not.
    {"NamesInTotal", sends,
     [] {
         Stream s;
         for (int i = 0; i < 300; ++i)
             s.mesh(1, std::string(64u << 10, 'n'));
         return s.place(0).end().bytes;
     },
     S::Nonsense, "3MF reader wrote a broken stream: object names of more than 16777216 bytes"},
    // One mesh of 1000 triangles placed 20,000 times: 20M triangles to hold
    // and level, from a stream of 1 MB.
    {"PlacementsTimesTriangles", sends,
     [] {
         Stream s;
         s.mesh(1000);
         for (int i = 0; i < 20000; ++i)
             s.place(0, float(i));
         return s.end().bytes;
     },
     S::Nonsense, "3MF reader wrote a broken stream: placements of more triangles than 10000000"},
    {"NonFinitePlacement", sends, [] { return Stream().mesh(4).place(0, std::nanf("")).end().bytes; }, S::Nonsense,
     "3MF reader wrote a broken stream: a placement that is not finite"},
    // Twelve finite numbers that place the mesh past the float range: a
    // subverted reader is held to the same check as its package.
    {"PlacementPastTheFloatRange", sends, [] { return Stream().mesh(4).place(0, 3e38f).end().bytes; }, S::Nonsense,
     "3MF reader wrote a broken stream: a placement that takes its mesh past the float range"},
    // A whole stream from a reader whose child holds the pipe open and
    // outlives it: the load ends at once, and so does the child.
    {"ChildOutlivesTheReader",
     [](const std::string& dir) { return "sleep 60 & echo $! > '" + dir + "/child'; " + sends(dir); },
     [] { return Stream().mesh(4).place(0).end().bytes; }, S::None, "",
     nullptr,
     [](const std::string& dir) {
         pid_t child = 0;
         std::ifstream(dir + "/child") >> child;
         ASSERT_GT(child, 0);
         EXPECT_TRUE(ended(child)) << "the reader's child is ended with it";
     }},
    // A child that leaves the reader's process group for a session of its
    // own (it would, without the filter) and lives on, holding nothing of
    // the reader's: it is ended with the load all the same.
    {"ChildCallsSetsidAndLivesOn",
     [](const std::string& dir) {
         return "perl -MPOSIX -e 'POSIX::setsid(); open(my $f, \">\", \"$ARGV[0].new\") or die; print $f $$; "
                "close $f; rename(\"$ARGV[0].new\", $ARGV[0]); sleep 60' '" +
                dir + "/child' </dev/null >/dev/null 2>&1 & while [ ! -e '" + dir + "/child' ]; do sleep 0.01; done; " +
                sends(dir);
     },
     [] { return Stream().mesh(4).place(0).end().bytes; }, S::None, "", nullptr,
     [](const std::string& dir) {
         pid_t child = 0;
         std::ifstream(dir + "/child") >> child;
         ASSERT_GT(child, 0);
         EXPECT_TRUE(ended(child)) << "the reader's child in a session of its own is ended with it";
     }},
    // A reader that writes its standard error without end: the program's
    // own error output gets its head, and the budget ends it.
    {"FloodsItsErrorOutput", [](const std::string&) { return header() + "; yes flood >&2"; }, nullptr,
     S::TimedOut, ranPast(1)},
    // 20 MB of it before a whole stream: read as it comes, so the reader
    // never waits on it and the load is whole.
    {"FloodsItsErrorOutputThenSends",
     [](const std::string& dir) { return "yes flood | head -c 20000000 >&2; " + sends(dir); },
     [] { return Stream().mesh(4).place(0).end().bytes; }, S::None, ""},
    // Ended by a signal from outside: told as such, naming the signal; a
    // crash stays a crash.
    {"EndedBySigterm", [](const std::string&) { return header() + "; kill -TERM $$"; }, nullptr, S::Signalled,
     "3MF reader was ended by signal 15 (SIGTERM)"},
    {"EndedBySigint", [](const std::string&) { return header() + "; kill -INT $$"; }, nullptr, S::Signalled,
     "3MF reader was ended by signal 2 (SIGINT)"},
    {"EndedBySigkillFromOutside", [](const std::string&) { return header() + "; kill -KILL $$"; }, nullptr,
     S::Signalled, "3MF reader was ended by signal 9 (SIGKILL)"},
    {"Abort", [](const std::string&) { return header() + "; kill -ABRT $$"; }, nullptr, S::Crashed,
     "3MF reader crashed (signal 6)"},
    // A whole stream from a reader that keeps its output open and sleeps.
    {"KeepsOutputOpenAndSleeps", [](const std::string& dir) { return sends(dir) + "; exec sleep 60"; },
     [] { return Stream().mesh(4).place(0).end().bytes; }, S::None, ""},
    // The reader holds nothing of the program's but its standard
    // descriptors.
    {"InheritsNoDescriptor",
     [](const std::string& dir) {
         return "ls /proc/$$/fd > '" + dir + "/fds'; [ -e /proc/$$/fd/" + std::to_string(inheritable()) +
                " ] && echo leaked > '" + dir + "/leaked'; " + sends(dir);
     },
     [] { return Stream().mesh(4).place(0).end().bytes; }, S::None, "", nullptr,
     [](const std::string& dir) {
         EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir + "/leaked")));
         EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir + "/fds")));
     }},
};

class ThreeMfReaderProcess : public ::testing::TestWithParam<ReaderRow> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_GE(inheritable(), 0);
        graphtest::resetScene();
    }
    void TearDown() override { graphtest::resetScene(); }
    QTemporaryDir dir;
};

}  // namespace

// A reader that crashes, writes nonsense or more than the load's limits
// admit, states sizes it never sends, runs past its budget (with the pipe
// empty or full) or leaves processes behind is ended with all it started
// and reaped, within its budget, and the load is refused naming why. A
// whole stream loads however the reader's processes linger.
TEST_P(ThreeMfReaderProcess, IsEndedWithinItsBudget)
{
    const ReaderRow& row = GetParam();
    const std::string folder = dir.path().toStdString();
    if (row.stream)
        std::ofstream(folder + "/stream.bin", std::ios::binary) << row.stream();
    _3mfParser::Limits limits;
    limits.budgetBase = 1.0;
    limits.budgetPerMiB = 0;
    if (row.limits)
        row.limits(limits);
    const FakeRun run = runFake(dir, row.body(folder), limits);
    EXPECT_EQ(run.stop, row.stop) << run.log;
    EXPECT_LT(run.seconds, 3.0) << "the budget is 1 s";
    // The largest stream here is 20 MB of names; a flood holds nothing.
    EXPECT_LT(run.grewMB, 100.0);
    std::printf("%s: %.2f s, %.0f MB more held\n", row.name, run.seconds, run.grewMB);
    if (row.message.empty()) {
        EXPECT_EQ(run.code, 0) << run.log;
        EXPECT_EQ(run.models, 1u);
        EXPECT_EQ(run.reason, "");
    } else {
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.reason, row.message);
        EXPECT_NE(run.log.find("Runtime Error: " + row.message), std::string::npos) << run.log;
    }
    EXPECT_EQ(run.children, 0u) << "the reader is reaped";
    // The reader's error output reaches the program's only as its head.
    EXPECT_LT(run.errors.size(), 16u << 10);
    if (row.after)
        row.after(folder);
}

INSTANTIATE_TEST_SUITE_P(Readers, ThreeMfReaderProcess, ::testing::ValuesIn(kReaderRows),
                         [](const ::testing::TestParamInfo<ReaderRow>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ the reader's command line
namespace {

// The reader's command line for `limits` as the program writes it, each
// field "--name=value", with `edit` applied.
struct CommandLineRow {
    const char* name;
    std::function<void(std::vector<std::string>&)> edit;
    int exitCode;
};

const CommandLineRow kCommandLineRows[] = {
    {"Whole", [](std::vector<std::string>&) {}, 0},
    {"FieldLeftOut", [](std::vector<std::string>& a) { a.pop_back(); }, 2},
    {"FieldTwice", [](std::vector<std::string>& a) { a.push_back(a.back()); }, 2},
    {"UnknownField", [](std::vector<std::string>& a) { a.push_back("--colour=3"); }, 2},
    {"NotANumber", [](std::vector<std::string>& a) { a[0] = "--objects=many"; }, 2},
    {"NegativeCount", [](std::vector<std::string>& a) { a[0] = "--objects=-1"; }, 2},
};

class ThreeMfReaderCommandLine : public ::testing::TestWithParam<CommandLineRow> {};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

// The reader takes the load's limits whole, every field once by the names
// the program writes them with, and refuses any other command line rather
// than read under limits of its own.
TEST_P(ThreeMfReaderCommandLine, TakesTheLimitsWhole)
{
    const CommandLineRow& row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::string> fields;
    _3mfParser::Limits limits;
    limits.objects = 7;
    forEachLimit(limits, [&](const char* name, const auto& value) {
        std::ostringstream v;
        v << value;
        fields.push_back(std::string("--") + name + "=" + v.str());
    });
    row.edit(fields);
    const std::string out = dir.filePath("out").toStdString(), err = dir.filePath("err").toStdString();
    std::string command = quoted(_3mfParser::readerPath()) + " " + quoted(dir.filePath("missing.3mf").toStdString());
    for (const std::string& f : fields)
        command += " " + quoted(f);
    const int status = std::system((command + " >" + quoted(out) + " 2>" + quoted(err)).c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.exitCode);
    std::ifstream streamed(out, std::ios::binary), said(err);
    const std::string bytes((std::istreambuf_iterator<char>(streamed)), std::istreambuf_iterator<char>());
    const std::string usage((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    if (row.exitCode == 0) {
        // A missing package is the reader's to refuse on its stream.
        EXPECT_EQ(bytes.substr(0, 4), "BV3R");
        EXPECT_EQ(usage, "");
    } else {
        EXPECT_EQ(bytes, "");
        EXPECT_NE(usage.find("--objects=N"), std::string::npos) << usage;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, ThreeMfReaderCommandLine, ::testing::ValuesIn(kCommandLineRows),
                         [](const ::testing::TestParamInfo<CommandLineRow>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ the reader's filters
namespace {

// Each call answers 0 when it was made, or its errno.
int callSetsid() { return setsid() < 0 ? errno : 0; }
int callSetpgid() { return setpgid(0, 0) < 0 ? errno : 0; }
int callFork()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    if (pid < 0)
        return errno;
    waitpid(pid, nullptr, 0);
    return 0;
}
int callSpawn()
{
    pid_t pid = -1;
    char* const argv[] = {const_cast<char*>("true"), nullptr};
    const int error = posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, nullptr);
    if (error == 0)
        waitpid(pid, nullptr, 0);
    return error;
}
// Replaces the process with /bin/true, which exits 0, when it may.
int callExec()
{
    char* const argv[] = {const_cast<char*>("true"), nullptr};
    execv("/bin/true", argv);
    return errno;
}
int callThread()
{
    try {
        std::thread([] {}).join();
        return 0;
    } catch (const std::system_error& e) {
        return e.code().value();
    }
}

struct FilterRow {
    const char* name;
    bool (*install)();  // none: the call unfiltered
    int (*call)();
    int answer;
};

const FilterRow kFilterRows[] = {
    {"UnfilteredSetsid", nullptr, callSetsid, 0},
    {"GroupRefusesSetsid", threemf::keepInProcessGroup, callSetsid, EPERM},
    {"GroupRefusesSetpgid", threemf::keepInProcessGroup, callSetpgid, EPERM},
    {"GroupLetsFork", threemf::keepInProcessGroup, callFork, 0},
    {"GroupLetsExec", threemf::keepInProcessGroup, callExec, 0},
    {"ReaderRefusesFork", threemf::forbidNewProcesses, callFork, EPERM},
    {"ReaderRefusesSpawn", threemf::forbidNewProcesses, callSpawn, EPERM},
    {"ReaderRefusesExec", threemf::forbidNewProcesses, callExec, EPERM},
    {"ReaderRefusesSetsid", threemf::forbidNewProcesses, callSetsid, EPERM},
    {"ReaderLetsThreads", threemf::forbidNewProcesses, callThread, 0},
};

class ThreeMfReaderFilter : public ::testing::TestWithParam<FilterRow> {};

}  // namespace

// The group filter keeps the reader and all it starts in the group the
// load ends, and lets them run; the reader's own filter lets it start no
// process (threads it may). Each call is made in a process of its own, its
// answer the exit code.
TEST_P(ThreeMfReaderFilter, BindsTheCallsItShould)
{
    const FilterRow& row = GetParam();
    std::fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(10);
        if (row.install && !row.install())
            _exit(100);
        _exit(row.call());
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), 100) << "the filter was not installed";
    EXPECT_EQ(WEXITSTATUS(status), row.answer);
}

INSTANTIATE_TEST_SUITE_P(Calls, ThreeMfReaderFilter, ::testing::ValuesIn(kFilterRows),
                         [](const ::testing::TestParamInfo<FilterRow>& info) { return std::string(info.param.name); });

// A cancelled load ends its reader and everything the reader started at
// once, long before its budget; a reader that cannot be started is named.
TEST(ThreeMfReaderCancel, EndsTheReaderAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    graphtest::resetScene();
    _3mfParser::Limits limits;
    limits.budgetBase = 60.0;
    // A flood no bound stops in time: only the cancel does.
    limits.objects = uint64_t(1) << 40;
    const std::string folder = dir.path().toStdString();
    const FakeRun cancelled = runFake(dir, "sleep 60 & echo $! > '" + folder + "/child'; " + header() + "; exec yes Labc", limits, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        _3mfParser::cancelRunningLoads();
    });
    EXPECT_EQ(cancelled.stop, S::Cancelled);
    EXPECT_EQ(cancelled.reason, "3MF load cancelled");
    EXPECT_LT(cancelled.seconds, 1.5);
    EXPECT_EQ(cancelled.children, 0u);
    pid_t child = 0;
    std::ifstream(folder + "/child") >> child;
    EXPECT_TRUE(child > 0 && ended(child));

    // The real reader, kept busy by lib3mf's walk of a chain of components
    // 34 levels deep: the cancel ends it as soon.
    const std::string busy = dir.filePath("busy.3mf").toStdString();
    std::ofstream(busy, std::ios::binary) << plainBytes(modelXml(chain(34), "<?x >" + item(34) + "?>"));
    _3mfParser::setDefaultLimits(limits);
    std::thread canceller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        _3mfParser::cancelRunningLoads();
    });
    const auto start = std::chrono::steady_clock::now();
    {
        ModelManagerImpl manager;
        ModelList models;
        bool error = false;
        testing::internal::CaptureStdout();
        EXPECT_EQ(manager.loadModel(models, error, QString::fromStdString(busy), nullptr, nullptr), 1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(manager.lastLoadNote().readerStop, S::Cancelled);
        EXPECT_TRUE(models.empty());
    }
    canceller.join();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.5);
    EXPECT_TRUE(Scene::instance()->getModel().empty()) << "the scene is left as it was";
    EXPECT_EQ(liveChildren(), 0u);
    _3mfParser::setDefaultLimits(_3mfParser::Limits());

    _3mfParser::setReaderPath(dir.filePath("missing").toStdString());
    ModelManagerImpl manager;
    ModelList models;
    bool error = false;
    std::ofstream(dir.filePath("any.3mf").toStdString()) << "PK";
    EXPECT_EQ(manager.loadModel(models, error, dir.filePath("any.3mf"), nullptr, nullptr), 1);
    EXPECT_EQ(manager.lastLoadNote().readerStop, S::NotStarted);
    EXPECT_NE(manager.lastLoadNote().reason.find("3MF reader cannot be started"), std::string::npos);
    _3mfParser::setReaderPath("");
    graphtest::resetScene();
}
