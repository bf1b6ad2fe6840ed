// Border loops and hole filling: the border of the link hole faces is made
// regular at pinch points, chained into closed loops, and small closed
// regions beyond a loop (the floor of a blind bore, a gap between walls) are
// added to the hole faces. No triangle is created; only face ids move.
#include <algorithm>
#include <cfloat>

#include "MeshHoleDetector.h"

namespace bvmesh {

namespace {

// Share of the loop's largest extent by which a filled region may stand out
// of the loop's box: rounding, and floors that bulge a little.
constexpr float kFillSlack = 0.01f;

}  // namespace

void MeshHoleDetector::fillHole() {
    findBorders(m_linkHoleFaces);
    prepareMap();
    if (remove2MoreDegreeV()) {
        findBorderLoop();
        fillHole_impl();
    }
}

void MeshHoleDetector::findBorders(const std::set<int>& faces) {
    std::vector<Line> lines;
    lines.reserve(3 * faces.size());
    for (int f : faces) {
        for (int k = 0; k < 3; ++k) {
            const int p = corner(f, k);
            const int q = corner(f, (k + 1) % 3);
            Line line;
            line.face = f;
            line.reversed = p > q;
            line.minV = std::min(p, q);
            line.maxV = std::max(p, q);
            lines.push_back(line);
        }
    }
    std::sort(lines.begin(), lines.end(), [](const Line& l, const Line& r) {
        return l.minV < r.minV || (l.minV == r.minV && l.maxV < r.maxV);
    });

    // An edge used by two faces of the set is interior.
    std::vector<Line> border;
    const size_t n = lines.size();
    size_t i = 1;
    while (i <= n) {
        if (i < n && lines[i - 1].minV == lines[i].minV && lines[i - 1].maxV == lines[i].maxV) {
            i += 2;
        } else {
            border.push_back(lines[i - 1]);
            i += 1;
        }
    }
    m_borderLines.resize(border.size());
    for (size_t k = 0; k < border.size(); ++k) {
        const Line& l = border[k];
        Line& out = m_borderLines[k];
        out.minV = l.reversed ? l.maxV : l.minV;
        out.maxV = l.reversed ? l.minV : l.maxV;
        out.face = l.face;
        out.reversed = false;
    }
}

void MeshHoleDetector::prepareMap() {
    for (size_t i = 0; i < m_borderLines.size(); ++i) {
        const Line& l = m_borderLines[i];
        m_borderEdges[Edge{l.minV, l.maxV}] = l.face;
        m_borderPtLines[l.minV].push_back(static_cast<int>(i));
        m_borderPtLines[l.maxV].push_back(static_cast<int>(i));
    }
}

void MeshHoleDetector::addLine(int a, int b, int face) {
    Line line;
    line.minV = a;
    line.maxV = b;
    line.face = face;
    line.reversed = false;
    m_borderLines.push_back(line);
    const int id = static_cast<int>(m_borderLines.size() - 1);
    m_borderPtLines[a].push_back(id);
    m_borderPtLines[b].push_back(id);
}

void MeshHoleDetector::eraseVLine(int v, int w) {
    std::vector<int>& lines = strictAt(m_borderPtLines, v, "border line");
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (anotherV(v, *it) == w) {
            lines.erase(it);
            return;
        }
    }
}

int MeshHoleDetector::anotherV(int v, int line) const {
    const Line& l = m_borderLines[static_cast<size_t>(line)];
    return l.minV == v ? l.maxV : l.minV;
}

bool MeshHoleDetector::remove2MoreDegreeV() {
    // A face joining the set turns each of its edges: an opposite border
    // edge becomes interior, any other edge becomes border.
    auto toggle = [this](int x, int y, int face) {
        const auto it = m_borderEdges.find(Edge{y, x});
        if (it != m_borderEdges.end()) {
            m_borderEdges.erase(it);
            eraseVLine(y, x);
            eraseVLine(x, y);
        } else {
            m_borderEdges[Edge{x, y}] = face;
            addLine(x, y, face);
        }
    };

    // Returns false when a fan never reaches the next border line (faces
    // round a non-manifold vertex that lead in a circle).
    auto resolvePinch = [&](int g) -> bool {
        const std::vector<int> lines = strictAt(m_borderPtLines, g, "border line");
        std::set<int> nb;
        std::vector<int> incoming;
        for (int id : lines) {
            nb.insert(anotherV(g, id));
            if (m_borderLines[static_cast<size_t>(id)].minV != g)
                incoming.push_back(m_borderLines[static_cast<size_t>(id)].minV);
        }
        // The outside faces turning round g from each incoming border line
        // to the next border line.
        std::vector<std::vector<int>> fans;
        for (int u : incoming) {
            std::vector<int> fan;
            std::set<int> seen;
            int x = u;
            for (;;) {
                const int w = edgeFace(g, x);
                if (!seen.insert(w).second)
                    return false;
                fan.push_back(w);
                x = getThirdV(w, g, x);
                if (nb.count(x) != 0)
                    break;
            }
            fans.push_back(std::move(fan));
        }
        std::stable_sort(fans.begin(), fans.end(),
                         [](const std::vector<int>& l, const std::vector<int>& r) { return l.size() < r.size(); });
        // All but the largest fan join the set.
        for (size_t k = 0; k + 1 < fans.size(); ++k) {
            for (int p : fans[k]) {
                int c = 0;
                while (c < 3 && corner(p, c) != g)
                    ++c;
                const int v = corner(p, (c + 1) % 3);
                const int w = corner(p, (c + 2) % 3);
                m_linkHoleFaces.insert(p);
                const auto closing = m_borderEdges.find(Edge{v, g});
                if (closing != m_borderEdges.end())
                    m_borderEdges.erase(closing);
                eraseVLine(v, g);
                eraseVLine(g, v);
                toggle(w, g, p);
                toggle(v, w, p);
            }
        }
        return true;
    };

    auto smallestPinch = [this](int& vertex) {
        for (const auto& entry : m_borderPtLines)
            if (entry.second.size() >= 3) {
                vertex = entry.first;
                return true;
            }
        return false;
    };

    if (!m_borderPtLines.empty()) {
        int passStart = m_borderPtLines.begin()->first;
        // Every pass that changes something adds a face to the set; the cap
        // only guards against border tables that no face count explains.
        const size_t maxPasses = static_cast<size_t>(m_faceCount) + 2;
        for (size_t pass = 0;; ++pass) {
            if (pass > maxPasses)
                return false;
            for (auto it = m_borderPtLines.lower_bound(passStart); it != m_borderPtLines.end();) {
                const int g = it->first;
                if (it->second.size() < 3) {
                    ++it;
                    continue;
                }
                if (!resolvePinch(g))
                    return false;
                it = m_borderPtLines.upper_bound(g);
            }
            int s;
            if (!smallestPinch(s))
                break;
            if (s == passStart)
                return false;  // no progress
            passStart = s;
        }
    }

    for (auto it = m_borderPtLines.begin(); it != m_borderPtLines.end();) {
        if (it->second.size() != 2)
            it = m_borderPtLines.erase(it);
        else
            ++it;
    }
    return true;
}

void MeshHoleDetector::findBorderLoop() {
    while (!m_borderPtLines.empty()) {
        const auto first = m_borderPtLines.begin();
        const int a = first->first;
        const std::vector<int> lines = first->second;
        int line = (m_borderLines[static_cast<size_t>(lines[0])].minV == a) ? lines[0] : lines[1];
        m_borderPtLines.erase(first);
        std::vector<int> loop{a};
        // Each step erases a vertex, so a broken border ends on a failed lookup.
        int c = anotherV(a, line);
        while (c != a) {
            loop.push_back(c);
            const std::vector<int>& cl = strictAt(m_borderPtLines, c, "border line");
            if (cl.size() != 2)
                throw MeshHoleKeyError("border vertex " + std::to_string(c) + " is not regular");
            const int nextLine = (line == cl[0]) ? cl[1] : cl[0];
            m_borderPtLines.erase(c);
            line = nextLine;
            c = anotherV(c, line);
        }
        m_borderLoops.push_back(std::move(loop));
    }
}

void MeshHoleDetector::fillHole_impl() {
    for (const auto& loop : m_borderLoops) {
        const size_t n = loop.size();
        std::set<int> in;
        std::set<int> out;
        for (size_t k = 0; k < n; ++k) {
            const int p = loop[(k + n - 1) % n];
            const int c = loop[k];
            in.insert(edgeFace(p, c));
            out.insert(edgeFace(c, p));
        }
        if (out.size() == 1) {
            m_linkHoleFaces.insert(*out.begin());
            continue;
        }

        // Grow beyond the loop until the region closes, giving up when it
        // spreads wider than the loop itself (a floor or a gap lies within
        // the bore's own size; a fill that reaches past it is going round
        // the outside of the part), or when the growth comes round to faces
        // it had already collected (it then went through the hole and out
        // again). The size test applies from the ring along the loop on:
        // coarse outer faces can wrap a small part within a few passes.
        const Vector3 bore = loopSize(loop);
        const float slack = kFillSlack * std::max(bore.x, std::max(bore.y, bore.z));
        auto tooWide = [&bore, slack](const Vector3& size) {
            return size.x > bore.x + slack || size.y > bore.y + slack || size.z > bore.z + slack;
        };
        if (tooWide(boundingBoxSize(out)))
            continue;
        std::set<int> acc(out);
        std::set<int> blocked(in);
        std::set<int> frontier(out);
        std::set<int> next;
        bool abandoned = false;
        while (!abandoned) {
            for (int q : frontier) {
                for (int e = 0; e < 3 && !abandoned; ++e) {
                    const int f = neighbour(q, e);
                    if (f < 0)
                        continue;
                    if (blocked.count(f) != 0 || frontier.count(f) != 0)
                        continue;
                    if (acc.count(f) != 0 && next.count(f) == 0) {
                        abandoned = true;
                        break;
                    }
                    next.insert(f);
                    acc.insert(f);
                }
                if (abandoned)
                    break;
            }
            if (abandoned || (!next.empty() && tooWide(boundingBoxSize(next)))) {
                abandoned = true;
                break;
            }
            blocked.clear();
            blocked.swap(frontier);
            frontier.swap(next);
            next.clear();
            if (frontier.empty())
                break;
        }
        if (!abandoned)
            m_linkHoleFaces.insert(acc.begin(), acc.end());
    }
}

Vector3 MeshHoleDetector::loopSize(const std::vector<int>& loop) const {
    Vector3 lo(FLT_MAX, FLT_MAX, FLT_MAX);
    Vector3 hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int v : loop) {
        lo.makeFloor(pos(v));
        hi.makeCeil(pos(v));
    }
    return hi - lo;
}

Vector3 MeshHoleDetector::boundingBoxSize(const std::set<int>& faces) const {
    Vector3 lo(FLT_MAX, FLT_MAX, FLT_MAX);
    Vector3 hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int f : faces)
        for (int k = 0; k < 3; ++k) {
            const Vector3& p = pos(corner(f, k));
            lo.makeFloor(p);
            hi.makeCeil(p);
        }
    return hi - lo;
}

}  // namespace bvmesh
