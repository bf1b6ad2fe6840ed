#pragma once

#include <string>

#include "graph/SvgModel.h"

class QDomDocument;
class QFile;
class QString;

namespace graph {

// Reader of sliced-layer SVG packages ("svgx"): a 28-byte container header,
// then the SVG text, of which only the print-parameter block and the layer
// groups are parsed, each as a small XML document of its own.
class SvgParser {
public:
    // 0 when the whole file was read into file, -1 otherwise.
    static int parseSvgx(const std::string& path, svg_file_t& file, SvgProgress progress, void* user);
    static bool getXml(QFile& in, QDomDocument& doc, const QString& startText, const QString& endText);
    static bool readParam(const QDomDocument& doc, svg_file_t& file);
    static bool readLayers(QFile& in, const QDomDocument& params, svg_file_t& file, SvgProgress progress, void* user);
    static void readPart(const char* pathData, svg_part_t& part);
};

}  // namespace graph
