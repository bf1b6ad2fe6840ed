#pragma once

#include <vector>

class QImage;

namespace graph {

// One pixel position: row 0 at the top, column 0 at the left.
struct Point {
    int row = 0;
    int column = 0;
};

struct Border {
    int seq = 0;   // border label: 1 is the image frame, traced borders 2, 3, ...
    int type = 0;  // 1 hole border, 2 outer border
};

enum BorderType { HoleBorder = 1, OuterBorder = 2 };

// A border in the hierarchy; parent, first child and next sibling are indices
// into the returned lists (-1 for none).
struct Node {
    Border border;
    int parent = -1;
    int firstChild = -1;
    int nextSibling = -1;
};

// Traces every border (outer and hole) of the object pixels (value 1) of an
// 8-bit grey image with pixels 0 and 1; object pixels are 4-connected.
// Entry k of contours and of hierarchy describe the same border. False (both
// lists left empty) for another image format or when the work could not be
// done (memory, inconsistent bookkeeping).
bool findContours(const QImage& image, std::vector<std::vector<Point>>& contours, std::vector<Node>& hierarchy);

// Every byte of an 8-bit image becomes 1 when it is at least threshold, else 0.
void thresholdImage(QImage& image, int threshold);

// Collinear for the three points, in integer arithmetic.
bool sameLine(const Point& a, const Point& b, const Point& c);

}  // namespace graph
