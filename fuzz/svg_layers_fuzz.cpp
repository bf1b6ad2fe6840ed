// The sliced-layer SVG reader over any file: 0 with a consistent record or
// -1, never a crash and never a layer list the file cannot hold.

#include "FuzzSupport.h"
#include "graph/SvgParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::ScratchFile file("svgx");
    file.write(data, size);
    graph::svg_file_t record;
    const int code = graph::SvgParser::parseSvgx(file.path(), record, nullptr, nullptr);
    fuzz::check(code == 0 || code == -1, "result code");
    // Every layer group is at least one line of its own.
    fuzz::check(record.layers.size() <= size, "more layers than the file holds");
    if (code != 0)
        return 0;
    for (const auto& layer : record.layers)
        for (const auto& part : layer.parts) {
            fuzz::check(!part.contourEnds.empty(), "part without its last contour end");
            fuzz::check(part.contourEnds.back() == static_cast<int>(part.points.size()), "last end is the count");
            for (size_t k = 1; k < part.contourEnds.size(); ++k)
                fuzz::check(part.contourEnds[k - 1] <= part.contourEnds[k], "contour ends out of order");
        }
    return 0;
}
