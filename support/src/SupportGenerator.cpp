#include "support/SupportGenerator.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "bvmesh/Math.h"
#include "support/MeshSurface.h"
#include "support/ModelSliceData.h"
#include "support/PillarSupport.h"
#include "support/SupportLayoutProj.h"
#include "support/SupportLink.h"
#include "support/SupportMesh.h"
#include "support/SupportNormal.h"
#include "support/SupportPartMeshes.h"
#include "support/SupportPt.h"
#include "support/ShellSides.h"
#include "support/SupportUtils.h"

namespace support {

using bvmesh::Vector3;

namespace {

// Every library operation shares the slice cache and the unit mesh cache:
// one at a time, whichever thread calls.
std::mutex& libraryLock()
{
    static std::mutex lock;
    return lock;
}

void report(ProgressCallback cb, void* user, int percent)
{
    if (cb)
        cb(percent, user);
}

// The bar's share of taking each shell's faces by their true side, before
// the other stages of a run on mesh models.
constexpr int kSidesShare = 6;

} // namespace

// Where routing's share of the bar begins. Routing walks every pillar down
// to the plate, so its part of a run grows with the models' height in
// layers: about a quarter of a run up to some 600 layers, a third by 2,000
// layers and over. The stages before it take the rest of the bar; the steps
// between them (contacts kept, their directions) take too little of a run
// for a share of their own. The structures made after routing have the last
// percent, the least the bar can give (and 100 is told once, at the end).
int SupportGenerator::routingStart(float layers)
{
    const float tall = std::clamp((layers - 600.0f) / 1400.0f, 0.0f, 1.0f);
    return 76 - static_cast<int>(std::lround(9.0f * tall));
}

namespace {

// Whether some face of the mesh models looks down once placed (by its
// winding, which the run has turned outward), or a model brings contacts
// of its own: otherwise no contact can be found and nothing is routed. The
// first face looking down ends the search, so a model with overhangs costs
// a few faces.
bool anythingToRoute(const ModelInfo& info)
{
    if (!info.slcModels.empty())
        return true;
    for (const MeshInfoAABB& m : info.meshes) {
        if (!m.contacts.empty())
            return true;
        if (!m.mesh)
            continue;
        const auto& v = m.mesh->vertices();
        const auto& f = m.mesh->indices();
        const float side = m.matrix.determinant() < 0.0f ? -1.0f : 1.0f;
        for (std::size_t t = 0; t + 2 < f.size(); t += 3) {
            if (f[t] >= v.size() || f[t + 1] >= v.size() || f[t + 2] >= v.size())
                continue;
            const bvmesh::Vector3 a = m.matrix * v[f[t]];
            const bvmesh::Vector3 b = m.matrix * v[f[t + 1]];
            const bvmesh::Vector3 c = m.matrix * v[f[t + 2]];
            const float nz = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            if (side * nz < 0.0f)
                return true;
        }
    }
    return false;
}

} // namespace

int SupportGenerator::routingStart(const ModelInfo& info, const SupportParam& param)
{
    // All of the bar goes to the stages before routing when there is
    // nothing to route, as on a shell open at the bottom.
    if (!anythingToRoute(info))
        return 99;
    float top = 0;
    for (const MeshInfoAABB& m : info.meshes)
        top = std::max(top, m.aabb.max.z);
    for (const SlcInfo& m : info.slcModels)
        top = std::max(top, m.aabb.max.z);
    return routingStart(param.layerHeight > 0 ? top / param.layerHeight : 0);
}

namespace {

// The first stages of a run on mesh models, side by side: slicing and
// growing the slice cache, then gathering the faces routing checks a foot
// against, on a helper thread, while the caller's thread finds the contact
// points (neither the points nor the faces read the slice cache; the three
// one after the other took most of a run). The caller's thread only tells the
// progress: its range is shared by the three tracks, weighed by their
// usual time, so the bar moves whenever one goes on; the values reach the
// callback on the caller's thread, rising.
class FrontStages {
public:
    FrontStages(const ModelInfo& info, const SupportParam& param, ModelSliceData& cache)
        : m_info(info), m_param(param), m_cache(cache)
    {
    }

    FrontStages(const FrontStages&) = delete;
    FrontStages& operator=(const FrontStages&) = delete;

    // The helpers cannot be stopped: when the caller's report threw, their
    // end is awaited and their work dropped.
    ~FrontStages() { joinAll(); }

    // Runs the three and waits for them, telling the progress from start to
    // end as they go; throws what any of them threw (the cache's first).
    void run(std::vector<SupportPath>& paths, MeshSurface& surface, ProgressCallback callback, void* user, int start,
             int end)
    {
        m_callback = callback;
        m_user = user;
        m_told = start;
        m_base = start;
        m_end = end;
        // Without threads to be had, a track runs on the caller's thread;
        // its progress is then told once it has ended. The contact points
        // are found on the caller's thread itself: their analysis holds the
        // most of the three for a while and frees it, and there it reuses
        // what the caller's earlier work (the true sides of the models)
        // freed, which a thread of its own would leave unused beside a heap
        // of its own. The face grid follows the slicing on its thread for
        // the same reason: it takes the room the sliced meshes and the
        // openings left, and its one pass is short beside the slicing. The
        // points' steps, the finest of the three, tell what all the tracks
        // have held so far; once they end, the caller waits and tells.
        startOrRun(m_cacheThread, [this] {
            fillCache();
            gatherSurface();
        });
        m_caller = std::this_thread::get_id();
        findPoints();
        m_caller = std::thread::id();
        if (m_reportFailure) {
            joinAll();
            std::rethrow_exception(m_reportFailure);
        }
        relay();
        joinAll();
        for (const std::exception_ptr& failure : {m_cacheFailure, m_pointFailure, m_surfaceFailure})
            if (failure)
                std::rethrow_exception(failure);
        paths = std::move(m_paths);
        surface = std::move(m_surface);
    }

private:
    // Each track reports in steps of its own, 0 to kSteps; slicing takes the
    // cache's first kSliced of them, growing the tables the rest.
    static constexpr int kSteps = 10000;
    static constexpr int kSliced = 8000;
    // The tracks (the cache, the points, the face grid) and their usual
    // shares of the time: the cache and the points take most of it, 45
    // parts each; the face grid, one pass, 10 parts.
    static constexpr int kTracks = 3;
    static constexpr int64_t kWeight[kTracks] = {9, 9, 2};
    struct Snapshot {
        int steps[kTracks];
        bool done[kTracks];
    };

    template <typename Work>
    static void startOrRun(std::thread& thread, Work work)
    {
        try {
            thread = std::thread(work);
        } catch (const std::system_error&) {
            work();
        }
    }

    void joinAll()
    {
        if (m_cacheThread.joinable())
            m_cacheThread.join();
    }

    // Waits for the tracks still running and tells their changes as they
    // come, until all have ended.
    void relay()
    {
        std::vector<Snapshot> held;
        std::unique_lock<std::mutex> guard(m_lock);
        while (true) {
            m_changed.wait(guard, [this] { return (m_cacheDone && m_pointsDone && m_surfaceDone) || !m_held.empty(); });
            held.swap(m_held);
            const bool over = m_cacheDone && m_pointsDone && m_surfaceDone && held.empty();
            // The reports run unlocked, so the stages go on meanwhile.
            guard.unlock();
            tell(held);
            held.clear();
            guard.lock();
            if (over)
                return;
        }
    }

    // Tells the changes held so far, on the caller's thread, without
    // waiting (the points track calls it from its own reports).
    void tellHeld()
    {
        std::vector<Snapshot> held;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            held.swap(m_held);
        }
        tell(held);
    }

    void tell(const std::vector<Snapshot>& held)
    {
        // The bar's range is shared by the tracks still running: when one
        // ends, what is left of the range goes to the others by their
        // weights and the work they have left, so a model on which one
        // track takes nearly all the time (the points of a machined part's
        // long faces) moves the bar all along instead of in the share the
        // others left it.
        for (const Snapshot& now : held) {
            int64_t doneWork = 0, allWork = 0;
            for (int t = 0; t < kTracks; ++t)
                if (!m_ended[t]) {
                    doneWork += kWeight[t] * int64_t{now.steps[t] - m_from[t]};
                    allWork += kWeight[t] * int64_t{kSteps - m_from[t]};
                }
            const double value = allWork > 0 ? m_base + (m_end - m_base) * static_cast<double>(doneWork) /
                                                            static_cast<double>(allWork)
                                             : m_end;
            if (static_cast<int>(value) > m_told) {
                m_told = static_cast<int>(value);
                report(m_callback, m_user, m_told);
            }
            bool rebase = false;
            for (int t = 0; t < kTracks; ++t)
                rebase = rebase || (now.done[t] && !m_ended[t]);
            if (rebase) {
                m_base = value;
                for (int t = 0; t < kTracks; ++t) {
                    m_from[t] = now.steps[t];
                    m_ended[t] = m_ended[t] || now.done[t];
                }
            }
        }
    }

    void fillCache()
    {
        try {
            m_cache.sliceModel(m_info, m_param, &FrontStages::holdCache, this, 0, kSliced);
            m_cache.optimizeData(m_param, &FrontStages::holdCache, this, kSliced, kSteps);
        } catch (...) {
            m_cacheFailure = std::current_exception();
        }
        finish(m_cacheDone, m_cacheSteps);
    }

    void findPoints()
    {
        try {
            SupportPt sampler(m_info.meshes, m_param, m_paths);
            sampler.setProgressCallback(&FrontStages::holdPoints, this, 0, kSteps);
            sampler.generate();
        } catch (...) {
            m_pointFailure = std::current_exception();
        }
        finish(m_pointsDone, m_pointSteps);
    }

    void gatherSurface()
    {
        try {
            m_surface = MeshSurface(m_info.meshes,
                                    [this](int percent) { hold(m_surfaceSteps, percent * (kSteps / 100)); });
        } catch (...) {
            m_surfaceFailure = std::current_exception();
        }
        finish(m_surfaceDone, m_surfaceSteps);
    }

    // Every change is held, with both tracks' steps as they stand, and told
    // in turn: how far the bar moves at each does not depend on when the
    // caller's thread gets to run.
    void finish(bool& done, int& steps)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            done = true;
            steps = kSteps;
            m_held.push_back(snapshot());
        }
        m_changed.notify_one();
    }

    void hold(int& steps, int value)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            steps = std::max(steps, std::min(value, kSteps));
            m_held.push_back(snapshot());
        }
        m_changed.notify_one();
    }

    // The tracks as they stand (called with the lock held).
    Snapshot snapshot() const
    {
        return {{m_cacheSteps, m_pointSteps, m_surfaceSteps}, {m_cacheDone, m_pointsDone, m_surfaceDone}};
    }

    static void holdCache(int value, void* self)
    {
        auto* me = static_cast<FrontStages*>(self);
        me->hold(me->m_cacheSteps, value);
    }

    static void holdPoints(int value, void* self)
    {
        auto* me = static_cast<FrontStages*>(self);
        me->hold(me->m_pointSteps, value);
        if (me->m_caller != std::this_thread::get_id())
            return;
        // On the caller's thread: what the tracks have held is told now. A
        // report that throws ends the run as it would from the wait.
        try {
            me->tellHeld();
        } catch (...) {
            me->m_reportFailure = std::current_exception();
            throw;
        }
    }

    const ModelInfo& m_info;
    const SupportParam& m_param;
    ModelSliceData& m_cache;
    std::vector<SupportPath> m_paths;
    MeshSurface m_surface;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Snapshot> m_held; // the tracks, per change
    int m_cacheSteps = 0;
    int m_pointSteps = 0;
    int m_surfaceSteps = 0;
    bool m_cacheDone = false;
    bool m_pointsDone = false;
    bool m_surfaceDone = false;
    // Each written by its own stage and read only after the joins.
    std::exception_ptr m_cacheFailure;
    std::exception_ptr m_pointFailure;
    std::exception_ptr m_surfaceFailure;
    // The caller's telling: the bar's last value, the value and the tracks'
    // steps where the range was last shared out, and which tracks had ended.
    ProgressCallback m_callback = nullptr;
    void* m_user = nullptr;
    int m_told = 0;
    double m_base = 0;
    int m_end = 0;
    int m_from[kTracks] = {0, 0, 0};
    bool m_ended[kTracks] = {false, false, false};
    // While the points track runs on it, the caller's thread; a failure of
    // a report made from that track's steps.
    std::thread::id m_caller;
    std::exception_ptr m_reportFailure;
    std::thread m_cacheThread;
};

ClipperLib::cInt toUnits(double mm)
{
    return static_cast<ClipperLib::cInt>(std::round(mm * 10000.0));
}

bool positiveFinite(float v)
{
    return std::isfinite(v) && v > 0.0f;
}

} // namespace

// ------------------------------------------------------------ conversions

Vector3 SupportGeneratorImpl::convertPointToVector3(const SupportPoint& p, float h, float offset)
{
    return Vector3(static_cast<float>(static_cast<double>(p.pt.X) / 10000.0),
                   static_cast<float>(static_cast<double>(p.pt.Y) / 10000.0), layerToMM(p.z, h, offset));
}

SupportPoint SupportGeneratorImpl::convertVector3ToPoint(const Vector3& v, float h)
{
    SupportPoint p;
    p.pt = ClipperLib::IntPoint(toUnits(v.x), toUnits(v.y));
    p.z = static_cast<int32_t>(std::trunc(v.z / h));
    return p;
}

float SupportGeneratorImpl::layerToMM(int layer, float h, float offset)
{
    return std::max(0.0f, static_cast<float>(layer) * h + offset);
}

ClipperLib::IntPoint SupportGeneratorImpl::calcInterpolationPoint(const SupportPoint& a, const SupportPoint& b, int z)
{
    if (z == a.z || a.z == b.z)
        return a.pt;
    if (z == b.z)
        return b.pt;
    return SupportUtils::calcInterPoint(a.pt, a.z, b.pt, b.z, z);
}

bool SupportGeneratorImpl::finiteModels(const ModelInfo& info)
{
    const auto finite = [](const bvmesh::Vector3& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    for (std::size_t i = 0; i < info.meshes.size(); ++i) {
        const MeshInfoAABB& m = info.meshes[i];
        bool ok = true;
        for (int r = 0; r < 4 && ok; ++r)
            for (int c = 0; c < 4 && ok; ++c)
                ok = std::isfinite(m.matrix[r][c]);
        if (ok && m.mesh)
            for (const bvmesh::Vector3& v : m.mesh->vertices())
                if (!finite(v)) {
                    ok = false;
                    break;
                }
        if (!ok) {
            printf("support: model %zu has a coordinate that is not a finite number; repair it first\n", i);
            return false;
        }
    }
    for (std::size_t i = 0; i < info.slcModels.size(); ++i) {
        const SlcInfo& m = info.slcModels[i];
        bool ok = true;
        if (m.slcData)
            for (const auto& layer : m.slcData->layers)
                for (const auto& ring : layer)
                    for (const bvmesh::Vector2& v : ring)
                        ok = ok && std::isfinite(v.x) && std::isfinite(v.y);
        if (!ok) {
            printf("support: contour model %zu has a coordinate that is not a finite number\n", i);
            return false;
        }
    }
    return true;
}

bool SupportGeneratorImpl::validParam(const SupportParam& param)
{
    const SupportStructureParam& s = param.structureParam;
    const char* bad = nullptr;
    if (!positiveFinite(param.spacing))
        bad = "spacing";
    else if (!positiveFinite(param.layerHeight) || param.layerHeight < 0.0001f)
        bad = "layer height";
    else if (!positiveFinite(s.postDiameter))
        bad = "post diameter";
    else if (!positiveFinite(s.tipDiameter))
        bad = "tip diameter";
    else if (!positiveFinite(s.baseDiameter))
        bad = "base diameter";
    if (!bad)
        return true;
    printf("support parameter out of range: %s\n", bad);
    return false;
}

// --------------------------------------------------------- small services

int SupportGeneratorImpl::prepareForSupport(const ModelInfo& info, const SupportParam& param,
                                            ProgressCallback callback, void* user)
{
    if (!validParam(param) || !finiteModels(info))
        return -1;
    ModelSliceData* cache = Singleton<ModelSliceData>::instance();
    Singleton<SupportMesh>::instance();
    // Sliced as the automatic run slices it, so that its run finds the cache
    // ready.
    cache->sliceModel(ShellSides::outward(info), param, callback, user, 0, 98);
    cache->optimizeData(param, callback, user, 99, 100);
    return 0;
}

std::vector<MeshTypeInfo> SupportGeneratorImpl::getSupportMeshInfo(SupportType type, const SupportData& data,
                                                                   const SupportStructureParam& shape,
                                                                   float raftHeight)
{
    return SupportPartMeshes::getSupportMesh(type, data, shape, raftHeight);
}

int SupportGeneratorImpl::makeInteriorShell(const ModelInfo& info,
                                            std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>& shell,
                                            const SimpleHollowParam& hollow, ProgressCallback callback, void* user,
                                            int start, int end)
{
    Singleton<ModelSliceData>::instance()->makeInteriorShell(info, shell, hollow, callback, user, start, end);
    return 0;
}

int SupportGeneratorImpl::clearup()
{
    Singleton<ModelSliceData>::instance()->clearup();
    Singleton<SupportMesh>::instance()->destory();
    return 0;
}

StructurePtr SupportGeneratorImpl::generateSingleTreeSupport(const ModelInfo&, const Vector3&, const Vector3&, bool,
                                                             bool, const SupportParam&)
{
    return nullptr;
}

std::vector<StructurePtr> SupportGeneratorImpl::generateSingleLineSupport(const ModelInfo&, const bvmesh::AABB&,
                                                                          const Vector3&, bool, float,
                                                                          const SupportParam&)
{
    return {};
}

// --------------------------------------------------------- automatic run

int SupportGeneratorImpl::generateSupport(std::vector<std::vector<StructurePtr>>& out,
                                          const std::vector<int>& modelIds, const ModelInfo& info,
                                          const SupportParam& param,
                                          const std::vector<SupportDataParamPair>& existing,
                                          ProgressCallback callback, void* user)
{
    if (param.type != Pillar) {
        printf("support type (%i) not supported\n", static_cast<int>(param.type));
        return -1;
    }
    if (!validParam(param) || !finiteModels(info))
        return -1;
    // Every step reads a face's side from its winding: the run sees each
    // shell's faces turned to its outside. On a large scan that takes a
    // tenth of a run: the bar's first percents.
    if (info.meshes.empty() && info.slcModels.empty())
        return generatePillarSupport(out, modelIds, info, param, existing, callback, user);
    report(callback, user, 0);
    int told = 0;
    const ModelInfo outward = ShellSides::outward(info, [&](double share) {
        const int value = static_cast<int>(share * kSidesShare);
        if (value > told) {
            told = value;
            report(callback, user, value);
        }
    });
    return generatePillarSupport(out, modelIds, outward, param, existing, callback, user);
}

void SupportGeneratorImpl::convertSupportPoints(const std::vector<SupportDataParamPair>& existing, float layerHeight,
                                                std::vector<EarlierContact>& earlier)
{
    for (const SupportDataParamPair& e : existing) {
        // Stored projects may hold supports without points, or damaged ones:
        // nothing to keep.
        if (e.data.path.empty())
            continue;
        const Vector3& p = e.data.path.front();
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || std::fabs(p.x) > 1e6f ||
            std::fabs(p.y) > 1e6f || std::fabs(p.z) > 1e6f)
            continue;
        SupportPoint sp;
        sp.pt = ClipperLib::IntPoint(toUnits(p.x), toUnits(p.y));
        sp.z = static_cast<int32_t>(std::trunc(p.z / layerHeight));
        earlier.emplace_back(sp, e.param.tipDiameter);
    }
}

void SupportGeneratorImpl::saveSupportContacts(std::vector<SupportPath>& paths, float layerHeight)
{
    for (SupportPath& p : paths) {
        if (p.points.empty())
            continue;
        const SupportPoint& first = p.points.front();
        p.position = Vector3(static_cast<float>(static_cast<double>(first.pt.X) / 10000.0),
                             static_cast<float>(static_cast<double>(first.pt.Y) / 10000.0),
                             static_cast<float>(first.z) * layerHeight);
    }
}

void SupportGeneratorImpl::filterSupportPath(std::vector<SupportPath>& paths, const std::vector<int>& modelIds)
{
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [&modelIds](const SupportPath& p) {
                                   return std::find(modelIds.begin(), modelIds.end(), p.id) == modelIds.end();
                               }),
                paths.end());
}

void SupportGeneratorImpl::getOldContactPtIfRegenSupport(const ModelInfo& info, std::vector<SupportPath>& paths,
                                                         float layerHeight)
{
    for (std::size_t i = 0; i < info.meshes.size(); ++i) {
        const MeshInfoAABB& model = info.meshes[i];
        if (!model.regenerate)
            continue;
        const int id = static_cast<int>(i);
        paths.erase(std::remove_if(paths.begin(), paths.end(), [id](const SupportPath& p) { return p.id == id; }),
                    paths.end());
        for (const SupportContactInfo& c : model.contacts) {
            const Vector3& q = c.position;
            if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || std::fabs(q.x) > 1e6f ||
                std::fabs(q.y) > 1e6f || std::fabs(q.z) > 1e6f)
                continue; // a damaged stored contact
            SupportPath path;
            SupportPoint sp;
            sp.pt = ClipperLib::IntPoint(toUnits(c.position.x), toUnits(c.position.y));
            sp.z = static_cast<int32_t>(std::trunc(static_cast<double>(c.position.z / layerHeight) + 0.5));
            path.points.push_back(sp);
            path.position = c.position;
            path.transform = c.transform;
            path.id = id;
            paths.push_back(path);
        }
    }
}

StructurePtr SupportGeneratorImpl::convertNodeToStructrue(const SupportMesh& meshCache, const PathNode& node,
                                                          const SupportParam& param)
{
    auto s = std::make_shared<SupportStructure>();
    s->type = node.supportStructureType();
    SupportData& d = s->data;
    d.mark = false;
    d.topTip = node.topTip;
    d.bottomPart = node.bottomPart;
    d.onModel = node.onModel;
    d.position = node.position;
    d.transform = node.transform;
    const float h = param.layerHeight;
    const std::size_t n = node.points.size();
    d.path.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const SupportPoint& p = node.points[i];
        float e = 0.0f;
        if (i == 0 && node.topTip)
            e = 0.5f * h;
        else if (i + 1 == n && node.bottomPart && p.z > 0)
            e = -0.5f * h;
        d.path.push_back(convertPointToVector3(p, h, e));
    }
    s->meshes = SupportPartMeshes::getTreeMeshInfo(meshCache, d, param.structureParam, Vector3::negativeUnitZ,
                                                   param.raftHeight);
    return s;
}

bool SupportGeneratorImpl::keepNode(const PathNode& node, const SupportParam& param)
{
    if (node.points.empty())
        return false;
    const int raftLayer = static_cast<int>((0.5f * param.layerHeight + param.raftHeight) / param.layerHeight);
    const std::size_t count = node.points.size();
    const int lastLayer = node.points.back().z;
    const std::size_t minimum = node.topTip ? 3 : 2;
    if (lastLayer > raftLayer && count < minimum)
        return false;
    if (count >= 3 && param.exteriorSupport && node.bottomPart && lastLayer > raftLayer)
        return false;
    return true;
}

void SupportGeneratorImpl::filterStructures(std::vector<std::vector<StructurePtr>>& out,
                                            const std::vector<int>& modelIds)
{
    std::vector<std::vector<StructurePtr>> chosen;
    chosen.reserve(modelIds.size());
    for (int id : modelIds)
        chosen.push_back(id >= 0 && static_cast<std::size_t>(id) < out.size() ? out[static_cast<std::size_t>(id)]
                                                                              : std::vector<StructurePtr>{});
    out.swap(chosen);
}

void SupportGeneratorImpl::countLeftContacts(const std::vector<SupportPath>& paths,
                                             const std::vector<PathNode*>& kept,
                                             const std::vector<int>& modelIds, const SupportParam& param)
{
    // A contact is held when a support handed back names it: its pillar
    // (a Y-merge's pillars both stand, each naming its own contact). Those
    // left are the ones routing found no way down for that clears the
    // model at these settings; they are told and handed back as one list,
    // counted by the structures themselves rather than by the steps that
    // dropped them, which counted a contact dropped by one step and held
    // by the next as left.
    // A contact on the plate stands on it, and one whose direction does not
    // look down hangs over nothing: routing gives neither a support, and
    // neither is left.
    const int plate = SupportUtils::mmToLayerCount(param.raftHeight, param.layerHeight);
    std::vector<char> held(paths.size(), 0);
    for (std::size_t k = 0; k < paths.size(); ++k)
        held[k] = paths[k].points.empty() || paths[k].points[0].z <= plate || paths[k].normal.z >= -0.001f;
    for (const PathNode* each : kept) {
        const PathNode& node = *each;
        if (node.contact >= 0 && static_cast<std::size_t>(node.contact) < held.size() &&
            std::find(modelIds.begin(), modelIds.end(), node.id) != modelIds.end())
            held[static_cast<std::size_t>(node.contact)] = 1;
    }
    m_leftPaths.clear();
    for (std::size_t k = 0; k < paths.size(); ++k)
        if (!held[k])
            m_leftPaths.push_back(paths[k]);
    m_leftContacts = static_cast<int>(m_leftPaths.size());
    if (m_leftContacts > 0)
        printf("support: %d contacts left without a support: no way down from them stays out of the model\n",
               m_leftContacts);
}

int SupportGeneratorImpl::generatePillarSupport(std::vector<std::vector<StructurePtr>>& out,
                                                const std::vector<int>& modelIds, const ModelInfo& info,
                                                const SupportParam& param,
                                                const std::vector<SupportDataParamPair>& existing,
                                                ProgressCallback callback, void* user)
{
    out.resize(modelIds.size());
    if (info.meshes.empty() && info.slcModels.empty())
        return 0;
    ModelSliceData* cache = Singleton<ModelSliceData>::instance();
    const SupportMesh* meshCache = Singleton<SupportMesh>::instance();
    std::vector<bvmesh::AABB> boxes;
    for (const MeshInfoAABB& m : info.meshes)
        boxes.push_back(m.aabb);
    for (const SlcInfo& m : info.slcModels)
        boxes.push_back(m.aabb);
    std::vector<EarlierContact> earlier;
    convertSupportPoints(existing, param.layerHeight, earlier);

    // The faces routing checks a foot against are gathered beside the
    // contact points; whether they are used is settled once the points are
    // known.
    MeshSurface surface;
    std::vector<SupportPath> paths;
    const int routed = SupportGenerator::routingStart(info, param);
    if (info.slcModels.empty()) {
        FrontStages(info, param, *cache).run(paths, surface, callback, user, kSidesShare, routed);
    } else {
        cache->sliceModel(info, param, callback, user, 0, 8);
        cache->optimizeData(param, callback, user, 9, 10);
        SupportLayoutProj layout;
        layout.setProgressCallback(callback, user, 11, routed, !earlier.empty());
        layout.makeLayout(cache->sliceData(), param, boxes, paths, earlier);
    }
    saveSupportContacts(paths, param.layerHeight);
    filterSupportPath(paths, modelIds);
    getOldContactPtIfRegenSupport(info, paths, param.layerHeight);
    SupportNormal::generatePathNormal(paths, info, param);

    std::vector<std::shared_ptr<PathNode>> nodes;
    {
        PillarSupport router(cache);
        // Contour-stack models have no faces to check a foot against: their
        // sections are all routing knows of them.
        if (info.slcModels.empty() && !paths.empty()) {
            if (!surface.empty())
                router.setSurface(&surface);
        }
        router.generatePaths(nodes, paths, param, callback, user, routed, 99);
    }
    // Routing was the last to read the model's faces.
    surface = MeshSurface();
    m_leftContacts = 0;
    m_leftPaths.clear();
    if (paths.empty())
        return 0;

    // The nodes that become structures, known before any is built so that
    // the contacts left without one are told from them and the contact list
    // is let go before the structures' parts are placed.
    const std::size_t models = info.meshes.size() + info.slcModels.size();
    std::vector<PathNode*> kept;
    std::vector<std::size_t> perModel(models, 0);
    for (const auto& node : nodes) {
        if (!node || !keepNode(*node, param))
            continue;
        if (node->id < 0 || static_cast<std::size_t>(node->id) >= models)
            continue;
        kept.push_back(node.get());
        ++perModel[static_cast<std::size_t>(node->id)];
    }
    countLeftContacts(paths, kept, modelIds, param);
    std::vector<SupportPath>().swap(paths);

    out.resize(models);
    for (std::size_t k = 0; k < models; ++k)
        out[k].reserve(perModel[k]);
    // Each node's structure, found by the node when the links are joined;
    // a node's points are let go once its structure holds its path.
    std::vector<std::pair<const PathNode*, StructurePtr>> made;
    made.reserve(kept.size());
    for (PathNode* node : kept) {
        StructurePtr s = convertNodeToStructrue(*meshCache, *node, param);
        out[static_cast<std::size_t>(node->id)].push_back(s);
        made.emplace_back(node, std::move(s));
        std::vector<SupportPoint>().swap(node->points);
    }
    std::vector<PathNode*>().swap(kept);
    std::sort(made.begin(), made.end(),
              [](const auto& a, const auto& b) { return std::less<const PathNode*>()(a.first, b.first); });
    auto structureOf = [&made](const PathNode* node) -> const StructurePtr* {
        const auto it = std::lower_bound(
            made.begin(), made.end(), node,
            [](const auto& entry, const PathNode* key) { return std::less<const PathNode*>()(entry.first, key); });
        return it != made.end() && it->first == node ? &it->second : nullptr;
    };
    for (const auto& entry : made) {
        const std::vector<std::shared_ptr<PathNode>> joined = entry.first->connections();
        std::size_t found = 0;
        for (const auto& m : joined)
            found += structureOf(m.get()) != nullptr;
        entry.second->links.reserve(found);
        for (const auto& m : joined)
            if (const StructurePtr* linked = structureOf(m.get()))
                entry.second->links.push_back(*linked);
    }
    filterStructures(out, modelIds);
    report(callback, user, 100);
    return 0;
}

// ------------------------------------------------------- single supports

StructurePtr SupportGeneratorImpl::generateSinglePillarSupport_2(const ModelInfo&, const Vector3& point1,
                                                                 const Vector3& normal1, const Vector3& point2,
                                                                 const Vector3& normal2, bool topTip,
                                                                 bool bottomPart, const SupportParam& param)
{
    if (!validParam(param))
        return nullptr;
    ModelSliceData* cache = Singleton<ModelSliceData>::instance();
    const SupportMesh* meshCache = Singleton<SupportMesh>::instance();
    if (cache->m_sliceData.layers.empty()) {
        printf("call beginSupport first!\n");
        return nullptr;
    }
    const bool secondHigher = point2.z > point1.z;
    const Vector3 U = secondHigher ? point2 : point1;
    const Vector3 upperNormal = secondHigher ? normal2 : normal1;
    const Vector3 L = secondHigher ? point1 : point2;
    const Vector3 lowerNormal = secondHigher ? normal1 : normal2;

    const Vector3 d = L - U;
    const float len = d.length();
    const Vector3 u = len > 0.0f ? d * (1.0f / len) : d;
    const float limit = 45.0f * bvmesh::Math::deg2Rad;
    if (-u.z - std::cos(limit) <= 0.001f)
        return nullptr;

    const SupportStructureParam& shape = param.structureParam;
    const float t = SupportUtils::calcTipLength(shape);
    const float D = shape.postDiameter;
    const float dh = std::sqrt(d.x * d.x + d.y * d.y);
    const float J = dh / std::tan(limit);
    const float H = U.z - L.z;
    auto reach = [&](const Vector3& n) {
        const float a = t * n.x, b = t * n.y;
        return a * a + b * b > D * D ? D / std::sqrt(n.x * n.x + n.y * n.y) : t;
    };
    const bool bottomTip = bottomPart && L.z - param.raftHeight > 0.001f;
    float c = 0.0f, e = 0.0f, c2 = 0.0f, e2 = 0.0f;
    if (topTip) {
        c = D;
        e = reach(upperNormal);
    }
    if (bottomTip) {
        c2 = D;
        e2 = reach(lowerNormal);
    }
    float topX = upperNormal.x, topY = upperNormal.y;
    float bottomX = lowerNormal.x, bottomY = lowerNormal.y;
    if (J > H - c - c2 || J > H - e - e2) {
        topX = u.x;
        topY = u.y;
        bottomX = -u.x;
        bottomY = -u.y;
        const float R = H - J;
        if (R > 0.001f) {
            if (topTip && bottomTip) {
                e = R / 2;
                e2 = 0.0f;
            } else if (topTip) {
                e = R;
            } else if (bottomTip) {
                e2 = R;
                e = 0.0f;
            }
        }
    }
    std::vector<Vector3> line{U};
    if (e > 0.001f)
        line.emplace_back(U.x + topX * e, U.y + topY * e, U.z - e);
    if (e2 > 0.001f)
        line.emplace_back(L.x + bottomX * e2, L.y + bottomY * e2, L.z + e2);
    line.push_back(L);

    SupportPath check;
    check.points.push_back(convertVector3ToPoint(e > 0.001f ? line[1] : U, param.layerHeight));
    check.points.push_back(convertVector3ToPoint(e2 > 0.001f ? line[line.size() - 2] : L, param.layerHeight));
    cache->optimizeData(param, nullptr, nullptr, 0, 100);
    PillarSupport router(cache);
    if (!router.checkPath(check))
        return nullptr;

    auto s = std::make_shared<SupportStructure>();
    s->type = Main;
    s->data.mark = false;
    s->data.topTip = topTip;
    s->data.bottomPart = bottomPart;
    s->data.onModel = L.z - param.raftHeight > 0.001f;
    s->data.path = line;
    s->data.position = Vector3(0.0f, 0.0f, 0.0f);
    // The identity, not a zero matrix: the scene places the contact marker
    // with it and stores it with the project.
    s->data.transform = bvmesh::Matrix4::identity;
    s->meshes = SupportPartMeshes::getTreeMeshInfo(*meshCache, s->data, shape, u, param.raftHeight);
    return s;
}

void SupportGeneratorImpl::convertSupportDataToPathNode(const std::vector<SupportData>& existing, float layerHeight,
                                                        std::vector<std::shared_ptr<PathNode>>& nodes,
                                                        std::map<std::shared_ptr<PathNode>, int>& indexOf)
{
    nodes.resize(existing.size());
    for (std::size_t i = 0; i < existing.size(); ++i) {
        auto node = std::make_shared<PathNode>();
        node->id = 0;
        node->topTip = existing[i].topTip;
        node->bottomPart = existing[i].bottomPart;
        for (const Vector3& p : existing[i].path)
            node->points.push_back(convertVector3ToPoint(p, layerHeight));
        nodes[i] = node;
        indexOf[node] = static_cast<int>(i);
    }
}

std::vector<StructurePtr> SupportGeneratorImpl::generateSinglePillarSupport_1(const ModelInfo& info,
                                                                              const std::vector<SupportData>& existing,
                                                                              const Vector3& contact,
                                                                              const Vector3& normal,
                                                                              const SupportParam& param)
{
    std::vector<StructurePtr> result;
    if (contact.z - 0.01f < -0.001f)
        return result;
    if (!validParam(param))
        return result;
    ModelSliceData* cache = Singleton<ModelSliceData>::instance();
    const SupportMesh* meshCache = Singleton<SupportMesh>::instance();
    if (cache->m_sliceData.layers.empty()) {
        printf("call beginSupport first!\n");
        return result;
    }
    const float h = param.layerHeight;
    SupportPath path;
    path.points.push_back(convertVector3ToPoint(contact, h));
    path.position = contact;
    path.normal = normal;
    cache->optimizeData(param, nullptr, nullptr, 0, 100);
    std::vector<std::shared_ptr<PathNode>> nodes;
    PillarSupport router(cache);
    MeshSurface surface;
    if (info.slcModels.empty()) {
        surface = MeshSurface(ShellSides::outward(info).meshes);
        if (!surface.empty())
            router.setSurface(&surface);
    }
    router.generatePaths(nodes, {path}, param, nullptr, nullptr, 0, 100);
    if (nodes.empty() || !nodes.front())
        return result;
    const std::shared_ptr<PathNode> pillar = nodes.front();
    if (!pillar->points.empty()) {
        pillar->points.front().z += 1;
        if (pillar->points.back().z - 1 > 0)
            pillar->points.back().z -= 1;
    }
    std::vector<std::shared_ptr<PathNode>> existingNodes;
    std::map<std::shared_ptr<PathNode>, int> indexOf;
    if (!existing.empty()) {
        convertSupportDataToPathNode(existing, h, existingNodes, indexOf);
        SupportLink linker;
        linker.init(cache, param);
        std::vector<std::shared_ptr<PathNode>> braces;
        linker.linkSupports(existingNodes, pillar, braces);
        nodes.insert(nodes.begin() + 1, braces.begin(), braces.end());
    }
    std::map<std::shared_ptr<PathNode>, StructurePtr> made;
    for (const auto& node : nodes) {
        if (!node)
            continue;
        auto s = std::make_shared<SupportStructure>();
        s->type = node->supportStructureType();
        s->data.topTip = node->topTip;
        s->data.bottomPart = node->bottomPart;
        s->data.onModel = node->onModel;
        s->data.position = node->position;
        s->data.transform = node->transform;
        for (const SupportPoint& p : node->points)
            s->data.path.push_back(convertPointToVector3(p, h, 0.0f));
        s->meshes = SupportPartMeshes::getTreeMeshInfo(*meshCache, s->data, param.structureParam, normal,
                                                       param.raftHeight);
        result.push_back(s);
        made.emplace(node, s);
    }
    for (const auto& node : nodes) {
        const auto self = made.find(node);
        if (self == made.end())
            continue;
        for (const auto& m : node->connections()) {
            const auto it = made.find(m);
            if (it != made.end()) {
                self->second->links.push_back(it->second);
                continue;
            }
            const auto old = indexOf.find(m);
            if (old != indexOf.end())
                self->second->linkedIndices.push_back(old->second);
        }
    }
    return result;
}

// ----------------------------------------------------------------- facade

int SupportGenerator::prepareForSupport(const ModelInfo& info, const SupportParam& param, ProgressCallback callback,
                                        void* user)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    return SupportGeneratorImpl().prepareForSupport(info, param, callback, user);
}

int SupportGenerator::generateSupport(std::vector<std::vector<StructurePtr>>& out, const std::vector<int>& modelIds,
                                      const ModelInfo& info, const SupportParam& param,
                                      const std::vector<SupportDataParamPair>& existing, ProgressCallback callback,
                                      void* user)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    SupportGeneratorImpl impl;
    const int result = impl.generateSupport(out, modelIds, info, param, existing, callback, user);
    m_leftContacts = impl.m_leftContacts;
    m_leftPaths = impl.m_leftPaths;
    return result;
}

StructurePtr SupportGenerator::generateSinglePillarSupport_2(const ModelInfo& info, const Vector3& point1,
                                                             const Vector3& normal1, const Vector3& point2,
                                                             const Vector3& normal2, bool topTip, bool bottomPart,
                                                             const SupportParam& param)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    return SupportGeneratorImpl().generateSinglePillarSupport_2(info, point1, normal1, point2, normal2, topTip,
                                                                bottomPart, param);
}

std::vector<StructurePtr> SupportGenerator::generateSinglePillarSupport_1(const ModelInfo& info,
                                                                          const std::vector<SupportData>& existing,
                                                                          const Vector3& contact,
                                                                          const Vector3& normal,
                                                                          const SupportParam& param)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    return SupportGeneratorImpl().generateSinglePillarSupport_1(info, existing, contact, normal, param);
}

std::vector<MeshTypeInfo> SupportGenerator::getSupportMeshInfo(SupportType type, const SupportData& data,
                                                               const SupportStructureParam& shape, float raftHeight)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    return SupportGeneratorImpl().getSupportMeshInfo(type, data, shape, raftHeight);
}

int SupportGenerator::makeInteriorShell(const ModelInfo& info,
                                        std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>& shell,
                                        const SimpleHollowParam& hollow, ProgressCallback callback, void* user,
                                        int start, int end)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    return SupportGeneratorImpl().makeInteriorShell(info, shell, hollow, callback, user, start, end);
}

int SupportGenerator::clearup()
{
    std::lock_guard<std::mutex> lock(libraryLock());
    return SupportGeneratorImpl().clearup();
}

StructurePtr SupportGenerator::generateSingleTreeSupport(const ModelInfo& info, const Vector3& a, const Vector3& b,
                                                         bool topTip, bool bottomPart, const SupportParam& param)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    return SupportGeneratorImpl().generateSingleTreeSupport(info, a, b, topTip, bottomPart, param);
}

std::vector<StructurePtr> SupportGenerator::generateSingleLineSupport(const ModelInfo& info, const bvmesh::AABB& box,
                                                                      const Vector3& v, bool flag, float value,
                                                                      const SupportParam& param)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    return SupportGeneratorImpl().generateSingleLineSupport(info, box, v, flag, value, param);
}

} // namespace support
