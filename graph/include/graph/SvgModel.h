#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bvmesh/AABB.h"
#include "graph/TimeConsume.h"

namespace graph {

class SvgModel;

struct svg_point_t {
    float x = 0.0f;
    float y = 0.0f;
};

// One filled region: outline after outline; contourEnds[k] is one past the
// last point of outline k.
struct svg_part_t {
    std::vector<svg_point_t> points;
    std::vector<int> contourEnds;
};

struct svg_layer_t {
    float area = 0.0f;
    std::vector<svg_part_t> parts;
};

struct svg_file_t {
    float layerHeight = 0.0f;
    float baseTime = 0.0f;
    int attachLayer = 0;
    int buildinLayer = 8;
    float attachTime = 0.0f;
    float volume = 0.0f;
    int printMode = 0;
    std::string materialName;
    std::vector<svg_layer_t> layers;
};

typedef void (*SvgProgress)(int percent, void* user);

// Handle of a loaded sliced-layer preview; the handle does not own it.
struct GcodeId {
    SvgModel* model = nullptr;
    int type = 0;  // 1 for a sliced-layer SVG preview
};

// The preview of a sliced-layer package: every layer's outlines triangulated
// once and drawn as one display list per layer over a chosen layer range.
class SvgModel {
public:
    SvgModel() = default;
    ~SvgModel();
    SvgModel(const SvgModel&) = delete;
    SvgModel& operator=(const SvgModel&) = delete;

    void clear();
    void initialize(const std::string& path, svg_file_t& file, SvgProgress progress, void* user);
    void initSvgVals(svg_file_t& file);
    void initAabb();
    void initPolyIndex(SvgProgress progress, void* user);

    void render();
    void render(uint64_t layer);
    void setVagueLayer(uint64_t layer);
    uint64_t getUpperLayer() const { return m_upperLayer; }
    void setUpperLayer(uint64_t layer) { m_upperLayer = layer; }
    uint64_t getLowerLayer() const { return m_lowerLayer; }
    void setLowerLayer(uint64_t layer) { m_lowerLayer = layer; }
    float volume() const { return m_volume; }
    const std::string& materialName() const { return m_materialName; }
    void setName(const std::string& name) { m_name = name; }
    const std::string& name() const { return m_name; }
    const std::string& getFileName() const { return m_fileName; }
    float getTimeConsume(PrinterType type) const;
    const bvmesh::AABB& aabb() const { return m_aabb; }
    bool isCompiled() const { return m_displayList != 0; }
    // Triangle indices of one part after validation (tests and callers that
    // export the preview read them).
    const std::vector<int>& triangles(size_t layer, size_t part) const { return m_triangles[layer][part]; }
    const std::vector<int>& fans(size_t layer, size_t part) const { return m_fans[layer][part]; }
    const std::vector<int>& strips(size_t layer, size_t part) const { return m_strips[layer][part]; }

    // Drops triangles and fan or strip runs that name an index outside
    // [0, count) and cuts a run list at a run that overruns it.
    static void dropInvalidIndices(int count, std::vector<int>& triangles, std::vector<int>& fans,
                                   std::vector<int>& strips);

    uint64_t m_layerCount = 0;
    uint64_t m_vagueLayer = 0;
    float m_layerHeight = 0.0f;
    float m_printMaterial = 0.0f;

private:
    void renderSide(const svg_part_t& part) const;
    void setNormal(const std::vector<svg_point_t>& points, int i, int k) const;
    void deleteLists();

    std::string m_name;
    std::string m_fileName;
    uint64_t m_upperLayer = 0;
    uint64_t m_lowerLayer = 0;
    std::vector<svg_layer_t> m_layers;
    bvmesh::AABB m_aabb = bvmesh::AABB::invalid;
    std::vector<std::vector<std::vector<int>>> m_triangles;
    std::vector<std::vector<std::vector<int>>> m_fans;
    std::vector<std::vector<std::vector<int>>> m_strips;
    unsigned m_displayList = 0;
    int m_attachLayer = 0;
    int m_buildinLayer = 8;
    float m_attachTime = 0.0f;
    float m_baseTime = 0.0f;
    float m_volume = 0.0f;
    int m_printMode = 0;
    std::string m_materialName;
};

}  // namespace graph
