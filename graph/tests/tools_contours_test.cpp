/*
 * Checks border tracing on binary images, first against hand-worked answers and then against an
 * independent count. Small images fix the point order, the numbering and the parent and child
 * links, and a wide one covers many borders and padded rows. Random images are traced and also
 * flood filled: outer borders must match the foreground components and hole borders the enclosed
 * background ones. The first random image is drawn with its borders and saved as a picture for the
 * eye.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <functional>
#include <random>

#include "graph/Contours.h"

using graph::Node;
using graph::Point;

namespace {

// The pairs are (row, column), and a set pixel is 1, not 255. Pixels are reached through scanLine
// because QImage pads each row to a multiple of four bytes.
QImage gray(int w, int h, const std::vector<std::pair<int, int>>& on = {})
{
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(0);
    for (const auto& p : on)
        img.scanLine(p.first)[p.second] = 1;
    return img;
}

// Components of the cells with value `want`, 4- or 8-connected; with
// skipFrame, components touching the image border are not counted.
int components(const QImage& img, int want, bool eight, bool skipFrame)
{
    const int w = img.width(), h = img.height();
    std::vector<char> seen(size_t(w * h), 0);
    int count = 0;
    std::vector<std::pair<int, int>> stack;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            if (seen[size_t(r * w + c)] || img.constScanLine(r)[c] != want)
                continue;
            bool frame = false;
            stack.push_back({r, c});
            // Cells are marked when pushed, not when popped, so no cell enters the stack twice.
            seen[size_t(r * w + c)] = 1;
            while (!stack.empty()) {
                // The pair is copied here, so it outlives the pop.
                auto [y, x] = stack.back();
                stack.pop_back();
                // A component that touches the border is still filled to its end; otherwise its
                // remaining cells would start new components.
                frame = frame || y == 0 || x == 0 || y == h - 1 || x == w - 1;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if ((dy == 0 && dx == 0) || (!eight && dy != 0 && dx != 0))
                            continue;
                        const int ny = y + dy, nx = x + dx;
                        if (ny < 0 || nx < 0 || ny >= h || nx >= w || seen[size_t(ny * w + nx)] ||
                            img.constScanLine(ny)[nx] != want)
                            continue;
                        seen[size_t(ny * w + nx)] = 1;
                        stack.push_back({ny, nx});
                    }
            }
            if (!(skipFrame && frame))
                ++count;
        }
    return count;
}

}  // namespace

TEST(ContoursTest, KnownAnswers)
{
    std::vector<std::vector<Point>> contours;
    std::vector<Node> hierarchy;

    ASSERT_TRUE(graph::findContours(gray(8, 5), contours, hierarchy));
    EXPECT_TRUE(contours.empty() && hierarchy.empty());

    ASSERT_TRUE(graph::findContours(gray(8, 5, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}),
                                    contours, hierarchy));
    ASSERT_EQ(contours.size(), 1u);
    // The trace runs down the left side, along the bottom and up the right. Straight runs keep
    // their ends alone, but (0, 1), the last pixel before the start, stays, and the start is not
    // repeated.
    const std::vector<std::pair<int, int>> want = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 1}};
    ASSERT_EQ(contours[0].size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(contours[0][i].row, want[i].first);
        EXPECT_EQ(contours[0][i].column, want[i].second);
    }
    ASSERT_EQ(hierarchy.size(), 1u);
    // The first border is numbered 2. Type 2 is an outer border and type 1 a hole; -1 means no
    // such link.
    EXPECT_EQ(hierarchy[0].border.seq, 2);
    EXPECT_EQ(hierarchy[0].border.type, 2);
    EXPECT_EQ(hierarchy[0].parent, -1);
    EXPECT_EQ(hierarchy[0].firstChild, -1);
    EXPECT_EQ(hierarchy[0].nextSibling, -1);

    // Single pixel; corner-touching pixels are two outer borders.
    contours.clear();
    // Both lists are reused, so they are emptied to make the counts below belong to this image
    // alone.
    hierarchy.clear();
    ASSERT_TRUE(graph::findContours(gray(5, 5, {{2, 3}}), contours, hierarchy));
    ASSERT_EQ(contours.size(), 1u);
    ASSERT_EQ(contours[0].size(), 1u);
    EXPECT_EQ(contours[0][0].row, 2);
    EXPECT_EQ(contours[0][0].column, 3);
    contours.clear();
    hierarchy.clear();
    ASSERT_TRUE(graph::findContours(gray(5, 5, {{1, 1}, {2, 2}}), contours, hierarchy));
    EXPECT_EQ(contours.size(), 2u);
    EXPECT_EQ(hierarchy.size(), 2u);

    // A square with a background pixel in its middle: outer border and hole.
    contours.clear();
    hierarchy.clear();
    std::vector<std::pair<int, int>> ring;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c)
            if (!(r == 2 && c == 2))
                ring.push_back({r, c});
    ASSERT_TRUE(graph::findContours(gray(6, 5, ring), contours, hierarchy));
    ASSERT_EQ(hierarchy.size(), 2u);
    // Links are indices into the hierarchy list: entry 0 is the outer border, entry 1 its hole.
    EXPECT_EQ(hierarchy[0].firstChild, 1);
    EXPECT_EQ(hierarchy[1].border.type, 1);
    EXPECT_EQ(hierarchy[1].parent, 0);

    // Another format is refused and the lists stay empty.
    contours.clear();
    hierarchy.clear();
    QImage colour(4, 4, QImage::Format_RGB32);
    colour.fill(Qt::white);
    EXPECT_FALSE(graph::findContours(colour, contours, hierarchy));
    EXPECT_TRUE(contours.empty() && hierarchy.empty());
}

TEST(ContoursTest, ManyBordersAndPaddedRows)
{
    // 1,000 separate dots: each its own border (labels wider than a byte).
    QImage img = gray(101, 80);
    // Each used row holds 51 dots, so 19 full rows give 969 and the twentieth the last 31. The 101
    // pixels of a row take 104 bytes, so code that assumes packed rows would misread them.
    int dots = 0;
    for (int r = 0; r < 80 && dots < 1000; r += 2)
        for (int c = 0; c < 101 && dots < 1000; c += 2, ++dots)
            img.scanLine(r)[c] = 1;
    std::vector<std::vector<Point>> contours;
    std::vector<Node> hierarchy;
    ASSERT_TRUE(graph::findContours(img, contours, hierarchy));
    EXPECT_EQ(contours.size(), 1000u);
    for (const Node& n : hierarchy)
        EXPECT_EQ(n.parent, -1);
}

TEST(ContoursTest, RandomImagesMatchFloodFills)
{
    // The fixed seed gives the same images on every run.
    std::mt19937 rng(603);
    QImage artefact;
    for (int round = 0; round < 200; ++round) {
        const int w = 5 + int(rng() % 40), h = 5 + int(rng() % 30);
        QImage img = gray(w, h);
        // Between 30 and 69 percent of the pixels are set.
        const int density = 30 + int(rng() % 40);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                img.scanLine(r)[c] = int(rng() % 100) < density ? 1 : 0;
        std::vector<std::vector<Point>> contours;
        std::vector<Node> hierarchy;
        ASSERT_TRUE(graph::findContours(img, contours, hierarchy));
        ASSERT_EQ(contours.size(), hierarchy.size());
        int outer = 0, holes = 0;
        for (size_t i = 0; i < hierarchy.size(); ++i) {
            const Node& n = hierarchy[i];
            (n.border.type == 2 ? outer : holes)++;
            // Borders alternate by depth: a hole lies in an outer border and an outer border in a
            // hole, so one without a parent must be outer.
            if (n.parent >= 0)
                EXPECT_NE(hierarchy[size_t(n.parent)].border.type, n.border.type);
            else
                EXPECT_EQ(n.border.type, 2);
            for (const Point& p : contours[i]) {
                // The bounds are asserted first because the next line reads the image at this
                // point. Hole borders too run over foreground pixels.
                ASSERT_TRUE(p.row >= 0 && p.column >= 0 && p.row < h && p.column < w);
                EXPECT_EQ(img.constScanLine(p.row)[p.column], 1);
            }
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(outer, components(img, 1, false, false));
        // Background joins across corners because foreground does not. With just (0,1), (1,0),
        // (1,2) and (2,1) set, (1,1) reaches (0,0) diagonally, so there are four outer borders and
        // no hole.
        EXPECT_EQ(holes, components(img, 0, true, true));
        if (round == 0) {
            artefact = QImage(w * 16, h * 16, QImage::Format_RGB32);
            artefact.fill(Qt::white);
            // The painter lives in this block alone, so it has finished with the picture before
            // the save.
            QPainter painter(&artefact);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    if (img.constScanLine(r)[c])
                        painter.fillRect(c * 16, r * 16, 16, 16, QColor(180, 180, 180));
            for (size_t i = 0; i < contours.size(); ++i) {
                painter.setPen(QPen(hierarchy[i].border.type == 2 ? Qt::blue : Qt::red, 2));
                const auto& pts = contours[i];
                for (size_t k = 0; k < pts.size(); ++k) {
                    const Point& a = pts[k];
                    // The modulo joins the last point back to the first, closing the border.
                    const Point& b = pts[(k + 1) % pts.size()];
                    // Column becomes x and row y; 8 is the middle of a 16-pixel cell.
                    painter.drawLine(a.column * 16 + 8, a.row * 16 + 8, b.column * 16 + 8, b.row * 16 + 8);
                }
            }
        }
    }
    artefact.save("/tmp/tools_contours_borders.png");
}
