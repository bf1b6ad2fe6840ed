/*
 * Holds a node's connections as weak references, so that linked nodes do not keep each other
 * alive, and hands out owning pointers to those that still exist.
 */
#include "support/PathNode.h"

namespace support {

std::vector<std::shared_ptr<PathNode>> PathNode::connections() const
{
    std::vector<std::shared_ptr<PathNode>> live;
    live.reserve(m_connections.size());
    // Expired entries are skipped here but stay in the list.
    for (const std::weak_ptr<PathNode>& weak : m_connections)
        if (std::shared_ptr<PathNode> node = weak.lock())
            live.push_back(std::move(node));
    return live;
}

void PathNode::addConnection(const std::shared_ptr<PathNode>& node)
{
    m_connections.push_back(node);
}

void PathNode::removeConnection(const std::shared_ptr<PathNode>& node)
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (it->lock() == node) {
            m_connections.erase(it);
            // The erase has invalidated the iterator; a node added twice keeps its later entry.
            return;
        }
    }
}

} // namespace support
