/*
 * Turns stage reports into one overall fraction, printed as text lines and handed to an optional
 * callback. Either init function first derives a weight per stage from the job and its settings,
 * and the total to divide by. After that start() takes the clock, update() places a stage's share
 * on top of the finished fraction, and finish() books the stage's whole weight. With weights 10,
 * 1, 125, 1 and 25 the total is 162, so loading ends at 0.062 and slicing stands at 0.454 when
 * half done.
 */
#include "ProgressMgr.h"

#include "OptParser.h"
#include "bvcommon/ConfigParser.h"

#include <algorithm>
#include <iostream>
#include <locale>
#include <sstream>

namespace bvslicer {

float ProgressMgr::s_timeFactor[craftCount] = {};
// Starts at 1 so that a finish() before either init function divides by one, not by zero.
float ProgressMgr::s_totalFactor = 1.0f;
float ProgressMgr::s_progress = 0.0f;
float ProgressMgr::s_preOutput = 0.0f;
std::clock_t ProgressMgr::s_startTime = 0;
progress_callback_t ProgressMgr::s_callback = nullptr;
void* ProgressMgr::s_callbackData = nullptr;

namespace {

// Printed fractions closer than this to the last one are held back, so a busy
// stage does not flood the reader.
const double kMinOutputStep = 0.005;

// Not owned: a stream given to set_stream() must outlive the lines written to it.
std::ostream* s_out = &std::cout;

// Every line is formatted on its own in the classic locale (the reader expects
// a decimal point) and reaches the stream whole and flushed.
class Line
{
public:
    Line() { m_text.imbue(std::locale::classic()); }
    // Runs when the temporary dies at the end of its statement, so each statement that builds a
    // Line writes exactly one line.
    ~Line()
    {
        m_text << '\n';
        *s_out << m_text.str();
        s_out->flush();
    }
    template <typename T>
    Line& operator<<(const T& value)
    {
        m_text << value;
        return *this;
    }

private:
    std::ostringstream m_text;
};

// The predicate is a plain function pointer, so the lambdas passed here cannot capture. A job
// without models gives false.
bool any_model(const opt_data_t& opt, bool (*pred)(const opt_model_t&))
{
    return std::any_of(opt.models.begin(), opt.models.end(), pred);
}

} // namespace

void ProgressMgr::set_stream(std::ostream* out)
{
    s_out = out ? out : &std::cout;
}

// Weights are relative costs. A weight left at zero silences update() for that stage, while
// finish() still prints its lines. Loading and pre-slicing are nonzero whatever the settings, so
// the total cannot be zero.
void ProgressMgr::fill_weights(const opt_data_t& opt, const slicer_config_t& config)
{
    std::fill(s_timeFactor, s_timeFactor + craftCount, 0.0f);

    const bool hasMesh = any_model(opt, [](const opt_model_t& m) {
        return m.format == formatStl || m.format == formatBvm;
    });
    const bool hasSlc = any_model(opt, [](const opt_model_t& m) { return m.format == formatSlc; });
    const bool hasDentalDie = any_model(opt, [](const opt_model_t& m) { return m.type == typeDentalDie; });
    const bool hasPostSupport = any_model(opt, [](const opt_model_t& m) { return m.type == typePostSupport; });
    const bool hasName = any_model(opt, [](const opt_model_t& m) { return m.name != nullptr; });
    const auto makeHoles = std::count_if(opt.models.begin(), opt.models.end(),
                                         [](const opt_model_t& m) { return m.type == typeMakeHole; });
    const bool compensate = config.dimension.enable
        && (config.dimension.innerOfs != 0.0f || config.dimension.outerOfs != 0.0f);

    s_timeFactor[craftLoad] = 10.0f;
    s_timeFactor[craftPreSlice] = 1.0f;
    s_timeFactor[craftSlice] = hasMesh ? (compensate ? 150.0f : 125.0f) : 0.0f;
    s_timeFactor[craftSliceSlc] = hasSlc ? (compensate ? 30.0f : 5.0f) : 0.0f;
    s_timeFactor[craftDieHole] = hasDentalDie ? 250.0f : 0.0f;

    // A traced outline with bevel and names weighs 51 + 15 + 10 = 76, a square one 1 + 15 + 50 =
    // 66. Names cost more with the square outline because footprints are then traced just for
    // them.
    float raft = config.raft.squareOutline ? 1.0f : 51.0f;
    if (config.raft.bevelEdge)
        raft += 15.0f;
    if (config.raftName.enable && hasName)
        raft += config.raft.squareOutline ? 50.0f : 10.0f;
    s_timeFactor[craftRaft] = raft;

    s_timeFactor[craftSpace] = (config.supportSpace.space != 0.0f && hasPostSupport) ? 150.0f : 0.0f;

    if (config.infill.enable && static_cast<double>(config.infill.density) <= 0.995)
    {
        // Layers per hollowing step; a ratio out of any sensible range
        // (a profile that slipped past the clamps) counts as one.
        const float ratio = config.infill.zPrecision / config.layerHeight;
        const int n = (ratio >= 1.0f && ratio < 1.0e6f) ? static_cast<int>(ratio) : 1;
        // A ratio of 4 with 10 solid layers gives q = 2 and a weight of 84.
        const int q = (config.infill.topSolidCnt + config.infill.bottomSolidCnt) / n;
        s_timeFactor[craftInfill] = 70.0f + 7.0f * static_cast<float>(q);
    }

    s_timeFactor[craftBottomHoleInfill] = config.bottomHoleInfill.enable ? 25.0f : 0.0f;
    s_timeFactor[craftMakeHole] = makeHoles >= 1 ? 15.0f * static_cast<float>(makeHoles) + 5.0f : 0.0f;
    s_timeFactor[craftExport] = (opt.dqs || opt.dqz) ? 75.0f : 25.0f;
    s_timeFactor[craftExportDieInfo] = 0.0f;
}

void ProgressMgr::init(const opt_data_t& opt, const slicer_config_t& config)
{
    fill_weights(opt, config);
    s_totalFactor = 0.0f;
    for (int craft = craftLoad; craft <= craftExport; ++craft)
        s_totalFactor += s_timeFactor[craft];
    s_progress = 0.0f;
}

void ProgressMgr::init_export_die_info(const opt_data_t& opt, const slicer_config_t& config)
{
    fill_weights(opt, config);
    // The remaining stages keep their weights but are not in the total below, so finishing one of
    // them in this run would push the fraction too far.
    s_timeFactor[craftExportDieInfo] = 150.0f;
    s_totalFactor = s_timeFactor[craftLoad] + s_timeFactor[craftPreSlice] + s_timeFactor[craftSlice]
        + s_timeFactor[craftSliceSlc] + s_timeFactor[craftExportDieInfo];
    s_progress = 0.0f;
}

void ProgressMgr::set_callback(progress_callback_t callback, void* user)
{
    s_callback = callback;
    s_callbackData = user;
}

void ProgressMgr::start(craft_type_t craft, const char* name)
{
    s_startTime = std::clock();
    Line() << name << " start!";
}

void ProgressMgr::update(craft_type_t craft, const char* name, float fraction)
{
    const float weight = s_timeFactor[craft];
    if (weight == 0.0f)
        return;
    const float share = fraction * weight;
    const float p = s_progress + share / s_totalFactor;
    const float step = p - s_preOutput;
    // A negative step ends here too, so a report below the last printed fraction is not shown.
    if (static_cast<double>(step) < kMinOutputStep)
        return;
    print_progress(p);
    s_preOutput = p;
}

void ProgressMgr::finish(craft_type_t craft, const char* name)
{
    // Adds the full weight however far update() got, so a stage that reports nothing still moves
    // the fraction on. A second call for the same stage would count it twice.
    s_progress += s_timeFactor[craft] / s_totalFactor;
    print_progress(s_progress);

    const std::clock_t used = std::clock() - s_startTime;
    // Processor time, not elapsed time. Widening comes before the multiplication so that a narrow
    // clock_t does not overflow.
    const long long ms = static_cast<long long>(used) * 1000 / CLOCKS_PER_SEC;
    Line() << name << " finished! " << ms << "ms";
    s_preOutput = s_progress;
}

void ProgressMgr::print_progress(float fraction)
{
    if (s_callback)
        s_callback(fraction, s_callbackData);
    Line() << "progress: " << fraction;
}

} // namespace bvslicer
