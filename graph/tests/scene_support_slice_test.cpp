// Supports built from support records, with a rectangle raft, saved through
// the model manager's three-file split and sliced by the engine program.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "graph/ModelManagerImpl.h"
#include "graph/Support.h"
#include "graph/SupportRaft.h"
#include "support/GraphFixtures.h"

namespace {

using bvmesh::Vector3;

struct Ring {
    std::vector<std::pair<double, double>> points;
};

// The outlines of one layer of the engine's sliced-layer SVG.
std::vector<Ring> layerRings(const QString& svg, int layer)
{
    std::vector<Ring> rings;
    // The closing quote belongs to the tag, so layer 1 does not match layer 10.
    const QString tag = QString("<g id=\"layer-%1\"").arg(layer);
    const int start = svg.indexOf(tag);
    if (start < 0)
        return rings;
    // The group ends at the first closing tag, so a layer must hold no nested group.
    const int end = svg.indexOf("</g>", start);
    const QString body = svg.mid(start, end - start);
    // The pattern also fits the end of the group's own id attribute; that text has no M or Z word
    // and yields no ring.
    const QRegularExpression path("d=\"([^\"]*)\"");
    for (auto it = path.globalMatch(body); it.hasNext();) {
        const QStringList words = it.next().captured(1).split(' ', Qt::SkipEmptyParts);
        Ring current;
        std::vector<double> numbers;
        for (const QString& w : words) {
            bool ok = false;
            const double v = w.toDouble(&ok);
            if (ok) {
                numbers.push_back(v);
            } else if (w == "M" || w == "Z") {
                // M and Z both finish a ring: in "M 0 0 L 4 0 L 4 4 Z" the first M finds nothing
                // stored, L is skipped, and Z pairs the six numbers into three points. Commands
                // and numbers must be separated by spaces.
                for (size_t i = 0; i + 1 < numbers.size(); i += 2)
                    current.points.emplace_back(numbers[i], numbers[i + 1]);
                numbers.clear();
                if (!current.points.empty())
                    rings.push_back(current);
                current = Ring();
            }
        }
    }
    return rings;
}

TEST(SceneSupportSlice, PostsAndRaftReachTheEngine)
{
    const QString engine = QStringLiteral(TEST_BIN_DIR) + "/bvslicer-dlp";
    ASSERT_TRUE(QFileInfo(engine).isExecutable()) << "build bvslicer-dlp first: " << engine.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // A 10 mm cube raised 6 mm over the platform at (20, 10).
    auto model = graphtest::cubeModel(10.0f);
    model->translate(Vector3(20, 10, 6), true);
    auto raft = std::make_shared<graph::SupportRaft>();
    raft->makeRaft(graph::RaftRectangle, model, 1.0f, 0.5f);
    model->setSupportRaft(raft);
    // The foot lies under the cube but away from its centre, with x and y well apart so a swap of
    // the axes would show.
    const Vector3 foot(22.5f, 7.5f, 0.0f);
    graph::support::SupportData data;
    data.topTip = true;
    data.bottomPiece = true;
    // As the generator writes it: contact, tip end, base start, foot.
    data.path = {foot + Vector3(0, 0, 6), foot + Vector3(0, 0, 4), foot + Vector3(0, 0, 0.4f), foot};
    data.contact = data.path.front();
    graph::support::SupportStructureParam shape;
    shape.postDiameter = 2.0f;
    auto post = std::make_shared<graph::Support>();
    post->setType(2);
    post->setParam(shape);
    // After type, parameters and data are set the post has its mesh parts, which are what
    // saveSupport writes out.
    post->setData(data, raft->height());
    ASSERT_FALSE(post->supportParts().empty());
    post->setParentModel(model, false);
    model->addSupport(post);

    graph::ModelManagerImpl manager;
    const QString modelFile = dir.filePath("model.stl"), body = dir.filePath("body.stl"),
                  tip = dir.filePath("tip.stl"), bottom = dir.filePath("bottom.stl");
    ASSERT_EQ(manager.saveMesh(modelFile, {model}, false, true, nullptr, nullptr), 0);
    ASSERT_EQ(manager.saveSupport(body, tip, bottom, {model}, true, nullptr, nullptr), 0);
    ASSERT_TRUE(QFile::exists(body));
    ASSERT_TRUE(QFile::exists(tip));

    QFile config(dir.filePath("config.ini"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.close();
    const QString out = dir.filePath("job.svg");
    QStringList args{"--config", config.fileName(), "--svg", out, "--model", "file:" + modelFile,
                     "--model", "file:" + body + "*type:post-support", "--model", "file:" + tip + "*type:post-support-tip"};
    // The bottom file is passed on only when it was written; the body and tip files are required
    // above.
    if (QFile::exists(bottom))
        args << "--model" << "file:" + bottom + "*type:post-support-bottom";
    QProcess run;
    run.start(engine, args);
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardOutput().toStdString();

    QFile svgFile(out);
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(svgFile.readAll());
    // The config file is empty, so the layer height is whatever the engine chose and is read back
    // from its output. Height 3 lies on the plain post, between the base start at 0.4 and the tip
    // end at 4, and clear of the raft and the cube; at a layer height of 0.25 it is layer 12.
    const auto lh = QRegularExpression("layerheight=\"([0-9.]+)\"").match(svg);
    ASSERT_TRUE(lh.hasMatch());
    const int midPost = static_cast<int>(3.0 / lh.captured(1).toDouble());
    const std::vector<Ring> rings = layerRings(svg, midPost);
    ASSERT_FALSE(rings.empty());
    // The ring around the post's x, y is a disc of the post diameter; it
    // may be written with y up or down, so either sign is accepted.
    bool found = false;
    for (const auto& r : rings) {
        double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
        for (const auto& p : r.points) {
            minX = std::min(minX, p.first);
            maxX = std::max(maxX, p.first);
            minY = std::min(minY, p.second);
            maxY = std::max(maxY, p.second);
        }
        const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
        // A ring is placed by the middle of its bounding box; outlines of other things in the
        // layer are passed over.
        if (std::fabs(cx - foot.x) > 0.2 || std::fabs(std::fabs(cy) - foot.y) > 0.2)
            continue;
        found = true;
        EXPECT_NEAR(maxX - minX, 2.0, 0.15);
        EXPECT_NEAR(maxY - minY, 2.0, 0.15);
    }
    // Without this, a layer lacking the post would pass with no width ever compared.
    EXPECT_TRUE(found) << rings.size() << " rings in layer " << midPost;
}

}  // namespace
