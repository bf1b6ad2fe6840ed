#pragma once

// The INI slicing configuration: how a job is sliced, which optional stages
// run, platform and image geometry, and the exposure values used when no
// exposure profile governs the print. Lengths in mm, angles in degrees,
// areas in mm^2.

#include <string>
#include <utility>
#include <vector>

namespace bvslicer {

class IVirtualFile;

enum print_mode_t {
    dlpBase = 0, // layers cut at layerHeight, exposure from dlpBaseParam
    ref = 1,     // layers and exposure from the JSON exposure profile
};

struct config_fix_open_poly_t {
    bool enable = true;
    float maxGapDist = 15.0f;  // mm, 0..100
    float maxGapRatio = 0.5f;  // 0..1
};

struct config_dimension_t {
    bool enable = false;
    float innerOfs = 0.0f;     // mm, -10..10
    float outerOfs = 0.0f;     // mm, -10..10
};

struct config_raft_t {
    bool enable = false;
    float margin = 5.0f;             // mm, 0..15
    float thickness = 0.2f;          // mm, 0.2..2
    bool squareOutline = true;
    float outlineZPrecision = 0.1f;  // mm, 0.01..1
    bool bevelEdge = false;
    int edgeAngle = 30;              // degrees, 15..75
    float edgeHeight = 2.0f;         // mm, 1..5
    float edgeThickness = 1.0f;      // mm, 0.5..5
};

struct config_raft_name_t {
    bool enable = false;
    float lineHeight = 5.0f;   // mm, not clamped
    float thickness = 0.2f;    // mm above the raft, not clamped
    float maxMargin = 1.0f;    // mm, not clamped
};

struct config_infill_t {
    bool enable = false;
    bool hollowTouchPlat = false;
    int topSolidCnt = 40;          // layers, 1..300
    int bottomSolidCnt = 40;       // layers, 1..300
    float shellThickness = 2.0f;   // mm, 0.2..10
    float infillThickness = 1.0f;  // mm, 0.1..5
    float density = 0.2f;          // 0..1
    float zPrecision = 0.1f;       // mm, 0.025..0.25
};

struct config_bottom_hole_infill_t {
    bool enable = false;
    int layerCnt = 10;             // layers, 1..1000
    float infillThickness = 2.0f;  // mm, 0.1..10
    float density = 0.5f;          // 0..1
};

struct config_die_hole_t {
    float minHoleArea = 1.0f;         // mm^2, 0.5..10
    float maxEstimatedArea = 150.0f;  // mm^2, 100..300
    float minHoleAngle = 45.0f;       // degrees, 30..75
};

struct config_support_space_t {
    float space = 0.0f;           // mm, 0..1; 0 for none
    float tipTopHeight = 0.6f;    // mm, 0..5
    int maxSpaceAngle = 30;       // degrees, 15..75
    float maxSpliceDist = 0.05f;  // mm, 0..0.1
};

struct config_poly2img_t {
    float sizeX = 192.0f;   // mm covered by the image width, 1..1000
    float sizeY = 120.0f;   // mm, 1..1000
    float sizeZ = 200.0f;   // mm build height, 1..1000
    int pixelX = 1920;      // 256..51200
    int pixelY = 1080;      // 256..51200
    float adjustX = 100.0f; // percent, 50..150
    float adjustY = 100.0f; // percent, 50..150
    int grayLevel = 256;    // 2..256
    bool flipXy = false;
};

struct config_dlp_base_param_t {
    float baseTime = 3.0f;             // s, 0.1..655.34
    int attachLayerCnt = 4;            // 0..10
    float attachTime = 5.0f;           // s, 0.1..655.34
    int gradualTimeLayerCnt = 8;       // 0..100
    float lightIntensityRatio = 1.0f;  // 0.01..2
    int printMode = 0;                 // printer's mode number, 0..10
    std::string color = "red";         // one of g_svgColors
};

struct slicer_config_t {
    float precision = 0.1f;     // mm, 0.01..0.5
    float layerHeight = 0.18f;  // mm, 0.01..0.5 (dlpBase mode)
    print_mode_t printMode = dlpBase;
    config_fix_open_poly_t fixOpenPoly;
    config_dimension_t dimension;
    config_raft_t raft;
    config_raft_name_t raftName;
    config_infill_t infill;
    config_bottom_hole_infill_t bottomHoleInfill;
    config_die_hole_t dieHole;
    config_support_space_t supportSpace;
    config_poly2img_t poly2img;
    config_dlp_base_param_t dlpBaseParam;
};

// Two-way map between print modes and their INI words.
class PrintModeMap {
public:
    void insert(print_mode_t mode, const std::string& word);
    bool empty() const { return m_pairs.empty(); }
    // Throws std::out_of_range "bimap<>: invalid key" for an unknown mode.
    const std::string& word(print_mode_t mode) const;
    // False for an unknown word (compared exactly).
    bool find(const std::string& word, print_mode_t& mode) const;

private:
    std::vector<std::pair<print_mode_t, std::string>> m_pairs;
};

// Process-wide tables, filled by the first ConfigParser.
extern PrintModeMap g_printModes;       // dlpBase <-> "dlpBase", ref <-> "ref"
extern std::vector<std::string> g_svgColors; // "red", "white"; the first is the default

// Reads and writes slicer_config_t. Failures are exceptions: a file that
// cannot be opened, text that is no INI, envelope faults. Content never
// fails: a missing or unreadable value keeps its default, numbers are clamped.
class ConfigParser {
public:
    ConfigParser();

    void load(IVirtualFile* file, slicer_config_t& config);
    void load_encrypted(IVirtualFile* file, slicer_config_t& config);
    void save(IVirtualFile* file, const slicer_config_t& config);
    void save_encrypted(IVirtualFile* file, const slicer_config_t& config);

    // Clamps every ranged field. A NaN or infinite float is replaced by the
    // field's default: such values would stall the slicing loops.
    void set_range(slicer_config_t& config);
};

} // namespace bvslicer
