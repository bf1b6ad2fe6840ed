#pragma once

// The JSON exposure profile: image settings of the whole job, a preparation
// step and contiguous layer sections, each with its layer height, projector
// timing and the Z-axis motion of its print mode.

#include <cstdint>
#include <memory>
#include <vector>

namespace bvslicer {

class IVirtualFile;

struct ref_image_t {
    bool xyAliasing = false;    // false: black-and-white images (gray level 2)
    bool zAliasing = false;     // kept and written only
    int32_t grayLevel = 0;
    double adjustX = 0.0;       // percent, 100 = none
    double adjustY = 0.0;       // percent
    double outlineOffset = 0.0; // mm
};

struct ref_preparation_t {
    double startLift = 0.0;
    double waitTime = 0.0;
};

// Section kinds, as stored in ref_general_t::printMode.
enum ref_print_mode_t {
    refDlp = 0,
    refFastDlp = 1,
    refClip = 2,
    refBackflowClip = 3,
};

struct ref_general_t {
    int32_t printMode = refDlp; // tells which variant the section is
    int32_t firstLayer = 0;     // inclusive, layers counted from 0, raft first
    int32_t lastLayer = 0;      // inclusive
    double layerHeight = 0.0;   // mm
};

struct ref_projector_t {
    double lightIntensity = 0.0;
    double baseTime = 0.0;
    double releaseTime = 0.0;
    double breatheTime = 0.0;
    double settleTime = 0.0;
};

struct ref_dlp_motion_t {
    double dist = 0.0;       // mm
    double accDecTime = 0.0; // s
    double speed = 0.0;      // mm/s
};

// Common part of every section; always created as one of the variants below
// and converted to the variant that general.printMode names.
struct ref_section_t {
    ref_general_t general;
    ref_projector_t projector;
    virtual ~ref_section_t() = default;
};

struct ref_dlp_section_t : ref_section_t {
    ref_dlp_motion_t slowLift;
    ref_dlp_motion_t fastLift;
    ref_dlp_motion_t fastDrop;
    ref_dlp_motion_t slowDrop;
    ref_dlp_section_t() { general.printMode = refDlp; }
};

struct ref_fast_dlp_section_t : ref_section_t {
    ref_dlp_motion_t slowLift;
    ref_fast_dlp_section_t() { general.printMode = refFastDlp; }
};

struct ref_clip_section_t : ref_section_t {
    double accDecTime = 0.0;
    double speed = 0.0;
    ref_clip_section_t() { general.printMode = refClip; }
};

struct ref_backflow_clip_section_t : ref_section_t {
    double accDecTime = 0.0;
    double speed = 0.0;
    int32_t backflowIntervel = 0;
    double backflowLiftDist = 0.0;
    ref_backflow_clip_section_t() { general.printMode = refBackflowClip; }
};

struct ref_config_t {
    ref_image_t image;
    ref_preparation_t preparation;
    std::vector<std::shared_ptr<ref_section_t>> sections; // sorted by firstLayer after loading
};

// Reads and writes ref_config_t; every failure is an exception.
class RefParser {
public:
    // Opens, reads and closes the file; appends the sections, then sorts and
    // checks them.
    void load(IVirtualFile* file, ref_config_t& ref);
    void load_encrypted(IVirtualFile* file, ref_config_t& ref);
    // Writes through the file's stream buffer; neither opens nor closes it.
    // Refuses a NaN or infinite number (it could not be read back).
    void save(IVirtualFile* file, const ref_config_t& ref);
    void save_encrypted(IVirtualFile* file, const ref_config_t& ref);
    // Sorts by firstLayer; with two or more sections each must start right
    // after the previous one ends ("invalid ref section layer index.").
    void sort_sections(ref_config_t& ref);
};

} // namespace bvslicer
