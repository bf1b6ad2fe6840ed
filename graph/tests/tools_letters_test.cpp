/*
 * Checks the solids made from text and how they are placed on a model. Meshes from makeFontMesh
 * are judged by closedness, by signed volume against an area rendered with QPainter, and by Euler
 * number. Other tests build letters while a plane cut runs in a second thread, move letters onto a
 * box with the outline layout's matrices, and pass hand-made polygons to the helpers. The fixture
 * sets up the Qt application and its default font first, and a test that changes this shared font
 * has to set it back.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

#include "graph/LayoutFontModel.h"
#include "graph/MakeFontMesh.h"
#include "graph/MeshModel.h"
#include "graph/PlaneCut.h"
#include "support/ToolFixtures.h"

namespace {

class LettersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static, because QGuiApplication keeps referring to argc and argv for as long as it
        // lives.
        static int argc = 1;
        static char name[] = "tools_letters_test";
        static char* argv[] = {name, nullptr};
        // A process may hold only one application object, so an existing one is kept.
        if (!QGuiApplication::instance())
            new QGuiApplication(argc, argv);
        QGuiApplication::setFont(QFont("DejaVu Sans"));
    }
};

// Vertices minus edges plus faces: 2 for a closed solid without holes and 0 for one with a single
// hole through it. A box of 8 vertices, 18 edges and 12 triangles gives 2. Vertices are collected
// from the indices, so unused ones do not count.
int euler(const bvmesh::Mesh& mesh)
{
    std::set<uint32_t> vertices(mesh.indices().begin(), mesh.indices().end());
    std::set<std::pair<uint32_t, uint32_t>> edges;
    const auto& idx = mesh.indices();
    for (size_t t = 0; t < idx.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = idx[t + k], b = idx[t + (k + 1) % 3];
            // Ordering the two ends makes the edge shared by neighbouring triangles a single
            // entry, although they run along it in opposite directions.
            edges.insert({std::min(a, b), std::max(a, b)});
        }
    return int(vertices.size()) - int(edges.size()) + int(mesh.faceCount());
}

// Filled area (mm^2) of one character rendered by QPainter at 256 px.
double renderedArea(QChar c, float height)
{
    QFont font;
    font.setPixelSize(256);
    font.setWeight(75);
    QPainterPath path;
    path.addText(QPointF(0, 0), font, QString(c));
    const QRectF box = path.boundingRect();
    // Eight extra pixels and the shift by 4 below leave a border around the glyph, so that nothing
    // is clipped at the image's edge.
    QImage img(int(box.width()) + 8, int(box.height()) + 8, QImage::Format_Grayscale8);
    img.fill(0);
    QPainter painter(&img);
    // Without smoothing a pixel is either filled or not, so counting pixels measures the area.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.translate(-box.left() + 4, -box.top() + 4);
    painter.fillPath(path, Qt::white);
    painter.end();
    double pixels = 0;
    for (int r = 0; r < img.height(); ++r)
        for (int col = 0; col < img.width(); ++col)
            pixels += img.constScanLine(r)[col] > 127 ? 1 : 0;
    // Length of one pixel in mm. At a height of 10 it is about 0.039, and it enters squared
    // because an area is wanted.
    const double s = height / 256.0;
    return pixels * s * s;
}

}  // namespace

TEST_F(LettersTest, SolidLetters)
{
    std::vector<std::shared_ptr<bvmesh::Mesh>> meshes;
    std::vector<float> widths;
    graph::MakeFontMesh maker;
    maker.makeFontMesh("", 10, 1, meshes, widths);
    EXPECT_TRUE(meshes.empty() && widths.empty());

    maker.makeFontMesh("Ab o", 10, 1, meshes, widths);
    ASSERT_EQ(meshes.size(), 4u);
    ASSERT_EQ(widths.size(), 4u);
    // A space has a width but no geometry. It still takes an entry, so meshes and widths stay
    // indexed by character.
    EXPECT_TRUE(meshes[2]->vertices().empty() && meshes[2]->indices().empty());
    EXPECT_GT(widths[2], 0.5f);
    const QString text = "Ab o";
    for (int i : {0, 1, 3}) {
        SCOPED_TRACE(i);
        const bvmesh::Mesh& m = *meshes[size_t(i)];
        EXPECT_GT(widths[size_t(i)], 3.0f);
        EXPECT_TRUE(graphtest::closedAndOriented(m));
        const double volume = graphtest::signedVolume(m);
        EXPECT_GT(volume, 0);
        for (const auto& v : m.vertices())
            EXPECT_TRUE(v.z == 0.0f || v.z == 1.0f);
        // The letters are 1 mm thick, so volume and filled area have the same number; 1 percent is
        // left for the pixel steps.
        EXPECT_NEAR(volume, renderedArea(text[i], 10), 0.01 * volume);
    }
    EXPECT_EQ(euler(*meshes[3]), 0);  // the o is a ring
    EXPECT_EQ(euler(*meshes[0]), 0);  // so is the A (its counter)

    // A character outside the basic plane takes two entries.
    maker.makeFontMesh(QString::fromUcs4(U"\U0001F600"), 10, 1, meshes, widths);
    // QString counts UTF-16 units and this character is a surrogate pair. The size also shows that
    // the four earlier entries were replaced and not added to.
    EXPECT_EQ(meshes.size(), 2u);
}

TEST_F(LettersTest, ChineseLetter)
{
    QGuiApplication::setFont(QFont("WenQuanYi Micro Hei"));
    std::vector<std::shared_ptr<bvmesh::Mesh>> meshes;
    std::vector<float> widths;
    graph::MakeFontMesh().makeFontMesh(QString::fromUtf8("中"), 10, 2, meshes, widths);
    // Put back before the assertions, since a failing ASSERT leaves the test at once and the font
    // would stay changed for the tests that follow.
    QGuiApplication::setFont(QFont("DejaVu Sans"));
    ASSERT_EQ(meshes.size(), 1u);
    ASSERT_FALSE(meshes[0]->indices().empty());
    EXPECT_TRUE(graphtest::closedAndOriented(*meshes[0]));
    EXPECT_GT(graphtest::signedVolume(*meshes[0]), 0);
}

TEST_F(LettersTest, LettersBesideARunningCut)
{
    const QString text = "Solvandrel 42";
    std::vector<std::shared_ptr<bvmesh::Mesh>> serial;
    std::vector<float> widths;
    // Built before the second thread starts, as the reference for the later rounds.
    graph::MakeFontMesh().makeFontMesh(text, 8, 1.5f, serial, widths);

    // The cut triangulates its caps while the letters triangulate their
    // faces: each must keep its own tessellator state.
    auto torus = graphtest::torus(30, 8, 400, 200);
    std::atomic<bool> started{false}, done{false};
    // Needs no atomic: only the cutter writes it, and it is read after join, which orders the two
    // accesses.
    bool capsClosed = true;
    std::thread cutter([&] {
        started = true;
        for (int i = 0; i < 3; ++i) {
            bvmesh::Mesh up, low;
            if (!graph::PlaneCut().cutMesh(*torus, bvmesh::Vector3(0, 0, 0.3f), bvmesh::Vector3(0.1f, 0, 1), up,
                                           low) ||
                !graphtest::closedAndOriented(up) || !graphtest::closedAndOriented(low))
                capsClosed = false;
        }
        done = true;
    });
    while (!started)
        std::this_thread::yield();
    int duringCut = 0;
    std::vector<std::shared_ptr<bvmesh::Mesh>> parallel;
    // Runs at least 3 rounds, then goes on until the cut is finished, with 200 as the upper limit.
    for (int round = 0; round < 200 && (round < 3 || !done); ++round) {
        const bool cutRunning = !done;
        graph::MakeFontMesh().makeFontMesh(text, 8, 1.5f, parallel, widths);
        // A round counts only if the cut was running both before and after it, so it lay wholly
        // within the cut.
        if (cutRunning && !done)
            ++duringCut;
        ASSERT_EQ(parallel.size(), serial.size());
        for (size_t i = 0; i < serial.size(); ++i) {
            // Compared exactly and without tolerance: the same text and sizes must give the same
            // triangles and coordinates.
            EXPECT_EQ(parallel[i]->indices(), serial[i]->indices());
            EXPECT_TRUE(parallel[i]->vertices() == serial[i]->vertices());
        }
    }
    cutter.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(capsClosed);
    EXPECT_GT(duringCut, 0);  // some rounds really ran beside the cut
}

// Letters moved by the outline layout's matrices onto a 20 mm box stay
// closed solids facing out, with their volumes, sunk into the face.
TEST_F(LettersTest, LettersPlacedAlongAnOutline)
{
    std::vector<std::shared_ptr<bvmesh::Mesh>> letters;
    std::vector<float> widths;
    graph::MakeFontMesh().makeFontMesh("Rq8", 6, 1.5f, letters, widths);
    ASSERT_EQ(letters.size(), 3u);
    auto box = std::make_shared<graph::MeshModel>(
        graphtest::box(bvmesh::Vector3(-10, -10, 0), bvmesh::Vector3(10, 10, 20)));
    std::vector<bvmesh::Matrix4> m;
    // On the front face, and around the corner at (10, -10).
    for (const bvmesh::Vector3& point : {bvmesh::Vector3(0, -10, 8), bvmesh::Vector3(10, -10, 8)}) {
        const bool flat = point.x == 0;
        // Cleared for each point, so that m[j] belongs to the placement just made.
        m.clear();
        ASSERT_EQ(graph::LayoutFontModel().getModelsLayout(box, point, bvmesh::Vector3(0, -1, 0), 0.5f, 6, 1.5f,
                                                            widths, m),
                  3);
        for (size_t j = 0; j < 3; ++j) {
            SCOPED_TRACE(j);
            bvmesh::Mesh placed = *letters[j];
            for (auto& v : placed.vertices())
                v = m[j] * v;
            EXPECT_TRUE(graphtest::closedAndOriented(placed));
            const double before = graphtest::signedVolume(*letters[j]);
            // Moving and turning keep the signed volume. Scaling would change its size and
            // mirroring its sign, so this check notices both.
            EXPECT_NEAR(graphtest::signedVolume(placed), before, 1e-3 * before);
            if (flat) {
                // 0.5 mm into the front face, 1 mm out of it.
                float lo = 1e9f, hi = -1e9f;
                for (const auto& v : placed.vertices()) {
                    lo = std::min(lo, v.y);
                    hi = std::max(hi, v.y);
                }
                // The face lies at y = -10 and points towards -y. Sunk by 0.5, the back ends at
                // -9.5, and a thickness of 1.5 puts the front at -11.
                EXPECT_NEAR(hi, -9.5f, 1e-3f);
                EXPECT_NEAR(lo, -11.0f, 1e-3f);
            }
        }
    }
}

TEST_F(LettersTest, OrientationHelpers)
{
    const QPolygonF ccwDown({QPointF(0, 0), QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)});
    QPolygonF cw = ccwDown;
    std::reverse(cw.begin(), cw.end());
    // y grows downward: clockwise on screen is a positive sum.
    EXPECT_NE(graph::MakeFontMesh::isClockwise(ccwDown), graph::MakeFontMesh::isClockwise(cw));
    // An outline that encloses no area, or has no points at all, has no direction and must give
    // false.
    EXPECT_FALSE(graph::MakeFontMesh::isClockwise(QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(0, 0)})));
    EXPECT_FALSE(graph::MakeFontMesh::isClockwise(QPolygonF()));
    const QPolygonF inner({QPointF(0.2, 0.2), QPointF(0.2, 0.4), QPointF(0.4, 0.4)});
    // 1 means the first polygon holds the second, 2 the reverse, and 0 is expected when one of
    // them is empty.
    EXPECT_EQ(graph::MakeFontMesh::contains(ccwDown, inner), 1);
    EXPECT_EQ(graph::MakeFontMesh::contains(inner, ccwDown), 2);
    EXPECT_EQ(graph::MakeFontMesh::contains(inner, QPolygonF()), 0);
}

TEST_F(LettersTest, RejectedTopGivesAnEmptyLetter)
{
    // Coordinates beyond the tessellator's range make it report an error.
    const QPolygonF huge({QPointF(0, 0), QPointF(1e200, 0), QPointF(1e200, 1e200), QPointF(0, 1e200), QPointF(0, 0)});
    auto mesh = graph::MakeFontMesh().makeMesh({huge}, 1.0f);
    // Failure shows as a mesh without content, not as a null pointer.
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->vertices().empty());
    EXPECT_TRUE(mesh->indices().empty());

    const QPolygonF square({QPointF(0, 0), QPointF(0, 4), QPointF(4, 4), QPointF(4, 0), QPointF(0, 0)});
    // Built after the rejected outline, so it also shows that the error does not carry over. 4 x 4
    // at a thickness of 1 gives a volume of 16.
    auto good = graph::MakeFontMesh().makeMesh({square}, 1.0f);
    EXPECT_TRUE(graphtest::closedAndOriented(*good));
    EXPECT_NEAR(graphtest::signedVolume(*good), 16.0, 1e-5);
}
