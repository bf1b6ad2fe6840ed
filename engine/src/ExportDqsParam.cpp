/*
 * Fills the fixed-size print parameter block of a dqs file from settings copied by init_vals,
 * which must run first, and from the sliced layers. get_general_data stores little-endian values
 * at fixed byte offsets and calls get_print_volume for the material volume. The two per-layer
 * queries ignore their arguments and return constants.
 */
#include "ExportDqsParam.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ExportBase.h"
#include "OptParser.h"
#include "Polygon.h"
#include "SliceUtils.h"

namespace bvslicer {

namespace {

constexpr int kNameSize = 255;

// Stores little-endian into the raw block.
template <typename T>
void put(char* block, size_t offset, T value)
{
    ExportBase::put_le(block + offset, value);
}

// Exposure time in units of 10 ms, rounded half away from zero.
uint16_t ten_ms(float seconds)
{
    // 2.5 s becomes 250 and 0.125 s becomes 13. The 16-bit field holds times up to 655.35 s.
    return uint16_t(std::lround(seconds * 100.0f));
}

} // namespace

ExportDqsParam::ExportDqsParam(const opt_data_t& opt) : m_opt(opt) {}

void ExportDqsParam::init_vals(const slicer_config_t& config)
{
    m_layerHeight = config.layerHeight;
    m_poly2img = config.poly2img;
    m_dlpBaseParam = config.dlpBaseParam;
    m_color = config.dlpBaseParam.color;
}

void ExportDqsParam::get_general_data(const slice_data_t& data, int layerCount, char block[kBlockSize]) const
{
    // Must come first: bytes that no put below covers keep 0xFF.
    std::memset(block, 0xFF, kBlockSize);
    const bool swap = m_poly2img.flipXy;
    // Swapped in the same way as the layer image, so that the stored size matches the image
    // records.
    put(block, 0, uint32_t(swap ? m_poly2img.pixelY : m_poly2img.pixelX));
    put(block, 4, uint32_t(swap ? m_poly2img.pixelX : m_poly2img.pixelY));
    float rangeMin[3], rangeMax[3];
    SliceUtils::get_print_range(data, rangeMin, rangeMax);
    for (int i = 0; i < 3; ++i) {
        // Minima go to offsets 8, 12 and 16, maxima to 20, 24 and 28.
        put(block, 8 + 4 * i, rangeMin[i]);
        put(block, 20 + 4 * i, rangeMax[i]);
    }
    put(block, 32, m_poly2img.sizeX);
    put(block, 36, m_poly2img.sizeY);
    put(block, 40, m_poly2img.sizeZ);
    put(block, 44, 1.0f);
    put(block, 48, 1.0f);
    // Cut to 255 bytes, zero-padded; a name that fills them has no terminator.
    std::memset(block + 52, 0, kNameSize);
    // The name takes bytes 52 to 306; byte 307 keeps its 0xFF before the next field at 308.
    std::memcpy(block + 52, m_opt.materialName.data(), std::min<size_t>(m_opt.materialName.size(), kNameSize));
    put(block, 308, get_print_volume(data));
    put(block, 312, uint32_t(0));
    put(block, 336, m_layerHeight);
    put(block, 344, ten_ms(m_dlpBaseParam.attachTime));
    put(block, 348, int32_t(m_dlpBaseParam.attachLayerCnt));
    put(block, 352, int32_t(m_dlpBaseParam.gradualTimeLayerCnt));
    put(block, 356, int32_t(layerCount));
    put(block, 404, ten_ms(m_dlpBaseParam.baseTime));
    put(block, 416, uint16_t(0));
}

float ExportDqsParam::get_print_volume(const slice_data_t& data) const
{
    float volume = 0.0f; // mm³
    auto add = [&volume](const layer_data_t& layer) {
        double area = 0.0; // µm²
        for (const volume_data_t& v : layer.volumes) {
            // Make-hole volumes add no material. Parts without an outline entry likewise count as
            // zero.
            if (v.type == volumeMakeHole)
                continue;
            for (const part_data_t& part : v.parts) {
                auto it = part.polygons.find(polyOutline);
                if (it != part.polygons.end())
                    area += Polygon::area(it->second);
            }
        }
        // µm times µm² is µm³, and 1e-9 turns that into mm³: a 50 µm layer of 100,000,000 µm² adds
        // 5 mm³.
        volume += float(double(layer.thickness) * area * 1e-9);
    };
    for (const layer_data_t& layer : data.raftLayers)
        add(layer);
    for (const layer_data_t& layer : data.layers)
        add(layer);
    // From mm³ to cm³: 5000 mm³ is returned as 5.
    return volume * 0.001f;
}

int ExportDqsParam::get_dqs_layer_print_mode(const slice_data_t&, int) const
{
    return 0;
}

bool ExportDqsParam::get_special_layer_data(const slice_data_t&, int, char*) const
{
    return false;
}

} // namespace bvslicer
