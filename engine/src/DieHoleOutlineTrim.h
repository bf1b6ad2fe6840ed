#pragma once

// Trimming of open die-hole outline pieces. A piece is a stretch of a layer's
// contour lying within one layer height of a hole's outline in the layer
// below (the lower reference: a closed ring or an open line string). Such a
// stretch often runs on past the hole, along the outer wall or round a corner
// away from it; the trim keeps the part that follows the reference, judged by
// the direction of its segments and by how its distance to the reference
// changes. Above the top of a hole's closed part, short pieces shrink layer
// by layer so that the open outline dies out.
//
// Units: integer micrometres.

#include <clipper.hpp>

#include <vector>

#include "SliceData.h"

namespace bvslicer {

class DieHoleOutlineTrim {
public:
    void init_vals(const slicer_config_t& config);

    // Trims every piece in place and removes those left with fewer than two
    // points. top: the hole's outline at the top of its closed part when that
    // lies below the current layer, otherwise empty.
    void trim_incomplete_holes_linestrs(const ClipperLib::Path& lower, bool closedLower, const ClipperLib::Path& top,
                                        ClipperLib::Paths& pieces) const;
    // Narrows [front, back] (point indices); true when the cut ends lie at
    // good corners.
    bool get_valid_front_back(const ClipperLib::Path& piece, const ClipperLib::Path& lower, bool closedLower,
                              int& front, int& back) const;
    // Cosine between segment a->b and the reference near it.
    float get_linestr_segment_angle(const ClipperLib::Path& lower, bool closedLower, const ClipperLib::IntPoint& a,
                                    const ClipperLib::IntPoint& b) const;
    void get_valid_front_back_by_angle(const std::vector<float>& cosines, const std::vector<float>& lengths,
                                       float total, int& front, int& back) const;
    void get_valid_front_back_by_dist_delta(const ClipperLib::Path& piece, const ClipperLib::Path& reference,
                                            const std::vector<float>& distances, const std::vector<float>& lengths,
                                            float total, int& front, int& back) const;
    // True when the piece between points s and e bulges to the other side
    // than the stretch of the reference near it.
    bool is_linestr_trend_away(const ClipperLib::Path& piece, const ClipperLib::Path& reference, int s,
                               int e) const;
    bool is_good_corner(const std::vector<float>& cosines, int front, int back) const;
    void trim_top_linestr_by_len(const ClipperLib::Path& lower, const ClipperLib::Path& top,
                                 ClipperLib::Path& piece) const;

    // Stretches of a line inside, or outside, an offset band. A band may hold
    // several outer rings with their holes in any order, so it is taken part
    // by part.
    static ClipperLib::Paths intersect_line_band(const ClipperLib::Path& line, const ClipperLib::Paths& band);
    static ClipperLib::Paths difference_line_band(const ClipperLib::Path& line, const ClipperLib::Paths& band);

    int lenStep = 0;                  // µm an open outline above a hole's top shrinks at least per layer
    int bandDist = 0;                 // µm, half-width of the search bands
    float crossCos = 0.0871558f;      // cos 85°: below this a segment crosses the reference
    float alignCos = 0.9396926f;      // cos 20°: above this a segment follows it
    float steepSlope = 0.1305262f;    // sin 7.5°: approach rate of a steep end
    float gentleSlope = 0.0436194f;   // sin 2.5°: approach rate that ends a cut
};

} // namespace bvslicer
