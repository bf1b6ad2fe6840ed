#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "bvrepair/EdgeNode.h"

namespace bvrepair {

// Adjacency-list graph over the boundary edges of one shell, used to cut the
// boundary into simple loops. Kinds 2 and 3 store every edge as two arcs, one
// per direction; the hole check always uses 2.
template <typename T>
class ALGraph {
public:
    struct VertexEntry {
        T data;
        EdgeNode* first = nullptr;
    };

    ALGraph(int capacity, unsigned kind) : m_capacity(capacity), m_kind(kind)
    {
        m_table.reserve(capacity > 0 ? static_cast<std::size_t>(capacity) : 0u);
    }
    ~ALGraph()
    {
        for (VertexEntry& entry : m_table) {
            EdgeNode* node = entry.first;
            while (node) {
                EdgeNode* next = node->m_next;
                delete node;
                node = next;
            }
        }
    }
    ALGraph(const ALGraph&) = delete;
    ALGraph& operator=(const ALGraph&) = delete;

    // Appends a vertex with an empty arc list; returns its table index.
    int addVertex(const T& data)
    {
        VertexEntry entry;
        entry.data = data;
        m_table.push_back(entry);
        m_index[data] = static_cast<int>(m_table.size()) - 1;
        m_vertexNum = static_cast<int>(m_table.size());
        return m_vertexNum - 1;
    }

    int findVertex(const T& data) const
    {
        auto it = m_index.find(data);
        return it == m_index.end() ? -1 : it->second;
    }

    // Adds the arc a->b (and b->a for kinds 2 and 3) unless present. False
    // when an end is not in the table.
    bool Insertedge(const T& a, const T& b, unsigned payload, int weight)
    {
        const int i = findVertex(a);
        const int j = findVertex(b);
        if (i < 0 || j < 0) {
            return false;
        }
        appendArc(i, j, weight, payload);
        if (m_kind == 2 || m_kind == 3) {
            appendArc(j, i, weight, payload);
        }
        ++m_arcNum;
        return true;
    }

    // Cuts the graph into simple cycles. Loops found from one start vertex
    // share only that vertex; vertices of earlier starts never reappear.
    void DFSTraverseLoop(std::vector<std::vector<T>>& loops)
    {
        for (VertexEntry& entry : m_table) {
            for (EdgeNode* e = entry.first; e; e = e->m_next) {
                e->m_visited = false;
            }
        }
        m_visited.assign(m_table.size(), 0);
        m_stepsLeft = stepBudget();
        m_budgetSet = true;
        for (int u = 0; u < static_cast<int>(m_table.size()); ++u) {
            m_visited[u] = 1;
            std::vector<int> onLoops;
            for (EdgeNode* e = m_table[u].first; e; e = e->m_next) {
                if (e->m_visited) {
                    continue;
                }
                e->m_visited = true;
                setUsed(reverseOf(e), true);
                m_visited[e->m_farSlot] = 1;
                std::vector<EdgeNode*> path{e};
                if (DFSLoopEx1(u, e->m_farSlot, path)) {
                    std::vector<T> loop;
                    loop.reserve(path.size());
                    for (EdgeNode* arc : path) {
                        loop.push_back(m_table[arc->m_farSlot].data);
                        onLoops.push_back(arc->m_farSlot);
                    }
                    loops.push_back(loop);
                }
            }
            for (int v : onLoops) {
                m_visited[v] = 0;
            }
            m_visited[u] = 1;
        }
        std::vector<unsigned char>().swap(m_visited);
    }

    // Depth-first search for a way from next back to start over unused arcs;
    // on success path holds the arcs of the cycle. The searches of one
    // traversal share a step budget: a boundary knotted badly enough to
    // exhaust it gives no more loops rather than an endless search.
    bool DFSLoopEx1(int start, int next, std::vector<EdgeNode*>& path)
    {
        std::vector<int> stack{next};
        std::vector<EdgeNode*> dead;
        if (m_visited.size() != m_table.size()) {
            m_visited.assign(m_table.size(), 0);
        }
        if (!m_budgetSet) {
            m_stepsLeft = stepBudget();
            m_budgetSet = true;
        }
        bool found = false;
        while (!stack.empty()) {
            if (m_stepsLeft <= 0) {
                if (!m_budgetReported) {
                    std::printf("DFSLoopEx1 --- loop search stopped: step budget of %lld used up\n",
                                stepBudget());
                    m_budgetReported = true;
                }
                // Undo the walk so the marks are as before the call.
                while (!path.empty() && !stack.empty()) {
                    EdgeNode* e = path.back();
                    m_visited[stack.back()] = 0;
                    setUsed(reverseOf(e), false);
                    path.pop_back();
                    stack.pop_back();
                }
                path.clear();
                break;
            }
            --m_stepsLeft;
            const int v = stack.back();
            bool moved = false;
            bool passedOver = false;
            for (EdgeNode* e = m_table[v].first; e; e = e->m_next) {
                if (e->m_visited) {
                    continue;
                }
                if (e->m_farSlot == start) {
                    e->m_visited = true;
                    setUsed(reverseOf(e), true);
                    m_visited[start] = 1;
                    path.push_back(e);
                    found = true;
                    break;
                }
                if (!m_visited[e->m_farSlot]) {
                    e->m_visited = true;
                    setUsed(reverseOf(e), true);
                    m_visited[e->m_farSlot] = 1;
                    path.push_back(e);
                    stack.push_back(e->m_farSlot);
                    moved = true;
                    break;
                }
                passedOver = true;
            }
            if (found) {
                break;
            }
            if (moved) {
                continue;
            }
            stack.pop_back();
            if (!path.empty()) {
                EdgeNode* e = path.back();
                if (passedOver) {
                    dead.push_back(e);
                }
                setUsed(reverseOf(e), false);
                path.pop_back();
            }
            m_visited[v] = 0;
        }
        for (EdgeNode* e : dead) {
            e->m_visited = false;
            setUsed(reverseOf(e), false);
        }
        return found;
    }

    int vertexCount() const { return m_vertexNum; }
    int arcCount() const { return m_arcNum; }
    const std::vector<VertexEntry>& table() const { return m_table; }

private:
    // Finding the loops of a boundary walks each arc a few times; this is
    // far above that for any real boundary.
    long long stepBudget() const { return 100000 + 64LL * m_arcNum; }

    // The arcs by their two ends, and each vertex's last arc: a vertex on
    // many boundary edges (the spine of pages on one edge, the hub of a
    // fan) costs each arc a lookup, not a walk of its list.
    static uint64_t arcKey(int from, int to)
    {
        return (static_cast<uint64_t>(static_cast<uint32_t>(from)) << 32) | static_cast<uint32_t>(to);
    }

    void appendArc(int from, int to, int weight, unsigned payload)
    {
        auto placed = m_arcs.emplace(arcKey(from, to), nullptr);
        if (!placed.second) {
            return;
        }
        EdgeNode* arc = new EdgeNode(from, to, weight, payload);
        placed.first->second = arc;
        if (m_last.size() < m_table.size()) {
            m_last.resize(m_table.size(), nullptr);
        }
        EdgeNode*& last = m_last[static_cast<std::size_t>(from)];
        if (last) {
            last->m_next = arc;
        } else {
            m_table[from].first = arc;
        }
        last = arc;
    }

    EdgeNode* reverseOf(const EdgeNode* e) const
    {
        const auto it = m_arcs.find(arcKey(e->m_farSlot, e->m_nearSlot));
        return it == m_arcs.end() ? nullptr : it->second;
    }

    static void setUsed(EdgeNode* e, bool used)
    {
        if (e) {
            e->m_visited = used;
        }
    }

    std::vector<VertexEntry> m_table;
    int m_vertexNum = 0;
    int m_arcNum = 0;
    int m_capacity = 0;
    unsigned m_kind = 2;
    std::vector<unsigned char> m_visited;
    long long m_stepsLeft = 0;
    bool m_budgetSet = false;
    bool m_budgetReported = false;
    // Table index of each data value; replaces a linear search of the table.
    std::unordered_map<T, int> m_index;
    std::unordered_map<uint64_t, EdgeNode*> m_arcs;
    std::vector<EdgeNode*> m_last;  // per vertex, the last arc of its list
};

}  // namespace bvrepair
