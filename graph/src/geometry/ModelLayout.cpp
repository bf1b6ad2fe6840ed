/*
 * Arranges models on a bed centred on the origin by packing the XY rectangles of their bounding
 * boxes. The planar strategies share one scheme: models are sorted largest or tallest first, a
 * list of free rectangles is searched for a place, the footprint widened by the spacing is cut out
 * of that list, and the leftover pieces are merged back in. Free rectangles may overlap, so a cut
 * has to go through the whole list. makeLayout picks the strategy and turns offsets into matrices,
 * while getOptimalPos uses the same list to find a spot for one group among models already placed.
 */
#include "graph/ModelLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "graph/Model.h"
#include "graph/Types.h"
#include "packing3D/Packing.h"

namespace graph {

namespace {

// Slack that lets edges differing only by rounding count as touching or equal.
constexpr float kTol = 0.001f;

// Orientation is fixed: a 4 x 9 footprint does not fit a 9 x 4 rectangle. With extra = 1, a width
// of 9 needs a free width of 10, less kTol.
bool fits(const Rectangle& f, const Rectangle& r, float extra)
{
    return f.width() - (r.width() + extra) >= -kTol && f.height() - (r.height() + extra) >= -kTol;
}

bool contains(const Rectangle& e, const Rectangle& n)
{
    return e.width() - n.width() >= -kTol && e.height() - n.height() >= -kTol && n.minX - e.minX >= -kTol &&
           n.minY - e.minY >= -kTol && e.maxX - n.maxX >= -kTol && e.maxY - n.maxY >= -kTol;
}

bool same(float a, float b) { return std::fabs(a - b) <= kTol; }

// A placed footprint keeps `space` free on every side, so whatever is placed
// next in a free rectangle stays that far from it whichever side it is on.
Rectangle occupied(const Rectangle& r, float space)
{
    return Rectangle{r.minX - space, r.minY - space, r.maxX + space, r.maxY + space};
}

Rectangle footprintAt(float cx, float cy, float w, float d)
{
    return Rectangle{cx - w / 2, cy - d / 2, cx + w / 2, cy + d / 2};
}

float diagonal2(const bvmesh::Vector3& s) { return s.x * s.x + s.y * s.y; }

std::vector<bvmesh::AABB> boxesOf(const ModelList& models)
{
    std::vector<bvmesh::AABB> boxes;
    boxes.reserve(models.size());
    for (const auto& m : models)
        boxes.push_back(m->allAABB());
    return boxes;
}

// Sorted copy plus the caller's position of each sorted model.
std::vector<size_t> sortedOrder(const ModelList& models, bool byHeight)
{
    // Holds caller positions, largest or tallest first, so results can be stored in the caller's
    // order and order.back() is the model that sorts last.
    std::vector<size_t> order(models.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable merge sort: the comparisons have a tolerance and are no strict
    // ordering, which an introsort may not be handed.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return byHeight ? ModelSortHighFunc(models[a], models[b]) : ModelSortSizeFunc(models[a], models[b]);
    });
    return order;
}

// The offset brings the box centre to (cx, cy) and its lowest point to z = 0; a box with min.z = 2
// gets a z offset of -2.
bvmesh::Vector3 offsetTo(const bvmesh::AABB& box, float cx, float cy)
{
    const bvmesh::Vector3 c = box.getCenter();
    return bvmesh::Vector3(cx - c.x, cy - c.y, -box.min.z);
}

}  // namespace

// Returns up to four full-length strips around r, which overlap at the corners so that each is as
// large as possible. {0,0,10,10} minus {4,4,6,6} gives {0,0,4,10}, {6,0,10,10}, {0,0,10,4} and
// {0,6,10,10}. Strips no thicker than kTol are dropped. The rectangles must overlap, otherwise a
// strip could reach beyond this one; splitRemainingRectangle checks that first.
std::vector<Rectangle> Rectangle::minus(const Rectangle& r) const
{
    std::vector<Rectangle> out;
    if (r.minX - minX > kTol)
        out.push_back({minX, minY, r.minX, maxY});
    if (r.maxX - maxX < -kTol)
        out.push_back({r.maxX, minY, maxX, maxY});
    if (r.minY - minY > kTol)
        out.push_back({minX, minY, maxX, r.minY});
    if (r.maxY - maxY < -kTol)
        out.push_back({minX, r.maxY, maxX, maxY});
    return out;
}

// Compares squared XY diagonals, so height plays no part and kTol acts on squared lengths: 3 x 4
// gives 25 and comes before 2 x 4 with 20.
bool ModelSortSizeFunc(const std::shared_ptr<Model>& a, const std::shared_ptr<Model>& b)
{
    return diagonal2(a->allAABB().getSize()) - diagonal2(b->allAABB().getSize()) > kTol;
}

// Taller models come first; heights within kTol of each other are decided by footprint.
bool ModelSortHighFunc(const std::shared_ptr<Model>& a, const std::shared_ptr<Model>& b)
{
    const float za = a->allAABB().getSize().z, zb = b->allAABB().getSize().z;
    if (za - zb > kTol)
        return true;
    if (std::fabs(za - zb) <= kTol)
        return ModelSortSizeFunc(a, b);
    return false;
}

ModelLayout::ModelLayout(float x, float y, float z) : m_x(x), m_y(y), m_z(z) {}

ModelLayout::~ModelLayout() = default;  // solver and items are complete types here

void ModelLayout::progress(int percent) const
{
    if (m_callback)
        m_callback(percent, m_user);
}

// Cuts r out of the free rectangles it overlaps and collects what is left in pieces. The pieces
// are not put back here, so updateRemainingRectangle has to follow or that area is lost.
// Rectangles that merely touch r within kTol count as apart and stay whole.
void ModelLayout::splitRemainingRectangle(std::vector<Rectangle>& free, std::vector<Rectangle>& pieces,
                                          const Rectangle& r)
{
    for (size_t i = 0; i < free.size();) {
        const Rectangle& f = free[i];
        const bool apart = f.minX - r.maxX >= -kTol || f.maxX - r.minX <= kTol || f.minY - r.maxY >= -kTol ||
                           f.maxY - r.minY <= kTol;
        if (apart) {
            ++i;
            continue;
        }
        const auto parts = f.minus(r);
        pieces.insert(pieces.end(), parts.begin(), parts.end());
        // The index stays put because the next rectangle moves into this slot, and f must not be
        // used after the erase.
        free.erase(free.begin() + static_cast<long>(i));
    }
}

// Merges each piece into the first overlapping free rectangle that can take it, and appends it if
// there is none. This keeps the list short, but the entries may still overlap one another.
void ModelLayout::updateRemainingRectangle(std::vector<Rectangle>& free, const std::vector<Rectangle>& pieces)
{
    for (const Rectangle& n : pieces) {
        if (free.empty()) {
            free.push_back(n);
            continue;
        }
        bool done = false;
        for (size_t i = 0; i < free.size() && !done; ++i) {
            Rectangle& e = free[i];
            const bool overlap = n.maxX - e.minX > kTol && e.maxX - n.minX > kTol && n.maxY - e.minY > kTol &&
                                 e.maxY - n.minY > kTol;
            if (!overlap)
                continue;
            if (contains(e, n)) {
                done = true;
            } else if (contains(n, e)) {
                e = n;
                done = true;
            } else if (same(e.minX, n.minX) && same(e.maxX, n.maxX)) {
                // Both rectangles span the same x range and overlap in y, so their union is itself
                // a rectangle and holds no occupied area: {0,0,10,4} and {0,3,10,8} become
                // {0,0,10,8}.
                e.minY = std::min(e.minY, n.minY);
                e.maxY = std::max(e.maxY, n.maxY);
                done = true;
            } else if (same(e.minY, n.minY) && same(e.maxY, n.maxY)) {
                e.minX = std::min(e.minX, n.minX);
                e.maxX = std::max(e.maxX, n.maxX);
                done = true;
            }
        }
        if (!done)
            free.push_back(n);
    }
}

// Inserts nothing: it returns the index of the fitting rectangle with the smallest minX or minY,
// or -1 if none fits. The first one wins a tie. No extra space is asked for, as the cuts made with
// occupied() already keep the distance.
int ModelLayout::insertRemainingRectangle(const Rectangle& r, const std::vector<Rectangle>& free, bool byX)
{
    int best = -1;
    for (size_t i = 0; i < free.size(); ++i) {
        if (!fits(free[i], r, 0.0f))
            continue;
        const float key = byX ? free[i].minX : free[i].minY;
        if (best < 0 || key < (byX ? free[size_t(best)].minX : free[size_t(best)].minY))
            best = static_cast<int>(i);
    }
    return best;
}

// Drops rectangles too narrow or too low to be of use, unless they touch the matching edge of
// bounds. With a small width of 5 and space 1, a 4 wide rectangle in the middle goes, while one at
// the left edge passes the width test. getValidRectangle relies on such edge rectangles, since a
// footprint placed there may stick out over the edge.
void ModelLayout::removeSmallRectangle(std::vector<Rectangle>& free, const Rectangle& small,
                                       const Rectangle& bounds, float space)
{
    free.erase(std::remove_if(free.begin(), free.end(),
                              [&](const Rectangle& f) {
                                  const bool narrow = f.width() < small.width() + space &&
                                                      std::fabs(bounds.minX - f.minX) > kTol &&
                                                      std::fabs(bounds.maxX - f.maxX) > kTol;
                                  const bool low = f.height() < small.height() + space &&
                                                   std::fabs(bounds.minY - f.minY) > kTol &&
                                                   std::fabs(bounds.maxY - f.maxY) > kTol;
                                  return narrow || low;
                              }),
               free.end());
}

std::vector<Rectangle> ModelLayout::getOptimalRectangle(const std::vector<Rectangle>& free, const Rectangle& r,
                                                        float space)
{
    std::vector<Rectangle> out;
    for (const auto& f : free)
        if (fits(f, r, space))
            out.push_back(f);
    return out;
}

// Sorts the free rectangles into those that hold r with its spacing and those that are too small
// but lie on an edge of bounds. Small ones in the interior land in neither list.
void ModelLayout::getValidRectangle(std::vector<Rectangle>& fit, std::vector<Rectangle>& touching,
                                    const std::vector<Rectangle>& free, const Rectangle& r,
                                    const Rectangle& bounds, float space)
{
    fit.clear();
    touching.clear();
    for (const auto& f : free) {
        if (fits(f, r, space))
            fit.push_back(f);
        else if (same(f.minX, bounds.minX) || same(f.minY, bounds.minY) || same(f.maxX, bounds.maxX) ||
                 same(f.maxY, bounds.maxY))
            touching.push_back(f);
    }
}

// Returns the centre for r that lies nearest the origin, not the centre of bounds. An empty list
// gives (0, 0), so callers check for that first.
bvmesh::Vector2 ModelLayout::getOptimalPosition(const std::vector<Rectangle>& list, const Rectangle& r,
                                                const Rectangle& bounds, float space)
{
    bvmesh::Vector2 best(0.0f, 0.0f);
    float bestD = 0.0f;
    bool any = false;
    for (const auto& f : list) {
        // A rectangle on the left edge is filled from its right side, so any excess sticks out of
        // bounds instead of into a neighbour. With f from 0 to 4, space 1 and a width of 6, x is 4
        // - 1 - 3 = 0 and r covers -3 to 3.
        const float x = same(f.minX, bounds.minX) ? f.maxX - space - r.width() / 2 : f.minX + space + r.width() / 2;
        const float y =
            same(f.minY, bounds.minY) ? f.maxY - space - r.height() / 2 : f.minY + space + r.height() / 2;
        const float d = x * x + y * y;
        if (!any || d < bestD) {
            best = bvmesh::Vector2(x, y);
            bestD = d;
            any = true;
        }
    }
    return best;
}

Rectangle ModelLayout::expendRectangle(const Rectangle& r, const bvmesh::Vector2& halfSize,
                                       const bvmesh::Vector2& centre)
{
    return Rectangle{std::min(r.minX, centre.x - halfSize.x), std::min(r.minY, centre.y - halfSize.y),
                     std::max(r.maxX, centre.x + halfSize.x), std::max(r.maxY, centre.y + halfSize.y)};
}

Rectangle ModelLayout::makeMaxRectangle() const { return Rectangle{-m_x / 2, -m_y / 2, m_x / 2, m_y / 2}; }

// The two minima are taken separately and may come from different models: 2 x 9 and 8 x 3 with
// space 1 give 3 x 4. An empty list would leave the huge start values, but makeHighCenterLayout
// returns before that.
Rectangle ModelLayout::calcSmallestRectangle(const std::vector<bvmesh::AABB>& boxes, float space)
{
    float w = FLOAT_MAX, d = FLOAT_MAX;
    for (const auto& b : boxes) {
        w = std::min(w, b.getSize().x);
        d = std::min(d, b.getSize().y);
    }
    return Rectangle{0.0f, 0.0f, w + space, d + space};
}

// Sets r to the bed less its margins and appends it to free, which is not cleared. A 200 wide bed
// with a margin of 10 runs from -90 to 90.
void ModelLayout::initRemainRectangle(std::vector<Rectangle>& free, Rectangle& r, float marginX,
                                      float marginY) const
{
    r = Rectangle{marginX - m_x / 2, marginY - m_y / 2, m_x / 2 - marginX, m_y / 2 - marginY};
    free.push_back(r);
}

// Here r is relative to p, so callers pass a rectangle centred on zero. There is no tolerance, but
// touching the margin still counts as inside.
bool ModelLayout::isOutOfFrame(const bvmesh::Vector2& p, const Rectangle& r, float marginX, float marginY) const
{
    const float hx = m_x / 2 - marginX, hy = m_y / 2 - marginY;
    return r.minX + p.x < -hx || r.minY + p.y < -hy || r.maxX + p.x > hx || r.maxY + p.y > hy;
}

// Packs into a box that grows from (0, 0) and is moved onto the bed at the end. The first model in
// order takes the corner; later ones go into the free rectangle with the lowest minY, and the box
// grows only when none fits.
void ModelLayout::makeDefaultLayout(std::vector<bvmesh::Vector3>& offsets, const ModelList& models, float space)
{
    offsets.clear();
    if (models.empty())
        return;
    const auto boxes = boxesOf(models);
    const auto order = sortedOrder(models, false);
    std::vector<Rectangle> placed(models.size());
    const bvmesh::Vector3 lastSize = boxes[order.back()].getSize();
    const Rectangle small{0, 0, lastSize.x, lastSize.y};
    std::vector<Rectangle> free;
    const bvmesh::Vector3 s0 = boxes[order[0]].getSize();
    placed[order[0]] = Rectangle{0, 0, s0.x, s0.y};
    float W = s0.x, H = s0.y;
    for (size_t k = 1; k < order.size(); ++k) {
        const bvmesh::Vector3 s = boxes[order[k]].getSize();
        const float w = s.x, d = s.y;
        int best = -1;
        for (size_t i = 0; i < free.size(); ++i)
            if (fits(free[i], Rectangle{0, 0, w, d}, 0.0f) && (best < 0 || free[i].minY < free[size_t(best)].minY))
                best = static_cast<int>(i);
        if (best >= 0) {
            // A copy is needed because splitRemainingRectangle erases entries from free.
            const Rectangle f = free[size_t(best)];
            placed[order[k]] = Rectangle{f.minX, f.minY, f.minX + w, f.minY + d};
            std::vector<Rectangle> pieces;
            splitRemainingRectangle(free, pieces, occupied(placed[order[k]], space));
            updateRemainingRectangle(free, pieces);
            continue;
        }
        const float newW = W + space + w, newH = H + space + d;
        // Growing along the shorter resulting side keeps the box close to square. The choice is
        // overturned only if it would leave the bed while the other direction still stays within
        // it.
        bool right = newW <= newH;
        if (right && newW > m_x && newH <= m_y)
            right = false;
        else if (!right && newH > m_y && newW <= m_x)
            right = true;
        Rectangle fresh;
        if (right) {
            placed[order[k]] = Rectangle{W + space, 0, newW, d};
            if (d < H) {
                // The new column is taller than the model, so the rest above it becomes free. With
                // W = 10, H = 20, space 1 and a 5 x 5 model, the model takes {11,0,16,5} and
                // {11,6,16,20} is left over.
                fresh = Rectangle{W + space, d + space, newW, H};
            } else {
                fresh = Rectangle{0, H + space, W, d};
                H = d;
            }
            W = newW;
        } else {
            placed[order[k]] = Rectangle{0, H + space, w, newH};
            if (w < W) {
                fresh = Rectangle{w + space, H + space, W, newH};
            } else {
                fresh = Rectangle{W + space, 0, w, H};
                W = w;
            }
            H = newH;
        }
        // The spacing can use up the whole leftover: d = 19.5 with H = 20 and space 1 gives a
        // height of -0.5, which must not enter the list.
        if (fresh.width() > 0 && fresh.height() > 0)
            updateRemainingRectangle(free, {fresh});
        removeSmallRectangle(free, small, Rectangle{0, 0, W, H}, space);
    }
    // A box that fits is centred on the origin. A larger one starts at the bed's lower edge
    // instead: W = 300 on a 200 wide bed gives hx = 100, so it runs from -100 to 200.
    const float hx = std::min(W, m_x) / 2, hy = std::min(H, m_y) / 2;
    offsets.resize(models.size());
    for (size_t i = 0; i < models.size(); ++i) {
        const Rectangle& r = placed[i];
        offsets[i] = offsetTo(boxes[i], (r.minX + r.maxX) / 2 - hx, (r.minY + r.maxY) / 2 - hy);
    }
}

// Places the tallest models first and pulls each one as close to the bed centre as its free
// rectangle allows. The free list covers the full bed; the margins only make positions within them
// preferred over positions outside.
void ModelLayout::makeHighCenterLayout(std::vector<bvmesh::Vector3>& offsets, const ModelList& models, float space,
                                       float marginX, float marginY)
{
    offsets.clear();
    if (models.empty())
        return;
    const auto boxes = boxesOf(models);
    const auto order = sortedOrder(models, true);
    // Weighs x distances for positions outside the margins, so models spread along the longer
    // side. On a 200 x 100 bed the factor is 0.5 and a shift of 40 in x counts as 20.
    const float aspect = std::fabs(m_y) <= kTol ? 1.0f : m_y / m_x;
    const Rectangle frame = makeMaxRectangle();
    std::vector<Rectangle> free{frame};
    const Rectangle small = calcSmallestRectangle(boxes, space);
    const float cx = (frame.minX + frame.maxX) / 2, cy = (frame.minY + frame.maxY) / 2;
    std::vector<bvmesh::Vector2> centres(models.size());
    for (size_t idx : order) {
        const bvmesh::Vector3 s = boxes[idx].getSize();
        const float hw = s.x / 2, hd = s.y / 2;
        const Rectangle fp{0, 0, s.x, s.y};
        const auto candidates = getOptimalRectangle(free, fp, space);
        if (candidates.empty()) {
            std::printf("Fail to getOptimalRectangle\n");
            std::fflush(stdout);
            // Parked beside the bed with its right edge 20 units left of it: hw = 10 and m_x = 200
            // give a centre of -130. The free list stays as it is, since no bed area is used.
            centres[idx] = bvmesh::Vector2(-20.0f - hw - m_x / 2, 0.0f);
            continue;
        }
        float bestD1 = FLOAT_MAX, bestD2 = FLOAT_MAX;
        bool chosenIn = false;
        bvmesh::Vector2 chosen;
        for (const Rectangle& f : candidates) {
            // Starts from the middle of the rectangle and moves to the bed centre if the model
            // fits there with its spacing, otherwise up against the side nearest the centre. For f
            // from -100 to -10, hw = 15 and space 5, the centre 0 is out of reach, so px is -10 -
            // 5 - 15 = -30.
            float px = (f.minX + f.maxX) / 2, py = (f.minY + f.maxY) / 2;
            if (std::fabs(cx - px) > kTol) {
                if (px - cx <= kTol)
                    px = cx + hw <= f.maxX - space ? cx : f.maxX - space - hw;
                else
                    px = f.minX + space <= cx - hw ? cx : f.minX + space + hw;
            }
            if (std::fabs(cy - py) > kTol) {
                if (py - cy <= kTol)
                    py = cy + hd <= f.maxY - space ? cy : f.maxY - space - hd;
                else
                    py = f.minY + space <= cy - hd ? cy : f.minY + space + hd;
            }
            const bool out = isOutOfFrame(bvmesh::Vector2(px, py), Rectangle{-hw, -hd, hw, hd}, marginX, marginY);
            const float d1 = (px - cx) * (px - cx) + (py - cy) * (py - cy);
            const float d2 = (aspect * (px - cx)) * (aspect * (px - cx)) + (py - cy) * (py - cy);
            // The first position within the margins replaces any found outside them, whatever its
            // distance; from then on only positions within the margins compete.
            if (!out) {
                if (!chosenIn || d1 < bestD1) {
                    chosen = bvmesh::Vector2(px, py);
                    bestD1 = d1;
                    chosenIn = true;
                }
            } else if (!chosenIn && d2 < bestD2) {
                chosen = bvmesh::Vector2(px, py);
                bestD2 = d2;
            }
        }
        centres[idx] = chosen;
        std::vector<Rectangle> pieces;
        splitRemainingRectangle(free, pieces, occupied(footprintAt(chosen.x, chosen.y, s.x, s.y), space));
        updateRemainingRectangle(free, pieces);
        removeSmallRectangle(free, small, frame, space);
    }
    offsets.resize(models.size());
    for (size_t i = 0; i < models.size(); ++i)
        offsets[i] = offsetTo(boxes[i], centres[i].x, centres[i].y);
}

// Fills the bed less its margins from its lower corner. Unlike makeDefaultLayout it adds no free
// area when nothing fits; such a model is parked beside the bed.
void ModelLayout::makeMinAreaLayoutBox(std::vector<bvmesh::Vector3>& offsets, const ModelList& models, float space,
                                       float marginX, float marginY, bool sortByHeight, LayoutType type)
{
    offsets.clear();
    if (models.empty())
        return;
    const auto boxes = boxesOf(models);
    const auto order = sortedOrder(models, sortByHeight);
    std::vector<Rectangle> free;
    Rectangle bounds;
    initRemainRectangle(free, bounds, marginX, marginY);
    const bvmesh::Vector3 lastSize = boxes[order.back()].getSize();
    const Rectangle small{0, 0, lastSize.x, lastSize.y};
    std::vector<Rectangle> placed(models.size());
    for (size_t idx : order) {
        const bvmesh::Vector3 s = boxes[idx].getSize();
        const float w = s.x, d = s.y;
        // For boxY the leftmost rectangle wins, so models line up along y before moving on in x.
        // boxX takes the lowest one and fills along x first.
        const int found = insertRemainingRectangle(Rectangle{0, 0, w, d}, free, type == boxY);
        if (found >= 0) {
            const Rectangle f = free[size_t(found)];
            placed[idx] = Rectangle{f.minX, f.minY, f.minX + w, f.minY + d};
            std::vector<Rectangle> pieces;
            splitRemainingRectangle(free, pieces, occupied(placed[idx], space));
            updateRemainingRectangle(free, pieces);
            continue;
        }
        const float newW = bounds.maxX + space + w, newH = bounds.maxY + space + d;
        bool right = newW <= newH;
        if (right && newW > m_x / 2 && newH <= m_y / 2)
            right = false;
        else if (!right && newH > m_y / 2 && newW <= m_x / 2)
            right = true;
        if (right) {
            bounds.maxX = newW;
            if (d >= bounds.maxY)
                bounds.maxY = d;
        } else {
            bounds.maxY = newH;
            if (w >= bounds.maxX)
                bounds.maxX = w;
        }
        // Only the centre of this rectangle is read later, so the empty y range simply means y =
        // 0. The right edge ends 20 units left of the bed.
        placed[idx] = Rectangle{-20.0f - w - m_x / 2, 0.0f, -20.0f - m_x / 2, 0.0f};
        removeSmallRectangle(free, small, bounds, space);
    }
    offsets.resize(models.size());
    for (size_t i = 0; i < models.size(); ++i) {
        const Rectangle& r = placed[i];
        offsets[i] = offsetTo(boxes[i], (r.minX + r.maxX) / 2, (r.minY + r.maxY) / 2);
    }
}

// Finds one offset for the whole added group, treated as a single block. It tries gaps between the
// placed models first, then a spot beside them or one that sticks out over their common bounds.
// The bed size only weighs directions; the result is not limited to the bed.
void ModelLayout::getOptimalPos(bvmesh::Vector3& offset, const ModelList& placed, const ModelList& added,
                                float space)
{
    bvmesh::AABB g = bvmesh::AABB::invalid;
    for (const auto& m : added)
        g.merge(m->allAABB());
    const bvmesh::Vector3 gs = g.getSize(), gc = g.getCenter();
    const float w = gs.x, d = gs.y;
    if (placed.empty()) {
        offset = bvmesh::Vector3(-gc.x, -gc.y, -g.min.z);
        return;
    }
    Rectangle b{FLOAT_MAX, FLOAT_MAX, FLOAT_MIN, FLOAT_MIN};
    std::vector<Rectangle> prints;
    for (const auto& m : placed) {
        const bvmesh::AABB& box = m->allAABB();
        prints.push_back(Rectangle{box.min.x, box.min.y, box.max.x, box.max.y});
        b.minX = std::min(b.minX, box.min.x);
        b.minY = std::min(b.minY, box.min.y);
        b.maxX = std::max(b.maxX, box.max.x);
        b.maxY = std::max(b.maxY, box.max.y);
    }
    // The search starts from the common bounds of the placed models, so what remains after the
    // cuts is the room between them.
    std::vector<Rectangle> free{b};
    const Rectangle gr{0, 0, w, d};
    for (const Rectangle& p : prints) {
        std::vector<Rectangle> pieces;
        splitRemainingRectangle(free, pieces, occupied(p, space));
        updateRemainingRectangle(free, pieces);
        removeSmallRectangle(free, gr, b, space);
    }
    std::vector<Rectangle> fit, touching;
    getValidRectangle(fit, touching, free, gr, b, space);
    bvmesh::Vector2 target;
    if (!fit.empty()) {
        target = getOptimalPosition(fit, gr, b, space);
    } else {
        const float bcx = (b.minX + b.maxX) / 2, bcy = (b.minY + b.maxY) / 2;
        // The group goes to the side facing the origin. Bounds from -50 to 10 have their centre at
        // -20, so with space 5 and w = 20 the group lands on the right at 10 + 5 + 10 = 25.
        const float xc = bcx <= 0 ? b.maxX + space + w / 2 : b.minX - space - w / 2;
        const float yc = bcy <= 0 ? b.maxY + space + d / 2 : b.minY - space - d / 2;
        // Compares how much of the bed each direction would take up: 20 + 60 on a 200 wide bed is
        // 0.4, 20 + 40 on a 100 deep one is 0.6, so the group goes beside in x.
        const float rx = (w + b.width()) / m_x, ry = (d + b.height()) / m_y;
        const bvmesh::Vector2 a = rx < ry ? bvmesh::Vector2(xc, bcy) : bvmesh::Vector2(bcx, yc);
        target = a;
        if (!touching.empty()) {
            const bvmesh::Vector2 p = getOptimalPosition(touching, gr, b, space);
            // Ratio of the longer to the shorter side of the grown bounds: 40 x 20 and 20 x 40
            // both give 2. The edge position wins only if it leaves the bounds closer to square.
            auto elongation = [&](const bvmesh::Vector2& c) {
                const Rectangle grown = expendRectangle(b, bvmesh::Vector2(w / 2, d / 2), c);
                const float ratio = grown.width() / grown.height();
                return ratio < 1.0f ? 1.0f / ratio : ratio;
            };
            if (elongation(p) < elongation(a))
                target = p;
        }
    }
    offset = bvmesh::Vector3(target.x - gc.x, target.y - gc.y, -g.min.z);
}

void ModelLayout::makeLayout(std::vector<bvmesh::Matrix4>& out, const ModelList& models, LayoutType type,
                             float space, float marginX, float marginY, bvmesh::ProgressCallback callback,
                             void* user)
{
    // Stored before the dispatch, since progress() reads these members and skips the call when the
    // callback is null.
    m_callback = callback;
    m_user = user;
    std::vector<bvmesh::Vector3> offsets;
    switch (static_cast<int>(type)) {
    case defaultLayout:
        makeDefaultLayout(offsets, models, space);
        break;
    case highCenter:
    case boxCenter:
        makeHighCenterLayout(offsets, models, space, marginX, marginY);
        break;
    case boxY:
    case boxX:
        makeMinAreaLayoutBox(offsets, models, space, marginX, marginY, false, type);
        break;
    case layout3D:
        // The 3D strategies are handed out directly and leave offsets empty, so they must return
        // before the resize below, which would otherwise shrink out to nothing.
        make3DLayout(out, models, space, marginX);
        return;
    default:
        make3DLayoutProjection(out, models, space, marginX, marginY, type, true);
        return;
    }
    // out[i] belongs to models[i]. Only newly added entries start as identity; a matrix already in
    // out keeps its other elements and gets a new translation.
    out.resize(offsets.size(), bvmesh::Matrix4::identity);
    for (size_t i = 0; i < offsets.size(); ++i) {
        out[i][0][3] = offsets[i].x;
        out[i][1][3] = offsets[i].y;
        out[i][2][3] = offsets[i].z;
    }
}

}  // namespace graph
