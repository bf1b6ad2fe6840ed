#pragma once

#include <map>
#include <memory>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "graph/SupportTypes.h"
#include "graph/Types.h"

namespace graph {

// Support-generation parameters as the user interface hands them on: the
// raft under the supported models (type, thickness and margin, mm) and the
// generator's own parameters.
struct SupportParam {
    SupportRaftType raftType = RaftNone;
    float raftThickness = 0.2f;
    float raftMargin = 0.1f;
    support::SupportParam param;
};

// A model's placement saved before an edit.
struct ModelTransform {
    bvmesh::Matrix4 transformedMatrix = bvmesh::Matrix4::identity;
    bvmesh::Matrix4 initMatrix = bvmesh::Matrix4::identity;
    bvmesh::Matrix4 raftMatrix = bvmesh::Matrix4::identity;
    std::map<std::shared_ptr<Support>, bvmesh::Matrix4> supportMatrices;
};

// The support state of one model.
struct ModelSupportData {
    std::shared_ptr<Model> model;
    std::vector<std::shared_ptr<Support>> supports;
    std::vector<std::shared_ptr<SupportContact>> contacts;
    std::shared_ptr<SupportRaft> raft;
};

// Working lists shared across render-mode switches and undo commands:
// snapshots of supports and holes with what changed since, and the models,
// labels and placements that commands hand each other. Holds shared
// references only; entries are compared by object identity.
class DataCache {
public:
    DataCache();

    // Support snapshot and changes.
    void initCachedSupport();
    void addCachedSupport(const std::vector<std::shared_ptr<Support>>& supports);
    void removeCachedSupport(const std::vector<std::shared_ptr<Support>>& supports);
    void getCachedSupport(std::vector<std::shared_ptr<Support>>& added, std::vector<std::shared_ptr<Support>>& removed,
                          std::map<std::shared_ptr<Model>, std::shared_ptr<SupportRaft>>& rafts) const;
    const std::vector<float>& getSupportModelZCached() const { return m_supportModelZ; }
    void clearCachedSupport();
    static bool supportInCached(const std::shared_ptr<Support>& support,
                                const std::vector<std::shared_ptr<Support>>& list, size_t* index = nullptr);

    // Supports without a model, and the parameters.
    void addUnattachedSupport(const std::shared_ptr<Support>& support);
    void removeUnattachedSupport(const std::shared_ptr<Support>& support);
    void clearUnattachedSupport() { m_unattachedSupports.clear(); }
    const std::vector<std::shared_ptr<Support>>& unattachedSupports() const { return m_unattachedSupports; }
    std::vector<std::shared_ptr<Support>> getAttachedSupport() const;
    static bool isSupportAttached(const std::shared_ptr<Support>& support);
    void setSupportParam(const SupportParam& param);
    SupportParam& workSupportParam() { return m_workSupportParam; }
    SupportParam& supportParam() { return m_supportParam; }
    // The support type of the scene's current mode (support editing reads
    // the working record).
    support::SupportType getCurrentSupportType() const;

    // Hole snapshot and changes.
    void initCachedHole();
    void addCachedHole(const std::shared_ptr<HoleStructure>& hole);
    void addCachedHole(const std::vector<std::shared_ptr<HoleStructure>>& holes);
    void removeCachedHole(const std::shared_ptr<HoleStructure>& hole);
    void removeCachedHole(const std::vector<std::shared_ptr<HoleStructure>>& holes);
    void addCacheModel(const std::shared_ptr<Model>& model);
    void addCacheModels(const std::vector<std::shared_ptr<Model>>& models);
    void removeCacheModel(const std::shared_ptr<Model>& model);
    void removeCacheModels(const std::vector<std::shared_ptr<Model>>& models);
    void getCachedHole(std::vector<std::shared_ptr<HoleStructure>>& addedHoles,
                       std::vector<std::shared_ptr<HoleStructure>>& removedHoles,
                       std::vector<std::shared_ptr<Model>>& addedModels,
                       std::vector<std::shared_ptr<Model>>& removedModels) const;
    void clearCachedHole();
    static bool isHoleCached(const std::shared_ptr<HoleStructure>& hole,
                             const std::vector<std::shared_ptr<HoleStructure>>& list);
    static bool isModelCached(const std::shared_ptr<Model>& model, const std::vector<std::shared_ptr<Model>>& list);

    // Models, labels, placements and support data.
    const std::vector<std::shared_ptr<Model>>& sceneModels() const { return m_sceneModels; }
    void setSceneModels(const std::vector<std::shared_ptr<Model>>& models);
    const std::vector<std::shared_ptr<Model>>& srcModels() const { return m_srcModels; }
    const std::vector<std::shared_ptr<Model>>& dstModels() const { return m_dstModels; }
    void addSrcModels(const std::vector<std::shared_ptr<Model>>& models);
    void addDstModels(const std::vector<std::shared_ptr<Model>>& models);
    void removeSrcModels(const std::vector<std::shared_ptr<Model>>& models);
    void removeDstModels(const std::vector<std::shared_ptr<Model>>& models);
    void clearCachedModels();
    float modelUp() const { return m_modelUp; }
    void setModelUp(float up) { m_modelUp = up; }
    const std::vector<std::shared_ptr<FontModel>>& fontModels() const { return m_fontModels; }
    void addFontModel(const std::shared_ptr<FontModel>& label);
    void clearFontModels() { m_fontModels.clear(); }
    void initModelMatrix(const std::vector<std::shared_ptr<Model>>& models);
    void clearModelMatrix() { m_modelMatrix.clear(); }
    std::map<std::shared_ptr<Model>, ModelTransform>& modelMatrix() { return m_modelMatrix; }
    std::vector<ModelSupportData>& modelSupportDatas() { return m_modelSupportDatas; }

    // The cache's side of a render-mode switch. Entering support editing (2)
    // takes a fresh support snapshot and starts from the stored parameters;
    // entering hole editing (3) takes a fresh hole snapshot. Leaving a mode
    // (after the caller has read the changes it needs) releases that mode's
    // snapshot, so the cached objects do not outlive their mode.
    void enterRenderMode(RenderMode mode);
    void leaveRenderMode(RenderMode mode);

    // Read-only views for callers that replay the changes.
    const std::vector<std::shared_ptr<Support>>& cachedSupports() const { return m_cachedSupports; }
    const std::vector<std::shared_ptr<HoleStructure>>& cachedHoles() const { return m_cachedHoles; }

private:
    SupportParam m_workSupportParam;
    SupportParam m_supportParam;
    std::vector<std::shared_ptr<Support>> m_cachedSupports;
    std::map<std::shared_ptr<Model>, std::shared_ptr<SupportRaft>> m_cachedRafts;
    std::vector<std::shared_ptr<Support>> m_addedSupports;
    std::vector<std::shared_ptr<Support>> m_removedSupports;
    std::vector<std::shared_ptr<Support>> m_unattachedSupports;
    std::vector<float> m_supportModelZ;
    std::vector<std::shared_ptr<HoleStructure>> m_cachedHoles;
    std::vector<std::shared_ptr<HoleStructure>> m_addedHoles;
    std::vector<std::shared_ptr<HoleStructure>> m_removedHoles;
    std::vector<std::shared_ptr<Model>> m_cachedModels;
    std::vector<std::shared_ptr<Model>> m_addedModels;
    std::vector<std::shared_ptr<Model>> m_removedModels;
    std::vector<std::shared_ptr<Model>> m_sceneModels;
    std::vector<std::shared_ptr<Model>> m_dstModels;
    std::vector<std::shared_ptr<Model>> m_srcModels;
    float m_modelUp = 0.0f;
    std::vector<std::shared_ptr<FontModel>> m_fontModels;
    std::map<std::shared_ptr<Model>, ModelTransform> m_modelMatrix;
    std::vector<ModelSupportData> m_modelSupportDatas;
};

}  // namespace graph
