// The dqs layer file, read back with the independent reader.

#include <gtest/gtest.h>

#include "ExportDqs.h"
#include "support/ExportFixtures.h"
#include "support/PackageReader.h"

using namespace bvslicer;
using namespace exportfix;

namespace {

// The raw bytes are kept beside the parsed file because the layer entries hold offsets into them,
// and decoding an image needs both.
struct Written {
    pkgread::Bytes bytes;
    pkgread::DqsFile dqs;
};

// Exports the job and reads the result back. The path read is always job.dqs in the workspace, so
// opt.dqs has to point there.
Written writeDqs(const Workspace& ws, const opt_data_t& opt, const slice_data_t& job)
{
    {
        // The inner scope ends the writer's life before the file is read. init_vals comes first
        // because do_export works with the values it takes from the configuration.
        ExportDqs writer(opt);
        writer.init_vals(job.config);
        writer.do_export(job);
    }
    Written w;
    w.bytes = pkgread::readFileBytes(ws.path("job.dqs"));
    w.dqs = pkgread::parseDqs(w.bytes);
    return w;
}

} // namespace

// Compares the header with the job field by field, then decodes the layer images and counts their
// pixels against the known areas.
TEST(Dqs, FileReadsBackWithItsParametersAndLayers)
{
    Workspace ws;
    opt_data_t opt = ws.options();
    opt.dqs = diskFile(ws.path("job.dqs"));
    // Longer than the 255 bytes the field holds, so the name has to be cut.
    opt.materialName = std::string(300, 'm');
    slice_data_t job = standardJob();
    job.config.dlpBaseParam.attachTime = 5.0f;
    job.config.dlpBaseParam.baseTime = 0.125f; // 12.5 ticks round away from zero

    const Written w = writeDqs(ws, opt, job);
    const pkgread::DqsFile& d = w.dqs;
    // The thumbnails must be embedded byte for byte, not recoded.
    EXPECT_EQ(ws.smallBytes, std::string(d.smallThumb.begin(), d.smallThumb.end()));
    EXPECT_EQ(ws.normalBytes, std::string(d.normalThumb.begin(), d.normalThumb.end()));
    // 301 by 200 pixels of 0.1 mm match the plate sizes of 30.1 and 20.0 mm checked below.
    EXPECT_EQ(301u, d.width);
    EXPECT_EQ(200u, d.height);
    // Print range: every printed outline of every layer (the 16 mm make-hole
    // square is never printed and does not widen it), up to the top of every
    // layer (0.2 mm of raft and four 50 µm model layers, the unexported one
    // included).
    const float range[6] = {-6, -6, 0, 6, 6, 0.4f};
    // The first three values are the lower corner in x, y and z and the last three the upper
    // corner, in mm.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(range[i], d.range[i], 1e-6) << i;
    EXPECT_EQ(30.1f, d.sizeX);
    EXPECT_EQ(20.0f, d.sizeY);
    EXPECT_EQ(50.0f, d.sizeZ);
    EXPECT_EQ(std::string(255, 'm'), d.materialField) << "cut to 255 bytes, no terminator";
    // The volume covers every layer, the support-only top layer included:
    // 2 x 14.4 + 5 + 4.2 + 5 + 0.2 mm³.
    EXPECT_NEAR(0.0432f, d.volume, 1e-6);
    EXPECT_EQ(0.05f, d.layerHeight);
    // Times are stored in ticks of 10 ms, so 5 s becomes 500.
    EXPECT_EQ(500, d.attachTime10ms);
    EXPECT_EQ(13, d.baseTime10ms);
    EXPECT_EQ(4, d.attachLayerCnt);
    EXPECT_EQ(8, d.gradualTimeLayerCnt);
    // Two raft layers and three model layers. The support-only top layer counts for range and
    // volume but gets no image.
    EXPECT_EQ(5, d.layerCount);

    ASSERT_EQ(5u, d.layers.size());
    for (size_t k = 0; k < d.layers.size(); ++k) {
        const pkgread::DqsLayerEntry& e = d.layers[k];
        EXPECT_EQ(int64_t(k), e.index);
        EXPECT_EQ(0, e.specialOffset);
        EXPECT_EQ(0, e.printMode);
        const pkgread::LayerImage img =
            pkgread::decodeLayerRecord(w.bytes.data() + e.record.offset, e.record.size, 301, 200);
        // Areas are in cm² and a 0.1 mm pixel covers 1e-4 cm², so 1 cm² is 10000 pixels. A
        // tolerance of half a pixel demands the exact count.
        EXPECT_NEAR(kStandardAreas[k] / 1e-4, img.litPixels(), 0.5) << "layer " << k;
    }
}

// Combines an empty name, swapped axes and a very long attach time in one file.
TEST(Dqs, NameAndOrientationVariants)
{
    Workspace ws;
    opt_data_t opt = ws.options();
    opt.dqs = diskFile(ws.path("job.dqs"));
    opt.materialName.clear();
    slice_data_t job = standardJob();
    job.config.poly2img.flipXy = true;
    // 655.34 s is 65534 ticks, a value that would turn negative in a signed 16-bit number.
    job.config.dlpBaseParam.attachTime = 655.34f;
    const Written w = writeDqs(ws, opt, job);
    EXPECT_EQ(std::string(255, '\0'), w.dqs.materialField);
    EXPECT_EQ(200u, w.dqs.width);
    EXPECT_EQ(301u, w.dqs.height);
    EXPECT_EQ(65534, w.dqs.attachTime10ms);
    // Entry 2 is the first model layer, after the two rafts. Its 10 mm square has 10000 pixels,
    // and it has to be decoded with width and height exchanged.
    const pkgread::DqsLayerEntry& e = w.dqs.layers.at(2);
    EXPECT_NEAR(1e4, pkgread::decodeLayerRecord(w.bytes.data() + e.record.offset, e.record.size, 200, 301).litPixels(),
                0.5);
}

TEST(Dqs, MissingThumbnailCreatesNoFile)
{
    Workspace ws;
    opt_data_t opt = ws.options();
    opt.dqs = diskFile(ws.path("job.dqs"));
    opt.smallThumb = diskFile(ws.path("absent.png"));
    // The exception must come from the constructor, before any job is handed over.
    EXPECT_THROW(ExportDqs writer(opt), std::runtime_error);
    // Neither job.dqs nor a temporary file may remain beside the workspace's own thumbnails.
    EXPECT_EQ((std::vector<std::string>{"normal.png", "small.png"}), ws.files());
}
