// The shared writer base: which layers are printed and what they measure, the
// layer image record (rasterising, gray levels, run-length and zlib coding),
// and the safe replacement of output files.

#include <gtest/gtest.h>

#include <QByteArray>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "ExportBaseImg.h"
#include "bvcommon/VirtualFile.h"
#include "support/ExportFixtures.h"
#include "support/JobFiles.h"
#include "support/PackageReader.h"
#include "support/PolygonFixtures.h"

using namespace bvslicer;
using namespace exportfix;
using jobfix::readText;
using polyfix::square;

namespace {

// The smallest concrete image writer: records are written to a string.
class Rasteriser : public ExportBaseImg {
public:
    // During construction the virtual call reaches this class's own init_vals, so the image is set
    // up from config before the first record.
    explicit Rasteriser(const slicer_config_t& config) { init_vals(config); }
    void init_vals(const slicer_config_t& config) override { init_img_vals(config); }
    // Left empty because the tests ask for single records instead of a whole export.
    void do_export(const slice_data_t&) override {}

    // Writes one layer record and checks that the returned size is the number of bytes written.
    // Positions count the raft layers first, so in the standard job position 2 is job.layers[0].
    std::string record(const slice_data_t& job, int position)
    {
        std::ostringstream out;
        const int size = write_layer_image(out, job, position);
        EXPECT_EQ(size_t(size), out.str().size());
        return out.str();
    }
    // Decodes with the sizes of the writer's image, which already follow flipXy.
    pkgread::LayerImage decoded(const slice_data_t& job, int position)
    {
        const std::string rec = record(job, position);
        return pkgread::decodeLayerRecord(reinterpret_cast<const uint8_t*>(rec.data()), rec.size(),
                                          image().width(), image().height());
    }
};

// Writes "part one", fails or writes "part two", then commits.
class TwoStepWriter : public ExportBase {
public:
    TwoStepWriter(const std::shared_ptr<IVirtualFile>& target, bool fail) : m_fail(fail)
    {
        // The output is opened in the constructor, so a missing folder fails here and not in
        // do_export.
        m_out = make_write_stream(open_output(target));
    }
    // Releases the stream before the base destructor runs, so no open stream is left while the
    // base cleans up.
    ~TwoStepWriter() override { m_out.reset(); }
    void init_vals(const slicer_config_t&) override {}
    void do_export(const slice_data_t&) override
    {
        *m_out << "part one";
        // Stops with half of the text written and nothing committed, the state in which the target
        // must stay untouched.
        if (m_fail)
            throw std::runtime_error("stopped midway");
        *m_out << " part two";
        // Committing comes last, on the path where nothing has thrown. It is what makes the new
        // content take the target's place.
        commit_output();
    }

private:
    bool m_fail;
    std::unique_ptr<std::ostream> m_out;
};

// Turns the coded bytes into (value, run length - 1) pairs. The cast to uint8_t keeps values above
// 127 from turning negative.
std::vector<std::pair<int, int>> pairsOf(const QByteArray& rle)
{
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i + 1 < rle.size(); i += 2)
        pairs.emplace_back(uint8_t(rle[i]), uint8_t(rle[i + 1]));
    return pairs;
}

} // namespace

// The valid count is the index of the topmost layer with model material plus one, not the number
// of such layers. In the die case a support layer lies below the die, which gives 2, and the raft
// layer above is dropped.
TEST(ExportLayers, ValidLayerCountStopsAtTopmostModelMaterial)
{
    const volume_data_t general = volume(volumeGeneral, {square(0, 0, 1000)});
    const volume_data_t die = volume(volumeDentalDie, {square(0, 0, 1000)});
    const volume_data_t support = volume(volumePostSupport, {square(0, 0, 1000)});
    const volume_data_t raft = volume(volumeRaft, {square(0, 0, 1000)});
    const volume_data_t makeHole = volume(volumeMakeHole, {square(0, 0, 1000)});
    // A model volume without polygons: its type alone must not make a layer valid.
    const volume_data_t emptyGeneral = volume(volumeGeneral, {});
    struct Case {
        const char* name;
        std::vector<layer_data_t> layers;
        size_t expected;
    } cases[] = {
        {"no layers", {}, 0},
        {"supports above the model", {layer(50, {general}), layer(50, {support}), layer(50, {support})}, 1},
        {"dental die counts", {layer(50, {support}), layer(50, {die}), layer(50, {raft, makeHole})}, 2},
        {"an empty model volume does not", {layer(50, {general}), layer(50, {emptyGeneral, support})}, 1},
        {"no model material at all", {layer(50, {support}), layer(50, {makeHole})}, 0},
    };
    for (const Case& c : cases) {
        slice_data_t job;
        job.layers = c.layers;
        EXPECT_EQ(c.expected, ExportBase::get_valid_layer_cnt(job)) << c.name;
    }
}

TEST(ExportLayers, PrintedPolygonsAndStatisticsSkipMakeHolesAndKeepRafts)
{
    const slice_data_t job = standardJob();
    // Three of the four model layers are valid, because the top one holds support only. Two raft
    // layers come before them, which gives the five positions measured below.
    EXPECT_EQ(3u, ExportBase::get_valid_layer_cnt(job));

    // Make-hole material is neither drawn nor measured.
    EXPECT_EQ(1u, ExportBase::get_layer_polys(job.layers[2]).size());
    EXPECT_EQ(2u, ExportBase::get_layer_polys(job.layers[1]).size());
    for (size_t p = 0; p < 5; ++p) {
        // Starting from -1 makes an output that was never assigned fail the comparison.
        float area = -1, perimeter = -1;
        ExportBase::get_layer_info(ExportBase::get_printed_layer(job, p), area, perimeter);
        EXPECT_NEAR(kStandardAreas[p], area, 1e-5) << "position " << p;
        EXPECT_NEAR(kStandardPerimeters[p], perimeter, 1e-5) << "position " << p;
    }

    Rasteriser writer(job.config);
    writer.init_sliceData_infos(job, 3);
    ASSERT_EQ(5u, writer.areas().size());
    ASSERT_EQ(5u, writer.perimeters().size());
    EXPECT_NEAR(kStandardAreas[3], writer.areas()[3], 1e-5);
    EXPECT_NEAR(kStandardVolume, writer.volume(), 1e-6);

    // A job without valid model layers still measures its raft.
    writer.init_sliceData_infos(job, 0);
    EXPECT_EQ(2u, writer.areas().size());
    EXPECT_NEAR(2 * 100 * 1.44f * 1e-4f, writer.volume(), 1e-6);
}

TEST(ExportLayers, WriteFileCopiesAtOffset)
{
    // The explicit length keeps the zero byte inside the seven bytes, so a copy that stops at a
    // zero would be noticed.
    std::istringstream in(std::string("abc\0def", 7));
    std::ostringstream out(std::string(12, '.'));
    EXPECT_EQ(7, ExportBase::write_file(out, 3, in));
    // Three dots before the offset and two after the copied bytes survive: 3 + 7 + 2 = 12, so
    // writing neither shifts nor cuts what is there.
    EXPECT_EQ(std::string("...abc\0def..", 12), out.str());
}

// The second byte of a pair is the run length minus one, so 255 stands for 256 bytes. A run of 257
// needs a second pair with 0, and 1000 zeros make three full pairs and a rest of 232, stored as
// 231.
TEST(ExportRunLength, PairsFollowRunsOfAtMost256)
{
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::pair<int, int>> pairs;
    } cases[] = {
        {"one byte", "\x07", {{7, 0}}},
        {"257 equal bytes", std::string(257, '\x05'), {{5, 255}, {5, 0}}},
        {"256 equal bytes", std::string(256, '\x05'), {{5, 255}}},
        {"changing values", "aab\xff\xff\xff", {{'a', 1}, {'b', 0}, {255, 2}}},
        {"long zero run", std::string(1000, '\0') + "x", {{0, 255}, {0, 255}, {0, 255}, {0, 231}, {'x', 0}}},
    };
    for (const Case& c : cases) {
        QByteArray out;
        ExportBaseImg::rle_compress(c.input.data(), int(c.input.size()), out);
        EXPECT_EQ(c.pairs, pairsOf(out)) << c.name;
    }
}

TEST(ExportRunLength, RoundTripsThroughIndependentDecoderAndReusesBuffers)
{
    // A fixed seed gives the same sequence in every run, so a failing round can be repeated.
    std::mt19937 gen(42);
    // Declared outside the loop so that later rounds compress into a used buffer. Bytes left from
    // the round before would break the comparison.
    QByteArray out;
    for (int round = 0; round < 4; ++round) {
        // Runs of random lengths, some crossing 8-byte words and 256 limits.
        std::string data;
        // Runs are 1 to 700 bytes long, so some need up to three pairs, and about a third of them
        // are forced to zero.
        while (data.size() < 20000)
            data.append(size_t(gen() % 700 + 1), char(gen() % 3 == 0 ? 0 : gen() % 256));
        ExportBaseImg::rle_compress(data.data(), int(data.size()), out);
        const pkgread::Bytes rle(out.begin(), out.end());
        const pkgread::Bytes decoded = pkgread::runLengthDecode(rle);
        EXPECT_EQ(data, std::string(decoded.begin(), decoded.end())) << "round " << round;
    }
}

TEST(ExportGray, LookupTableLevels)
{
    auto values = [](int levels) {
        const auto lut = ExportBaseImg::gray_table(levels);
        return std::vector<int>(lut.begin(), lut.end());
    };
    // Four levels divide the 256 inputs into bands of 64, and the outputs are 255 / 3 = 85 apart.
    // The inputs picked lie on both sides of a band's edge.
    const std::vector<int> four = values(4);
    EXPECT_EQ(0, four[63]);
    EXPECT_EQ(85, four[64]);
    EXPECT_EQ(85, four[127]);
    EXPECT_EQ(170, four[128]);
    EXPECT_EQ(255, four[192]);
    EXPECT_EQ(255, four[255]);
    // Sixteen levels have 15 steps between them, and 255 / 15 = 17.
    for (int v : values(16))
        EXPECT_EQ(0, v % 17);
    // With 300 levels the brightest input gives 254, so a table with more than 256 levels need not
    // reach full white.
    EXPECT_EQ(254, values(300)[255]);
    // Degenerate levels from a hand-written profile stay in the byte range.
    for (int levels : {1, 0, -3})
        for (int v : values(levels))
            EXPECT_TRUE(v >= 0 && v <= 255) << levels;
    EXPECT_EQ(std::vector<int>(256, 0), values(1));
}

TEST(ExportImage, LitPixelsMatchLayerAreaAndPaddingIsZero)
{
    const slice_data_t job = standardJob();
    Rasteriser writer(job.config);
    // The pixel positions used below depend on these sizes, so the test stops if they differ.
    ASSERT_EQ(301, writer.image().width());
    ASSERT_EQ(200, writer.image().height());
    const double pixelAreaCm2 = 1e-4; // 0.1 mm pixels
    for (int p = 0; p < 5; ++p) {
        const pkgread::LayerImage img = writer.decoded(job, p);
        // Rows of 301 pixels are padded to the next multiple of four.
        EXPECT_EQ(304, img.stride);
        EXPECT_TRUE(img.paddingIsZero()) << p;
        // Aligned squares and gray level 2: every pixel is 0 or 255 and the
        // count matches exactly.
        EXPECT_EQ((std::vector<uint8_t>{0, 255}), img.distinctValues()) << p;
        EXPECT_NEAR(kStandardAreas[p] / pixelAreaCm2, img.litPixels(), 0.5) << p;
    }
    // The platform centre is the image centre; +y runs down the rows.
    slice_data_t offset = job;
    // The two raft layers come first, so replacing job.layers[0] changes position 2.
    offset.layers[0] = layer(50, {volume(volumeGeneral, {square(3000, 5000, 500)})});
    const pkgread::LayerImage img = writer.decoded(offset, 2);
    // 3 mm and 5 mm are 30 and 50 pixels from the centre at column 150, row 100. The mirrored
    // point checked next must be dark, which rules out a flipped y axis.
    EXPECT_EQ(255, img.at(150 + 30, 100 + 50));
    EXPECT_EQ(0, img.at(150 + 30, 100 - 50));
}

// Draws the same square with four gray settings: two levels switch anti-aliasing off, and more
// levels keep it on and limit the values.
TEST(ExportImage, GrayLevelsDecideAntiAliasingAndQuantisation)
{
    // An unaligned square so that edge pixels are partly covered.
    slice_data_t job;
    job.config = smallConfig();
    job.layers.push_back(layer(50, {volume(volumeGeneral, {square(333, -177, 3456)})}));
    // The side of 6912 µm is 69.12 pixels, so the area is about 4777.6 pixels.
    const double area = 6912.0 * 6912.0 / 10000.0; // pixels

    struct Case {
        int levels;
        bool onlyTableValues;
    } cases[] = {{2, true}, {4, true}, {16, true}, {256, false}};
    for (const Case& c : cases) {
        job.config.poly2img.grayLevel = c.levels;
        // A new writer for each case, because the gray level is taken from the configuration at
        // construction.
        Rasteriser writer(job.config);
        const pkgread::LayerImage img = writer.decoded(job, 0);
        const std::vector<uint8_t> values = img.distinctValues();
        const auto lut = ExportBaseImg::gray_table(c.levels);
        if (c.levels == 2) {
            EXPECT_EQ((std::vector<uint8_t>{0, 255}), values);
        } else {
            EXPECT_GT(values.size(), 2u) << "edges are anti-aliased with " << c.levels << " levels";
        }
        if (c.onlyTableValues && c.levels != 2) {
            for (uint8_t v : values)
                EXPECT_NE(lut.end(), std::find(lut.begin(), lut.end(), v)) << int(v) << " with " << c.levels;
        }
        if (c.levels == 4) {
            EXPECT_TRUE(std::all_of(values.begin(), values.end(),
                                    [](uint8_t v) { return v == 0 || v == 85 || v == 170 || v == 255; }));
        }
        // With 256 levels partial coverage is kept finely and 1 percent is enough. Coarser levels
        // round the edge pixels, so they get 5 percent.
        if (c.levels == 256)
            EXPECT_NEAR(area, img.litPixels(), 0.01 * area);
        else
            EXPECT_NEAR(area, img.litPixels(), 0.05 * area) << c.levels;
    }
}

TEST(ExportImage, ProfileImageBlockGovernsLayersWithASection)
{
    slice_data_t job;
    job.config = smallConfig();
    job.config.poly2img.grayLevel = 256; // would anti-alias without a section
    job.layers.push_back(layer(50, {volume(volumeGeneral, {square(333, -177, 3456)})}));
    // The profile turns anti-aliasing off against the job's own setting. Pure black and white
    // below shows that the profile wins, even though it asks for 16 levels.
    useProfile(job, /*xyAliasing*/ false, 16);
    // A percentage: 50 halves the width.
    job.ref.image.adjustX = 50.0;
    // The writer is built from the configuration alone; the profile reaches it through the job
    // when the record is written.
    Rasteriser writer(job.config);
    const pkgread::LayerImage img = writer.decoded(job, 0);
    EXPECT_EQ((std::vector<uint8_t>{0, 255}), img.distinctValues());
    // Half the scale in x halves the lit area.
    EXPECT_NEAR(6912.0 * 6912.0 / 10000.0 / 2, img.litPixels(), 0.03 * 6912.0 * 6912.0 / 10000.0 / 2);
}

TEST(ExportImage, FlipXySwapsTheImageAxes)
{
    slice_data_t job;
    job.config = smallConfig();
    job.config.poly2img.flipXy = true;
    // A marker at +x and one at +y.
    job.layers.push_back(layer(50, {volume(volumeGeneral, {square(10000, 0, 500), square(0, 6000, 500)})}));
    Rasteriser writer(job.config);
    const pkgread::LayerImage img = writer.decoded(job, 0);
    ASSERT_EQ(200, img.width);
    ASSERT_EQ(301, img.height);
    // +x runs up the image: x = 10 mm lands 100 rows above the centre row.
    EXPECT_EQ(255, img.at(100, 301 - 150 - 100));
    EXPECT_EQ(0, img.at(100, 301 - 150 + 100));
    // +y runs to the right.
    EXPECT_EQ(255, img.at(100 + 60, 301 - 150));
    // Two squares of 10 x 10 pixels make 200, so both markers lie fully inside the swapped image.
    EXPECT_NEAR(200.0, img.litPixels(), 0.5);
}

// Compares records from one long-lived writer with those of a writer that has drawn nothing
// before; any pixel left from an earlier layer makes them differ.
TEST(ExportImage, ReusedImageCarriesNothingIntoTheNextLayer)
{
    slice_data_t job;
    job.config = smallConfig();
    job.config.poly2img.grayLevel = 256;
    // The sequence is meant to expose leftovers: a large square, a small one inside its area, an
    // empty layer, and one in another corner.
    job.layers.push_back(layer(50, {volume(volumeGeneral, {square(0, 0, 9000)})}));
    job.layers.push_back(layer(50, {volume(volumeGeneral, {square(2345, -4321, 700)})}));
    job.layers.push_back(layer(50, {volume(volumeGeneral, {})}));
    job.layers.push_back(layer(50, {volume(volumeGeneral, {square(-12000, 8000, 1777)})}));

    for (bool flip : {false, true}) {
        job.config.poly2img.flipXy = flip;
        Rasteriser reused(job.config);
        for (int p = 0; p < 4; ++p) {
            const std::string afterOthers = reused.record(job, p);
            Rasteriser fresh(job.config);
            EXPECT_EQ(fresh.record(job, p), afterOthers) << "position " << p << (flip ? " flipped" : "");
        }
        // The full-image coder agrees with the record's row-limited coding.
        QByteArray rle, zlib;
        // This has to follow the loop, while the writer's image still holds position 3, the layer
        // encoded again on the next line.
        ExportBaseImg::compress_image(reused.image(), rle, zlib);
        const std::string last = reused.record(job, 3);
        // The first four bytes of the record stand before the zlib data and are skipped.
        EXPECT_EQ(std::string(zlib.constData(), size_t(zlib.size())), last.substr(4));
    }
}

// Caps the process's address space for one scope, so that a large
// allocation fails here as it would on a smaller machine.
class AddressSpaceCap {
public:
    // The limit is the address space in use now plus the headroom. The first number in statm is
    // the process size in pages, hence the page size factor.
    explicit AddressSpaceCap(size_t headroomBytes)
    {
        getrlimit(RLIMIT_AS, &m_saved);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit capped = m_saved;
        // The soft limit alone is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        capped.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroomBytes;
        m_active = setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &m_saved); }
    // False when the system refused the limit; a test relying on the cap has to check this first.
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    bool m_active = false;
};

TEST(ExportImage, ImageThatCannotBeAllocatedIsAClearError)
{
    slicer_config_t config = smallConfig();
    config.poly2img.pixelX = 51200; // 2.6 GB of pixels
    config.poly2img.pixelY = 51200;
    // 512 MiB of headroom is far below the 2,621,440,000 pixels asked for, yet leaves room for the
    // exception and the test's own strings. The object sits outside the try block, so the cap
    // still holds in the handler.
    AddressSpaceCap cap(size_t(512) << 20);
    if (!cap.active())
        GTEST_SKIP() << "cannot limit the address space here";
    try {
        Rasteriser writer(config);
        FAIL() << "a 51200 x 51200 image was allocated within 512 MB";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("layer image too large: 51200 x 51200 pixels cannot be allocated.", std::string(e.what()));
    }
}

TEST(ExportOutput, FileAppearsOnlyWhenTheExportSucceeds)
{
    Workspace ws;
    const std::string target = ws.path("out.bin");
    {
        // The inner scope destroys the writer before the folder is listed, so leftovers are looked
        // for after its cleanup.
        TwoStepWriter writer(diskFile(target), true);
        EXPECT_THROW(writer.do_export(slice_data_t()), std::runtime_error);
    }
    EXPECT_EQ((std::vector<std::string>{"normal.png", "small.png"}), ws.files()) << "no target, no leftovers";

    // An earlier file survives a failed export untouched.
    std::ofstream(target) << "previous";
    {
        TwoStepWriter writer(diskFile(target), true);
        EXPECT_THROW(writer.do_export(slice_data_t()), std::runtime_error);
    }
    EXPECT_EQ("previous", readText(target));
    {
        TwoStepWriter writer(diskFile(target), false);
        writer.do_export(slice_data_t());
    }
    EXPECT_EQ("part one part two", readText(target));
    // A successful export leaves the target and no temporary file beside it.
    EXPECT_EQ((std::vector<std::string>{"normal.png", "out.bin", "small.png"}), ws.files());
}

TEST(ExportOutput, UnwritableFolderFailsWithThePath)
{
    Workspace ws;
    const std::string target = ws.path("missing-folder/out.bin");
    try {
        TwoStepWriter writer(diskFile(target), false);
        FAIL() << "opened an output in a missing folder";
    } catch (const std::runtime_error& e) {
        // The message names the path the caller asked for, not that of a temporary file.
        EXPECT_EQ("fail to open file " + target, std::string(e.what()));
    }
}

// A target in memory has no file to replace, so the bytes must simply arrive in the vector.
TEST(ExportOutput, MemoryTargetsAreWrittenDirectly)
{
    std::vector<char> bytes;
    auto target = std::make_shared<MemFile>(bytes);
    TwoStepWriter writer(target, false);
    writer.do_export(slice_data_t());
    // The writer is still alive here, so the text has to be complete once do_export returns,
    // without waiting for the destructor.
    EXPECT_EQ("part one part two", std::string(bytes.begin(), bytes.end()));
}
