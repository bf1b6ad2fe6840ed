#pragma once

// Small hand-built jobs for the output writers: squares and a square with a
// hole over a few raft and model layers, on a 10 px/mm image.

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OptParser.h"
#include "SliceData.h"

namespace exportfix {

bvslicer::volume_data_t volume(bvslicer::volume_type_t type, const ClipperLib::Paths& outline);
bvslicer::layer_data_t layer(int thicknessUm, std::initializer_list<bvslicer::volume_data_t> volumes);

// `layers` model layers of 100 µm under config, with one volume per type in
// each; volume v of layer l gets one part with outline(v, l) when that is not
// empty.
bvslicer::slice_data_t stack(int layers, const std::vector<bvslicer::volume_type_t>& types,
                             const std::function<ClipperLib::Paths(size_t, int)>& outline,
                             const bvslicer::slicer_config_t& config);
// The same with every volume empty.
bvslicer::slice_data_t stack(int layers, const std::vector<bvslicer::volume_type_t>& types,
                             const bvslicer::slicer_config_t& config);

// Image 301 x 200 pixels over 30.1 x 20 mm: 10 px/mm, a width that needs
// row padding. Gray level 2 unless changed.
bvslicer::slicer_config_t smallConfig();

// The standard job:
//  raft layers 0, 1: raft square 12 mm, 100 µm thick;
//  model layer 0: general square 10 mm;
//  model layer 1: general square 10 mm with a 4 mm hole;
//  model layer 2: general square 10 mm plus a 16 mm make-hole square;
//  model layer 3: a 2 mm post-support square only (not exported).
// Model layers are 50 µm thick. Five printed layers.
bvslicer::slice_data_t standardJob();
// Areas (cm²) and perimeters (cm) of the five printed layers of standardJob.
extern const float kStandardAreas[5];
extern const float kStandardPerimeters[5];
// Print volume (cm³) over the printed layers.
constexpr float kStandardVolume = 0.043f;

// An exposure profile with one dlp section over layers 0..99; every layer of
// the job is pointed at it.
void useProfile(bvslicer::slice_data_t& job, bool xyAliasing, int grayLevel);

// A 64 x 48 mm platform imaged at 10 px/mm (640 x 480 px) with 256 gray
// levels, so that lit pixels measure areas finely.
void useTenPixelsPerMm(bvslicer::slicer_config_t& config);
// Lit area (mm²) of every layer image of a dqs file written at 10 px/mm.
std::vector<double> dqsLayerAreasMm2(const std::string& path);

// A temporary folder with two thumbnail files and output paths.
struct Workspace {
    QTemporaryDir dir;
    std::string small;
    std::string normal;
    std::string smallBytes = std::string("small\0thumb", 11);
    std::string normalBytes = "NORMAL-THUMBNAIL-\x01\x02\xff";

    Workspace();
    std::string path(const std::string& name) const;
    // Names of the files in the folder, sorted.
    std::vector<std::string> files() const;
    bvslicer::opt_data_t options() const;
};

std::shared_ptr<bvslicer::IVirtualFile> diskFile(const std::string& path);

} // namespace exportfix
