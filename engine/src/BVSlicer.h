#pragma once

// The engine's run: configuration and exposure profile, model loading, the
// layer stages in their fixed order over one slice_data_t, and the single
// output file. Every failure leaves as an exception for main to report.

#include <memory>

#include "ProgressMgr.h"

namespace bvslicer {

struct opt_data_t;
struct slice_data_t;
class ExportBase;

// The export stage: one writer, chosen from the outputs named on the command
// line (SVG first, then dqs, then dqz); the others are not written.
class Export
{
public:
    // The writer's constructor opens its files.
    explicit Export(const opt_data_t& opt);
    ~Export();
    Export(const Export&) = delete;
    Export& operator=(const Export&) = delete;

    void doCraft(slice_data_t& data);

private:
    std::unique_ptr<ExportBase> m_writer;
};

// The failures of a slicing job that has no model layer to print: every model
// lies below the platform or has no height, the make-hole cutters take away
// every layer the models had, or the job holds no model of a printed kind at
// all, only the supports and hole cutters that serve one.
constexpr const char* kNoLayerToPrint = "no layer to print: the models lie below the platform or have no height.";
constexpr const char* kHolesRemoveEveryLayer =
    "no layer to print: the make-hole cutters remove the printed models entirely.";
constexpr const char* kNoModelToPrint =
    "no layer to print: the job has no general or dental-die model, only supports or make-hole cutters.";

class BVSlicer
{
public:
    // The slicing run: ends with one print file (SVG, dqs or dqz).
    static void do_slice(const opt_data_t& opt, progress_callback_t callback, void* user);
    // The die-information run: slices, applies no layer stage and writes the
    // die-hole information file.
    static void export_die_info(const opt_data_t& opt, progress_callback_t callback, void* user);

    static void load_config(const opt_data_t& opt, slice_data_t& data);
    // Loads the models and runs load, preSlice, slice and sliceSlc; the meshes
    // and contours are released before it returns.
    static void load_model_and_slice(const opt_data_t& opt, slice_data_t& data);
};

} // namespace bvslicer
