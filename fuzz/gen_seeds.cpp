// Writes the seed corpus of every fuzz target: small valid inputs of each
// format, most of them made by the project's own writers, so the fuzzer
// starts from files the readers accept.
//
//   fuzz_seeds <folder>   creates <folder>/<reader>/ for every reader

#include "bvcommon/ConfigParser.h"
#include "bvcommon/EncryptProc.h"
#include "bvcommon/VirtualFile.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/MeshLoader.h"
#include "bvmesh/Simple3DObject.h"
#include "bvmesh/SlcParser.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace bvslicer;

namespace {

// main stores the target folder in g_root, then runs the generators in one && chain, so the first
// failure skips the rest and ends the program with 1. The generators reach their directories
// through folder(), which creates them on the way. They either hand a path to one of the mesh or
// contour writers, or collect bytes in memory for writeBytes and writeText. Binary seeds built by
// hand are assembled with put(), and their field order has to match the reader they are meant for.
std::string g_root;

// The result of mkdir is ignored, so a directory left by an earlier run does no harm, and one that
// could not be made shows up when a file in it fails to open. Only one level is created, so g_root
// has to exist already.
std::string folder(const char* reader)
{
    const std::string dir = g_root + "/" + reader;
    mkdir(dir.c_str(), 0755);
    return dir;
}

bool writeBytes(const std::string& path, const void* data, size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty buffer may have a null data pointer, so size 0 skips fwrite and just leaves an
    // empty file.
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may only fail to reach the disk here.
    return std::fclose(f) == 0 && ok;
}

bool writeText(const char* reader, const char* name, const std::string& text)
{
    // The length comes from the string and not from a terminator, so binary text with zero bytes
    // inside, such as inch.slc, is written whole.
    return writeBytes(folder(reader) + "/" + name, text.data(), text.size());
}

// Appends the value's bytes as they lie in memory, in the byte order of the host. T sets the field
// width, so integer fields name it: put<uint8_t> adds one byte and put<uint32_t> adds four.
template <typename T>
void put(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

// The four texts differ on purpose in quoting, in long and short options and in their ending: a
// newline, a carriage return with newline, or nothing. The paths in them are only text; no file
// they name is created here.
bool paramFiles()
{
    const char* engine = "\"/opt/solvandrel/bvslicer-dlp\" ";
    return writeText("optparser", "svg.txt",
                     std::string(engine) + "--config \"/tmp/job/config.ini\" --svg \"/tmp/job/out.svg\" "
                     "--model file:\"/tmp/job/a.stl\"*type:general*format:stl\n") &&
           writeText("optparser", "dqz.txt",
                     std::string(engine) + "--encrypt \"\" --config \"/tmp/job/c.cfg\" --ref \"/tmp/job/r.ref\" "
                     "--material-name \"Grey resin\" --task-name \"job 1\" --small-thumb \"/tmp/s.png\" "
                     "--normal-thumb \"/tmp/n.png\" --plat-holes 12.5,-30,2.5;40,40,2.5; "
                     "--model file:\"C:\\jobs\\part 1.bvm\"*type:dental-die*format:bvm*name:\"/tmp/p.name\" "
                     "--model file:\"/tmp/b.slc\"*type:post-support*format:slc --dqz \"/tmp/out.dqz\"\r\n") &&
           writeText("optparser", "dieinfo.txt",
                     std::string(engine) + "--die-hole-params 0.5,0.1;2,0.05 -M file:/tmp/d.stl*type:make-hole "
                     "--die-info /tmp/die.svg --dqs /tmp/o.dqs -C /tmp/c.ini") &&
           writeText("optparser", "version.txt", std::string(engine) + "-V");
}

bool configs()
{
    ConfigParser parser;
    slicer_config_t config;
    std::vector<char> bytes;
    // The MemFile gathers its output in the vector, so bytes is read only after save has run.
    MemFile out(bytes);
    parser.save(&out, config);
    if (!writeBytes(folder("config") + "/defaults.ini", bytes.data(), bytes.size()))
        return false;

    // A few values are changed first, so the sealed text is not just the defaults already written
    // above.
    config.printMode = ref;
    config.raft.enable = true;
    config.dlpBaseParam.color = "white";
    std::vector<char> sealed;
    MemFile sealedOut(sealed);
    parser.save_encrypted(&sealedOut, config);
    if (!writeBytes(folder("envelope") + "/config.env", sealed.data(), sealed.size()))
        return false;

    // The smallest envelope: no plain text, hence a stored length of 0.
    std::vector<char> empty;
    MemFile emptyOut(empty);
    EncryptProc::save_encrypted(QByteArray(), &emptyOut);
    return writeBytes(folder("envelope") + "/empty.env", empty.data(), empty.size()) &&
           writeText("config", "remarks.ini",
                     "; a remark\nprecision = 0.05 # finer\nprintMode = ref\n\n[raft]\nenable = true\n"
                     "edgeAngle = 45\n[infill]\ntopSolidCnt = 0\ndensity = abc\n[dlpBaseParam]\ncolor = white\n");
}

bool profiles()
{
    const char* motion = "{\"dist\": 5, \"accDecTime\": 0.5, \"speed\": 3}";
    // Numbers appear both bare and as strings, and grayLevel has a fraction, so the seed covers
    // more than one spelling of a value.
    std::string json = "{\"image\": {\"xyAliasing\": true, \"zAliasing\": \"0\", \"grayLevel\": 8.9, "
                       "\"adjustX\": 100, \"adjustY\": \"99.5\", \"outlineOffset\": -0.02},\n"
                       "\"preparation\": {\"startLift\": 10, \"waitTime\": 2},\n\"sections\": [\n";
    const char* projector = "\"projector\": {\"lightIntensity\": 1, \"baseTime\": 2.5, \"releaseTime\": 1, "
                            "\"breatheTime\": 0, \"settleTime\": 0.5}";
    json += std::string("{\"general\": {\"printMode\": \"dlp\", \"firstLayer\": 0, \"lastLayer\": 9, "
                        "\"layerHeight\": 0.05}, ") + projector + ", \"zAxis\": {\"slowLift\": " + motion +
            ", \"fastLift\": " + motion + ", \"fastDrop\": " + motion + ", \"slowDrop\": " + motion + "}},\n";
    // The sections are out of order on purpose. As written they cover layers 0-9, 20-99, 10-14 and
    // 15-19, which join without a gap only once sorted by firstLayer.
    json += std::string("{\"general\": {\"printMode\": \"backflowClip\", \"firstLayer\": 20, \"lastLayer\": 99, "
                        "\"layerHeight\": 0.1}, ") + projector +
            ", \"zAxis\": {\"accDecTime\": 1, \"speed\": 2, \"backflowIntervel\": 5, \"backflowLiftDist\": 1.5}},\n";
    json += std::string("{\"general\": {\"printMode\": \"clip\", \"firstLayer\": 10, \"lastLayer\": 14, "
                        "\"layerHeight\": 0.05}, ") + projector + ", \"zAxis\": {\"accDecTime\": 1, \"speed\": 2}},\n";
    json += std::string("{\"general\": {\"printMode\": \"fastDlp\", \"firstLayer\": 15, \"lastLayer\": 19, "
                        "\"layerHeight\": 0.05}, ") + projector + ", \"zAxis\": {\"slowLift\": " + motion + "}}\n";
    json += "]}\n";
    return writeText("ref", "four-kinds.json", json);
}

bool meshes()
{
    const bvmesh::MeshList cube = {{bvmesh::Simple3DObject::makeCube(10.0f), bvmesh::Matrix4()}};
    // Read row by row, this maps x to 5 - x, so a corner at x = 2 lands on 3. The determinant is
    // -1, which reverses the winding of the triangles it is applied to.
    const bvmesh::Matrix4 mirror(-1, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const bvmesh::MeshList two = {{bvmesh::Simple3DObject::makeCube(4.0f), bvmesh::Matrix4()},
                                  {bvmesh::Simple3DObject::makeCube(2.0f), mirror}};
    const std::string engineStl = folder("engine_stl"), meshStl = folder("mesh_stl");
    const std::string engineBvm = folder("engine_bvm"), meshBvm = folder("mesh_bvm");
    const std::string obj = folder("mesh_obj");
    using bvmesh::MeshLoader;
    // Once ok is false, the && in the lines below skips every further save, so one failure is
    // enough to fail the whole function.
    bool ok = true;
    for (const std::string& dir : {engineStl, meshStl}) {
        ok = ok && MeshLoader::saveMesh(dir + "/cube-binary.stl", cube, true, nullptr, nullptr) == 0;
        ok = ok && MeshLoader::saveMesh(dir + "/two-ascii.stl", two, false, nullptr, nullptr) == 0;
    }
    for (const std::string& dir : {engineBvm, meshBvm})
        ok = ok && MeshLoader::saveMesh(dir + "/two.bvm", two, false, nullptr, nullptr) == 0;
    ok = ok && MeshLoader::saveMesh(obj + "/two.obj", two, false, nullptr, nullptr) == 0;
    // Covers what the writer's file may not: four-cornered faces, upper-case keywords and relative
    // indices. With four vertices defined, F -4 -2 -1 names vertices 1, 3 and 4.
    return ok && writeText("mesh_obj", "quads.obj",
                           "# quads, slashes and negative numbers\nv 0 0 0\nv 1 0 0\nV 1 1 0\nv 0 1 0\n"
                           "vn 0 0 1\nvt 0 0\nf 1/1/1 2/1/1 3/1/1 4/1/1\nF -4 -2 -1\ng part\n");
}

bool contours()
{
    auto slc = std::make_shared<bvmesh::slc_data_t>();
    slc->minZ = 0.0f;
    slc->thickness = 0.05f;
    // Both outlines repeat their first point at the end to close. The square runs counterclockwise
    // and the hole clockwise, with signed areas of +100 and -2.
    const std::vector<bvmesh::Vector2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    const std::vector<bvmesh::Vector2> hole = {{2, 2}, {2, 4}, {4, 4}, {2, 2}};
    // Three layers: an outline with a hole, a plain outline, and one without contours.
    slc->layers = {{square, hole}, {square}, {}};
    bool ok = true;
    for (const char* reader : {"engine_slc", "mesh_slc"})
        ok = ok && bvmesh::MeshLoader::saveSlcModel(slc, folder(reader) + "/stack.slc", bvmesh::Matrix4(),
                                                     nullptr, nullptr) == 0;

    // An inch file with the header the engine reads, one empty layer.
    std::string inch = "-SLCVER 2.0 -UNIT INCH -TYPE SUPPORT \r\n\x1a";
    // append with a count is needed for the zero bytes, as a string literal would end at the first
    // of them.
    inch.append(256, '\0');
    // One table entry follows, made of four floats. Its first two are the start height 0.1 and the
    // layer thickness 0.002.
    put<uint8_t>(inch, 1);
    for (float v : {0.1f, 0.002f, 0.0f, 0.0f})
        put(inch, v);
    put(inch, 0.1f);
    put<uint32_t>(inch, 1);
    // The point count has to agree with the floats below: 3 points of two coordinates each make
    // six values.
    put<uint32_t>(inch, 3);
    put<uint32_t>(inch, 0);
    for (float v : {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f})
        put(inch, v);
    // The end mark sits one thickness above the layer, 0.1 + 0.002, with all bits set where a
    // contour count would stand.
    put(inch, 0.102f);
    put<uint32_t>(inch, 0xFFFFFFFFu);
    for (const char* reader : {"engine_slc", "mesh_slc"})
        ok = ok && writeText(reader, "inch.slc", inch);
    return ok;
}

bool names()
{
    // The explicit length 8 keeps the terminating zero after the seven characters; the next line
    // pads the field to 16 bytes.
    std::string name("name1.0", 8);
    name.append(8, '\0');
    put(name, 256.0f);
    put<uint32_t>(name, 2);
    // "I": one rectangle; " ": an advance and no contour.
    put(name, 60.0f);
    // One contour of 4 points, so eight floats follow. They span x from 10 to 40 and y from -180
    // to 0, inside the advance of 60.
    put<uint32_t>(name, 1);
    put<uint32_t>(name, 4);
    for (float v : {10.0f, -180.0f, 40.0f, -180.0f, 40.0f, 0.0f, 10.0f, 0.0f})
        put(name, v);
    put(name, 64.5f);
    put<uint32_t>(name, 0);
    return writeText("name", "two-chars.name", name);
}

// Printer replies: healthy answers of the commands the program uses most.
bool printerReplies()
{
    // Each reply opens with the echo of its command and closes with an ok line, with every line
    // ended by a carriage return and newline.
    return writeText("com_replies", "info",
                     "CMD M115 Received.\r\nMachine Type: Fake\r\nX: 192.0 Y: 120.0 Z: 200.0\r\n"
                     "Mac Address: 02:00\r\nok\r\n")
        && writeText("com_replies", "status",
                     "CMD M119 Received.\r\nEndstop: X-max:0 Y-max:0 Z-max:0\r\n"
                     "MachineStatus: READY\r\nStatus: S:0 L:0 J:0 F:0\r\nok\r\n")
        && writeText("com_replies", "position", "CMD M114 Received.\r\nX:1 Y:2 Z:3 A:0 B:7\r\nok\r\n")
        && writeText("com_replies", "temperature", "CMD M105 Received.\r\nT0:25/0 T1:26/210 B:60/60\r\nok\r\n")
        && writeText("com_replies", "popup",
                     "CMD M620 Received.\r\nPopup Subject: TankRemainLife 80%\r\nok\r\n");
}

// Stored supports: a straight pillar with a tip and a foot, in the fuzz
// targets' own value order (counts as bytes, then floats).
bool storedSupports()
{
    std::string mesh;
    // The count 3 announces three points, nine floats, running from the top at z = 6 down to 0.2.
    mesh.push_back(3);
    for (float v : {2.0f, 2.0f, 6.0f, 2.0f, 2.0f, 3.0f, 2.0f, 2.0f, 0.2f})
        put(mesh, v);
    // Read by the support_mesh target as topTip, bottomPart, onModel and tipType. The six floats
    // after them are the post, tip, tip ball and base diameters, the base height and the raft.
    // Moving a read there shifts the meaning of everything behind it.
    mesh.append({1, 1, 0, 1});
    for (float v : {0.8f, 0.4f, 0.6f, 1.6f, 0.5f, 0.2f})
        put(mesh, v);
    std::string run;
    // For the support_run target: regenerate on, one stored support, three path points.
    run.append({1, 1, 3});
    for (float v : {10.0f, 2.0f, 2.0f, 10.0f, 2.0f, 1.0f, 10.0f, 2.0f, 0.2f})
        put(run, v);
    // The first two bytes finish that support with topTip and bottomPart; the third announces one
    // contact, placed at the top point of the path.
    run.append({1, 1, 1});
    for (float v : {10.0f, 2.0f, 2.0f})
        put(run, v);
    return writeBytes(folder("support_mesh") + "/pillar", mesh.data(), mesh.size())
        && writeBytes(folder("support_run") + "/pillar", run.data(), run.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    // Has to come before the generators, since folder() makes only the last level of a path. The
    // parent of the given folder must exist.
    mkdir(g_root.c_str(), 0755);
    if (!(paramFiles() && configs() && profiles() && meshes() && contours() && names() && printerReplies() && storedSupports())) {
        std::fprintf(stderr, "fuzz_seeds: could not write the seeds under %s\n", g_root.c_str());
        return 1;
    }
    return 0;
}
