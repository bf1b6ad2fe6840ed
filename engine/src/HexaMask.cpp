#include "HexaMask.h"

#include <cmath>

#include "Polygon.h"

namespace bvslicer {

namespace {

const double kSqrt3 = std::sqrt(3.0);

// Below this wall fraction the cells grow without bound; such a density means
// "no honeycomb".
constexpr double kMinDensity = 0.001;

// Largest wall and hexagon side (µm, 100 m) the grid accepts: far beyond any
// platform, and small enough that pitches and cell positions cannot overflow.
constexpr double kMaxLength = 1.0e8;

} // namespace

void HexaMask::init_vals(int wall, float density)
{
    m_wall = wall;
    m_density = density;
    make_base_hexa_poly();
}

void HexaMask::make_base_hexa_poly()
{
    m_usable = false;
    m_side = 0;
    m_halfHeight = 0;
    m_base.clear();
    m_columnPitch = 0;
    m_rowPitch = 0;

    const double d = static_cast<double>(m_density);
    const double w = static_cast<double>(m_wall);
    if (!std::isfinite(d) || !(d > kMinDensity) || !(w > 0.0) || w > kMaxLength)
        return;

    // The cell (hollow hexagon of side s plus its share of the wall) has the
    // area (3√3/2)(s + w/√3)², of which (3√3/2)s² is hollow; the walls take the
    // rest, 3sw + (√3/2)w². Setting walls = d × cell gives a s² + b s + e = 0.
    double s = 0.0;
    if (d < 1.0) {
        const double a = 1.5 * kSqrt3 * d;
        const double b = 3.0 * (d - 1.0) * w;
        const double e = (d - 1.0) * 0.5 * kSqrt3 * w * w;
        s = std::round((std::sqrt(b * b - 4.0 * a * e) - b) * 0.5 / a);
    }
    // A density of 1 or more leaves no room for cells: side 0.
    if (!std::isfinite(s) || s < 0.0 || s > kMaxLength)
        return;

    const int64_t side = static_cast<int64_t>(s);
    const int64_t h = static_cast<int64_t>(static_cast<double>(side) * kSqrt3 / 2.0);
    const int64_t half = side / 2;
    const int columnPitch = static_cast<int>(w * 0.5 * kSqrt3 + 1.5 * static_cast<double>(side));
    const int64_t rowPitch = static_cast<int64_t>(m_wall) + 2 * h;
    if (columnPitch <= 0 || rowPitch <= 0)
        return;

    m_side = side;
    m_halfHeight = h;
    m_base = {
        IntPoint(-side, 0), IntPoint(-half, -h), IntPoint(half, -h),
        IntPoint(side, 0),  IntPoint(half, h),   IntPoint(-half, h),
    };
    m_columnPitch = columnPitch;
    m_rowPitch = static_cast<int>(rowPitch);
    m_usable = true;
}

HexaMask::Paths HexaMask::get_hexa_mask(const Paths& region, const IntPoint& centre) const
{
    Paths mask;
    // Cells of side 0 have no area and cut nothing.
    if (!m_usable || m_side == 0)
        return mask;
    const AABB2i box = Polygon::aabb(region);
    if (box.isEmpty())
        return mask;

    const int64_t x0 = box.minX - centre.X;
    const int64_t x1 = box.maxX - centre.X;
    const int64_t y0 = box.minY - centre.Y;
    const int64_t y1 = box.maxY - centre.Y;
    const int64_t p = m_columnPitch;
    const int64_t q = m_rowPitch;
    const int64_t q2 = q / 2;

    const int64_t firstColumn = (x0 - p) / p;
    const int64_t lastColumn = (x1 + p) / p;
    for (int64_t i = firstColumn; i <= lastColumn; ++i) {
        const int64_t cx = centre.X + i * p;
        // Odd columns sit half a row higher, so neighbouring cells interlock.
        const bool even = i % 2 == 0;
        const int64_t firstRow = even ? (y0 - q2) / q : y0 / q - 1;
        const int64_t lastRow = even ? (y1 + q2) / q : y1 / q;
        const int64_t shift = even ? 0 : q / 2;
        for (int64_t j = firstRow; j <= lastRow; ++j) {
            const int64_t cy = centre.Y + j * q + shift;
            Path cell = m_base;
            for (IntPoint& pt : cell) {
                pt.X += cx;
                pt.Y += cy;
            }
            mask.push_back(std::move(cell));
        }
    }
    return mask;
}

} // namespace bvslicer
