// The sliced-layer SVG file: well-formed whatever the names, with the print
// parameters and per-layer statistics of the job.

#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>

#include <cstdlib>
#include <map>

#include "ExportSvg.h"
#include "support/ExportFixtures.h"
#include "support/JobFiles.h"

using namespace bvslicer;
using namespace exportfix;

namespace {

// Writes the job through ExportSvg and returns the text of job.svg in the workspace. That path is
// fixed here, so the caller must point opt.svg at the same file.
std::string writeSvg(const Workspace& ws, const opt_data_t& opt, const slice_data_t& job)
{
    {
        // The writer lives only in this inner block, so it is destroyed before the file is read
        // back.
        ExportSvg writer(opt);
        writer.init_vals(job.config);
        writer.do_export(job);
    }
    return jobfix::readText(ws.path("job.svg"));
}

bool haveXmllint()
{
    // The shell returns 0 only when xmllint was found and ran; its output is dropped to keep the
    // test log quiet.
    return std::system("xmllint --version > /dev/null 2>&1") == 0;
}

struct LayerGroup {
    std::string id;
    double area = 0;
    double perimeter = 0;
    std::vector<std::string> paths;
};

// Elements are keyed by name, so a repeated element keeps only its last attributes. Layer groups
// and paths are held in layers instead, and error stays empty for well-formed text.
struct Document {
    std::map<std::string, QXmlStreamAttributes> elements;
    std::vector<LayerGroup> layers;
    std::string error;
};

// Reads the text as a stream and hangs each path on the layer group opened last, which relies on
// groups coming before their paths. The fill colour and fill rule of every path are checked on the
// way, against the colour the caller expects.
Document parse(const std::string& text, const char* colour)
{
    Document doc;
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    while (!xml.atEnd()) {
        // Malformed text makes the reader report an error and reach its end, so the loop stops
        // there and the error is picked up below.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const std::string name = xml.name().toString().toStdString();
        const QXmlStreamAttributes attrs = xml.attributes();
        // The background group fails this prefix test and lands in elements under "g", so it is
        // not counted as a layer.
        if (name == "g" && attrs.value("id").startsWith(QLatin1String("layer-"))) {
            LayerGroup g;
            g.id = attrs.value("id").toString().toStdString();
            g.area = attrs.value("area").toDouble();
            g.perimeter = attrs.value("perimeter").toDouble();
            doc.layers.push_back(g);
        } else if (name == "path") {
            doc.layers.back().paths.push_back(attrs.value("d").toString().toStdString());
            EXPECT_EQ(QString("fill:") + colour, attrs.value("style"));
            EXPECT_EQ(QLatin1String("evenodd"), attrs.value("fill-rule"));
        } else {
            doc.elements[name] = attrs;
        }
    }
    if (xml.hasError())
        doc.error = xml.errorString().toStdString();
    return doc;
}

} // namespace

// The text is checked twice: raw lines pin the exact layout of the head, then the parsed document
// pins values without depending on attribute order.
TEST(Svg, DocumentHoldsParametersStatisticsAndOnePathPerPart)
{
    Workspace ws;
    opt_data_t opt = ws.options();
    opt.svg = diskFile(ws.path("job.svg"));
    opt.materialName = "Resin \xc3\xbc";
    slice_data_t job = standardJob();
    job.config.dlpBaseParam.color = "white";
    job.config.dlpBaseParam.lightIntensityRatio = 0.75f;
    job.config.dlpBaseParam.printMode = 3;
    job.config.poly2img.adjustX = 99.5f;

    const std::string text = writeSvg(ws, opt, job);
    const std::vector<std::string> l = jobfix::splitLines(text);
    // The fixed line indices below need this many lines, so a shorter file must stop the test
    // here.
    ASSERT_GE(l.size(), 10u);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>", l[0]);
    EXPECT_EQ("<svg xmlns:svg=\"http://www.w3.org/2000/svg\" xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\">",
              l[1]);
    EXPECT_EQ("<projectiontime attachlayer=\"4\" buildinlayer=\"8\" attachtime=\"5\" basetime=\"3\"/>", l[3]);
    EXPECT_EQ("<projectionadjust x=\"99.5\" y=\"100\" />", l[4]);
    // What is printed only: the job's 16 mm make-hole square does not count.
    EXPECT_EQ("<printrange minx=\"-6\" miny=\"-6\" minz=\"0\"  maxx=\"6\" maxy=\"6\" maxz=\"0.4\" />", l[5]);
    EXPECT_EQ("</printparams>", l[6]);
    EXPECT_EQ("<g id=\"background\">", l[7]);
    EXPECT_EQ("</g>", l[8]);
    EXPECT_EQ("</svg>", l.back());

    const Document doc = parse(text, "white");
    ASSERT_EQ("", doc.error);
    const QXmlStreamAttributes params = doc.elements.at("printparams");
    EXPECT_EQ(QString::fromUtf8("Resin \xc3\xbc"), params.value("materialname"));
    EXPECT_EQ(QLatin1String("0.05"), params.value("layerheight"));
    EXPECT_NEAR(kStandardVolume, params.value("volume").toDouble(), 1e-6);
    EXPECT_EQ(QLatin1String("5"), params.value("layercount"));
    EXPECT_EQ(QLatin1String("0.75"), params.value("lightintensity"));
    EXPECT_EQ(QLatin1String("3"), params.value("printmode"));
    // The time differs on each run, so only its shape is compared.
    EXPECT_TRUE(QRegExp("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d").exactMatch(params.value("slicetime").toString()));

    ASSERT_EQ(5u, doc.layers.size());
    const size_t expectedPaths[5] = {1, 1, 1, 1, 1};
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ("layer-" + std::to_string(k), doc.layers[k].id);
        EXPECT_NEAR(kStandardAreas[k], doc.layers[k].area, 1e-5);
        EXPECT_NEAR(kStandardPerimeters[k], doc.layers[k].perimeter, 1e-5);
        EXPECT_EQ(expectedPaths[k], doc.layers[k].paths.size());
    }
    // The square with its hole: two closed contours in millimetres, three decimals.
    const std::string& withHole = doc.layers[3].paths.at(0);
    // One contour is a start point, three more points and a close, which makes four corners. For
    // example "M 5.000 5.000 L -5.000 5.000 -5.000 -5.000 5.000 -5.000 Z " matches once, and the
    // {2} below asks for exactly two such runs, outline and hole.
    const QRegExp contour("M (-?\\d+\\.\\d{3} -?\\d+\\.\\d{3} )L (-?\\d+\\.\\d{3} -?\\d+\\.\\d{3} ){3}Z ");
    EXPECT_TRUE(QRegExp("(" + contour.pattern() + "){2}").exactMatch(QString::fromStdString(withHole)))
        << withHole;
    EXPECT_NE(std::string::npos, withHole.find("5.000 5.000"));
    EXPECT_NE(std::string::npos, withHole.find("-2.000 -2.000"));
    EXPECT_EQ(std::string::npos, text.find("8.000")) << "the make-hole square is not drawn";
}

TEST(Svg, AnyMaterialNameGivesAWellFormedDocument)
{
    Workspace ws;
    opt_data_t opt = ws.options();
    opt.svg = diskFile(ws.path("job.svg"));
    // Mixes markup characters, both quotes, a tab, a control character and two bytes that are not
    // valid UTF-8, followed by a long tail.
    opt.materialName = std::string("A&B <x> \"q\" 'a'\ttab\x01\xff\xfe end") + std::string(1500, 'n');
    const std::string text = writeSvg(ws, opt, standardJob());

    const Document doc = parse(text, "red");
    ASSERT_EQ("", doc.error);
    const QString name = doc.elements.at("printparams").value("materialname").toString();
    // An XML reader turns a raw tab in an attribute into a space, so the tab comes back only if
    // written as a character reference. The prefix ends at the first U+FFFD, leaving open how many
    // replacements follow.
    EXPECT_TRUE(name.startsWith(QString::fromUtf8("A&B <x> \"q\" 'a'\ttab\xef\xbf\xbd")));
    // The n of "end" is the one subtracted: 1501 found, 1500 from the tail.
    EXPECT_EQ(1500, name.count('n') - 1) << "a long name is kept whole";
    // Skipping comes last, so the checks above still count on a machine without xmllint.
    if (!haveXmllint())
        GTEST_SKIP() << "xmllint not installed";
    const std::string command = "xmllint --noout '" + ws.path("job.svg") + "' 2>&1";
    EXPECT_EQ(0, std::system(command.c_str()));
}

TEST(Svg, JobWithoutLayersHasOnlyTheHead)
{
    Workspace ws;
    opt_data_t opt = ws.options();
    opt.svg = diskFile(ws.path("job.svg"));
    slice_data_t job;
    job.config = smallConfig();
    const std::vector<std::string> l = jobfix::splitLines(writeSvg(ws, opt, job));
    // The ten lines are those the first test reads as l[0] to l[8], plus the closing svg tag.
    ASSERT_EQ(10u, l.size());
    EXPECT_NE(std::string::npos, l[2].find("volume=\"0\" layercount=\"0\""));
    EXPECT_EQ("</g>", l[8]);
    EXPECT_EQ("</svg>", l[9]);
}
