#pragma once

// Minimum spanning tree in the XY plane over a few equally low candidates;
// picks a representative of the smallest tight group among them.

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "bvmesh/Vector3.h"
#include "support/SupportPt.h"

namespace support {

class MSTree {
public:
    struct Edge {
        SamplePtInfo* from = nullptr;
        SamplePtInfo* to = nullptr;
        Edge* twin = nullptr;
        bool cut = false;
    };

    explicit MSTree(const std::vector<SamplePtInfo*>& nodes);

    void prim();
    static float planeDist2(const bvmesh::Vector3& a, const bvmesh::Vector3& b);
    // One direction of every tree edge: the one leaving the earlier point of
    // the list.
    std::vector<Edge*> uniqueEdges();
    std::vector<SamplePtInfo*> adjacentNodes(const SamplePtInfo* p) const;
    // Cuts edges longer than threshold (a squared XY length, mm²) and sets out
    // to the point nearest the centroid of the smallest group of two or more;
    // leaves out untouched when no group remains. Call once per tree.
    void minGroupCenter(float threshold, SamplePtInfo*& out);

private:
    std::size_t order(const SamplePtInfo* p) const;

    std::vector<SamplePtInfo*> m_nodes;
    std::vector<Edge> m_edges;
    std::unordered_map<const SamplePtInfo*, std::vector<Edge*>> m_adjacency;
    // Position of each point in the list: ties between edge directions and
    // equally small groups are broken by list order, never by addresses.
    std::unordered_map<const SamplePtInfo*, std::size_t> m_order;
};

} // namespace support
