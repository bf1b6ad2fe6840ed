#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "TriMesh.h"

namespace bvslicer {

class IVirtualFile;

// The engine's STL reader, binary or ASCII: a triangle soup in integer
// micrometres, three points per triangle in file order. Vertex merging is
// left to TriMesh.
class StlLoader
{
public:
    static TriMesh load(const std::shared_ptr<IVirtualFile>& file);

    // A coordinate in mm to um, rounded to nearest (half away from zero) in
    // single precision. False for a value that does not fit an int32 or is
    // not a number.
    static bool toMicron(float mm, int32_t& um);

    // True when the first 256 bytes hold no zero byte.
    static bool isAscii(std::istream& in);
    static void loadBin(std::istream& in, long long fileSize, std::vector<Point3i32>& soup);
    // Number of lines that contain "vertex" (lines of at most 1023 characters
    // ended by a line feed).
    static size_t countAsciiVertex(std::istream& in);
    static void loadAscii(std::istream& in, size_t vertexCount, std::vector<Point3i32>& soup);
};

} // namespace bvslicer
