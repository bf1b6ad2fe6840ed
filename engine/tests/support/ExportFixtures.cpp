/*
 * Builds slicing jobs in memory and gives tests a temporary folder for their output. The builders
 * nest: a volume wraps one outline as a part, a layer collects volumes, and a job collects layers
 * with their heights. Exposure profiles and image sizes are then set on a finished job or its
 * configuration. Areas are read back from a written file by counting lit pixels.
 */
#include "support/ExportFixtures.h"

#include <QDir>

#include <fstream>

#include "bvcommon/VirtualFile.h"
#include "support/PackageReader.h"
#include "support/PolygonFixtures.h"

using namespace bvslicer;
using polyfix::hole;
using polyfix::square;

namespace exportfix {

// An empty outline gives a volume with no parts, not a part with an empty outline. All paths go
// into one part, so a hole stays with the contour around it.
volume_data_t volume(volume_type_t type, const ClipperLib::Paths& outline)
{
    volume_data_t v;
    v.type = type;
    if (!outline.empty()) {
        part_data_t part;
        part.polygons[polyOutline] = outline;
        v.parts.push_back(part);
    }
    return v;
}

layer_data_t layer(int thicknessUm, std::initializer_list<volume_data_t> volumes)
{
    layer_data_t l;
    l.thickness = thicknessUm;
    l.volumes = volumes;
    return l;
}

slice_data_t stack(int layers, const std::vector<volume_type_t>& types,
                   const std::function<ClipperLib::Paths(size_t, int)>& outline, const slicer_config_t& config)
{
    slice_data_t data;
    data.config = config;
    for (int l = 0; l < layers; ++l) {
        layer_data_t layer;
        layer.thickness = 100;
        // Mid-height of the layer in µm: 50, 150, 250 and so on. Neither it nor the thickness
        // follows config.layerHeight.
        layer.z = l * 100 + 50;
        for (size_t v = 0; v < types.size(); ++v)
            layer.volumes.push_back(volume(types[v], outline(v, l)));
        data.layers.push_back(layer);
    }
    return data;
}

slice_data_t stack(int layers, const std::vector<volume_type_t>& types, const slicer_config_t& config)
{
    return stack(layers, types, [](size_t, int) { return ClipperLib::Paths(); }, config);
}

slicer_config_t smallConfig()
{
    slicer_config_t c;
    c.layerHeight = 0.05f;
    c.poly2img.sizeX = 30.1f;
    c.poly2img.sizeY = 20.0f;
    c.poly2img.sizeZ = 50.0f;
    c.poly2img.pixelX = 301;
    c.poly2img.pixelY = 200;
    c.poly2img.grayLevel = 2;
    return c;
}

// The holed layer has 1.0 - 0.16 = 0.84 cm² and, since the hole's edge counts too, a perimeter of
// 4.0 + 1.6 = 5.6 cm.
const float kStandardAreas[5] = {1.44f, 1.44f, 1.0f, 0.84f, 1.0f};
const float kStandardPerimeters[5] = {4.8f, 4.8f, 4.0f, 5.6f, 4.0f};

slice_data_t standardJob()
{
    slice_data_t job;
    job.sliceTime = 1700000000;
    job.config = smallConfig();
    int z = 0;
    for (int i = 0; i < 2; ++i) {
        job.raftLayers.push_back(layer(100, {volume(volumeRaft, {square(0, 0, 6000)})}));
        // z holds the top of the raft so far, which puts the middles at 50 and 150; the model
        // layers count from zero again.
        job.raftLayers.back().z = (z += 100) - 50;
    }
    job.layers.push_back(layer(50, {volume(volumeGeneral, {square(0, 0, 5000)}), volume(volumePostSupport, {})}));
    job.layers.push_back(layer(50, {volume(volumeGeneral, {square(0, 0, 5000), hole(0, 0, 2000)}),
                                    volume(volumePostSupport, {})}));
    job.layers.push_back(layer(50, {volume(volumeGeneral, {square(0, 0, 5000)}), volume(volumePostSupport, {}),
                                    volume(volumeMakeHole, {square(0, 0, 8000)})}));
    // The general volume is kept, though empty, so that index 1 is the post support in every model
    // layer.
    job.layers.push_back(layer(50, {volume(volumeGeneral, {}), volume(volumePostSupport, {square(0, 0, 1000)})}));
    for (size_t i = 0; i < job.layers.size(); ++i)
        job.layers[i].z = int(i) * 50 + 25;
    return job;
}

void useProfile(slice_data_t& job, bool xyAliasing, int grayLevel)
{
    job.config.printMode = ref;
    job.ref.image.xyAliasing = xyAliasing;
    job.ref.image.grayLevel = grayLevel;
    job.ref.image.adjustX = 100.0;
    job.ref.image.adjustY = 100.0;
    job.ref.preparation.startLift = 5.0;
    job.ref.preparation.waitTime = 2.5;
    auto section = std::make_shared<ref_dlp_section_t>();
    section->general.firstLayer = 0;
    section->general.lastLayer = 99;
    section->general.layerHeight = 0.05;
    section->projector.baseTime = 2.5;
    section->slowLift.dist = 1.5;
    job.ref.sections.clear();
    // The job owns the section and its layers hold only bare pointers to it, so this entry must
    // outlive their use. Layers added after this call are not pointed at it.
    job.ref.sections.push_back(section);
    for (layer_data_t& l : job.raftLayers)
        l.section = section.get();
    for (layer_data_t& l : job.layers)
        l.section = section.get();
}

void useTenPixelsPerMm(slicer_config_t& config)
{
    config.poly2img.sizeX = 64.0f;
    config.poly2img.sizeY = 48.0f;
    config.poly2img.pixelX = 640;
    config.poly2img.pixelY = 480;
    config.poly2img.grayLevel = 256;
}

std::vector<double> dqsLayerAreasMm2(const std::string& path)
{
    std::vector<double> areas;
    // At 10 px/mm a pixel covers 0.01 mm²: a 10 mm square lights 10000 pixels and gives 100.
    for (const pkgread::LayerImage& image : pkgread::dqsLayerImages(pkgread::readFileBytes(path)))
        areas.push_back(image.litPixels() / 100.0);
    return areas;
}

Workspace::Workspace()
{
    small = path("small.png");
    normal = path("normal.png");
    // Each temporary stream closes at the end of its statement, so the bytes are written out
    // before the constructor returns.
    std::ofstream(small, std::ios::binary) << smallBytes;
    std::ofstream(normal, std::ios::binary) << normalBytes;
}

std::string Workspace::path(const std::string& name) const
{
    return dir.filePath(QString::fromStdString(name)).toStdString();
}

std::vector<std::string> Workspace::files() const
{
    std::vector<std::string> names;
    for (const QString& n : QDir(dir.path()).entryList(QDir::Files, QDir::Name))
        names.push_back(n.toStdString());
    return names;
}

// The thumbnails lie in the temporary folder, which is deleted with the Workspace, so it must
// outlive the use of these options.
opt_data_t Workspace::options() const
{
    opt_data_t opt;
    opt.smallThumb = diskFile(small);
    opt.normalThumb = diskFile(normal);
    opt.materialName = "Grey Resin";
    opt.taskName = "plate";
    return opt;
}

std::shared_ptr<IVirtualFile> diskFile(const std::string& path)
{
    return std::make_shared<DiskFile>(path);
}

} // namespace exportfix
