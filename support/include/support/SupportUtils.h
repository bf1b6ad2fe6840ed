#pragma once

// Small helpers shared by the stages of the support library: text trimming
// and splitting, boxes, the mm/layer conversions, the tip length and the
// progress arithmetic.

#include <clipper.hpp>

#include <functional>
#include <string>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"
#include "support/SupportData.h"

namespace support {

class SupportUtils {
public:
    SupportUtils() = delete;

    static char* leftTrim(char* text);
    static char* rightTrim(char* text);
    static char* trim(char* text);
    // Leading and trailing spaces (the space character only).
    static void trim(std::string& text);
    static std::vector<std::string> split(const std::string& text, const std::string& separators);
    static std::string toUpper(const std::string& text);
    static std::string toLower(const std::string& text);
    static std::string getFileExt(const std::string& path);
    static std::string getFilePath(const std::string& path);
    static void printLog(const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    static bvmesh::AABB calcAABB(const std::vector<bvmesh::Vector3>& points, const bvmesh::Matrix4& m);
    // int(mm / layerHeight + 0.5) in single precision.
    static int mmToLayerCount(float mm, float layerHeight);
    // Length of the tip cone (mm): (post − tip) / 2 / tan(tipAngle).
    static float calcTipLength(const SupportStructureParam& p);
    static ClipperLib::IntPoint calcInterPoint(const ClipperLib::IntPoint& a, int za, const ClipperLib::IntPoint& b,
                                               int zb, int z);
    static int calcEndProcess(int start, int end, float f);
    static void updateProgress(ProgressCallback callback, void* user, int start, int end, float f);
    // Runs work(i) for i in [0, n) on up to eight threads, no more than the
    // processors the process may use; returns when all
    // are done. The calls must be independent. When a call throws, the calls
    // not yet begun are skipped and the first failure is thrown here once the
    // others have ended.
    //
    // finished (may be empty) is called on the caller's thread with each
    // index in turn, as soon as that call and every one before it have
    // ended, while the later ones still run: a stage can tell its progress
    // layer by layer, in order, from the thread that owns the callback. The
    // caller's thread runs no work while helpers do; it waits and reports.
    // What finished throws stops the loop like a failed call.
    //
    // maxThreads bounds the helpers further, for loops whose calls each
    // hold much memory: every helper keeps what its calls freed for its
    // next ones, so more helpers than can work at once only hold more.
    static void parallelFor(size_t n, const std::function<void(size_t)>& work,
                            const std::function<void(size_t)>& finished = {}, size_t maxThreads = 8);
};

} // namespace support
