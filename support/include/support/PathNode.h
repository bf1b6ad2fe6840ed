#pragma once

// A routed support path with its structure kind and the nodes it is joined
// to (a cross-brace and the two pillars it joins name each other).

#include <memory>
#include <utility>
#include <vector>

#include "support/SupportData.h"

namespace support {

class PathNode : public SupportPath {
public:
    PathNode() = default;
    explicit PathNode(const SupportPath& path) : SupportPath(path) {}
    explicit PathNode(SupportPath&& path) : SupportPath(std::move(path)) {}

    void setSupportStructureType(SupportStructureType type) { m_supportStructureType = type; }
    SupportStructureType supportStructureType() const { return m_supportStructureType; }

    // The joined nodes that are still alive, in insertion order. The list
    // does not keep them alive: braces and pillars name each other, and
    // owning references both ways would keep every node of a run alive after
    // its holders dropped it.
    std::vector<std::shared_ptr<PathNode>> connections() const;
    void addConnection(const std::shared_ptr<PathNode>& node);
    // Removes the first entry naming the same node object.
    void removeConnection(const std::shared_ptr<PathNode>& node);
    void clearConnection() { m_connections.clear(); }

    SupportStructureType m_supportStructureType = Main;

private:
    std::vector<std::weak_ptr<PathNode>> m_connections;
};

} // namespace support
