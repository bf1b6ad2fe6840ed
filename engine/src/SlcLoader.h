#pragma once

#include <iosfwd>
#include <memory>

#include "SlcData.h"

namespace bvslicer {

class IVirtualFile;

// The engine's reader of SLC contour files: one sampling-table entry and
// boundaries without gaps, in millimetres or inches.
class SlcLoader
{
public:
    static SlcData load(const std::shared_ptr<IVirtualFile>& file);

    // Returns true for millimetres, false for inches.
    static bool readHeader(std::istream& in);
    static void readSampleTable(std::istream& in, SlcData& data);
    // Reads one layer into `layer`; false at the end marker. `fileSize`
    // bounds the counts before anything is allocated for them.
    static bool readLayer(std::istream& in, SlcData::layer_t& layer, long long fileSize);
    static void convertInchToMm(SlcData& data);
};

} // namespace bvslicer
