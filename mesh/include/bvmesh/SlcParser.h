#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/MeshUtils.h"
#include "bvmesh/Vector2.h"

namespace bvmesh {

// A contour-stack model: closed contours per layer, layer k at
// minZ + k * thickness. Lengths in mm.
struct slc_data_t {
    float minZ = 0.0f;
    float thickness = 0.0f;
    std::string path;  // the file it was loaded from; empty until a load succeeds
    std::vector<std::vector<std::vector<Vector2>>> layers;
};

// Reader and writer of SLC contour files (one sampling-table entry, boundaries
// without gaps). Written files are always in millimetres.
class SlcParser {
public:
    // Results of loadSlc besides 0.
    enum {
        ErrorOpen = -1,
        ErrorHeader = -2,
        ErrorSampleTable = -3,
        ErrorGaps = -4,
        ErrorTruncated = -5,  // the file ends early or a count runs past its end
    };

    // Failures are result codes with a message on standard output; nothing is thrown.
    int loadSlc(slc_data_t& data, const std::string& path, ProgressCallback progress, void* user);
    // 0 on success, -1 when the file cannot be created or written.
    int saveSlc(const std::string& path, const slc_data_t& data, const Matrix4& matrix,
                ProgressCallback progress, void* user);

private:
    // Closes the operation's stream however the operation ends.
    class CloseFile {
    public:
        explicit CloseFile(std::fstream& stream) : m_stream(stream) {}
        ~CloseFile();
        CloseFile(const CloseFile&) = delete;
        CloseFile& operator=(const CloseFile&) = delete;

    private:
        std::fstream& m_stream;
    };

    static bool readHeader(std::fstream& stream, bool& isMM);
    static void readSampleTable(std::fstream& stream, float& minZ, float& thickness);
    // 0, ErrorGaps or ErrorTruncated; end is set on the end marker.
    static int readLayer(std::fstream& stream, std::vector<std::vector<Vector2>>& layer, bool isMM,
                         bool& end, uint64_t fileSize);
    static void writeHeader(std::fstream& stream, bool isMM);
    static void writeSampleTable(std::fstream& stream, float minZ, float thickness);
    static void writeLayer(std::fstream& stream, const std::vector<std::vector<Vector2>>& layer,
                           const Matrix4& matrix, float z);
};

}  // namespace bvmesh
