// Links and loops: the sharp edges of the mesh traced into vertex chains
// between junctions (links), joined where they continue each other, closed
// sharp loops collected, and long chains cut into smooth arcs.
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "MeshHoleDetector.h"

namespace bvmesh {

namespace {

// A candidate join at one vertex: first and second are indices into the links array, and a higher
// score means a straighter passage from one link to the other.
struct ConnectInfo {
    int first;
    int second;
    float score;
};

}  // namespace

// Uses up m_ptLines on the way: link vertices go first, then open chains, then loops, so the map
// is empty on return. The results stay in m_loops and m_arcs; the joined links themselves are
// local.
void MeshHoleDetector::findLinks() {
    std::vector<std::vector<int>> links;
    findLinks_impl(links);

    // What is left are the sharp chains that touch no junction.
    for (const auto& link : links)
        for (int v : link)
            m_ptLines.erase(v);

    // Each join removes one link, so an unchanged count means the last pass joined nothing, and
    // the repetition must end.
    size_t before;
    do {
        before = links.size();
        connectLinks(links, 0.5f);
    } while (links.size() != before);

    // Open chains have to go before findLoops, which throws on a vertex with fewer than two sharp
    // lines.
    omitLeft1DegreeLink();
    findLoops();

    // The first vertex is repeated at the end so that splitArcs also sees the closing edge. A loop
    // of 10 vertices thus becomes a chain of 11 and just reaches the length limit below.
    for (const auto& loop : m_loops) {
        std::vector<int> closed(loop);
        closed.push_back(loop.front());
        links.push_back(std::move(closed));
    }
    for (const auto& link : links)
        if (link.size() >= 11)
            splitArcs(link, m_arcs, 10);
}

// Walks from each junction along each of its sharp lines until a vertex without exactly two lines.
// A chain between two junctions is therefore traced from both ends, and removeDuplicateLinks drops
// the second, reversed copy.
void MeshHoleDetector::findLinks_impl(std::vector<std::vector<int>>& links) {
    std::vector<int> starts;
    for (const auto& entry : m_ptLines)
        if (entry.second.size() >= 3)
            starts.push_back(entry.first);

    // A walk passes every sharp line at most once, so a longer one means a
    // corrupt map rather than a long chain.
    const size_t maxSteps = m_lines.size() + 1;
    for (int s : starts) {
        const std::vector<int> startLines = strictAt(m_ptLines, s, "sharp line");
        for (int first : startLines) {
            std::vector<int> link{s};
            int v = s;
            int e = first;
            for (size_t step = 0;; ++step) {
                if (step > maxSteps)
                    throw MeshHoleKeyError("sharp chain from vertex " + std::to_string(s) + " does not end");
                v = otherEnd(e, v);
                link.push_back(v);
                const std::vector<int>& lines = strictAt(m_ptLines, v, "sharp line");
                if (lines.size() != 2)
                    break;
                // Leave by the line the walk did not arrive on; taking the same one would turn it
                // back.
                e = (e == lines[0]) ? lines[1] : lines[0];
            }
            links.push_back(std::move(link));
        }
    }
    removeDuplicateLinks(links);
}

// True only if b is a read backwards: [1,2,3] matches [3,2,1], but not a second [1,2,3], because 1
// is compared with 3.
bool MeshHoleDetector::isSameLink(const std::vector<int>& a, const std::vector<int>& b) {
    const size_t n = a.size();
    if (b.size() != n)
        return false;
    for (size_t k = 0; k < n; ++k)
        if (a[k] != b[n - 1 - k])
            return false;
    return true;
}

void MeshHoleDetector::removeDuplicateLinks(std::vector<std::vector<int>>& links) {
    const size_t count = links.size();
    if (count < 2)
        return;
    // Candidates for the reverse of a link share its end vertices and length;
    // bucketing by them keeps this linear for meshes with many junctions.
    using Key = std::tuple<int, int, size_t>;
    std::map<Key, std::vector<size_t>> buckets;
    // Indices enter each bucket in ascending order, which the upper_bound search below relies on.
    for (size_t i = 0; i < count; ++i) {
        const auto& l = links[i];
        if (!l.empty())
            buckets[Key(l.front(), l.back(), l.size())].push_back(i);
    }
    std::vector<bool> marked(count, false);
    // The earlier link of a pair survives. A marked link still searches, so of [1,2], [2,1], [1,2]
    // the first marks the second, the second marks the third, and one is left.
    for (size_t i = 0; i + 1 < count; ++i) {
        const auto& l = links[i];
        if (l.empty()) {
            // Only another empty link is its reverse.
            for (size_t j = i + 1; j < count; ++j)
                if (links[j].empty()) {
                    marked[j] = true;
                    break;
                }
            continue;
        }
        const auto it = buckets.find(Key(l.back(), l.front(), l.size()));
        if (it == buckets.end())
            continue;
        const auto& candidates = it->second;
        // Starting strictly after i keeps a link that reads the same both ways, such as [4,7,4],
        // from matching itself.
        for (auto c = std::upper_bound(candidates.begin(), candidates.end(), i); c != candidates.end(); ++c) {
            if (isSameLink(l, links[*c])) {
                marked[*c] = true;
                break;
            }
        }
    }
    // Erasing from the back keeps the lower marked indices valid.
    for (size_t j = count; j-- > 0;)
        if (marked[j])
            links.erase(links.begin() + static_cast<std::ptrdiff_t>(j));
}

// One pass over the end vertices, joining the straightest pairs first. Every link needs at least
// two vertices, since the direction at an end is taken from its neighbour. Absorbed links stay in
// place until the end, so the indices held in ends and pairs remain valid.
void MeshHoleDetector::connectLinks(std::vector<std::vector<int>>& links, float minScore) const {
    std::map<int, std::vector<int>> ends;
    for (size_t i = 0; i < links.size(); ++i) {
        ends[links[i].front()].push_back(static_cast<int>(i));
        ends[links[i].back()].push_back(static_cast<int>(i));
    }
    std::vector<bool> absorbed(links.size(), false);

    // Once one link is absorbed by another, its far end must lead to the surviving index, or a
    // later vertex would pick up the absorbed link.
    auto replaceFirst = [&ends](int vertex, int from, int to) {
        const auto it = ends.find(vertex);
        if (it == ends.end())
            return;
        const auto hit = std::find(it->second.begin(), it->second.end(), from);
        if (hit != it->second.end())
            *hit = to;
    };

    for (auto it = ends.begin(); it != ends.end();) {
        const int v = it->first;
        if (it->second.size() < 2) {
            ++it;
            continue;
        }
        const std::vector<int> listed = it->second;
        std::vector<Vector3> dirs;
        dirs.reserve(listed.size());
        for (int j : listed) {
            const auto& link = links[static_cast<size_t>(j)];
            // A closed link is listed twice at its vertex and takes the front branch both times.
            // Its two directions are equal, the pair scores -1, and with the 0.5 used by findLinks
            // it is not joined to itself.
            const int neighbour = (link.front() == v) ? link[1] : link[link.size() - 2];
            Vector3 d = pos(neighbour) - pos(v);
            d.normalise();
            dirs.push_back(d);
        }
        std::vector<ConnectInfo> pairs;
        // Both directions point away from v, so the negated dot product is 1 for a straight
        // continuation, 0 for a right angle and -1 for a fold back. A minimum of 0.5 lets the path
        // turn by up to 60 degrees.
        for (size_t j = 0; j < listed.size(); ++j)
            for (size_t k = j + 1; k < listed.size(); ++k)
                pairs.push_back(ConnectInfo{listed[j], listed[k], -(dirs[j].dotProduct(dirs[k]))});
        std::sort(pairs.begin(), pairs.end(),
                  [](const ConnectInfo& l, const ConnectInfo& r) { return l.score < r.score; });

        bool vertexRemoved = false;
        long previousCount = -1;
        while (!pairs.empty()) {
            if (static_cast<long>(pairs.size()) == previousCount)
                break;
            previousCount = static_cast<long>(pairs.size());
            const ConnectInfo pair = pairs.back();
            // Pairs are sorted ascending and taken from the back, so once the best one fails, the
            // rest fail too.
            if (minScore > pair.score)
                break;
            // A pair with an absorbed link stays, which ends this vertex at
            // the next pass.
            if (absorbed[static_cast<size_t>(pair.first)] || absorbed[static_cast<size_t>(pair.second)])
                continue;

            const int ia = pair.first;
            const int ib = pair.second;
            std::vector<int>& a = links[static_cast<size_t>(ia)];
            const std::vector<int> b = links[static_cast<size_t>(ib)];
            // The four cases turn b as needed so that the shared vertex appears once and a keeps
            // its own direction. Here a = [1,2,5] and b = [5,8] give [1,2,5,8], and the entry at 8
            // now names a.
            if (a.back() == b.front()) {
                a.insert(a.end(), b.begin() + 1, b.end());
                replaceFirst(b.back(), ib, ia);
            } else if (a.back() == b.back()) {
                // b is read backwards: [1,2,5] and [8,5] give [1,2,5,8], so the far end is
                // b.front().
                a.insert(a.end(), b.rbegin() + 1, b.rend());
                replaceFirst(b.front(), ib, ia);
            } else if (a.front() == b.front()) {
                // b goes reversed in front of a: [5,2,1] and [5,8] give [8,5,2,1].
                std::vector<int> joined(b.rbegin(), b.rend());
                joined.insert(joined.end(), a.begin() + 1, a.end());
                a.swap(joined);
                replaceFirst(b.back(), ib, ia);
            } else if (a.front() == b.back()) {
                std::vector<int> joined(b);
                joined.insert(joined.end(), a.begin() + 1, a.end());
                a.swap(joined);
                replaceFirst(b.front(), ib, ia);
            }
            absorbed[static_cast<size_t>(ib)] = true;

            std::vector<int>& own = it->second;
            // With just two ends here, the join uses up the vertex. The erase already yields the
            // next entry, so vertexRemoved must suppress the increment at the bottom of the loop.
            if (own.size() == 2) {
                it = ends.erase(it);
                vertexRemoved = true;
            } else {
                auto hit = std::find(own.begin(), own.end(), ia);
                if (hit != own.end())
                    own.erase(hit);
                hit = std::find(own.begin(), own.end(), ib);
                if (hit != own.end())
                    own.erase(hit);
            }
            // A link end can be joined only once at this vertex, so other pairs naming either link
            // are void.
            pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                                       [ia, ib](const ConnectInfo& p) {
                                           return p.first == ia || p.first == ib || p.second == ia ||
                                                  p.second == ib;
                                       }),
                        pairs.end());
            if (vertexRemoved)
                break;
        }
        if (!vertexRemoved)
            ++it;
    }

    std::vector<std::vector<int>> kept;
    kept.reserve(links.size());
    for (size_t i = 0; i < links.size(); ++i)
        if (!absorbed[i])
            kept.push_back(std::move(links[i]));
    links.swap(kept);
}

// Drops chains with open ends, which cannot form a loop. Vertices are only recorded during the
// walks and erased afterwards, because the walks still look them up in m_ptLines.
void MeshHoleDetector::omitLeft1DegreeLink() {
    std::vector<int> endList;
    for (const auto& entry : m_ptLines)
        if (entry.second.size() == 1)
            endList.push_back(entry.first);

    std::vector<int> recorded;
    const size_t maxSteps = m_lines.size() + 1;
    while (!endList.empty()) {
        const int x = endList.back();
        endList.pop_back();
        recorded.push_back(x);
        int line = strictAt(m_ptLines, x, "sharp line")[0];
        int v = x;
        for (size_t step = 0;; ++step) {
            if (step > maxSteps)
                throw MeshHoleKeyError("open sharp chain from vertex " + std::to_string(x) + " does not end");
            v = otherEnd(line, v);
            recorded.push_back(v);
            const std::vector<int>& lines = strictAt(m_ptLines, v, "sharp line");
            if (lines.size() != 2)
                break;
            line = (line == lines[0]) ? lines[1] : lines[0];
        }
        // The far end is itself an open end, so it is taken off the list to avoid walking the
        // chain again. For 3-4-9, starting at 9 records 9, 4, 3 and removes 3.
        const auto hit = std::find(endList.begin(), endList.end(), v);
        if (hit != endList.end())
            endList.erase(hit);
    }
    for (int v : recorded)
        m_ptLines.erase(v);
}

// Expects every remaining vertex to have two sharp lines. Loops are stored without repeating the
// first vertex, so users must wrap from the last to the first.
void MeshHoleDetector::findLoops() {
    while (!m_ptLines.empty()) {
        const auto first = m_ptLines.begin();
        const int a = first->first;
        int line = first->second.front();
        // The start vertex is erased before the walk, so closure is detected by comparing with a,
        // not by a lookup.
        m_ptLines.erase(first);
        std::vector<int> loop{a};
        int v = a;
        // Each step erases a vertex, so the walk ends within the map's size
        // or on a failed lookup.
        for (;;) {
            const int d = otherEnd(line, v);
            if (d == a)
                break;
            loop.push_back(d);
            const auto it = m_ptLines.find(d);
            if (it == m_ptLines.end() || it->second.size() < 2)
                throw MeshHoleKeyError("sharp loop through vertex " + std::to_string(d) + " is broken");
            line = (it->second[0] != line) ? it->second[0] : it->second[1];
            m_ptLines.erase(it);
            v = d;
        }
        m_loops.push_back(std::move(loop));
    }
}

// Appends the whole chain if it has no corner, otherwise each smooth run long enough. Chains of
// minLen vertices or fewer add nothing.
void MeshHoleDetector::splitArcs(const std::vector<int>& chain, std::vector<std::vector<int>>& arcs,
                                 size_t minLen) const {
    const size_t n = chain.size();
    if (n <= minLen)
        return;
    // steps[i] is the unit direction from vertex i to i + 1, so the dot product of neighbouring
    // steps is the cosine of the turn between them.
    std::vector<Vector3> steps(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        steps[i] = pos(chain[i + 1]) - pos(chain[i]);
        steps[i].normalise();
    }
    // Interior vertices turning by less than about 26 degrees are smooth.
    std::vector<bool> smooth(n, false);
    bool anyCorner = false;
    for (size_t i = 1; i + 1 < n; ++i) {
        smooth[i] = steps[i - 1].dotProduct(steps[i]) > 0.9;
        if (!smooth[i])
            anyCorner = true;
    }
    if (!anyCorner) {
        arcs.push_back(chain);
        return;
    }
    size_t i = 1;
    while (i + 1 < n) {
        if (!smooth[i]) {
            ++i;
            continue;
        }
        const size_t s = i;
        while (i + 1 < n && smooth[i])
            ++i;
        // s is at least 1 and e at most n - 2, so the widened range stays inside the chain. With n
        // = 20, minLen = 10 and one corner at 6, run 1..5 gives 7 vertices and is dropped, while
        // run 7..18 gives 14 and is kept as vertices 6..19.
        const size_t e = i - 1;
        // The run plus one vertex on each side.
        if (e + 1 - (s - 1) + 1 > minLen)
            arcs.emplace_back(chain.begin() + static_cast<std::ptrdiff_t>(s - 1),
                              chain.begin() + static_cast<std::ptrdiff_t>(e + 2));
    }
}

}  // namespace bvmesh
