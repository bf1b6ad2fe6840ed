#pragma once

// Cross-braces: neighbouring pillars joined by a zig-zag of 45-degree
// braces, thinned so that no pillar keeps more than three braced neighbours
// and short pillars are not braced among themselves.

#include <clipper.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/PathNode.h"
#include "support/SupportData.h"

namespace support {

class ModelSliceData;
struct SupportNode;

struct SupportLinkInfo {
    SupportNode* node = nullptr; // null once erased
    std::vector<std::shared_ptr<PathNode>> braces;
};

struct SupportNode {
    ClipperLib::IntPoint pos;
    int32_t height = 0; // braceable height, layers
    bool done = false;
    std::vector<SupportLinkInfo> links;
};

using PathNodes = std::vector<std::shared_ptr<PathNode>>;
using SupportNodes = std::vector<std::shared_ptr<SupportNode>>;

class SupportLink {
public:
    void init(ModelSliceData* sliceData, const SupportParam& param);
    // Where the automatic linkSupports tells its progress: the range from
    // start to end of the callback's percent (none without a callback).
    void setProgressCallback(ProgressCallback callback, void* user, int start, int end);

    void linkSupports(const PathNodes& pillars, PathNodes& out);
    void linkSupports(const PathNodes& pillars, const std::shared_ptr<PathNode>& newPillar, PathNodes& out);

    void makeFullLinks(const PathNodes& pillars, PathNodes& out, SupportNodes& supportNodes);
    void reduceLinks(SupportNodes& supportNodes, PathNodes& out);
    std::shared_ptr<SupportNode> newSupportNode(const std::shared_ptr<PathNode>& pillar) const;
    void makeLinks(const std::shared_ptr<PathNode>& first, const std::shared_ptr<PathNode>& second, PathNodes& out,
                   SupportNode& firstNode, SupportNode& secondNode, float maxDistance);
    bool getZSection(const std::shared_ptr<PathNode>& first, const std::shared_ptr<PathNode>& second, int rise,
                     int& low1, int& high1, int& low2, int& high2) const;
    void layoutNodeZ(int low1, int high1, int low2, int high2, int rise, std::vector<int>& layers1,
                     std::vector<int>& layers2) const;
    int getBestZ1(int low1, int high1, int low2, int high2, int rise) const;
    void linkNodeZList(const std::shared_ptr<PathNode>& first, const std::shared_ptr<PathNode>& second,
                       const std::vector<int>& layers1, const std::vector<int>& layers2, PathNodes& out,
                       SupportNode& firstNode, SupportNode& secondNode);
    void linkNodeZ(const std::shared_ptr<PathNode>& upper, const std::shared_ptr<PathNode>& lower, int upperLayer,
                   int lowerLayer, PathNodes& out, SupportLinkInfo& upperInfo, SupportLinkInfo& lowerInfo);
    static ClipperLib::IntPoint getPoint(const std::shared_ptr<PathNode>& pillar, int layer);
    bool isIntersectModel(const ClipperLib::IntPoint& a, int layerA, const ClipperLib::IntPoint& b, int layerB) const;

    void removeLappedLinks(SupportNode& node);
    void reduceNodeLinks(SupportNode& node);
    void removeUnnecessaryLinks(SupportNode& node);
    void eraseLink(SupportNode& node, int index);
    int calcLinkPairVal(SupportNode& node, int a, int b);
    int findHighValLink(SupportNode& node, int a, int b);
    int calcLinkPair3Val(SupportNode& node, int a, int b, int c);
    static void eraseRemovedDstNodes(PathNodes& out);

    bool m_exteriorOnly = true;
    float m_minDistance = 0.0f;
    float m_nearDistance = 0.0f;
    float m_farDistance = 0.0f;
    float m_idealLength = 0.0f;
    float m_lengthRange = 1.0f;
    int32_t m_layerUnits = 1;
    int32_t m_bottomClearLayers = 0;
    int32_t m_postLayers = 0;
    int32_t m_minRiseLayers = 0;
    int32_t m_shortLayers = 0;
    int32_t m_bottomLayer = 0;
    float m_braceAngle = 0.7853982f;
    ModelSliceData* m_sliceData = nullptr;

private:
    void tell(float done);
    // Tells the layers walked out of those walked and the most still to walk.
    void tellWalks();
    // The layers of the braces a pair would get; false when it gets none.
    bool braceLayers(const std::shared_ptr<PathNode>& first, const std::shared_ptr<PathNode>& second,
                     float maxDistance, std::vector<int>& layers1, std::vector<int>& layers2) const;
    // Calls brace(firstUpper, upperLayer, lowerLayer) for the braces of the
    // zig-zag, in the order they are made.
    template <typename Brace>
    static void zigZag(const std::vector<int>& layers1, const std::vector<int>& layers2, Brace brace);
    // The layers the walks of those braces test at most.
    static uint64_t walkBound(const std::vector<int>& layers1, const std::vector<int>& layers2);
    // The walk of one brace up its layers, from its lower end.
    enum BraceState : char { kWalking, kMeets, kClears };
    struct BraceWalk {
        ClipperLib::IntPoint p, q; // lower and upper end
        int zp = 0, zq = 0;        // their layers
        int z = 0;                 // the next layer to test
        BraceState state = kWalking;
    };
    // The braces of one pair, in the order of the zig-zag.
    struct PairWalk {
        bool laid = false;
        std::vector<int> layers1, layers2;
        std::vector<BraceWalk> braces;
    };
    // The walks of the pair's braces, none begun, from its layers.
    void layBraces(PairWalk& pair, const std::shared_ptr<PathNode>& first,
                   const std::shared_ptr<PathNode>& second) const;
    static BraceWalk braceWalk(const ClipperLib::IntPoint& a, int layerA, const ClipperLib::IntPoint& b, int layerB);
    // Whether the brace's point at the walk's layer lies in the clearance
    // zone.
    bool layerMeets(const BraceWalk& walk) const;
    // Tests the walk's next layer as isIntersectModel does, telling the
    // progress; true once the walk is over.
    bool stepBrace(BraceWalk& walk);
    // linkNodeZList by the pair's walks, those not over walked to their end.
    void linkPair(PairWalk& pair, const std::shared_ptr<PathNode>& first, const std::shared_ptr<PathNode>& second,
                  PathNodes& out, SupportNode& firstNode, SupportNode& secondNode);
    // One brace made, as linkNodeZ makes it once its walk cleared the model.
    void addBrace(const std::shared_ptr<PathNode>& upper, const std::shared_ptr<PathNode>& lower, int upperLayer,
                  int lowerLayer, PathNodes& out, SupportLinkInfo& upperInfo, SupportLinkInfo& lowerInfo);

    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;
    int m_progressStart = 0;
    int m_progressEnd = 100;
    float m_told = 0.0f;
    uint64_t m_walked = 0; // layers the braces' walks have tested
    uint64_t m_toWalk = 0; // layers they may still test
    bool takesPart(const PathNode& pillar) const;
    static void compactLinks(SupportNode& node);
};

} // namespace support
