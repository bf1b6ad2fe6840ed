// The dqz print package, read back with the independent reader.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>

#include "ExportDqz.h"
#include "bvcommon/EncryptProc.h"
#include "bvcommon/RefParser.h"
#include "bvcommon/VirtualFile.h"
#include "support/ExportFixtures.h"
#include "support/PackageReader.h"
#include "support/PolygonFixtures.h"

using namespace bvslicer;
using namespace exportfix;
using polyfix::square;

namespace {

// Besides the file, this keeps the volume the writer computed, so that the number in the job
// information can be compared with it.
struct Written {
    pkgread::Bytes bytes;
    pkgread::DqzFile dqz;
    float volume = 0;
};

// Exports the job to job.dqz, where opt.dqz must point, and parses the result.
Written writeDqz(const Workspace& ws, const opt_data_t& opt, const slice_data_t& job)
{
    Written w;
    {
        ExportDqz writer(opt);
        writer.init_vals(job.config);
        writer.do_export(job);
        // The volume has to be fetched after do_export and before the scope ends, since the writer
        // does not outlive it.
        w.volume = writer.volume();
    }
    w.bytes = pkgread::readFileBytes(ws.path("job.dqz"));
    w.dqz = pkgread::parseDqz(w.bytes);
    return w;
}

// Finds record k through the package's own layer table and decodes it with the sizes in the
// header, so a wrong offset or size spoils the image. An index past the table throws.
pkgread::LayerImage layerImage(const Written& w, size_t k)
{
    const pkgread::LayerRef& ref = w.dqz.layers.at(k);
    return pkgread::decodeLayerRecord(w.bytes.data() + ref.offset, ref.size, int(w.dqz.width),
                                      int(w.dqz.height));
}

} // namespace

// One package checked from front to back: header, thumbnails, job information, embedded profile
// and layer records.
TEST(Dqz, PackageReadsBackWithItsThumbnailsJobInformationProfileAndLayers)
{
    Workspace ws;
    opt_data_t opt = ws.options();
    opt.dqz = diskFile(ws.path("job.dqz"));
    opt.materialName = "Harz Grau \xc3\xbc";
    // The explicit length keeps the zero byte and the characters after it in the string; a plain
    // literal would already end at the zero.
    opt.taskName = std::string("\xe4\xbb\xbb\xe5\x8a\xa1 1\0tail", 12);
    slice_data_t job = standardJob();
    // Unaligned edges, so that four gray levels have something to quantise.
    job.layers[0] = layer(50, {volume(volumeGeneral, {square(333, -177, 5000)})});
    useProfile(job, /*xyAliasing*/ true, 4);

    const Written w = writeDqz(ws, opt, job);
    const pkgread::DqzFile& d = w.dqz;
    EXPECT_EQ(5u, d.layerCount);
    EXPECT_EQ(301u, d.width);
    EXPECT_EQ(200u, d.height);
    EXPECT_EQ(0u, d.flipXy);
    EXPECT_EQ(30.1f, d.sizeX);
    EXPECT_EQ(20.0f, d.sizeY);
    EXPECT_EQ(ws.smallBytes, std::string(d.smallThumb.begin(), d.smallThumb.end()));
    EXPECT_EQ(ws.normalBytes, std::string(d.normalThumb.begin(), d.normalThumb.end()));

    // Job information: indented JSON with sorted keys.
    const QByteArray info = QByteArray::fromStdString(d.jobInfo);
    EXPECT_TRUE(info.startsWith("{\n    \"materialName\": ")) << d.jobInfo;
    // Together with the opening check this fixes the order materialName, printVolume, sliceTime,
    // taskName. It is tested on the text because a parsed object no longer shows the order in the
    // file.
    EXPECT_LT(info.indexOf("printVolume"), info.indexOf("sliceTime"));
    EXPECT_LT(info.indexOf("sliceTime"), info.indexOf("taskName"));
    const QJsonObject json = QJsonDocument::fromJson(info).object();
    EXPECT_EQ(4, json.size());
    EXPECT_EQ(QString::fromUtf8("Harz Grau \xc3\xbc"), json["materialName"].toString());
    EXPECT_EQ(QString::fromUtf8("\xe4\xbb\xbb\xe5\x8a\xa1 1"), json["taskName"].toString()) << "cut at the zero byte";
    // Exact equality is intended: the float widens to double without loss, so the JSON text must
    // carry enough digits to give it back.
    EXPECT_EQ(double(w.volume), json["printVolume"].toDouble());
    EXPECT_NEAR(kStandardVolume, json["printVolume"].toDouble(), 1e-6);
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(job.sliceTime).toString("yyyy-MM-dd,HH:mm:ss"),
              json["sliceTime"].toString());

    // The embedded profile opens with the envelope and is the job's profile.
    MemFile sealed(reinterpret_cast<const char*>(d.encryptedProfile.data()), (long long)d.encryptedProfile.size());
    // Unsealing and comparing with a fresh save of the same profile avoids comparing sealed bytes
    // directly.
    const QByteArray plain = EncryptProc::load_encrypted(&sealed);
    std::vector<char> expected;
    MemFile expectedFile(expected);
    RefParser().save(&expectedFile, job.ref);
    EXPECT_EQ(QByteArray(expected.data(), int(expected.size())), plain);
    ref_config_t reread;
    MemFile plainFile(plain.constData(), plain.size());
    RefParser().load(&plainFile, reread);
    // Stops here if the section is missing, so that an empty profile cannot pass as reread.
    ASSERT_EQ(1u, reread.sections.size());
    EXPECT_EQ(4, reread.image.grayLevel);

    // Every record decodes to the layer's area in four gray levels.
    bool sawIntermediate = false;
    for (size_t k = 0; k < d.layerCount; ++k) {
        const pkgread::LayerImage img = layerImage(w, k);
        const double expectedPixels = kStandardAreas[k] / 1e-4;
        // Partly covered edge pixels are rounded to one of four levels, so the count can stray
        // from the area; 3 percent is allowed.
        EXPECT_NEAR(expectedPixels, img.litPixels(), 0.03 * expectedPixels) << "layer " << k;
        EXPECT_TRUE(img.paddingIsZero());
        for (uint8_t v : img.distinctValues()) {
            EXPECT_TRUE(v == 0 || v == 85 || v == 170 || v == 255) << int(v) << " in layer " << k;
            // Black and white alone would satisfy the check above. Remembering a middle level
            // proves that edges really were anti-aliased.
            sawIntermediate |= (v == 85 || v == 170);
        }
    }
    EXPECT_TRUE(sawIntermediate);
    EXPECT_EQ((std::vector<std::string>{"job.dqz", "normal.png", "small.png"}), ws.files());
}

TEST(Dqz, FlipXySwapsHeaderSizesAndImages)
{
    Workspace ws;
    opt_data_t opt = ws.options();
    opt.dqz = diskFile(ws.path("job.dqz"));
    slice_data_t job = standardJob();
    job.config.poly2img.flipXy = true;
    // Without anti-aliasing the aligned outlines give whole pixels, which is why the count below
    // can be exact even with 256 levels.
    useProfile(job, false, 256);
    const Written w = writeDqz(ws, opt, job);
    EXPECT_EQ(200u, w.dqz.width);
    EXPECT_EQ(301u, w.dqz.height);
    EXPECT_EQ(1u, w.dqz.flipXy);
    EXPECT_NEAR(kStandardAreas[3] / 1e-4, layerImage(w, 3).litPixels(), 0.5);
}

TEST(Dqz, JobWithoutLayersEndsWithAnEmptyTableAndEmptyThumbnailsAreAllowed)
{
    Workspace ws;
    // Opening with trunc and dropping the stream at once leaves an existing file of zero bytes,
    // which differs from a missing one.
    std::ofstream(ws.small, std::ios::trunc);
    std::ofstream(ws.normal, std::ios::trunc);
    opt_data_t opt = ws.options();
    opt.dqz = diskFile(ws.path("job.dqz"));
    slice_data_t job;
    job.config = smallConfig();
    // Support material alone does not make a valid layer and the job has no raft, so nothing is
    // left to export.
    job.layers.push_back(layer(50, {volume(volumePostSupport, {square(0, 0, 1000)})}));
    useProfile(job, true, 256);
    const Written w = writeDqz(ws, opt, job);
    EXPECT_EQ(0u, w.dqz.layerCount);
    EXPECT_TRUE(w.dqz.smallThumb.empty());
    EXPECT_TRUE(w.dqz.normalThumb.empty());
    // The table starts exactly where the file ends: with no entries it takes up no bytes.
    EXPECT_EQ(w.dqz.tableOffset, w.bytes.size());
}

// Two failures: one in the middle of writing and one while opening. After both, the folder must
// look as it did at the start.
TEST(Dqz, FailuresLeaveNoPackageBehind)
{
    Workspace ws;
    slice_data_t job = standardJob();
    useProfile(job, true, 256);
    // A section kind the profile writer refuses, met after the thumbnails
    // have been written.
    job.ref.sections[0]->general.printMode = 7;
    opt_data_t opt = ws.options();
    opt.dqz = diskFile(ws.path("job.dqz"));
    {
        // The writer has to be destroyed before the folder is listed, since the check is about
        // what remains after its cleanup.
        ExportDqz writer(opt);
        writer.init_vals(job.config);
        EXPECT_THROW(writer.do_export(job), std::runtime_error);
    }
    EXPECT_EQ((std::vector<std::string>{"normal.png", "small.png"}), ws.files());

    opt.normalThumb = diskFile(ws.path("absent.png"));
    // A plain try block is used because the message, with the path of the thumbnail, is part of
    // what is tested.
    try {
        ExportDqz writer(opt);
        FAIL() << "opened without its thumbnail";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("fail to open file " + ws.path("absent.png"), std::string(e.what()));
    }
    EXPECT_EQ((std::vector<std::string>{"normal.png", "small.png"}), ws.files());
}
