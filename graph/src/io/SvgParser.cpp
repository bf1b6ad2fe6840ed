/*
 * Reads a sliced print job into an svg_file_t: a short binary header gives the offset of the text,
 * which holds a parameter block, a background group and then one group per layer. Control runs
 * strictly forward through one open QFile, whose read position is the state the steps share, so
 * each block has to be read in file order. The parameters come first because they size the layer
 * list that the layer loop then fills. Path text is turned into flat point lists with contour
 * boundaries, and a failure at any stage ends the parse.
 */
#include "graph/SvgParser.h"

#include <QDomDocument>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace graph {

namespace {

// The shortest layer group a file can hold: a "<g" line and a "</g>" line.
constexpr qint64 kMinGroupBytes = 6;

// Cuts the line at its first zero byte, so binary padding never reaches the XML text. The file
// position still moves past the whole line.
QString readLine(QFile& in)
{
    QByteArray line = in.readLine();
    const int zero = line.indexOf('\0');
    if (zero >= 0)
        line.truncate(zero);
    return QString::fromUtf8(line);
}

}  // namespace

// Returns 0 on success and -1 on failure. A failure can come after some fields and layers are
// filled, so file is complete only when the result is 0.
int SvgParser::parseSvgx(const std::string& path, svg_file_t& file, SvgProgress progress, void* user)
{
    QFile in(QString::fromUtf8(path.c_str()));
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    // The offset occupies bytes 24 to 27, hence the 28 bytes.
    const QByteArray header = in.read(28);
    if (header.size() < 28 || !header.startsWith("DLP-"))
        return -1;
    int32_t offset = 0;
    std::memcpy(&offset, header.constData() + 24, 4);  // little-endian on every supported platform
    if (offset < 0 || !in.seek(offset))
        return -1;
    QDomDocument params;
    if (!getXml(in, params, "<printparams", "</printparams>"))
        return -1;
    // The layer list is sized from "layercount" before any layer is read: a
    // count the rest of the file cannot hold (the background group and one
    // group per layer) is refused first.
    const qint64 groups = params.documentElement().attribute("layercount").toLongLong() + 1;
    // With 60 bytes left, at most 10 groups fit, which allows a layercount of 9.
    if (groups > (in.size() - in.pos()) / kMinGroupBytes)
        return -1;
    if (!readParam(params, file))
        return -1;
    return readLayers(in, params, file, progress, user) ? 0 : -1;
}

// Collects the lines from one starting with startText to one starting with endText, then parses
// them. Both tags must begin a line. The position is left just after the closing line, ready for
// the next call.
bool SvgParser::getXml(QFile& in, QDomDocument& doc, const QString& startText, const QString& endText)
{
    bool inside = false;
    QString collected;
    while (!in.atEnd()) {
        const QString line = readLine(in);
        if (line.startsWith(startText))
            inside = true;
        if (inside)
            collected += line;
        if (line.startsWith(endText)) {
            inside = false;
            break;
        }
    }
    // The file ended before the closing tag.
    if (inside)
        return false;
    QString message;
    int line = 0, column = 0;
    if (!doc.setContent(collected, &message, &line, &column)) {
        std::printf("xml data parse fail: (%s), error message (%s), line (%d), column (%d)\n",
                    collected.toUtf8().constData(), message.toUtf8().constData(), line, column);
        return false;
    }
    return true;
}

bool SvgParser::readParam(const QDomDocument& doc, svg_file_t& file)
{
    const QDomElement root = doc.documentElement();
    if (root.isNull() || !root.hasAttribute("layerheight") || !root.hasAttribute("layercount"))
        return false;
    const int layerCount = root.attribute("layercount").toInt();
    if (layerCount < 0)
        return false;
    file.layerHeight = root.attribute("layerheight").toFloat();
    file.layers.resize(static_cast<size_t>(layerCount));
    file.materialName = root.attribute("materialname").toStdString();
    file.volume = root.attribute("volume").toFloat();
    file.printMode = root.attribute("printmode").toInt();
    const QDomElement time = root.firstChildElement("projectiontime");
    if (time.isNull() || !time.hasAttribute("basetime") || !time.hasAttribute("attachlayer") ||
        !time.hasAttribute("attachtime"))
        return false;
    file.baseTime = time.attribute("basetime").toFloat();
    file.attachLayer = time.attribute("attachlayer").toInt();
    file.attachTime = time.attribute("attachtime").toFloat();
    file.buildinLayer = time.hasAttribute("buildinlayer") ? time.attribute("buildinlayer").toInt() : 8;
    return true;
}

bool SvgParser::readLayers(QFile& in, const QDomDocument&, svg_file_t& file, SvgProgress progress, void* user)
{
    // The background is parsed only to move past it; otherwise it would be taken for layer 0.
    QDomDocument background;
    if (!getXml(in, background, "<g", "</g>"))
        return false;
    const uint64_t count = file.layers.size();
    for (uint64_t i = 0; i < count; ++i) {
        QDomDocument group;
        if (!getXml(in, group, "<g", "</g>"))
            return false;
        svg_layer_t& layer = file.layers[i];
        layer.area = group.documentElement().attribute("area").toFloat();
        const QDomNodeList paths = group.elementsByTagName("path");
        layer.parts.resize(static_cast<size_t>(paths.size()));
        for (int k = 0; k < paths.size(); ++k)
            readPart(paths.at(k).toElement().attribute("d").toLatin1().constData(), layer.parts[k]);
        // Reading layers reports 0 to 59: with 200 layers, index 100 gives 30 and the last gives
        // 59.
        if (progress)
            progress(static_cast<int>(i * 60 / count), user);
    }
    return true;
}

// Each contourEnds entry is the index one past a contour's last point. "M0 0L1 0L1 1M5 5L6 5"
// gives five points and the ends 3 and 5. Command letters other than M are skipped, so numbers are
// simply read in pairs as absolute positions.
void SvgParser::readPart(const char* text, svg_part_t& part)
{
    auto skipNumber = [](const char* p) {
        if (*p == '-')
            ++p;
        while ((*p >= '0' && *p <= '9') || *p == '.')
            ++p;
        while (*p == ' ' || *p == '\t')
            ++p;
        return p;
    };
    const char* p = text;
    while (true) {
        const char c = *p;
        if (c == 'M') {
            // The first M has no contour before it to close.
            if (!part.points.empty())
                part.contourEnds.push_back(static_cast<int>(part.points.size()));
            ++p;
        } else if (c == '\0') {
            // No M follows the last contour, so the end of the text closes it.
            part.contourEnds.push_back(static_cast<int>(part.points.size()));
            return;
        } else if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
            svg_point_t point;
            point.x = static_cast<float>(std::atof(p));
            p = skipNumber(p);
            point.y = static_cast<float>(std::atof(p));
            p = skipNumber(p);
            part.points.push_back(point);
        } else {
            ++p;
        }
    }
}

}  // namespace graph
