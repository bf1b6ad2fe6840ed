/*
 * Reads an SVG line by line into layers: a group line opens a layer, and later path lines add
 * their contours to the latest one. Tags must start their line, and paths before the first layer
 * are skipped.
 */
#include "support/SvgLayers.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace svgread {

namespace {

// The value of attribute `name` in a start tag; 0 when it is missing.
double attribute(const std::string& line, const std::string& name)
{
    // The leading space keeps the name from matching the tail of a longer attribute name.
    const std::string key = " " + name + "=\"";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return 0;
    const size_t begin = at + key.size();
    return std::stod(line.substr(begin, line.find('"', begin) - begin));
}

} // namespace

std::vector<SvgLayer> readSvgLayers(const std::string& path)
{
    std::ifstream in(path);
    std::vector<SvgLayer> layers;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("<g id=\"layer-", 0) == 0) {
            layers.emplace_back();
            layers.back().area = attribute(line, "area");
            continue;
        }
        if (line.rfind("<path d=\"", 0) != 0 || layers.empty())
            continue;
        // 9 is the length of the opening text matched above, so this takes the path data up to its
        // closing quote.
        std::istringstream d(line.substr(9, line.find('"', 9) - 9));
        std::string token;
        ClipperLib::Path contour;
        while (d >> token) {
            if (token == "M" || token == "L")
                continue;
            if (token == "Z") {
                // A contour is stored only at its Z, so one path can hold several.
                layers.back().contours.push_back(contour);
                contour.clear();
                continue;
            }
            std::string y;
            d >> y;
            // Coordinates are scaled by 1000 and rounded to the nearest integer: 1.25 becomes
            // 1250.
            contour.emplace_back(std::llround(std::stod(token) * 1000), std::llround(std::stod(y) * 1000));
        }
    }
    return layers;
}

} // namespace svgread
