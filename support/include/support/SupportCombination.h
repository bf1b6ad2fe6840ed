/*
 * Turns support paths into nodes that refer to one another as merge candidates, and records the
 * braces between them as paths with two end nodes. Nodes are shared by pointer among the working
 * list, the candidate lists and the brace paths, so a change made through one is seen through the
 * others. The merging class keeps the slice data, parameters and limits its steps share.
 */
#pragma once

// Y-merging: a pillar ends early and hands its load to two neighbours on
// opposite sides by two slanted braces. Braces descend at 45 degrees and may
// not pass through the clearance zone of the model.

#include <clipper.hpp>

#include <memory>
#include <vector>

#include "support/SupportData.h"

namespace support {

class ModelSliceData;
struct CombinationNode;

struct CombinationInfo {
    std::shared_ptr<CombinationNode> node;
    // At 45 degrees a brace drops as far as it runs sideways: 36000 units are 3.6 mm, or 18 layers
    // of 0.2 mm.
    int32_t layerDrop = 0;
    int32_t distance = 0; // 0.0001 mm
};

struct CombinationNode {
    ClipperLib::IntPoint pos;
    int32_t length = 0;
    int32_t top = 0;
    int32_t bottom = 0;
    int32_t current = 0;
    // -1 stands for no path, since 0 is a valid index.
    int32_t pathIndex = -1;
    int32_t level = 0;
    bool onModel = false;
    // These pointers own their nodes: two nodes listing each other stay alive until one list is
    // cleared.
    std::vector<CombinationInfo> candidates;
};

// Copying one into a vector of SupportPath keeps the base part only and loses both end nodes.
struct CombinationPath : SupportPath {
    std::shared_ptr<CombinationNode> from;
    std::shared_ptr<CombinationNode> to;
};

using CombinationNodes = std::vector<std::shared_ptr<CombinationNode>>;

// Descending top.
bool nodeSortFunc(const std::shared_ptr<CombinationNode>& a, const std::shared_ptr<CombinationNode>& b);

class SupportCombination {
public:
    SupportCombination(ModelSliceData* sliceData, const SupportParam& param);
    ~SupportCombination() {}

    void setSupportParam(const SupportParam& param);
    // Always 0.
    int combinateSupports(std::vector<SupportPath>& paths, std::vector<SupportPath>& mergePaths, float maxAngle,
                          ProgressCallback callback, void* user, int start, int end);

    void convertCombinationNodes(CombinationNodes& nodes, const std::vector<SupportPath>& paths, int start, int end);
    void sortCombinationNodes(CombinationNodes& nodes, int start, int end);
    void makeFullCombination(CombinationNodes& nodes, std::vector<SupportPath>& paths,
                             std::vector<CombinationPath>& combinationPaths, int start, int end);
    void filterInternalNodes(CombinationNodes& nodes, std::vector<SupportPath>& paths,
                             std::vector<SupportPath>& mergePaths, const std::vector<CombinationPath>& combinationPaths);
    void makeCombination(const std::shared_ptr<CombinationNode>& node, const std::shared_ptr<CombinationNode>& other,
                         const std::vector<SupportPath>& paths);
    bool optimizeCombination(const std::shared_ptr<CombinationNode>& node);
    bool isIntersectModel(const ClipperLib::IntPoint& upper, int upperLayer, const ClipperLib::IntPoint& lower,
                          int lowerLayer) const;
    bool isNodeInternal(const std::shared_ptr<CombinationNode>& node) const;

    // Borrowed: the destructor does not delete it, so it must outlive its use here.
    ModelSliceData* m_sliceData;
    // A copy, so later changes to the caller's parameters do not reach it.
    SupportParam m_param;
    float m_mergeDistance = 0.0f;
    double m_mergeDistanceSq = 0.0;
    float m_slope = 1.0f;
    float m_cosMaxAngle = 1.0f;
    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;
};

} // namespace support
