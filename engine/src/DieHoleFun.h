#pragma once

// The area-to-offset function of die holes, from the table of the command
// line: rows of (area mm², offset mm). The offset is interpolated linearly
// over the side of a square of the hole's area, not over the area itself,
// extrapolated beyond the first and the last row, and held to ±0.2 mm.

#include <cstddef>
#include <vector>

#include "OptParser.h"

namespace bvslicer {

class DieHoleFun {
public:
    explicit DieHoleFun(const opt_data_t& opt);

    // At least two rows.
    bool is_valid() const;
    // Throws std::runtime_error naming the first row whose area is no
    // finite, non-negative number: it has no square root to sort by.
    void check_rows() const;
    // area in µm²; signed offset in µm, positive widens the hole.
    int get_ofs_dist(float area) const;

    // Rows sorted by area; each area replaced by its square root (mm).
    std::vector<opt_die_hole_param_t> rows;

private:
    size_t m_givenRows = 0;
    // The first row as given whose area cannot be used.
    bool m_badRow = false;
    opt_die_hole_param_t m_firstBadRow;
};

} // namespace bvslicer
