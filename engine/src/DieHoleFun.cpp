#include "DieHoleFun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace bvslicer {

namespace {

constexpr float kMaxOffset = 0.2f; // mm either way

} // namespace

DieHoleFun::DieHoleFun(const opt_data_t& opt)
    : rows(opt.dieHoleParams)
    , m_givenRows(opt.dieHoleParams.size())
{
    for (opt_die_hole_param_t& row : rows) {
        if (!m_badRow && !(std::isfinite(row.area) && row.area >= 0.0f)) {
            m_badRow = true;
            m_firstBadRow = row;
        }
        row.area = sqrtf(row.area);
    }
    if (m_badRow) {
        // A NaN key would break the ordering the sort relies on; such a table
        // is refused by check_rows before it is used.
        rows.clear();
        return;
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const opt_die_hole_param_t& a, const opt_die_hole_param_t& b) { return a.area < b.area; });
}

bool DieHoleFun::is_valid() const
{
    return m_givenRows >= 2;
}

void DieHoleFun::check_rows() const
{
    if (!m_badRow)
        return;
    char text[128];
    std::snprintf(text, sizeof(text), "invalid die hole param: %g,%g", double(m_firstBadRow.area),
                  double(m_firstBadRow.offset));
    throw std::runtime_error(text);
}

int DieHoleFun::get_ofs_dist(float area) const
{
    check_rows();
    if (rows.size() < 2)
        return 0;
    const float x = sqrtf(area * 1e-6f);
    const auto found = std::lower_bound(rows.begin(), rows.end(), x,
                                        [](const opt_die_hole_param_t& row, float value) { return row.area < value; });
    size_t upper;
    if (found == rows.begin())
        upper = 1;
    else if (found == rows.end())
        upper = rows.size() - 1;
    else
        upper = size_t(found - rows.begin());
    const opt_die_hole_param_t& a = rows[upper - 1];
    const opt_die_hole_param_t& b = rows[upper];

    float y;
    if (b.area == a.area) {
        // Two rows of one area give no slope to extrapolate with: the row
        // nearer to the hole holds, the first at the low end, the last at the
        // high end.
        y = found == rows.end() ? b.offset : a.offset;
    } else {
        y = a.offset + (b.offset - a.offset) * (x - a.area) / (b.area - a.area);
    }
    y = std::min(kMaxOffset, std::max(-kMaxOffset, y));
    return int(roundf(y * 1000.0f));
}

} // namespace bvslicer
