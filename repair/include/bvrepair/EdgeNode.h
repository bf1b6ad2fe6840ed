#pragma once

namespace bvrepair {

// One arc of an adjacency-list graph whose vertices are mesh vertices and
// whose arcs carry the id of the repair edge they stand for.
struct EdgeNode {
    EdgeNode(int nearSlot, int farSlot, int weight, unsigned payload)
        : m_farSlot(farSlot), m_payload(payload), m_nearSlot(nearSlot), m_weight(weight)
    {
    }

    int m_farSlot;       // table index of the arc's target
    unsigned m_payload;  // repair edge id
    int m_nearSlot;      // table index of the vertex whose list holds the arc
    bool m_visited = false;
    int m_weight;
    EdgeNode* m_next = nullptr;
};

}  // namespace bvrepair
