#pragma once

#include <memory>
#include <vector>

#include "graph/Command.h"
#include "graph/HoleStructure.h"

namespace graph {

// Undoable changes of drain holes. Each command keeps the holes and models
// it touches and the snapshots it needs, so that start (do, redo) and
// cancel (undo) are exact inverses; each also keeps the data cache's lists
// of holes (and, for the model replacement, models) added and removed since
// hole editing began in step. A detached hole keeps naming its parent model,
// so a command can attach it again.

using HolePtrs = std::vector<std::shared_ptr<HoleStructure>>;
using HoleModels = std::vector<std::shared_ptr<Model>>;

class HoleAddCommand : public Command {
public:
    HoleAddCommand(std::shared_ptr<HoleStructure> hole, std::shared_ptr<Model> model);
    void start() override;
    void cancel() override;

private:
    std::shared_ptr<HoleStructure> m_hole;
    std::shared_ptr<Model> m_model;
};

class HoleRemoveCommand : public Command {
public:
    explicit HoleRemoveCommand(const HolePtrs& holes);
    void start() override;
    void cancel() override;

private:
    HolePtrs m_holes;
    // Each hole's parent when the command was built (may be empty).
    HoleModels m_models;
};

// Reshapes holes in place. The update's shape always applies; each size of
// the update that is below -0.001 keeps each hole's own value.
class HoleUpdateCommand : public Command {
public:
    HoleUpdateCommand(const HolePtrs& holes, const HoleParam& update);
    void start() override;
    void cancel() override;

    // Shape and the three sizes, compared exactly.
    static bool isSame(const HoleParam& a, const HoleParam& b);
    // True when at least one hole changes.
    bool needUpdate() const;

private:
    std::vector<HoleParam> m_newParams;
    std::vector<HoleParam> m_oldParams;
    HolePtrs m_holes;
};

// Exchanges holes and models in one step; the data cache is not touched.
class HoleReplaceCommand : public Command {
public:
    HoleReplaceCommand(const HolePtrs& addedHoles, const HolePtrs& removedHoles, const HoleModels& addedModels,
                       const HoleModels& removedModels);
    void start() override;
    void cancel() override;

private:
    HolePtrs m_addedHoles;
    HolePtrs m_removedHoles;
    HoleModels m_addedModels;
    HoleModels m_removedModels;
};

// Removes all holes of some models.
class ModelHoleClearCommand : public Command {
public:
    explicit ModelHoleClearCommand(const HoleModels& models);
    void start() override;
    void cancel() override;

private:
    HoleModels m_models;
    std::vector<HolePtrs> m_holes;
};

// Replaces models by the models their holes were cut into. A model given in
// both lists only moves to the end of the scene's list.
class ReplaceHoleModelCommand : public Command {
public:
    ReplaceHoleModelCommand(const HoleModels& newModels, const HoleModels& oldModels);
    void start() override;
    void cancel() override;

private:
    HoleModels m_newModels;
    HoleModels m_oldModels;
    std::vector<HolePtrs> m_oldHoles;
};

}  // namespace graph
