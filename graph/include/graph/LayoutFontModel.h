#pragma once

#include <memory>
#include <vector>

#include <clipper.hpp>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"

namespace graph {

class Model;

// Ring operations for text along an outline. Rings are closed, without a
// repeated closing point, in units of 0.0001 mm.
class LayoutFontModelRing {
public:
    using Path = ClipperLib::Path;
    using IntPoint = ClipperLib::IntPoint;

    // Centre (mm, z from point) and unit outward normal (z = 0) of every
    // character that fits along the ring, centred on the ring point nearest
    // to point.
    void getModelsLayout(const Path& ring, const bvmesh::Vector3& point, const std::vector<float>& widths,
                         std::vector<bvmesh::Vector3>& positions, std::vector<bvmesh::Vector3>& normals) const;
    float getClosestPos(const Path& ring, const bvmesh::Vector3& point) const;
    Path getAdjustedRing(const Path& ring, float parameter, const std::vector<float>& widths) const;
    float getNextPos(const Path& ring, float parameter, double distance, IntPoint& reached) const;
    bvmesh::Vector3 getNormal(const Path& ring, const IntPoint& point, float parameter) const;
    static IntPoint getCornerNormal2(const IntPoint& a, const IntPoint& b, double length);
};

// Places the characters of a text label along the outline of the model it
// sits on: one matrix per placed character (character frame -> plate frame).
class LayoutFontModel {
public:
    LayoutFontModel();
    ~LayoutFontModel();
    LayoutFontModel(const LayoutFontModel&) = delete;
    LayoutFontModel& operator=(const LayoutFontModel&) = delete;

    // Number of placements; matrices untouched when 0.
    int getModelsLayout(const std::shared_ptr<Model>& model, const bvmesh::Vector3& point,
                        const bvmesh::Vector3& normal, float sink, float height, float depth,
                        const std::vector<float>& widths, std::vector<bvmesh::Matrix4>& matrices);
    void convertModel(const std::shared_ptr<Model>& model, bvmesh::Vector3 normal, const bvmesh::Vector3& point);
    void getIntersectRings(const bvmesh::Vector3& point, ClipperLib::Paths& rings) const;
    int getLayoutRing(const ClipperLib::Paths& rings, const bvmesh::Vector3& point, double minimumLength) const;
    void setSrcModel() {}

private:
    struct Inputs;
    bvmesh::AABB m_box;
    std::unique_ptr<Inputs> m_inputs;
    std::vector<bvmesh::Matrix4> m_rotations;
};

}  // namespace graph
