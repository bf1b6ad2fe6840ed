#pragma once

// Writes sliced-layer packages the way the engine driver lays them out: a
// 28-byte header ("DLP-II 1.1\n", five zero bytes, three little-endian
// offsets), no thumbnails, then the SVG text.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace graphtest {

struct SvgxLayer {
    float area = 0.0f;
    std::vector<std::string> paths;  // "d" texts, one per part
};

// A contour in the engine's own path format.
inline std::string contourPath(const std::vector<std::pair<float, float>>& points)
{
    std::string d;
    char buf[64];
    for (size_t i = 0; i < points.size(); ++i) {
        std::snprintf(buf, sizeof(buf), i == 0 ? "M %.3f %.3f L " : "%.3f %.3f ", points[i].first,
                      points[i].second);
        d += buf;
    }
    return d + "Z ";
}

inline bool writeSvgx(const std::string& path, const std::vector<SvgxLayer>& layers, float layerHeight = 0.05f,
                      const std::string& extraParams = "")
{
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n";
    char buf[256];
    std::snprintf(buf, sizeof(buf),
                  "<printparams layerheight=\"%.3f\" layercount=\"%zu\" volume=\"1.5\" printmode=\"0\" "
                  "materialname=\"Grey\"%s>\n",
                  layerHeight, layers.size(), extraParams.c_str());
    svg += buf;
    svg += "<projectiontime basetime=\"2\" attachlayer=\"1\" attachtime=\"30\" buildinlayer=\"0\"/>\n";
    svg += "<printrange/>\n</printparams>\n<g id=\"background\">\n<rect/>\n</g>\n";
    for (const auto& layer : layers) {
        std::snprintf(buf, sizeof(buf), "<g area=\"%.3f\">\n", layer.area);
        svg += buf;
        for (const auto& d : layer.paths)
            svg += "<path d=\"" + d + "\"/>\n";
        svg += "</g>\n";
    }
    svg += "</svg>\n";
    std::ofstream out(path, std::ios::binary);
    const char magic[16] = "DLP-II 1.1\n";
    out.write(magic, 16);
    const int32_t offsets[3] = {28, 28, 28};
    out.write(reinterpret_cast<const char*>(offsets), sizeof(offsets));
    out << svg;
    return static_cast<bool>(out);
}

inline std::vector<std::pair<float, float>> squarePoints(float x0, float y0, float x1, float y1, bool clockwise)
{
    if (clockwise)
        return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

}  // namespace graphtest
