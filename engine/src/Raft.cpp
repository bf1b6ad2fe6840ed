/*
 * Builds the raft polygons for the layers that pre-slicing has laid out. The outline comes from a
 * rectangle or from traced footprints, gets its platform holes, and is then stacked into the raft
 * layers; names and the bevel ring are added to the first model layers afterwards. The members set
 * by init_vals() steer every later step, and volumeOutlines carries footprints from the outline
 * phase to the name phase so that they are not traced twice. Each phase reports inside its own
 * slice of timeRatio, in the order in which doCraft() runs them.
 */
#include "Raft.h"

#include <algorithm>
#include <cmath>

#include "Polygon.h"
#include "ProgressMgr.h"
#include "RaftHoles.h"
#include "SliceUtils.h"

namespace bvslicer {

using ClipperLib::Paths;

namespace {

constexpr float kPi = 3.1415927f;
constexpr double kPiDouble = 3.14159265358979323846;

// Nothing the raft adds may come closer than this to a model or support (µm).
constexpr int kModelGap = 250;

// Traced footprint rings below this area are dropped (µm², 1 mm²).
constexpr int kMinFootprintArea = 1000000;

// Truncates toward zero: 0.0299 mm becomes 29 µm, not 30.
int32_t toMicron(float mm)
{
    return static_cast<int32_t>(mm * 1000.0f);
}

float radians(int degrees)
{
    return static_cast<float>(degrees) * kPi / 180.0f;
}

// Wraps the polygons as a volume with a single part that holds nothing but an outline.
volume_data_t raftVolume(const Paths& outline)
{
    volume_data_t volume;
    volume.type = volumeRaft;
    volume.parts.emplace_back();
    volume.parts.back().polygons[polyOutline] = outline;
    return volume;
}

} // namespace

Raft::Raft(const opt_data_t& options)
    : options(options)
{
}

void Raft::report(float fraction)
{
    ProgressMgr::update(craftRaft, "raft", fraction);
}

void Raft::doCraft(slice_data_t& data)
{
    if (!data.config.raft.enable || data.layers.empty())
        return;
    // Must come before the name check, because it also sets up raftName.
    init_vals(data);
    // A name that cannot be laid out fails the job before any work.
    if (nameEnable) {
        for (const NameData& name : data.names)
            if (!name.isEmpty())
                raftName.check_name(name);
    }

    Paths outline = squareOutline ? gen_raft_bound(data) : gen_raft_outline(data);
    if (outline.empty())
        return;
    // Holes are cut before the outline is split, so with a bevel they end up in the inner rings,
    // which make_raft() does not grow.
    RaftHoles().make_holes(outline, data.layers[0], options.platHoles);

    Paths outer;
    Paths holes;
    if (bevelEdge)
        Polygon::splitOuterInner(outline, outer, holes);

    const Paths top = make_raft(data, outline, outer, holes);
    // Names go before the edge ring: their progress share comes first, and any footprints they
    // still need are traced while the model layers hold no raft volumes yet.
    make_raft_name(data, top);
    if (bevelEdge)
        make_raft_edge(data, outer);
}

void Raft::init_vals(const slice_data_t& data)
{
    const slicer_config_t& config = data.config;
    layerHeight = toMicron(config.layerHeight);
    precision = toMicron(config.precision);
    margin = toMicron(config.raft.margin);
    squareOutline = config.raft.squareOutline;
    // At least 1, or the sampling loop in gen_volume_outline() would never advance. A precision of
    // 0.45 mm with 0.1 mm layers gives a step of 4.
    outlineLayerStep =
        std::max(1, static_cast<int32_t>(std::floor(config.raft.outlineZPrecision / config.layerHeight)));
    bevelEdge = config.raft.bevelEdge;
    nameEnable = config.raftName.enable;
    edgeAngle = config.raft.edgeAngle;
    const float edgeLayers = std::ceil(config.raft.edgeHeight / config.layerHeight);
    // The edge height counts from the bottom of the raft, so the raft layers are taken off: 2.05
    // mm at 0.1 mm is 21 layers, and 10 raft layers leave 11. The lower bound of 0 matters because
    // make_raft_edge() converts the count to an unsigned type.
    edgeLayerCnt = std::max(0, static_cast<int32_t>(edgeLayers) - static_cast<int32_t>(data.raftLayers.size()));
    // The thickness is measured square to the slope, and a horizontal cut through the wall is
    // longer by 1 / sin: 1 mm at 30 degrees becomes about 2000 µm.
    edgeWidth = toMicron(config.raft.edgeThickness / std::sin(radians(edgeAngle)));
    // The text thickness is not range-checked on reading; only the layers
    // that exist get text anyway, so bound it before converting.
    const float nameLayers = std::ceil(config.raftName.thickness / config.layerHeight);
    // A thickness that is not a number fails the comparison and gives no text. A part layer counts
    // as a whole one: 0.25 mm at 0.1 mm is 3 layers.
    nameLayerCnt = nameLayers > 0.0f ? static_cast<int32_t>(std::min(nameLayers, 1.0e9f)) : 0;
    platform = config.poly2img;
    raftName.init_vals(config);
    volumeOutlines.clear();
    // Reads squareOutline, so it has to follow the assignment above.
    init_time_ratio(config);
}

// Scales the phase costs so that the four shares add up to 1. A traced outline without names or
// bevel has costs 40, 10, 0 and 0, hence shares 0.8, 0.2, 0 and 0. The first two costs are never
// zero, so neither is the sum.
void Raft::init_time_ratio(const slicer_config_t& config)
{
    const bool anyName = std::any_of(options.models.begin(), options.models.end(),
                                     [](const opt_model_t& m) { return m.name != nullptr; });
    const bool names = config.raftName.enable && anyName;
    const float w[4] = {
        squareOutline ? 1.0f : 40.0f,
        squareOutline ? 1.0f : 10.0f,
        names ? (squareOutline ? 50.0f : 10.0f) : 0.0f,
        config.raft.bevelEdge ? 15.0f : 0.0f,
    };
    const float sum = w[0] + w[1] + w[2] + w[3];
    for (int k = 0; k < 4; ++k)
        timeRatio[k] = w[k] / sum;

    outlineTaskCnt = 0;
    outlineTaskDone = 0;
    for (const opt_model_t& model : options.models) {
        if (model.type == typeMakeHole)
            continue;
        // Counts the footprints that will be traced: every printed model for a traced outline, but
        // only named ones for a square outline.
        if ((config.raftName.enable && model.name) || !squareOutline)
            outlineTaskCnt += 1;
    }
}

Paths Raft::gen_raft_bound(const slice_data_t& data)
{
    AABB2i box;
    for (const volume_data_t& volume : data.layers[0].volumes) {
        if (volume.type == volumeMakeHole)
            continue;
        for (const part_data_t& part : volume.parts)
            box.merge(Polygon::aabb(part.polygons.at(polyOutline)));
    }
    // No printed geometry in the first layer; the empty result makes doCraft() stop without adding
    // anything.
    if (box.isEmpty())
        return Paths();

    Paths outline{{ClipperLib::IntPoint(box.minX, box.minY), ClipperLib::IntPoint(box.maxX, box.minY),
                   ClipperLib::IntPoint(box.maxX, box.maxY), ClipperLib::IntPoint(box.minX, box.maxY)}};
    if (margin != 0)
        outline = Polygon::offset(outline, margin);
    SliceUtils::cut_outPlatform_poly(outline, platform);
    return outline;
}

Paths Raft::gen_raft_outline(const slice_data_t& data)
{
    const std::vector<volume_data_t>& volumes = data.layers[0].volumes;
    volumeOutlines.resize(volumes.size());
    Paths result;
    for (size_t i = 0; i < volumes.size(); ++i) {
        if (volumes[i].type == volumeMakeHole)
            continue;
        // Stored under the volume's own index, because gen_name_outline() looks it up again by
        // that index. Skipped hole volumes leave an empty entry.
        volumeOutlines[i] = gen_volume_outline(data, static_cast<int>(i), 0.0f, timeRatio[0]);
        result = Polygon::union_(result, volumeOutlines[i]);
        Polygon::optimizePolygons(result, precision);
    }
    if (margin != 0) {
        result = Polygon::offset(result, margin, joinRound);
        Polygon::optimizePolygons(result, precision);
    }
    Polygon::removeTinyPolygon(result, kMinFootprintArea);
    // Cut last, since the margin may have pushed the outline over the platform's border.
    SliceUtils::cut_outPlatform_poly(result, platform);
    return result;
}

Paths Raft::gen_volume_outline(const slice_data_t& data, int volume, float start, float span)
{
    const size_t count = data.layers.size();
    const size_t v = static_cast<size_t>(volume);
    const float tasks = std::max(outlineTaskCnt, 1.0f);
    Paths footprint;
    // Samples start at the first layer, and the last layer is included only if the step lands on
    // it: 10 layers with a step of 4 use layers 0, 4 and 8.
    for (size_t j = 0; j < count; j += static_cast<size_t>(outlineLayerStep)) {
        const std::vector<volume_data_t>& volumes = data.layers[j].volumes;
        if (v < volumes.size()) {
            Paths layerOutline;
            for (const part_data_t& part : volumes[v].parts) {
                const Paths& outline = part.polygons.at(polyOutline);
                // Parts are only collected here; the union below merges those that overlap.
                layerOutline.insert(layerOutline.end(), outline.begin(), outline.end());
            }
            footprint = Polygon::union_(footprint, layerOutline);
            Polygon::optimizePolygons(footprint, precision);
        }
        // outlineTaskDone persists between calls, so successive footprints share one span. With
        // two tasks, one finished and the second half way, this is (0.5 + 1) / 2 = 0.75.
        const float done = (static_cast<float>(j + 1) / static_cast<float>(count) + outlineTaskDone) / tasks;
        report(start + span * std::min(done, 1.0f));
    }
    outlineTaskDone += 1;
    return footprint;
}

Paths Raft::make_raft(slice_data_t& data, const Paths& outline, const Paths& outer, const Paths& holes)
{
    // Outward shift per layer: 100 µm layers at 30 degrees give 173 µm. It is cut to whole µm
    // before being multiplied by the layer index, so all layers shift by the same amount.
    const int64_t step = static_cast<int64_t>(static_cast<double>(layerHeight)
                                              / std::tan(static_cast<double>(edgeAngle) * kPiDouble / 180.0));
    const size_t count = data.raftLayers.size();
    Paths top;
    for (size_t i = 0; i < count; ++i) {
        Paths layerOutline;
        if (bevelEdge) {
            // The rim moves outward going up so the side slopes at the edge
            // angle; the holes keep their size.
            layerOutline = Polygon::offset(outer, static_cast<double>(step * static_cast<int64_t>(i)));
            if (!holes.empty())
                layerOutline = Polygon::difference(layerOutline, holes);
            SliceUtils::cut_outPlatform_poly(layerOutline, platform);
        } else {
            layerOutline = outline;
        }
        // The names stand on the uppermost raft layer, which with a bevel is wider than the
        // outline. Without raft layers the result stays empty.
        if (i + 1 == count)
            top = layerOutline;
        data.raftLayers[i].volumes.push_back(raftVolume(layerOutline));
        report(timeRatio[0] + timeRatio[1] * static_cast<float>(i + 1) / static_cast<float>(count));
    }
    return top;
}

void Raft::make_raft_edge(slice_data_t& data, const Paths& outer)
{
    const size_t n = std::min(static_cast<size_t>(edgeLayerCnt), data.layers.size());
    const int raftCount = static_cast<int>(data.raftLayers.size());
    for (size_t k = 0; k < n; ++k) {
        // Indices carry on from the raft so the slope has no jump: with 10 raft layers and a step
        // of 173 µm, the last raft layer is grown by 1557 µm and the first ring by 1730 µm.
        Paths ring = gen_edge_outline(outer, raftCount + static_cast<int>(k));
        SliceUtils::cut_outPlatform_poly(ring, platform);
        ring = SliceUtils::diff_layer(ring, data.layers[k], kModelGap);
        // Once the ring is gone, nothing above may float without support.
        if (ring.empty())
            break;
        data.layers[k].volumes.push_back(raftVolume(ring));
        report(timeRatio[0] + timeRatio[1] + timeRatio[2]
               + timeRatio[3] * static_cast<float>(k + 1) / static_cast<float>(n));
    }
}

Paths Raft::gen_edge_outline(const Paths& outer, int layerIndex)
{
    const int64_t step = static_cast<int32_t>(static_cast<float>(layerHeight) / std::tan(radians(edgeAngle)));
    const Paths grown = Polygon::offset(outer, static_cast<double>(step * layerIndex));
    // The ring is the grown shape minus the same shape shrunk by the wall width. Where the shape
    // is narrower than two walls, nothing is left to subtract and the ring becomes solid.
    const Paths inner = Polygon::offset(grown, -static_cast<double>(edgeWidth), joinRound);
    Paths ring = Polygon::difference(grown, inner);
    Polygon::optimizePolygons(ring, precision);
    return ring;
}

void Raft::make_raft_name(slice_data_t& data, const Paths& top)
{
    if (!nameEnable)
        return;
    const Paths text = gen_name_outline(data, top);
    if (text.empty())
        return;
    std::vector<Paths> pieces = Polygon::split(text);
    const size_t n = std::min(static_cast<size_t>(nameLayerCnt), data.layers.size());
    // Laying out the text takes the first 80 % of the name share, and cutting it layer by layer
    // takes the rest.
    const float start = timeRatio[0] + timeRatio[1] + 0.8f * timeRatio[2];
    for (size_t k = 0; k < n; ++k) {
        // What is cut in a lower layer stays cut: the text only loses
        // material going up.
        Paths gathered;
        for (Paths& piece : pieces) {
            // The result replaces the piece and is the input for the next layer. The edge ring, in
            // contrast, is generated afresh for each layer.
            piece = SliceUtils::diff_layer(piece, data.layers[k], kModelGap);
            gathered.insert(gathered.end(), piece.begin(), piece.end());
        }
        if (!gathered.empty())
            data.layers[k].volumes.push_back(raftVolume(gathered));
        report(start + 0.2f * timeRatio[2] * static_cast<float>(k + 1) / static_cast<float>(n));
    }
}

Paths Raft::gen_name_outline(slice_data_t& data, const Paths& top)
{
    // Name i belongs to volume i. Resizing keeps the footprints already traced for the outline;
    // with a square outline the entries are still empty and are filled below.
    volumeOutlines.resize(data.names.size());
    Paths result;
    for (size_t i = 0; i < data.names.size(); ++i) {
        if (data.names[i].isEmpty())
            continue;
        if (squareOutline)
            volumeOutlines[i] =
                gen_volume_outline(data, static_cast<int>(i), timeRatio[0] + timeRatio[1], 0.8f * timeRatio[2]);
        Paths polys = raftName.gen_name_polys(volumeOutlines[i], top, data.names[i]);
        result.insert(result.end(), polys.begin(), polys.end());
    }
    return result;
}

} // namespace bvslicer
