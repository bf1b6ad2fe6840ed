#pragma once

// A binary STL reader written from the format's byte layout (80-byte header,
// uint32 count, 50 bytes per facet), independent of the mesh core's reader.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace graphtest {

struct StlFacet {
    float v[3][3];
};

inline bool readBinaryStl(const std::string& path, std::vector<StlFacet>& facets)
{
    std::ifstream in(path, std::ios::binary);
    char header[80];
    uint32_t count = 0;
    if (!in.read(header, 80) || !in.read(reinterpret_cast<char*>(&count), 4))
        return false;
    facets.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        char record[50];
        if (!in.read(record, 50))
            return false;
        std::memcpy(facets[i].v, record + 12, 36);
    }
    return true;
}

// Signed volume: positive when the facets wind counter-clockwise seen from
// outside.
inline double signedVolume(const std::vector<StlFacet>& facets)
{
    double sum = 0.0;
    for (const auto& f : facets) {
        const float* a = f.v[0];
        const float* b = f.v[1];
        const float* c = f.v[2];
        sum += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return sum / 6.0;
}

}  // namespace graphtest
