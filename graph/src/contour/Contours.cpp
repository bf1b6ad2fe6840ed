/*
 * Finds the borders of the set regions in an 8-bit greyscale image and returns them as point
 * lists, with links that tell which border lies inside which. The image is first reduced to 0 and
 * 1 by thresholdImage; findContours then checks the format and calls trace. That scans row by row,
 * numbers each new border, links it to its parent and lets followBorder walk it. The walk writes
 * the border's number into the shared Labels grid, which the rest of the scan reads to tell old
 * borders from new ones.
 */
#include "graph/Contours.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace graph {

namespace {

// Labels live in ints, not in the image's bytes, so more than 126 borders
// keep distinct labels.
struct Labels {
    int rows = 0;
    int columns = 0;
    std::vector<int> cells;
    int& at(int r, int c) { return cells[size_t(r) * size_t(columns) + size_t(c)]; }
    bool inside(const Point& p) const { return p.row >= 0 && p.column >= 0 && p.row < rows && p.column < columns; }
    // Positions outside the grid read as 0, so a region touching the image edge still has a border
    // there. at() makes no such check.
    int value(const Point& p) { return inside(p) ? at(p.row, p.column) : 0; }
};

bool samePoint(const Point& a, const Point& b) { return a.row == b.row && a.column == b.column; }

// Direction of p seen from centre: 0 east, 1 south, 2 west, 3 north; -1 when equal.
int direction(const Point& p, const Point& centre)
{
    const int dr = p.row - centre.row, dc = p.column - centre.column;
    if (dr == 0 && dc == 1)
        return 0;
    if (dr == 1 && dc == 0)
        return 1;
    if (dr == 0 && dc == -1)
        return 2;
    if (dr == -1 && dc == 0)
        return 3;
    return -1;
}

// The offset tables use the numbering of direction(), so the two have to change together; dir has
// to be 0 to 3.
Point neighbour(const Point& centre, int dir)
{
    static const int dr[4] = {0, 1, 0, -1}, dc[4] = {1, 0, -1, 0};
    return Point{centre.row + dr[dir], centre.column + dc[dir]};
}

// Next edge neighbour counter-clockwise on screen (east, north, west, south).
Point stepCCW(const Point& current, const Point& pivot) { return neighbour(pivot, (direction(current, pivot) + 3) % 4); }
// Next edge neighbour clockwise on screen (east, south, west, north).
Point stepCW(const Point& current, const Point& pivot) { return neighbour(pivot, (direction(current, pivot) + 1) % 4); }

void markExamined(const Point& mark, const Point& centre, bool examined[4])
{
    const int d = direction(mark, centre);
    if (d < 0) {
        std::fprintf(stderr, "Error: markExamined Failed\n");
        return;
    }
    examined[d] = true;
}

void followBorder(Labels& img, const Point& pixel, const Point& start, int nbd,
                  std::vector<std::vector<Point>>& contours)
{
    std::vector<Point> contour;
    // 1. First non-zero neighbour clockwise from start.
    Point p1 = start;
    bool found = false;
    for (int i = 0; i < 4; ++i) {
        p1 = stepCW(p1, pixel);
        if (samePoint(p1, start))
            break;
        if (img.value(p1) != 0) {
            found = true;
            break;
        }
    }
    // A lone pixel gives a contour of one point. Its negative label keeps trace from starting a
    // hole border there.
    if (!found) {
        img.at(pixel.row, pixel.column) = -nbd;
        contours.push_back({pixel});
        return;
    }
    Point p2 = p1, p3 = pixel;
    // Each step visits a new border pixel; a border passes a pixel at most
    // four times, so this bounds a walk that could not close.
    const size_t guard = img.cells.size() * 4 + 8;
    for (size_t steps = 0; steps < guard; ++steps) {
        bool examined[4] = {false, false, false, false};
        Point cur = p2, p4 = p3;
        // The search turns counter-clockwise from the pixel just left. That pixel is set, so the
        // fourth step finds it again at the latest, and the walk turns back at the end of a line
        // one pixel wide.
        for (int i = 0; i < 4; ++i) {
            markExamined(cur, p3, examined);
            cur = stepCCW(cur, p3);
            if (img.value(cur) != 0) {
                p4 = cur;
                break;
            }
        }
        const Point east{p3.row, p3.column + 1};
        int& label = img.at(p3.row, p3.column);
        // The label turns negative when this search passed a zero to the east: that side now
        // belongs to this border, and trace, which asks for f >= 1, starts no hole there. A
        // positive number replaces only a 1, so the label of an earlier border stays.
        if (img.inside(east) && img.value(east) != 0) {
            if (label == 1)
                label = nbd;
        } else if (examined[0]) {
            label = -nbd;
        } else if (img.inside(east)) {
            if (label == 1)
                label = nbd;
        }
        contour.push_back(p3);
        // A border can pass its first pixel more than once, so the walk ends only when it
        // re-enters that pixel from p1, as the closing step does.
        if (samePoint(p4, pixel) && samePoint(p3, p1))
            break;
        p2 = p3;
        p3 = p4;
    }
    contours.push_back(std::move(contour));
}

void simplifyContours(std::vector<std::vector<Point>>& out, const std::vector<std::vector<Point>>& traced)
{
    out.resize(traced.size() - 1);
    for (size_t i = 1; i < traced.size(); ++i) {
        const auto& in = traced[i];
        auto& kept = out[i - 1];
        for (size_t k = 0; k < in.size(); ++k) {
            // A point in line with the last two kept ones replaces the last: (0,0), (0,1), (0,2)
            // leaves (0,0), (0,2).
            if (kept.size() >= 2 && sameLine(kept[kept.size() - 2], kept.back(), in[k]))
                kept.back() = in[k];
            else
                kept.push_back(in[k]);
        }
    }
}

bool trace(const QImage& image, std::vector<std::vector<Point>>& contours, std::vector<Node>& hierarchy)
{
    Labels img;
    img.rows = image.height();
    img.columns = image.width();
    img.cells.resize(size_t(img.rows) * size_t(img.columns));
    // Rows are read through scanLine: they may be padded to 4 bytes.
    for (int r = 0; r < img.rows; ++r) {
        const uchar* line = image.constScanLine(r);
        for (int c = 0; c < img.columns; ++c)
            img.at(r, c) = static_cast<signed char>(line[c]);
    }
    std::vector<Node> nodes(1);
    // Border 1 is the frame around the image, entered as a hole. Border n sits at index n - 1 of
    // both nodes and traced.
    nodes[0].border = Border{1, HoleBorder};
    std::vector<std::vector<Point>> traced{{Point{-1, -1}}};
    int nbd = 1;
    for (int r = 0; r < img.rows; ++r) {
        int lnbd = 1;
        for (int c = 0; c < img.columns; ++c) {
            const int f = img.at(r, c);
            int type = 0;
            Point start;
            if (f == 1 && (c == 0 || img.at(r, c - 1) == 0)) {
                type = OuterBorder;
                start = Point{r, c - 1};
            } else if (c + 1 < img.columns && f >= 1 && img.at(r, c + 1) == 0) {
                type = HoleBorder;
                start = Point{r, c + 1};
                if (f >= 2)
                    lnbd = f;
            }
            if (type) {
                ++nbd;
                Node node;
                node.border = Border{nbd, type};
                const Node& last = nodes[size_t(lnbd - 1)];
                // The same kind as the last border met means a sibling, another kind a child: an
                // outer border found after hole 3 gets parent 3, after outer border 2 the parent
                // of 2.
                node.parent = type == last.border.type ? last.parent : lnbd;
                if (node.parent >= 1) {
                    Node& parent = nodes[size_t(node.parent - 1)];
                    // New children go to the head of the list, so siblings are linked in reverse
                    // scan order.
                    node.nextSibling = parent.firstChild;
                    parent.firstChild = nbd;
                }
                nodes.push_back(node);
                followBorder(img, Point{r, c}, start, nbd, traced);
            }
            // Read again, because followBorder may just have relabelled this pixel.
            const int g = std::abs(img.at(r, c));
            if (g > 1)
                lnbd = g;
        }
    }
    if (traced.size() != nodes.size()) {
        std::fprintf(stderr, "Storage offset error");
        return false;
    }
    simplifyContours(contours, traced);
    hierarchy.resize(nodes.size() - 1);
    for (size_t i = 1; i < nodes.size(); ++i) {
        Node n = nodes[i];
        // Turns border numbers into indexes without the frame: 2 becomes 0, and the frame's 1
        // becomes -1.
        for (int* link : {&n.parent, &n.firstChild, &n.nextSibling})
            if (*link >= 0)
                *link -= 2;
        hierarchy[i - 1] = n;
    }
    return true;
}

}  // namespace

bool sameLine(const Point& a, const Point& b, const Point& c)
{
    // Compares slopes by cross-multiplication, so vertical lines and equal points need no special
    // case.
    return (c.column - a.column) * (a.row - b.row) == (c.row - a.row) * (a.column - b.column);
}

bool findContours(const QImage& image, std::vector<std::vector<Point>>& contours, std::vector<Node>& hierarchy)
{
    // A wrong format leaves the outputs untouched; a later failure empties both, so they always
    // match in length.
    if (image.format() != QImage::Format_Grayscale8)
        return false;
    try {
        if (trace(image, contours, hierarchy))
            return true;
    } catch (const std::bad_alloc&) {
        std::perror("malloc failed");
    }
    contours.clear();
    hierarchy.clear();
    return false;
}

void thresholdImage(QImage& image, int threshold)
{
    for (int r = 0; r < image.height(); ++r) {
        uchar* line = image.scanLine(r);
        for (int c = 0; c < image.width(); ++c)
            line[c] = line[c] >= threshold ? 1 : 0;
    }
}

}  // namespace graph
