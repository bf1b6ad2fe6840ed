/*
 * Streams the sliced layers as SVG text: the document head, one group per printed layer, then the
 * closing tag and the commit. Short fragments are formatted by export_str, while the coordinates
 * of a part are gathered in a reused string and written in one go. init_vals must come before
 * do_export, since every path takes its fill from the colour escaped there.
 */
#include "ExportSvg.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "OptParser.h"
#include "Polygon.h"
#include "ProgressMgr.h"
#include "SliceUtils.h"

namespace bvslicer {

namespace {

// Coordinates are µm and come out in mm: (12345, -500) with "%.3f %.3f " appends "12.345 -0.500 ".
void append_point(std::string& out, const char* format, const ClipperLib::IntPoint& p)
{
    char text[96];
    const int n = std::snprintf(text, sizeof(text), format, double(float(p.X) / 1000.0f),
                                double(float(p.Y) / 1000.0f));
    // snprintf returns the length the full text would have had, so it is capped at the 95
    // characters the buffer can hold.
    out.append(text, size_t(std::min<int>(n, int(sizeof(text)) - 1)));
}

// The character range of XML 1.0: control characters other than tab, line feed and carriage return
// are out, as are surrogates, U+FFFE and U+FFFF.
bool is_xml_char(uint cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

} // namespace

ExportSvg::ExportSvg(const opt_data_t& opt) : m_opt(opt)
{
    m_out = make_write_stream(open_output(opt.svg));
}

ExportSvg::~ExportSvg()
{
    m_out.reset();
}

void ExportSvg::init_vals(const slicer_config_t& config)
{
    m_color = escape_attribute(config.dlpBaseParam.color);
}

std::string ExportSvg::escape_attribute(const std::string& text)
{
    // Works on code points, because a character above U+FFFF is two surrogates in UTF-16 and each
    // half would fail is_xml_char. The explicit length lets an embedded zero byte through, which
    // is then replaced below.
    const QVector<uint> codes = QString::fromUtf8(text.data(), int(text.size())).toUcs4();
    QString escaped;
    escaped.reserve(codes.size());
    for (uint cp : codes) {
        switch (cp) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        case '\'': escaped += QLatin1String("&apos;"); break;
        // Attribute normalisation would turn these into spaces.
        case '\t': escaped += QLatin1String("&#9;"); break;
        case '\n': escaped += QLatin1String("&#10;"); break;
        case '\r': escaped += QLatin1String("&#13;"); break;
        default:
            // XML 1.0 forbids these characters even as numeric references, so they are replaced
            // instead of escaped.
            if (!is_xml_char(cp))
                cp = 0xFFFD;
            escaped += QString::fromUcs4(&cp, 1);
        }
    }
    return escaped.toStdString();
}

void ExportSvg::export_str(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs a copy taken beforehand; every way
    // out has to end both lists.
    va_copy(again, args);
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        throw std::runtime_error("svg format error.");
    }
    // n leaves out the terminating zero: 1023 characters fit the buffer, while 1024 would lose the
    // last one.
    if (size_t(n) < sizeof(text)) {
        va_end(again);
        m_out->write(text, n);
        return;
    }
    // Only a very long material name gets here; write it whole.
    std::vector<char> large(size_t(n) + 1);
    // The extra byte in the vector takes the terminating zero, which is not written to the file.
    std::vsnprintf(large.data(), large.size(), format, again);
    va_end(again);
    m_out->write(large.data(), n);
}

void ExportSvg::export_start(const slice_data_t& data, size_t layerCount)
{
    const slicer_config_t& config = data.config;
    const config_dlp_base_param_t& base = config.dlpBaseParam;
    float rangeMin[3], rangeMax[3];
    SliceUtils::get_print_range(data, rangeMin, rangeMax);
    // This is the moment of export, not the sliceTime kept in the slice data.
    const std::string sliceTime =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();

    export_str("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n");
    export_str("<svg xmlns:svg=\"http://www.w3.org/2000/svg\" xmlns=\"http://www.w3.org/2000/svg\" "
               "version=\"1.1\">\n");
    // %g keeps six significant digits, so a volume of 1234.567 is written as 1234.57.
    export_str("<printparams materialname=\"%s\" layerheight=\"%g\" volume=\"%g\" layercount=\"%d\" "
               "lightintensity=\"%g\" printmode=\"%d\" slicetime=\"%s\">\n",
               escape_attribute(m_opt.materialName).c_str(), double(config.layerHeight), double(m_volume),
               int(layerCount), double(base.lightIntensityRatio), base.printMode, sliceTime.c_str());
    export_str("<projectiontime attachlayer=\"%d\" buildinlayer=\"%d\" attachtime=\"%g\" basetime=\"%g\"/>\n",
               base.attachLayerCnt, base.gradualTimeLayerCnt, double(base.attachTime), double(base.baseTime));
    export_str("<projectionadjust x=\"%g\" y=\"%g\" />\n", double(config.poly2img.adjustX),
               double(config.poly2img.adjustY));
    export_str("<printrange minx=\"%g\" miny=\"%g\" minz=\"%g\"  maxx=\"%g\" maxy=\"%g\" maxz=\"%g\" />\n",
               double(rangeMin[0]), double(rangeMin[1]), double(rangeMin[2]), double(rangeMax[0]),
               double(rangeMax[1]), double(rangeMax[2]));
    export_str("</printparams>\n");
    export_str("<g id=\"background\">\n");
    export_str("</g>\n");
}

// position counts raft and model layers together and doubles as the group id. The area and
// perimeter lists must already have an entry for it, otherwise at() throws.
void ExportSvg::export_layer(const layer_data_t& layer, size_t position)
{
    export_str("<g id=\"layer-%d\" area=\"%g\" perimeter=\"%g\">\n", int(position), double(m_areas.at(position)),
               double(m_perimeters.at(position)));
    const ClipperLib::Paths polys = get_layer_polys(layer);
    // A layer without polygons still gets its empty group, so the ids run on without gaps.
    if (!polys.empty()) {
        for (const ClipperLib::Paths& part : Polygon::split(polys))
            export_part(part);
    }
    export_str("</g>\n");
}

// Each contour becomes a closed subpath, for example "M 0.000 0.000 L 10.000 0.000 10.000 10.000 Z
// "; pairs after the first L are further line ends. Holes share the path element with their outer
// contour, as even-odd filling cuts them out only within one path.
void ExportSvg::export_part(const ClipperLib::Paths& part)
{
    std::string& d = m_pathBuffer;
    d.assign("<path d=\"");
    for (const ClipperLib::Path& contour : part) {
        // An empty contour has no first point to move to.
        if (contour.empty())
            continue;
        append_point(d, "M %.3f %.3f L ", contour[0]);
        for (size_t i = 1; i < contour.size(); ++i)
            append_point(d, "%.3f %.3f ", contour[i]);
        d.append("Z ");
    }
    // Written directly, since the path has no length limit and needs no formatting; the fragment
    // after it starts with the quote that closes the d attribute.
    m_out->write(d.data(), std::streamsize(d.size()));
    export_str("\" style=\"fill:%s\" fill-rule=\"evenodd\"/>\n", m_color.c_str());
}

void ExportSvg::do_export(const slice_data_t& data)
{
    ClassicNumbers classic;
    const size_t valid = get_valid_layer_cnt(data);
    const size_t count = data.raftLayers.size() + valid;
    init_sliceData_infos(data, valid);
    export_start(data, count);
    for (size_t k = 0; k < count; ++k) {
        export_layer(get_printed_layer(data, k), k);
        // k + 1 lets the last layer report exactly 1; with no layers the loop, and so the division
        // by count, is never reached.
        ProgressMgr::update(craftExport, "export", float(k + 1) / float(count));
    }
    export_str("</svg>\n");
    commit_output();
}

} // namespace bvslicer
