/*
 * Builds the list of hole regions of one volume from the top layer down, then decides in further
 * passes which of them form one hole. Regions are linked to those they overlap one layer up, ids
 * travel down these links from the topmost regions, and an id whose path does not qualify is
 * struck again. The rest is copied into per-layer maps under consecutive indices. Later passes
 * rely on the list order, upper layers before lower ones.
 */
#include "DieHoleDetect.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "BoostGeo.h"
#include "Polygon.h"

namespace bvslicer {

namespace {

void set_bbox(die_hole_node_t& node)
{
    const AABB2i box = Polygon::aabb(node.polys);
    node.bboxMin = ClipperLib::IntPoint(box.minX, box.minY);
    node.bboxMax = ClipperLib::IntPoint(box.maxX, box.maxY);
}

bool bbox_overlap(const die_hole_node_t& a, const die_hole_node_t& b)
{
    return a.bboxMax.X >= b.bboxMin.X && b.bboxMax.X >= a.bboxMin.X && a.bboxMax.Y >= b.bboxMin.Y &&
           b.bboxMax.Y >= a.bboxMin.Y;
}

bool has_id(const die_hole_node_t& node, int id)
{
    return std::find(node.ids.begin(), node.ids.end(), id) != node.ids.end();
}

} // namespace

// Converts the configured lengths and areas to integer micrometres. An area is cut to thousandths
// first, so 1.5 becomes 1500 and then 1500000 µm². For stepDist, a layer of 50 µm and an angle of
// 30 degrees give 50 / 0.577, cut to 86 µm.
void DieHoleDetect::init_vals(const slicer_config_t& config, craft_type_t craft, const std::string& stageName)
{
    const config_die_hole_t& die = config.dieHole;
    precision = int(config.precision * 1000.0f);
    minHoleArea = int64_t(int(die.minHoleArea * 1000.0f)) * 1000;
    maxEstimatedArea = int64_t(int(die.maxEstimatedArea * 1000.0f)) * 1000;
    const float layerUm = float(int(config.layerHeight * 1000.0f));
    stepDist = int(layerUm / tanf(die.minHoleAngle * 3.1415927f / 180.0f));
    craftType = craft;
    name = stageName;
}

// Ids need all links, the removal needs all ids, and the grouping reads what the removal left.
// Both holes and footprint should arrive empty: the grouping does not overwrite entries, and the
// detection treats footprint as material lying above.
void DieHoleDetect::detect_die_holes(const slice_data_t& data, int volume, die_hole_data_t& holes,
                                     ClipperLib::Paths& footprint, float start, float span)
{
    die_hole_nodes_t nodes;
    detect_all_holes(data, volume, nodes, footprint, start, 0.98f * span);
    set_holes_ids(nodes);
    remove_invalid_ids(nodes);
    holes.layers.resize(data.layers.size());
    group_holes(nodes, holes);
    ProgressMgr::update(craftType, name.c_str(), start + span);
}

void DieHoleDetect::detect_die_holes(const slice_data_t& data, int volume, die_hole_data_t& holes, float start,
                                     float span)
{
    ClipperLib::Paths footprint;
    detect_die_holes(data, volume, holes, footprint, start, span);
}

void DieHoleDetect::detect_all_holes(const slice_data_t& data, int volume, die_hole_nodes_t& nodes,
                                     ClipperLib::Paths& footprint, float start, float span)
{
    const int layerCount = int(data.layers.size());
    size_t prevCount = 0;
    for (int k = layerCount - 1; k >= 0; --k) {
        size_t curCount = 0;
        ClipperLib::Paths layerPolys;
        const volume_data_t& vol = data.layers[size_t(k)].volumes.at(size_t(volume));
        for (const part_data_t& part : vol.parts) {
            const ClipperLib::Paths& outline = part.polygons.at(polyOutline);
            for (size_t p = 1; p < outline.size(); ++p) {
                std::unique_ptr<die_hole_node_t> node(new die_hole_node_t);
                if (!make_complete_hole(outline[p], nodes, prevCount, curCount, k, footprint, *node))
                    continue;
                for (die_hole_node_t* upper : node->upperNodes)
                    upper->lowerNodes.push_back(node.get());
                // Only the owner moves, not the node, so the pointers stored in the links stay
                // valid here and when the vector grows.
                nodes.push_back(std::move(node));
                ++curCount;
            }
            layerPolys.insert(layerPolys.end(), outline.begin(), outline.end());
        }
        // Has to follow the parts loop: only then is it known which upper nodes found no closed
        // continuation, and layerPolys is complete.
        make_incomplete_holes(nodes, prevCount, curCount, k, layerPolys);
        // From here on: the material of this layer and of every layer above it.
        footprint = Polygon::union_(footprint, layerPolys);
        ProgressMgr::update(craftType, name.c_str(), start + span * float(layerCount - k) / float(layerCount));
        prevCount = curCount;
    }
}

// Accepts a ring that is large enough and either overlaps a region of the layer above or lies far
// enough outside the material above. With a minimum of 1500000 µm², a ring of area -2000000 goes
// on to these tests and one of -1000000 is refused.
bool DieHoleDetect::make_complete_hole(const ClipperLib::Path& path, die_hole_nodes_t& nodes, size_t prevCount,
                                       size_t curCount, int layer, const ClipperLib::Paths& footprint,
                                       die_hole_node_t& node)
{
    // Rings of positive area are islands, not holes.
    if (Polygon::area(path) > -double(minHoleArea))
        return false;
    node.layer = layer;
    node.polys.assign(1, ClipperLib::Path(path.rbegin(), path.rend()));
    set_bbox(node);
    node.complete = true;

    // The layer above sits just before this layer's own nodes. With 10 nodes, 2 of them from this
    // layer and 3 from the one above, the loop visits 5 to 7.
    const size_t end = nodes.size() - curCount;
    for (size_t i = end - prevCount; i < end; ++i) {
        die_hole_node_t* upper = nodes[i].get();
        if (bbox_overlap(node, *upper) && !Polygon::intersect(node.polys, upper->polys).empty())
            node.upperNodes.push_back(upper);
    }
    if (!node.upperNodes.empty())
        return true;
    // A new hole must be open upward: a cavity closed above is no die hole.
    return Polygon::area(Polygon::difference(node.polys, footprint)) > double(minHoleArea);
}

// Carries a hole down where no closed ring continues it: the upper region is widened by stepDist
// and this layer's material is cut away. Open regions are carried on the same way until a closed
// ring overlaps them or the cut leaves nothing, which ends the path there.
void DieHoleDetect::make_incomplete_holes(die_hole_nodes_t& nodes, size_t prevCount, size_t& curCount, int layer,
                                          const ClipperLib::Paths& layerPolys)
{
    // Appending keeps the range of the layer above where it is.
    const size_t end = nodes.size() - curCount;
    for (size_t i = end - prevCount; i < end; ++i) {
        die_hole_node_t* upper = nodes[i].get();
        if (!upper->lowerNodes.empty())
            continue;
        ClipperLib::Paths region = Polygon::offsetOptimized(upper->polys, stepDist, precision);
        region = Polygon::difference(region, layerPolys);
        if (region.empty())
            continue;
        std::unique_ptr<die_hole_node_t> node(new die_hole_node_t);
        node->layer = layer;
        node->polys = std::move(region);
        node->upperNodes.push_back(upper);
        set_bbox(*node);
        node->complete = false;
        upper->lowerNodes.push_back(node.get());
        nodes.push_back(std::move(node));
        ++curCount;
    }
}

// One pass is enough because upper nodes come first, so a node has received its ids by the time it
// is visited. One id with one lower neighbour is passed on unscored. A lower node reached by
// several such nodes collects an id from each.
void DieHoleDetect::set_holes_ids(die_hole_nodes_t& nodes)
{
    int nextId = 0;
    // For each id, the lowest complete node seen so far that carries it alone.
    std::map<int, die_hole_node_t*> ref;
    for (const std::unique_ptr<die_hole_node_t>& owned : nodes) {
        die_hole_node_t& node = *owned;
        // Such a node is always complete, as open nodes are made from an upper one, so each id has
        // its ref entry before it is looked up.
        if (node.upperNodes.empty())
            node.ids.push_back(nextId++);
        if (node.complete && node.ids.size() == 1)
            ref[node.ids.front()] = &node;
        if (node.ids.size() == 1 && node.lowerNodes.size() == 1)
            node.lowerNodes.front()->ids.push_back(node.ids.front());
        else if (!node.ids.empty() && !node.lowerNodes.empty())
            assign_hole_ids(node, ref);
    }
}

// Rates every pair of id and lower node, then deals the ids out from the best pair down. An id
// that one node refuses is tried on its next best; if all refuse it, it goes no further down.
void DieHoleDetect::assign_hole_ids(die_hole_node_t& node, const std::map<int, die_hole_node_t*>& ref)
{
    std::vector<id_score_t> list;
    for (int id : node.ids) {
        const die_hole_node_t& r = *ref.at(id);
        const float area = float(Polygon::area(r.polys));
        const ClipperLib::IntPoint rc = BoostGeo::get_centroid_poly(r.polys);
        for (die_hole_node_t* c : node.lowerNodes) {
            const float common = float(Polygon::area(Polygon::intersect(r.polys, c->polys)));
            const ClipperLib::IntPoint cc = BoostGeo::get_centroid_poly(c->polys);
            const double dx = double(rc.X - cc.X);
            const double dy = double(rc.Y - cc.Y);
            id_score_t entry;
            entry.id = id;
            entry.node = c;
            // The overlap weighted by the share of the reference it covers: a reference of 4 and
            // an overlap of 2 score 2 * 2 / 4 = 1, full cover scores 4.
            entry.score = common * common / area;
            entry.dist = float(std::sqrt(dx * dx + dy * dy));
            list.push_back(entry);
        }
    }
    std::stable_sort(list.begin(), list.end(), [](const id_score_t& a, const id_score_t& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.dist < b.dist;
    });
    std::set<int> done;
    for (const id_score_t& entry : list) {
        if (done.count(entry.id))
            continue;
        if (assign_hole_id(*entry.node, entry.id, list))
            done.insert(entry.id);
    }
}

// Adds the id, then judges all ids the node holds, and returns whether the new one stayed.
bool DieHoleDetect::assign_hole_id(die_hole_node_t& node, int id, const std::vector<id_score_t>& list)
{
    node.ids.push_back(id);
    if (node.ids.size() == 1)
        return true;

    std::vector<id_score_t> scores;
    for (int x : node.ids) {
        id_score_t s;
        s.id = x;
        for (const id_score_t& entry : list) {
            if (entry.id == x && entry.node == &node) {
                s.score = entry.score;
                s.dist = entry.dist;
                break;
            }
        }
        scores.push_back(s);
    }
    id_score_t best = scores.front();
    for (size_t i = 1; i < scores.size(); ++i) {
        if (scores[i].score > best.score || (scores[i].score == best.score && scores[i].dist < best.dist))
            best = scores[i];
    }
    std::vector<int> kept;
    for (const id_score_t& s : scores) {
        // With a best score of 10, an id scoring 4 stays beside it and the node remains merged,
        // while one scoring 2 is dropped.
        const bool drop = best.score > 0.0f ? s.score / best.score < 0.3f : s.dist / best.dist < 0.5f;
        if (!drop)
            kept.push_back(s.id);
    }
    node.ids.swap(kept);
    return has_id(node, id);
}

// Follows each topmost node's id down its path and strikes it there if the path fails. The nodes
// keep their other ids, so a merged node can fall back to one id and is then grouped as that
// hole's own.
void DieHoleDetect::remove_invalid_ids(die_hole_nodes_t& nodes)
{
    for (const std::unique_ptr<die_hole_node_t>& owned : nodes) {
        die_hole_node_t& top = *owned;
        if (!top.upperNodes.empty() || top.ids.empty())
            continue;
        const int id = top.ids.front();
        std::vector<die_hole_node_t*> path{ &top };
        for (;;) {
            die_hole_node_t* next = nullptr;
            for (die_hole_node_t* lower : path.back()->lowerNodes) {
                if (has_id(*lower, id)) {
                    next = lower;
                    break;
                }
            }
            if (!next)
                break;
            path.push_back(next);
        }
        if (is_hole_path_valid(path))
            continue;
        for (die_hole_node_t* node : path) {
            auto it = std::find(node->ids.begin(), node->ids.end(), id);
            if (it != node->ids.end())
                node->ids.erase(it);
        }
    }
}

// The path must reach layer 0, and its mean region area, open regions included, must stay below
// the limit. Areas of 3, 5 and 7 average 5, which fails a limit of 5.
bool DieHoleDetect::is_hole_path_valid(const std::vector<die_hole_node_t*>& path) const
{
    if (path.empty() || path.back()->layer != 0)
        return false;
    double sum = 0.0;
    for (const die_hole_node_t* node : path)
        sum += Polygon::area(node->polys);
    return sum / double(path.size()) < double(maxEstimatedArea);
}

// Numbers the surviving holes in list order without gaps: if id 1 of 0, 1 and 2 was struck, 0
// becomes index 0 and 2 becomes index 1. Open nodes serve only as links and add no outline.
void DieHoleDetect::group_holes(const die_hole_nodes_t& nodes, die_hole_data_t& holes)
{
    std::map<int, int> index; // hole id -> hole index
    for (const std::unique_ptr<die_hole_node_t>& owned : nodes) {
        const die_hole_node_t& node = *owned;
        if (!node.complete || node.ids.empty())
            continue;
        if (node.upperNodes.empty()) {
            const int next = int(index.size());
            holes.holeTopLayer.emplace(next, node.layer);
            index.emplace(node.ids.front(), next);
        }
        die_hole_ldata_t& ldata = holes.layers.at(size_t(node.layer));
        if (node.ids.size() == 1) {
            // Every surviving id starts at a top node listed before it.
            auto it = index.find(node.ids.front());
            if (it != index.end())
                ldata.holes.emplace(it->second, node.polys.front());
        } else {
            ldata.sharedHoles.push_back(node.polys.front());
        }
    }
    holes.holeCount = int(index.size());
}

} // namespace bvslicer
