#pragma once

// The meeting point of the scene and the support generator. The scene keeps
// its own copies of the support records (graph/SupportTypes.h, namespace
// graph::support) while the generator's records live in ::support; inside
// namespace graph the generator's names are therefore always written with
// the leading "::".

#include <map>
#include <memory>
#include <vector>

#include "bvmesh/Vector3.h"
#include "graph/SupportTypes.h"
#include "graph/Types.h"
#include "support/SupportData.h"

namespace graph {

class SupportConversion {
public:
    using Models = std::vector<std::shared_ptr<Model>>;
    using SupportList = std::vector<std::shared_ptr<Support>>;
    using ContactList = std::vector<std::shared_ptr<SupportContact>>;
    using StructurePtr = std::shared_ptr<::support::SupportStructure>;

    // Describes the models to the generator and reorders `models` so that
    // position i is the generator's model number i: mesh models first, then
    // contour stacks, each in input order. Models of `raiseModels` are lifted
    // (description and contact records) so that their bottom lies at
    // `raiseHeight`, when that is above 0.001 mm.
    static void convertModelToModelInfo(Models& models, ::support::ModelInfo& info, const Models& raiseModels,
                                        float raiseHeight);

    // One generated structure as a scene support of the model (not attached).
    static std::shared_ptr<Support> convertSupport(const StructurePtr& structure, const std::shared_ptr<Model>& model,
                                                   const support::SupportParam& param);
    // One result list per model of `toSupModels`; appends supports, and a
    // contact marker for every support whose top ends on its model, then
    // links the supports as their structures are linked.
    static void convertSupport(SupportList& supports, ContactList& contacts,
                               const std::vector<std::vector<StructurePtr>>& supsin, const Models& toSupModels,
                               const support::SupportParam& param);
    // The structures of one model; replaces `supports`, appends to
    // `contacts`, and joins the new supports to the existing supports that
    // `existing` maps from the generator's positions.
    static void convertSupport(SupportList& supports, ContactList& contacts, const std::vector<StructurePtr>& structures,
                               const std::shared_ptr<Model>& model, const support::SupportParam& param,
                               const std::map<int, std::shared_ptr<Support>>& existing);

    // Brace records hold each other; cutting the links lets a result list go.
    static void releaseStructures(const std::vector<std::vector<StructurePtr>>& results);
    static void releaseStructures(const std::vector<StructurePtr>& results);

    // Record conversions.
    static ::support::SupportParam toGenerator(const support::SupportParam& p);
    static ::support::SupportStructureParam toGenerator(const support::SupportStructureParam& p);
    static ::support::SupportData toGenerator(const support::SupportData& d);
    static support::SupportData fromGenerator(const ::support::SupportData& d);
    static std::vector<support::MeshTypeInfo> fromGenerator(const std::vector<::support::MeshTypeInfo>& parts);

    // A support's geometry record with its path and contact in scene
    // coordinates (its transform applied, the transform then the identity),
    // as the generator takes existing supports.
    static support::SupportData sceneData(const Support& support);
};

}  // namespace graph
