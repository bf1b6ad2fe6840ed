#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "graph/ThreeMfLimits.h"
#include "graph/ThreeMfReaderStop.h"
#include "graph/Types.h"

namespace graph {

// The one place that talks to the 3MF library (lib3mf 1.8.1 through its C
// interface). Reads every mesh object that a file's build reaches, through
// component assemblies too, into mesh models with their placements, and
// writes mesh lists as one object and one build item per entry.
//
// Packages are read by the reader program bvthreemf-reader in a process of
// its own, under a cap on its address space and a time budget that grows
// with the package's size: the library's reading of a hostile package can
// take minutes or gigabytes, and only a process can be stopped. The reader
// hands the meshes over a pipe; what arrives is checked as untrusted input.
//
// Every failure (a missing file, a damaged package, a failing call, a reader
// that is ended) is thrown as std::runtime_error carrying the reason; the
// model manager catches it. One parser serves one load or save.
class _3mfParser {
public:
    // What one load may take (see ThreeMfLimits.h).
    using Limits = ThreeMfLimits;

    // Why the last load gave nothing, when its reader did not finish.
    using ReaderStop = graph::ReaderStop;

    // A parser made without limits takes these; a test may lower the time
    // budget of the loads the model manager makes.
    static void setDefaultLimits(const Limits& limits);
    static Limits defaultLimits();

    _3mfParser() : m_limits(defaultLimits()) {}
    explicit _3mfParser(const Limits& limits) : m_limits(limits) {}
    ~_3mfParser();
    _3mfParser(const _3mfParser&) = delete;
    _3mfParser& operator=(const _3mfParser&) = delete;

    // Appends one model per mesh object with triangles reached from the build
    // items; a mesh object without any is left out and counted. 0: at least
    // one model; 1: the library is not the version this adapter was written
    // for; 2: no model object could be created; 3: the file holds no mesh
    // with triangles that the build reaches. A build beyond the limits throws.
    // `progress` hears of the read as it goes, from the loading thread.
    int loadModels(std::vector<std::shared_ptr<MeshModel>>& models, const std::string& path,
                   void (*progress)(int percent, void* user) = nullptr, void* user = nullptr);
    // Mesh objects without triangles that the last load left out, each
    // counted once however often the build places it.
    uint64_t leftOutObjects() const { return m_leftOut; }
    // How the last load's reader ended when it gave no models.
    ReaderStop readerStop() const { return m_stop; }
    // Writes the meshes in millimetres, each with its matrix as the build
    // item's transform. Entries without triangles are skipped; a mirroring
    // matrix is baked into the vertices with the winding reversed, so every
    // stored object is outward-facing on its own. 0 written, 1 wrong library
    // version, 2 no model object, 3 the file could not be written (a full
    // disk, an I/O error; errno tells which): what was written is then no
    // package.
    int saveModels(const MeshList& meshes, const std::string& path);

    // The reader program; set once at start-up, before any load. Until then
    // the reader is looked for beside the running program, in its "engine"
    // folder and in "../bin" (where the build puts programs for the tests).
    static void setReaderPath(const std::string& path);
    static std::string readerPath();
    // Ends the readers of every load running now, with all they started,
    // within a twentieth of a second; each load, its reader done or not,
    // then throws "3MF load cancelled" and hands its caller nothing (the
    // load's progress box wires its Cancel here).
    static void cancelRunningLoads();
    // The reader's time budget in seconds for a package file of `bytes`.
    static double budgetSeconds(uint64_t bytes, const Limits& limits) { return graph::budgetSeconds(bytes, limits); }

    // Millimetres per file unit for lib3mf's unit code; 0 when the unit needs
    // no scaling (millimetres, unknown codes).
    static float unitFactor(uint32_t unit);

    // The version test: prints the library's version, true when it is the one
    // this adapter was written for.
    static bool checkInterface();

    // True when every edge of the index triples is shared by exactly two
    // triangles that run along it in opposite directions: the rule the 3MF
    // library applies to mesh objects, computed here on the arrays already
    // read because the library's own test takes as long as the whole read.
    static bool isClosedAndOriented(const std::vector<uint32_t>& indices);
    // Offered, with no caller.
    static bool isManifoldAndOriented(const bvmesh::Mesh&, bool&) { return false; }

private:
    Limits m_limits;
    uint64_t m_leftOut = 0;
    ReaderStop m_stop = ReaderStop::None;
};

}  // namespace graph
