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

    // The desktop program's decision (bvmesh::isBinaryStl): a file of
    // exactly the size its count states is binary, any other ASCII when it
    // opens as the grammar does.
    static bool isAscii(std::istream& in);
    static void loadBin(std::istream& in, long long fileSize, std::vector<Point3i32>& soup);
    // The facet lines, read by the desktop program's grammar; a file of more
    // triangles than one model may have is refused here.
    static size_t countAsciiFacets(std::istream& in);
    // Reads the facets through the desktop program's ASCII reader: a facet
    // that is not three vertices, a number that is not whole or a line out of
    // place is refused naming its line, a file cut inside a facet with
    // "read stl failed!".
    static void loadAscii(std::istream& in, size_t facets, std::vector<Point3i32>& soup);
};

} // namespace bvslicer
