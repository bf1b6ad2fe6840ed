#pragma once

#include <map>
#include <memory>
#include <vector>

#include "graph/Command.h"
#include "graph/DataCache.h"
#include "graph/SupportTypes.h"
#include "graph/Types.h"

namespace graph {

using SupportList = std::vector<std::shared_ptr<Support>>;
using ContactList = std::vector<std::shared_ptr<SupportContact>>;
using RaftList = std::vector<std::shared_ptr<SupportRaft>>;
using ModelList = std::vector<std::shared_ptr<Model>>;

// The undoable changes of supports, contacts, rafts and free-standing
// supports. Each command holds what it touches by shared pointer and takes
// its snapshots when it is built; start() applies (do, redo) and cancel()
// reverses (undo). Commands change the scene objects and the support lists of
// the data cache only; callers repaint.

// Attaches supports and contacts, swaps in new rafts and optionally raises
// the models to the generation record's raise height.
class SupportAddCommand : public Command {
public:
    SupportAddCommand(const SupportList& supports, const ContactList& contacts, const RaftList& rafts,
                      const ModelList& models, bool raise);
    void start() override;
    void cancel() override;

private:
    float m_raiseHeight = 0.0f;
    SupportList m_supports;
    ContactList m_contacts;
    RaftList m_rafts;
    RaftList m_oldRafts;
    ModelList m_supportModels;
    ModelList m_models;
    std::vector<float> m_raiseOffsets;
};

// Replaces the whole support state (supports, contacts, raft) of models.
class SupportEditCommand : public Command {
public:
    SupportEditCommand(const SupportList& supports, const ContactList& contacts, const RaftList& rafts,
                       const ModelList& models, bool unused);
    void start() override;
    void cancel() override;

private:
    static void apply(const std::vector<ModelSupportData>& from, const std::vector<ModelSupportData>& to);
    std::vector<ModelSupportData> m_oldDatas;
    std::vector<ModelSupportData> m_newDatas;
};

// Detaches supports with every support built on them, and contacts.
class SupportRemoveCommand : public Command {
public:
    SupportRemoveCommand(const SupportList& supports, const ContactList& contacts);
    void start() override;
    void cancel() override;

    static SupportList findConnections(const SupportList& supports);
    static SupportList findConnections(const std::shared_ptr<Support>& support,
                                       std::map<std::shared_ptr<Support>, bool>& visited);

private:
    SupportParam m_savedParam;
    SupportList m_supports;
    ContactList m_contacts;
    ModelList m_supportModels;
    SupportList m_tracked;  // what start took out of the data cache's lists
};

// Reshapes supports in place; fields of the update below -0.001 (and a tip
// kind of 0) keep each support's own value.
class SupportUpdateCommand : public Command {
public:
    SupportUpdateCommand(const SupportList& supports, const support::SupportStructureParam& update);
    void start() override;
    void cancel() override;

    static bool isSame(const support::SupportStructureParam& a, const support::SupportStructureParam& b);
    bool needUpdate() const;

private:
    void apply(const std::vector<support::SupportStructureParam>& params);
    std::vector<support::SupportStructureParam> m_newParams;
    std::vector<support::SupportStructureParam> m_oldParams;
    SupportList m_supports;
};

// One step for a whole stay in support editing, pushed after the change.
class SupportReplaceCommand : public Command {
public:
    SupportReplaceCommand(const SupportList& added, const SupportList& removed,
                          const std::map<std::shared_ptr<Model>, std::shared_ptr<SupportRaft>>& rafts);
    void start() override;
    void cancel() override;
    void updateRaft();

private:
    SupportParam m_currentParam;
    SupportParam m_savedParam;
    SupportList m_addedSupports;
    ModelList m_addedSupportModels;
    SupportList m_removedSupports;
    ModelList m_removedSupportModels;
    std::map<std::shared_ptr<Model>, std::shared_ptr<SupportRaft>> m_rafts;
    // Heights are kept per model rather than per list position, so a scene
    // whose list changed meanwhile still moves the right models; models no
    // longer in the scene are skipped.
    std::vector<std::weak_ptr<Model>> m_heightModels;
    std::vector<float> m_zOffsets;
    std::vector<float> m_minZ;
};

// Removes all supports, contacts and rafts of models and, unless told not
// to, the free-standing supports.
class ModelSupportClearCommand : public Command {
public:
    explicit ModelSupportClearCommand(const ModelList& models, bool withUnattached = true);
    void start() override;
    void cancel() override;

private:
    SupportParam m_savedParam;
    ModelList m_models;
    std::vector<SupportList> m_supports;
    std::vector<ContactList> m_contacts;
    RaftList m_rafts;
    SupportList m_unattachedSupports;
    std::vector<SupportList> m_tracked;  // what start took out of the data cache's lists
};

class UnattachedSupportAddCommand : public Command {
public:
    explicit UnattachedSupportAddCommand(const std::shared_ptr<Support>& support);
    void start() override;
    void cancel() override;

private:
    std::shared_ptr<Support> m_support;
};

class UnattachedSupportRemoveCommand : public Command {
public:
    explicit UnattachedSupportRemoveCommand(const SupportList& supports);
    void start() override;
    void cancel() override;

private:
    SupportList m_supports;
    SupportList m_tracked;  // what start took out of the data cache's lists
};

}  // namespace graph
