/*
 * Tests SlcParser by setting a separate decoder and a separate builder of SLC bytes against it.
 * Files the parser writes are taken apart by decode, while SlcBuilder puts together sound and
 * damaged files for the parser to load. Most tests go through the loadSlc and saveSlc wrappers,
 * which hold back what the parser prints, so that its messages can be compared. The expected
 * geometry comes from sampleModel, moved by placed with the same matrix that is given to the
 * parser.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "bvmesh/SlcParser.h"
#include "support/MeshFixtures.h"

using bvmesh::Matrix4;
using bvmesh::slc_data_t;
using bvmesh::SlcParser;
using bvmesh::Vector2;
using namespace bvmesh_test;

namespace {

using Layer = std::vector<std::vector<Vector2>>;

// What an SLC file holds, decoded here from the byte layout alone.
struct SlcFile {
    // Includes the three bytes that end the header.
    std::string header;
    bool reservedZero = false;
    int entries = 0;
    // In the order the builder writes them: lowest z, layer thickness and two values that are
    // zero.
    float table[4] = {0, 0, 0, 0};
    // The z stored with each layer, which runs parallel to layers; the z of the end marker goes to
    // endZ instead.
    std::vector<float> layerZ;
    std::vector<Layer> layers;
    float endZ = 0.0f;
    size_t size = 0;
};

// Throws when the header end is missing, the fixed blocks are cut short, a contour has gaps or
// bytes are left over, so a badly written file fails the test that decodes it.
SlcFile decode(const std::vector<unsigned char>& bytes) {
    SlcFile file;
    file.size = bytes.size();
    size_t pos = 0;
    while (pos + 3 <= bytes.size() && pos < 2048 &&
           !(bytes[pos] == 0x0D && bytes[pos + 1] == 0x0A && bytes[pos + 2] == 0x1A)) {
        ++pos;
    }
    if (pos + 3 > bytes.size()) {
        throw std::runtime_error("no header end");
    }
    file.header.assign(bytes.begin(), bytes.begin() + static_cast<long>(pos + 3));
    pos += 3;
    // 256 reserved bytes, then 17 for the table: one byte for the number of entries and four
    // floats.
    if (pos + 256 + 17 > bytes.size()) {
        throw std::runtime_error("file ends in the reserved block or table");
    }
    file.reservedZero = std::all_of(bytes.begin() + static_cast<long>(pos),
                                    bytes.begin() + static_cast<long>(pos + 256),
                                    [](unsigned char b) { return b == 0; });
    pos += 256;
    file.entries = bytes[pos++];
    for (int i = 0; i < 4; ++i, pos += 4) {
        file.table[i] = getF32(bytes, pos);
    }
    for (;;) {
        const float z = getF32(bytes, pos);
        const uint32_t boundaries = getU32(bytes, pos + 4);
        pos += 8;
        // The end marker has the form of a layer start, a z and a count, with all bits of the
        // count set. It must be tested before the count is used as a number of boundaries.
        if (boundaries == 0xFFFFFFFFu) {
            file.endZ = z;
            break;
        }
        file.layerZ.push_back(z);
        Layer layer;
        for (uint32_t b = 0; b < boundaries; ++b) {
            const uint32_t n = getU32(bytes, pos);
            if (getU32(bytes, pos + 4) != 0) {
                throw std::runtime_error("gaps");
            }
            pos += 8;
            std::vector<Vector2> contour;
            for (uint32_t k = 0; k < n; ++k, pos += 8) {
                contour.emplace_back(getF32(bytes, pos), getF32(bytes, pos + 4));
            }
            layer.push_back(contour);
        }
        file.layers.push_back(layer);
    }
    // Nothing may follow the end marker, so a count written too small also shows up here or
    // earlier.
    if (pos != bytes.size()) {
        throw std::runtime_error("bytes after the end marker");
    }
    return file;
}

// Builds an SLC file from its parts; counts are written as given.
struct SlcBuilder {
    // The file as built so far. The methods append to it and return the builder, so calls can be
    // chained in file order; without end() the file has no end marker.
    std::vector<unsigned char> bytes;

    // The header is taken as given, so it must bring its own end bytes. The number of entries is
    // free, which lets a test write a table with none or two.
    explicit SlcBuilder(const std::string& header, int entries = 1, float minZ = 0.0f, float thickness = 0.1f) {
        bytes.assign(header.begin(), header.end());
        bytes.insert(bytes.end(), 256, 0);
        bytes.push_back(static_cast<unsigned char>(entries));
        for (int e = 0; e < entries; ++e) {
            putF32(bytes, minZ);
            putF32(bytes, thickness);
            putF32(bytes, 0.0f);
            putF32(bytes, 0.0f);
        }
    }
    // The same gap count goes into each contour of the layer.
    SlcBuilder& layer(float z, const Layer& contours, uint32_t gaps = 0) {
        putF32(bytes, z);
        putU32(bytes, static_cast<uint32_t>(contours.size()));
        for (const auto& c : contours) {
            putU32(bytes, static_cast<uint32_t>(c.size()));
            putU32(bytes, gaps);
            for (const Vector2& p : c) {
                putF32(bytes, p.x);
                putF32(bytes, p.y);
            }
        }
        return *this;
    }
    // Appends a bare number, so that a test can announce more boundaries or points than it
    // supplies.
    SlcBuilder& raw(uint32_t value) {
        putU32(bytes, value);
        return *this;
    }
    SlcBuilder& end(float z = 9.0f) {
        putF32(bytes, z);
        putU32(bytes, 0xFFFFFFFFu);
        return *this;
    }
};

// Files from saveSlc must begin with exactly this text, including the space before the line end.
const std::string kMmHeader = std::string("-SLCVER 2.0 -UNIT MM -TYPE PART \r\n\x1A");

// Five points running counter-clockwise, with the first repeated at the end to close the contour.
Layer square(float x, float y, float size) {
    return {{Vector2(x, y), Vector2(x + size, y), Vector2(x + size, y + size), Vector2(x, y + size), Vector2(x, y)}};
}

// The four layers start at z 0.05, 0.10, 0.15 and 0.20. The empty one lies between filled ones, so
// dropping it on writing or reading would shift the last layer and be noticed.
slc_data_t sampleModel() {
    slc_data_t data;
    data.minZ = 0.05f;
    data.thickness = 0.05f;
    data.layers.push_back(square(0, 0, 10));
    Layer two = square(1, 1, 8);
    two.push_back({Vector2(3, 3), Vector2(4, 3), Vector2(4, 4), Vector2(3, 3)});
    data.layers.push_back(two);
    data.layers.push_back({});  // a layer without boundaries
    data.layers.push_back(square(2, 2, 6));
    return data;
}

// GoogleTest allows one capture of stdout at a time, so this must not be called while another is
// open. The capture is closed before returning, whatever the result.
int loadSlc(slc_data_t& data, const std::string& path, std::string* output = nullptr) {
    testing::internal::CaptureStdout();
    SlcParser parser;
    const int result = parser.loadSlc(data, path, nullptr, nullptr);
    const std::string text = testing::internal::GetCapturedStdout();
    if (output) {
        *output = text;
    }
    return result;
}

int saveSlc(const std::string& path, const slc_data_t& data, const Matrix4& matrix) {
    testing::internal::CaptureStdout();
    SlcParser parser;
    const int result = parser.saveSlc(path, data, matrix, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    return result;
}

// Leaves out the z column, so it suits only matrices that do not mix z into x or y, like the ones
// used here.
Vector2 placeXY(const Matrix4& m, const Vector2& p) {
    return Vector2(m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][3], m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][3]);
}

// Coordinates are compared without tolerance. That works because the sample points are small whole
// numbers, which the quarter turn, the flip and the whole-number shifts move without rounding. A
// failed ASSERT leaves only this function, not the test that called it.
void expectSameLayers(const std::vector<Layer>& actual, const std::vector<Layer>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t l = 0; l < expected.size(); ++l) {
        ASSERT_EQ(actual[l].size(), expected[l].size()) << "layer " << l;
        for (size_t c = 0; c < expected[l].size(); ++c) {
            ASSERT_EQ(actual[l][c].size(), expected[l][c].size());
            for (size_t k = 0; k < expected[l][c].size(); ++k) {
                EXPECT_EQ(actual[l][c][k].x, expected[l][c][k].x);
                EXPECT_EQ(actual[l][c][k].y, expected[l][c][k].y);
            }
        }
    }
}

// Moves x and y only and keeps the order of the layers; a test with an upside-down matrix must
// reverse them itself.
std::vector<Layer> placed(const std::vector<Layer>& layers, const Matrix4& m) {
    std::vector<Layer> out = layers;
    for (Layer& layer : out) {
        for (auto& contour : layer) {
            for (Vector2& p : contour) {
                p = placeXY(m, p);
            }
        }
    }
    return out;
}

}  // namespace

TEST(Slc, WrittenFileMatchesTheLayoutAndReadsBack) {
    TempDir dir;
    const slc_data_t model = sampleModel();
    // Quarter turn in x-y, moved, z stretched by 2 and lifted by 1.
    const Matrix4 m(0, -1, 0, 5, 1, 0, 0, -3, 0, 0, 2, 1, 0, 0, 0, 1);
    ASSERT_EQ(saveSlc(dir.file("out.slc"), model, m), 0);

    const SlcFile file = decode(readBytes(dir.file("out.slc")));
    EXPECT_EQ(file.header, kMmHeader);
    EXPECT_TRUE(file.reservedZero);
    EXPECT_EQ(file.entries, 1);
    // The lowest layer goes from 0.05 to 2 * 0.05 + 1 = 1.1 and the thickness doubles to 0.1. The
    // fourth layer is then at 1.1 + 3 * 0.1 = 1.4 and the end marker one thickness higher, at 1.5.
    EXPECT_FLOAT_EQ(file.table[0], 1.1f);
    EXPECT_FLOAT_EQ(file.table[1], 0.1f);
    EXPECT_EQ(file.table[2], 0.0f);
    EXPECT_EQ(file.table[3], 0.0f);
    ASSERT_EQ(file.layerZ.size(), 4u);
    EXPECT_FLOAT_EQ(file.layerZ[0], 1.1f);
    EXPECT_NEAR(file.layerZ[3], 1.4f, 1e-5f);
    EXPECT_NEAR(file.endZ, 1.5f, 1e-5f);
    const std::vector<Layer> expected = placed(model.layers, m);
    expectSameLayers(file.layers, expected);

    slc_data_t back;
    ASSERT_EQ(loadSlc(back, dir.file("out.slc")), 0);
    EXPECT_EQ(back.path, dir.file("out.slc"));
    EXPECT_FLOAT_EQ(back.minZ, 1.1f);
    EXPECT_FLOAT_EQ(back.thickness, 0.1f);
    expectSameLayers(back.layers, expected);

    // Written again unplaced, the file is byte for byte the same.
    ASSERT_EQ(saveSlc(dir.file("again.slc"), back, Matrix4::identity), 0);
    EXPECT_EQ(readBytes(dir.file("again.slc")), readBytes(dir.file("out.slc")));
}

TEST(Slc, UpsideDownPlacementWritesLayersInReverse) {
    TempDir dir;
    const slc_data_t model = sampleModel();  // layers at 0.05 .. 0.20, top at 0.25
    // Maps z to 3 - z and y to -y.
    const Matrix4 flip(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 3, 0, 0, 0, 1);
    ASSERT_EQ(saveSlc(dir.file("flip.slc"), model, flip), 0);
    const SlcFile file = decode(readBytes(dir.file("flip.slc")));
    // A layer reaches from its z up by one thickness, so the top at 0.25, not the last layer's
    // 0.20, becomes the lowest point: 3 - 0.25 = 2.75. The second layer written is then at 2.75 +
    // 0.05 = 2.80.
    EXPECT_FLOAT_EQ(file.table[0], 2.75f) << "the lowest transformed z";
    EXPECT_FLOAT_EQ(file.table[1], 0.05f) << "a positive thickness";
    ASSERT_EQ(file.layers.size(), 4u);
    const std::vector<Layer> expected = placed(model.layers, flip);
    std::vector<Layer> reversed(expected.rbegin(), expected.rend());
    expectSameLayers(file.layers, reversed);
    EXPECT_NEAR(file.layerZ[1], 2.8f, 1e-5f);
}

TEST(Slc, EmptyModelWritesHeaderTableAndEndOnly) {
    TempDir dir;
    slc_data_t empty;
    empty.minZ = 1.0f;
    empty.thickness = 0.1f;
    ASSERT_EQ(saveSlc(dir.file("e.slc"), empty, Matrix4::identity), 0);
    const SlcFile file = decode(readBytes(dir.file("e.slc")));
    // After the header come the 256 reserved bytes, the entry count, the table of 16 bytes and the
    // end marker of 8.
    EXPECT_EQ(file.size, kMmHeader.size() + 256 + 1 + 16 + 8);
    EXPECT_TRUE(file.layers.empty());
    // With no layers to climb, the end marker stays at the lowest z.
    EXPECT_FLOAT_EQ(file.endZ, 1.0f);
}

TEST(Slc, InchFilesAreScaledAndStoredZIsIgnored) {
    TempDir dir;
    // The second header names no unit and must be read as inches too.
    for (const std::string& header :
         {std::string("-SLCVER 2.0 -UNIT INCH -TYPE PART\r\n\x1A"), std::string("-TYPE SUPPORT\r\n\x1A")}) {
        SlcBuilder b(header, 1, 0.5f, 0.01f);
        // The layer heights 77 and -3 match neither the table nor each other. The load must still
        // succeed, keep the layers in file order and take minZ from the table: 0.5 * 25.4 = 12.7.
        b.layer(77.0f, {{Vector2(1, 2), Vector2(0.5f, 0)}}).layer(-3.0f, {}).end();
        writeBytes(dir.file("inch.slc"), b.bytes);
        slc_data_t data;
        ASSERT_EQ(loadSlc(data, dir.file("inch.slc")), 0) << header;
        EXPECT_FLOAT_EQ(data.minZ, 12.7f);
        EXPECT_FLOAT_EQ(data.thickness, 0.254f);
        ASSERT_EQ(data.layers.size(), 2u);
        EXPECT_FLOAT_EQ(data.layers[0][0][0].x, 25.4f);
        EXPECT_FLOAT_EQ(data.layers[0][0][0].y, 50.8f);
        EXPECT_FLOAT_EQ(data.layers[0][0][1].x, 12.7f);
        EXPECT_TRUE(data.layers[1].empty());
    }
}

TEST(Slc, HeaderRules) {
    struct Case {
        const char* name;
        std::string header;
        int result;
    };
    // A result of 0 means that the file loads. The overlong header has 21 + 2040 + 3 = 2064 bytes,
    // 16 above the limit.
    const Case cases[] = {
        {"without version", "-UNIT MM -TYPE PART\r\n\x1A", 0},
        {"support type", "-SLCVER 2.0 -UNIT MM -TYPE SUPPORT\r\n\x1A", 0},
        {"unknown keys passed over", "-SLCVER 2.0 -UNIT MM -EXTENTS 1 2 3\r\n\x1A", 0},
        {"version 2.1", "-SLCVER 2.1 -UNIT MM\r\n\x1A", SlcParser::ErrorHeader},
        {"lower-case unit", "-SLCVER 2.0 -UNIT mm\r\n\x1A", SlcParser::ErrorHeader},
        {"unknown type", "-SLCVER 2.0 -UNIT MM -TYPE FOO\r\n\x1A", SlcParser::ErrorHeader},
        {"single token", "-SLCVER\r\n\x1A", SlcParser::ErrorHeader},
        {"no terminator", "-SLCVER 2.0 -UNIT MM\r\n", SlcParser::ErrorHeader},
        {"header over 2048 bytes", "-SLCVER 2.0 -UNIT MM " + std::string(2040, 'x') + "\r\n\x1A",
         SlcParser::ErrorHeader},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SlcBuilder b(c.header);
        b.layer(0, square(0, 0, 1)).end();
        writeBytes(dir.file("h.slc"), b.bytes);
        slc_data_t data;
        EXPECT_EQ(loadSlc(data, dir.file("h.slc")), c.result) << c.name;
    }
    // Exactly 2048 bytes including the end is still accepted.
    const std::string base = "-SLCVER 2.0 -UNIT MM ";
    // The base has 21 characters, so 2024 of x and the three end bytes bring the header to exactly
    // 2048.
    SlcBuilder b(base + std::string(2048 - base.size() - 3, 'x') + "\r\n\x1A");
    b.end();
    writeBytes(dir.file("max.slc"), b.bytes);
    slc_data_t data;
    EXPECT_EQ(loadSlc(data, dir.file("max.slc")), 0);
}

TEST(Slc, DamagedFilesFailWithMessages) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int result;
        const char* message;
    };
    // The last 20 bytes are the end marker of 8 and 12 bytes of points. Only 28 of the 40 bytes
    // for the five points are left, so the count no longer fits the file.
    auto cutInLayer = SlcBuilder(kMmHeader).layer(0, square(0, 0, 1)).end().bytes;
    cutInLayer.resize(cutInLayer.size() - 20);
    auto cutInTable = SlcBuilder(kMmHeader).bytes;
    // Leaves 10 of the 16 bytes of the table.
    cutInTable.resize(cutInTable.size() - 6);
    // The point count 0x20000000 times 8 bytes per point is 2^32, which becomes 0 in 32 bits, so a
    // size check in that width would let it through. The boundary count 0xFFFFFFF0 is just 15
    // below the end marker and must not be taken for it.
    const Case cases[] = {
        {"two table entries", SlcBuilder(kMmHeader, 2).end().bytes, SlcParser::ErrorSampleTable,
         "2 sampling-table entries"},
        {"no table entry", SlcBuilder(kMmHeader, 0).end().bytes, SlcParser::ErrorSampleTable, "0 sampling-table"},
        {"boundary with a gap", SlcBuilder(kMmHeader).layer(0, square(0, 0, 1), 1).end().bytes,
         SlcParser::ErrorGaps, "gaps"},
        {"point count past the end", SlcBuilder(kMmHeader).raw(0).raw(1).raw(0x20000000u).raw(0).bytes,
         SlcParser::ErrorTruncated, "536870912 points, more than the file holds"},
        {"boundary count past the end", SlcBuilder(kMmHeader).raw(0).raw(0xFFFFFFF0u).bytes,
         SlcParser::ErrorTruncated, "4294967280 boundaries"},
        {"no end marker", SlcBuilder(kMmHeader).layer(0, square(0, 0, 1)).bytes, SlcParser::ErrorTruncated,
         "ends before its end marker"},
        {"cut inside a layer", cutInLayer, SlcParser::ErrorTruncated, "5 points, more than the file holds"},
        {"cut inside the table", cutInTable, SlcParser::ErrorTruncated, "ends before its end marker"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeBytes(dir.file("bad.slc"), c.bytes);
        slc_data_t data;
        std::string output;
        EXPECT_EQ(loadSlc(data, dir.file("bad.slc"), &output), c.result) << c.name;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.name << ": " << output;
        // A failed load must leave the path of a fresh slc_data_t empty, so a filled path tells of
        // a completed load.
        EXPECT_TRUE(data.path.empty()) << c.name;
    }

    slc_data_t data;
    std::string output;
    EXPECT_EQ(loadSlc(data, dir.file("missing.slc"), &output), SlcParser::ErrorOpen);
    EXPECT_EQ(output, "Fail To Open slc File(" + dir.file("missing.slc") + ")!\n");
    // Calls the parser directly because the saveSlc wrapper throws the printed text away. The
    // folder "none" was not created, so opening the file fails.
    testing::internal::CaptureStdout();
    SlcParser parser;
    EXPECT_EQ(parser.saveSlc(dir.path() + "/none/x.slc", sampleModel(), Matrix4::identity, nullptr, nullptr), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Fail To Open slc File("), std::string::npos);
}

TEST(Slc, Progress) {
    TempDir dir;
    slc_data_t model = sampleModel();
    ProgressLog saveLog;
    SlcParser writer;
    ASSERT_EQ(writer.saveSlc(dir.file("p.slc"), model, Matrix4::identity, &ProgressLog::callback, &saveLog), 0);
    // One report per layer, the empty one included: four layers give steps of 25.
    EXPECT_EQ(saveLog.values, (std::vector<int>{25, 50, 75, 100}));

    ProgressLog loadLog;
    slc_data_t back;
    SlcParser reader;
    ASSERT_EQ(reader.loadSlc(back, dir.file("p.slc"), &ProgressLog::callback, &loadLog), 0);
    ASSERT_FALSE(loadLog.values.empty());
    EXPECT_EQ(loadLog.values.back(), 100) << "the end marker is the last byte";
    // How many steps a load reports is left open; they must not go backwards and must end at 100.
    EXPECT_TRUE(std::is_sorted(loadLog.values.begin(), loadLog.values.end()));
}
