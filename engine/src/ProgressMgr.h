#pragma once

// Progress of one engine run. The run brackets every stage with start() and
// finish(); stages and writers report their own share through update(). The
// desktop program follows the job by reading the "progress:" and "finished"
// lines this prints on standard output.

#include <ctime>
#include <iosfwd>

namespace bvslicer {

struct opt_data_t;
struct slicer_config_t;

// Stage identifier; indexes the weight table. The name each stage reports
// under is the text printed in its lines.
enum craft_type_t
{
    craftLoad = 0,              // "load"
    craftPreSlice = 1,          // "preSlice"
    craftSlice = 2,             // "slice"
    craftSliceSlc = 3,          // "sliceSlc"
    craftDieHole = 4,           // "dieHole"
    craftRaft = 5,              // "raft"
    craftSpace = 6,             // "space"
    craftInfill = 7,            // "infill"
    craftBottomHoleInfill = 8,  // "bottomHoleInfill"
    craftMakeHole = 9,          // "makeHole"
    craftExport = 10,           // "export"
    craftExportDieInfo = 11,    // "exportDieInfo"
    craftCount = 12,
};

typedef void (*progress_callback_t)(float fraction, void* user);

// One set of process-wide state; the engine is single-threaded and nothing
// here is locked.
class ProgressMgr
{
public:
    // Weights and total for the slicing run; resets the finished fraction.
    static void init(const opt_data_t& opt, const slicer_config_t& config);
    // The same for the die-information run, which performs only load,
    // preSlice, slice, sliceSlc and exportDieInfo.
    static void init_export_die_info(const opt_data_t& opt, const slicer_config_t& config);
    static void set_callback(progress_callback_t callback, void* user);

    static void start(craft_type_t craft, const char* name);
    static void finish(craft_type_t craft, const char* name);
    // fraction: the share of the stage's own work done, 0 to 1.
    static void update(craft_type_t craft, const char* name, float fraction);

    // Where the lines go; standard output unless a test redirects them.
    // Passing null restores standard output.
    static void set_stream(std::ostream* out);

    static float s_timeFactor[craftCount];  // weight of each stage
    static float s_totalFactor;             // sum of the weights of the stages of the run
    static float s_progress;                // fraction of the finished stages
    static float s_preOutput;               // last fraction printed
    static std::clock_t s_startTime;        // processor clock when the last stage started
    static progress_callback_t s_callback;
    static void* s_callbackData;

private:
    static void fill_weights(const opt_data_t& opt, const slicer_config_t& config);
    static void print_progress(float fraction);
};

} // namespace bvslicer
