#pragma once

#include <bvcommon/RefParser.h>

#include <QString>

#include <memory>
#include <ostream>
#include <vector>

// The editors' defaults as a section: waits 0.4, 0.1 and 1 s, projection
// 2 s at 7500, distances 3, 5, 5 and 2.9 mm, speeds 1.5, 4, 4 and 1.5 mm/s,
// 0.1 mm layers; layers first to last (counted from 0).
std::shared_ptr<bvslicer::ref_dlp_section_t> defaultSection(int first = 0, int last = 0);

// A section list of the given layer ranges (counted from 0), defaults
// otherwise.
std::vector<std::shared_ptr<bvslicer::ref_section_t>> sectionList(std::vector<std::pair<int, int>> ranges);

// Lets test failures print texts readably.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
