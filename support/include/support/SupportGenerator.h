#pragma once

// The support library's entry for the rest of the application: slice-cache
// preparation, the automatic run, single supports placed by hand, the parts
// of one support, interior shells and the emptying of the caches. Every
// operation holds one library-wide lock: all of them share the slice cache
// and the unit mesh cache.

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/Vector3.h"
#include "support/PathNode.h"
#include "support/SupportData.h"
#include "support/SupportTraction.h"

namespace support {

class ModelSliceData;
class SupportMesh;

using StructurePtr = std::shared_ptr<SupportStructure>;

class SupportGeneratorImpl {
public:
    int prepareForSupport(const ModelInfo& info, const SupportParam& param, ProgressCallback callback, void* user);
    int generateSupport(std::vector<std::vector<StructurePtr>>& out, const std::vector<int>& modelIds,
                        const ModelInfo& info, const SupportParam& param,
                        const std::vector<SupportDataParamPair>& existing, ProgressCallback callback, void* user);
    StructurePtr generateSinglePillarSupport_2(const ModelInfo& info, const bvmesh::Vector3& point1,
                                               const bvmesh::Vector3& normal1, const bvmesh::Vector3& point2,
                                               const bvmesh::Vector3& normal2, bool topTip, bool bottomPart,
                                               const SupportParam& param);
    std::vector<StructurePtr> generateSinglePillarSupport_1(const ModelInfo& info,
                                                            const std::vector<SupportData>& existing,
                                                            const bvmesh::Vector3& contact,
                                                            const bvmesh::Vector3& normal, const SupportParam& param);
    std::vector<MeshTypeInfo> getSupportMeshInfo(SupportType type, const SupportData& data,
                                                 const SupportStructureParam& shape, float raftHeight);
    int makeInteriorShell(const ModelInfo& info, std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>& shell,
                          const SimpleHollowParam& hollow, ProgressCallback callback, void* user, int start, int end);
    int clearup();
    StructurePtr generateSingleTreeSupport(const ModelInfo&, const bvmesh::Vector3&, const bvmesh::Vector3&, bool,
                                           bool, const SupportParam&);
    std::vector<StructurePtr> generateSingleLineSupport(const ModelInfo&, const bvmesh::AABB&,
                                                        const bvmesh::Vector3&, bool, float, const SupportParam&);

    // Steps of the run.
    int generatePillarSupport(std::vector<std::vector<StructurePtr>>& out, const std::vector<int>& modelIds,
                              const ModelInfo& info, const SupportParam& param,
                              const std::vector<SupportDataParamPair>& existing, ProgressCallback callback,
                              void* user);
    static void convertSupportPoints(const std::vector<SupportDataParamPair>& existing, float layerHeight,
                                     std::vector<EarlierContact>& earlier);
    static void filterSupportPath(std::vector<SupportPath>& paths, const std::vector<int>& modelIds);
    static void getOldContactPtIfRegenSupport(const ModelInfo& info, std::vector<SupportPath>& paths,
                                              float layerHeight);
    static StructurePtr convertNodeToStructrue(const SupportMesh& meshCache, const PathNode& node,
                                               const SupportParam& param);
    static void filterStructures(std::vector<std::vector<StructurePtr>>& out, const std::vector<int>& modelIds);
    // Whether a routed node becomes a structure: paths too short for their
    // tip that miss the raft, and feet on the model when only exterior
    // supports are wanted, are dropped.
    static bool keepNode(const PathNode& node, const SupportParam& param);
    static void saveSupportContacts(std::vector<SupportPath>& paths, float layerHeight);
    static void convertSupportDataToPathNode(const std::vector<SupportData>& existing, float layerHeight,
                                             std::vector<std::shared_ptr<PathNode>>& nodes,
                                             std::map<std::shared_ptr<PathNode>, int>& indexOf);

    static bvmesh::Vector3 convertPointToVector3(const SupportPoint& p, float h, float offset);
    static SupportPoint convertVector3ToPoint(const bvmesh::Vector3& v, float h);
    static float layerToMM(int layer, float h, float offset);
    static ClipperLib::IntPoint calcInterpolationPoint(const SupportPoint& a, const SupportPoint& b, int z);

    // Spacing, layer height (at least 0.0001 mm), post, tip and base
    // diameters must be positive and finite; prints why not.
    static bool validParam(const SupportParam& param);
    // Every vertex, placement and contour point is a finite number; prints
    // which model is not. A NaN vertex would slice to nothing and the run
    // would end with no supports as if there were no overhangs.
    static bool finiteModels(const ModelInfo& info);

    // The contacts that needed a support and that no structure handed back
    // holds (`kept` are the routed nodes that become structures; only those
    // of `modelIds` are handed back): the list and its count.
    void countLeftContacts(const std::vector<SupportPath>& paths, const std::vector<PathNode*>& kept,
                           const std::vector<int>& modelIds, const SupportParam& param);

    // Contacts of the last run that were left without a support, because no
    // way down from them stays out of the model: m_leftContacts is the size
    // of m_leftPaths.
    int m_leftContacts = 0;
    std::vector<SupportPath> m_leftPaths;
};

class SupportGenerator {
public:
    int prepareForSupport(const ModelInfo& info, const SupportParam& param, ProgressCallback callback, void* user);
    int generateSupport(std::vector<std::vector<StructurePtr>>& out, const std::vector<int>& modelIds,
                        const ModelInfo& info, const SupportParam& param,
                        const std::vector<SupportDataParamPair>& existing, ProgressCallback callback, void* user);
    StructurePtr generateSinglePillarSupport_2(const ModelInfo& info, const bvmesh::Vector3& point1,
                                               const bvmesh::Vector3& normal1, const bvmesh::Vector3& point2,
                                               const bvmesh::Vector3& normal2, bool topTip, bool bottomPart,
                                               const SupportParam& param);
    std::vector<StructurePtr> generateSinglePillarSupport_1(const ModelInfo& info,
                                                            const std::vector<SupportData>& existing,
                                                            const bvmesh::Vector3& contact,
                                                            const bvmesh::Vector3& normal, const SupportParam& param);
    std::vector<MeshTypeInfo> getSupportMeshInfo(SupportType type, const SupportData& data,
                                                 const SupportStructureParam& shape, float raftHeight);
    int makeInteriorShell(const ModelInfo& info, std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>& shell,
                          const SimpleHollowParam& hollow, ProgressCallback callback, void* user, int start, int end);
    int clearup();
    StructurePtr generateSingleTreeSupport(const ModelInfo& info, const bvmesh::Vector3& a, const bvmesh::Vector3& b,
                                           bool topTip, bool bottomPart, const SupportParam& param);
    std::vector<StructurePtr> generateSingleLineSupport(const ModelInfo& info, const bvmesh::AABB& box,
                                                        const bvmesh::Vector3& v, bool flag, float value,
                                                        const SupportParam& param);

    // Contacts the last generateSupport left without a support (no way down
    // from them stays out of the model); the user is told how many. No
    // structure handed back holds them.
    int leftContacts() const { return m_leftContacts; }
    // Those contacts, as routing was handed them (position and normal);
    // leftContacts() is its size.
    const std::vector<SupportPath>& leftContactPaths() const { return m_leftPaths; }

    // Where routing's share of a run's bar begins, for models `layers`
    // layers tall: the bar up to it is the slicing's and the contact
    // points', the rest routing's.
    static int routingStart(float layers);
    // The same for a run on these models: 99 (no share) when no face of
    // theirs looks down and none brings contacts of its own, so that nothing
    // will be routed.
    static int routingStart(const ModelInfo& info, const SupportParam& param);

private:
    int m_leftContacts = 0;
    std::vector<SupportPath> m_leftPaths;
};

} // namespace support
