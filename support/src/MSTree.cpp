/*
 * Builds a minimum spanning tree over sample points, measured in the x-y plane, and uses it to
 * pick one central point from a small cluster. The constructor records each point's position and
 * grows the tree at once, so the other methods work on finished edges. A link is stored as two
 * directed edges tied by twin, and the adjacency lists hold pointers into that edge storage.
 * minGroupCenter cuts the long links, gathers what stays connected and picks the point nearest to
 * the chosen group's mean.
 */
#include "support/MSTree.h"

#include <limits>

namespace support {

MSTree::MSTree(const std::vector<SamplePtInfo*>& nodes) : m_nodes(nodes)
{
    m_order.reserve(m_nodes.size());
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        m_order.emplace(m_nodes[i], i); // a repeated pointer keeps its first position
    prim();
}

// Squared distance with z ignored: (0, 0) and (3, 4) give 25, not 5.
float MSTree::planeDist2(const bvmesh::Vector3& a, const bvmesh::Vector3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// An unknown pointer gets m_nodes.size(), one past the last real position.
std::size_t MSTree::order(const SamplePtInfo* p) const
{
    const auto it = m_order.find(p);
    return it == m_order.end() ? m_nodes.size() : it->second;
}

void MSTree::prim()
{
    const std::size_t n = m_nodes.size();
    if (n < 2)
        return;
    m_adjacency.max_load_factor(1.0f);
    m_adjacency.reserve(n);
    SamplePtInfo* root = m_nodes[0];

    // The working maps as parallel lists in point order: the first of equally
    // near points wins.
    struct Pending {
        SamplePtInfo* pt;
        float dist;
        SamplePtInfo* parent;
    };
    std::vector<Pending> pending;
    pending.reserve(n);
    for (SamplePtInfo* p : m_nodes) {
        // Points that compare equal to the root's position stay out of the tree, so they have no
        // edges or adjacency entry.
        if (p->pt == root->pt)
            continue;
        bool seen = false;
        for (const Pending& q : pending)
            seen = seen || q.pt == p;
        if (!seen)
            pending.push_back({p, planeDist2(p->pt, root->pt), root});
    }
    // m_edges must not reallocate while the loop runs: twin and the adjacency lists point at its
    // elements. Each pending point adds two edges, and at most n - 1 points are pending.
    m_edges.reserve(2 * (n - 1));
    while (!pending.empty()) {
        std::size_t best = 0;
        float bestDist = std::numeric_limits<float>::max();
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (pending[i].dist < bestDist) {
                bestDist = pending[i].dist;
                best = i;
            }
        }
        const Pending q = pending[best];
        m_edges.push_back({q.pt, q.parent, nullptr, false});
        Edge* e1 = &m_edges.back();
        m_edges.push_back({q.parent, q.pt, e1, false});
        Edge* e2 = &m_edges.back();
        e1->twin = e2;
        m_adjacency[q.pt].push_back(e1);
        m_adjacency[q.parent].push_back(e2);
        // erase keeps the remaining points in order, which the rule for ties relies on; swapping
        // in the last one would break it.
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(best));
        for (Pending& r : pending) {
            const float d = planeDist2(q.pt->pt, r.pt->pt);
            if (d < r.dist) {
                r.dist = d;
                r.parent = q.pt;
            }
        }
    }
}

// Picks one direction of each link, the one that starts at the earlier point in m_nodes, so a link
// between points 2 and 5 is returned as 2 to 5.
std::vector<MSTree::Edge*> MSTree::uniqueEdges()
{
    std::vector<Edge*> out;
    for (Edge& e : m_edges)
        if (order(e.from) < order(e.to))
            out.push_back(&e);
    return out;
}

std::vector<SamplePtInfo*> MSTree::adjacentNodes(const SamplePtInfo* p) const
{
    std::vector<SamplePtInfo*> out;
    const auto it = m_adjacency.find(p);
    if (it != m_adjacency.end())
        for (const Edge* e : it->second)
            out.push_back(e->to);
    return out;
}

// threshold is compared with a squared distance, so a limit of 3 units is passed as 9. When no
// group is found, out keeps its old value.
void MSTree::minGroupCenter(float threshold, SamplePtInfo*& out)
{
    if (m_nodes.empty())
        return;
    std::vector<SamplePtInfo*> cutEnds;
    for (Edge* e : uniqueEdges()) {
        if (planeDist2(e->from->pt, e->to->pt) > threshold) {
            e->cut = true;
            e->twin->cut = true;
            cutEnds.push_back(e->from);
            cutEnds.push_back(e->to);
        }
    }

    std::vector<std::vector<SamplePtInfo*>> groups;
    if (cutEnds.empty()) {
        groups.push_back(m_nodes);
    } else {
        // The cut flag also marks links already walked. A cut end in a group collected earlier
        // therefore finds no open link, stays alone and is dropped by the size test below.
        for (SamplePtInfo* b : cutEnds) {
            std::vector<SamplePtInfo*> group{b};
            std::vector<SamplePtInfo*> stack{b};
            while (!stack.empty()) {
                SamplePtInfo* t = stack.back();
                stack.pop_back();
                const auto it = m_adjacency.find(t);
                if (it == m_adjacency.end())
                    continue;
                for (Edge* e : it->second) {
                    if (e->cut)
                        continue;
                    group.push_back(e->to);
                    stack.push_back(e->to);
                    e->cut = true;
                    e->twin->cut = true;
                }
            }
            if (group.size() >= 2)
                groups.push_back(std::move(group));
        }
    }
    if (groups.empty())
        return;

    const std::vector<SamplePtInfo*>* smallest = &groups[0];
    for (const auto& g : groups)
        if (g.size() < smallest->size())
            smallest = &g;

    float cx = 0.0f;
    float cy = 0.0f;
    for (const SamplePtInfo* p : *smallest) {
        cx += p->pt.x;
        cy += p->pt.y;
    }
    const float count = static_cast<float>(smallest->size());
    const bvmesh::Vector3 centre(cx / count, cy / count, 0.0f);
    SamplePtInfo* best = nullptr;
    float bestDist = std::numeric_limits<float>::max();
    for (SamplePtInfo* p : *smallest) {
        const float d = planeDist2(p->pt, centre);
        if (!best || d < bestDist) {
            best = p;
            bestDist = d;
        }
    }
    out = best;
}

} // namespace support
