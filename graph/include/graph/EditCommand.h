#pragma once

#include <map>
#include <memory>
#include <vector>

#include "bvmesh/Matrix3.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/Vector3.h"
#include "graph/Command.h"
#include "graph/DataCache.h"
#include "graph/ModelLayout.h"
#include "graph/Types.h"

namespace graph {

class CutPlane;

using EditModels = std::vector<std::shared_ptr<Model>>;

// ---- adding, removing and copying models -----------------------------------

class AddCommand : public Command {
public:
    explicit AddCommand(const EditModels& models);
    ~AddCommand() override;
    void start() override;
    void cancel() override;

protected:
    AddCommand(const EditModels& models, bool quiet);
    EditModels m_models;
    bool m_quiet = false;
};

class DeleteCommand : public Command {
public:
    explicit DeleteCommand(const EditModels& models);
    ~DeleteCommand() override;
    void start() override;
    void cancel() override;

private:
    EditModels m_models;
};

// Adds copies; as AddCommand, without the farewell line.
class DuplicateCommand : public AddCommand {
public:
    explicit DuplicateCommand(const EditModels& models) : AddCommand(models, true) {}
};

// ---- moving and placing ----------------------------------------------------

// Moves the models (or the cut plane) by m_offset, mm. The handles change
// m_offset between a cancel and a start.
class MoveCommand : public Command {
public:
    MoveCommand(const EditModels& models, const bvmesh::Vector3& offset);
    MoveCommand(const std::shared_ptr<CutPlane>& plane, const bvmesh::Vector3& offset);
    void start() override;
    void cancel() override;

    EditModels m_models;
    bvmesh::Vector3 m_offset;
    std::shared_ptr<CutPlane> m_cutPlane;
    bool m_isCutPlane = false;

private:
    void apply(const bvmesh::Vector3& offset);
};

class PositionResetCommand : public Command {
public:
    explicit PositionResetCommand(const EditModels& models);
    void start() override;
    void cancel() override;

private:
    EditModels m_models;
    std::vector<bvmesh::Vector3> m_positions;
};

// Moves every model by one offset fixed at construction.
class GroupOffsetCommand : public Command {
public:
    void start() override;
    void cancel() override;
    const bvmesh::Vector3& offset() const { return m_offset; }

protected:
    GroupOffsetCommand(const EditModels& models);
    EditModels m_models;
    bvmesh::Vector3 m_offset;
};

// Centres the group box over the platform centre in x and y.
class PositionCenterCommand : public GroupOffsetCommand {
public:
    explicit PositionCenterCommand(const EditModels& models);
};

// Lowers the group as one until its lowest point (supports included) is at
// z = 0; the one-model form measures the model's own box.
class PositionPlatformCommand : public GroupOffsetCommand {
public:
    explicit PositionPlatformCommand(const EditModels& models);
    explicit PositionPlatformCommand(const std::shared_ptr<Model>& model);
};

// Lowers each model by itself onto the platform.
class PositionPlatformIndCommand : public Command {
public:
    explicit PositionPlatformIndCommand(const EditModels& models);
    void start() override;
    void cancel() override;

private:
    EditModels m_models;
    std::vector<bvmesh::Vector3> m_offsets;
};

class PositionCenterAndPlatformCommand : public GroupOffsetCommand {
public:
    explicit PositionCenterAndPlatformCommand(const EditModels& models);
};

// ---- rotating --------------------------------------------------------------

class RotateCommandBase : public Command {
public:
    RotateCommandBase() : Command(false, false) {}
    // Measures the group centre and each model's own centre.
    virtual void update();
    virtual void rotate(std::shared_ptr<Model> model, const bvmesh::Vector3& axis, float angle);
    virtual void rotate(std::shared_ptr<Model> model, const bvmesh::Vector3& centre, const bvmesh::Vector3& axis,
                        float angle);
    virtual void rotate(const bvmesh::Vector3& axis, float angle);

    EditModels m_models;
    bvmesh::Vector3 m_centre;
    std::shared_ptr<CutPlane> m_cutPlane;
    bool m_isCutPlane = false;
    std::vector<bvmesh::Vector3> m_centres;
};

// Turns each model by m_angle radians about m_axis through the centre of its
// own box, then (m_toPlatform) lowers each onto the platform by the drop
// measured at the first such start.
class RotateCommand : public RotateCommandBase {
public:
    RotateCommand(const EditModels& models, const bvmesh::Vector3& axis, float angle);
    RotateCommand(const std::shared_ptr<CutPlane>& plane, const bvmesh::Vector3& axis, float angle);
    void start() override;
    void cancel() override;

    bool m_recordDrops = true;
    bool m_toPlatform = true;
    bvmesh::Vector3 m_axis;
    float m_angle = 0.0f;
    std::vector<float> m_drops;
};

// Takes each model's rotation away and lowers it onto the platform.
class RotationResetCommand : public RotateCommandBase {
public:
    explicit RotationResetCommand(const EditModels& models);
    explicit RotationResetCommand(const std::shared_ptr<Model>& model);
    void start() override;
    void cancel() override;

private:
    std::vector<bvmesh::Matrix3> m_rotations;
    std::vector<float> m_drops;
};

// ---- scaling and mirroring -------------------------------------------------

// Scales about the bottom centre of the group box taken at construction.
class ScaleCommandBase : public Command {
public:
    ScaleCommandBase(const EditModels& models);
    virtual void update();
    virtual void scale(std::shared_ptr<Model> model, const bvmesh::Vector3& factors);
    virtual void setScale(std::shared_ptr<Model> model, const bvmesh::Vector3& factors);

    bvmesh::Vector3 m_anchor;
    bvmesh::Vector3 m_size;
    EditModels m_models;
};

// A zero factor would make the edit irreversible: such a command applies
// nothing (see isApplicable).
class ScaleCommand : public ScaleCommandBase {
public:
    ScaleCommand(const EditModels& models, const bvmesh::Vector3& factors);
    void start() override;
    void cancel() override;
    bool isApplicable() const;

    bvmesh::Vector3 m_factors;
};

class ScaleResetCommand : public ScaleCommandBase {
public:
    explicit ScaleResetCommand(const EditModels& models);
    void start() override;
    void cancel() override;

private:
    std::vector<bvmesh::Vector3> m_scales;
};

// Scales the group to fill the frame (width and depth less the margin on both
// sides, full height). A group with no extent along an axis, or a margin that
// leaves no room, has no finite positive factors: the command then applies
// nothing (see isApplicable).
class ScaleMaximizeCommand : public ScaleCommandBase {
public:
    ScaleMaximizeCommand(const EditModels& models, const bvmesh::Vector3& frameSize, bool uniform, float margin);
    void start() override;
    void cancel() override;
    bool isApplicable() const;
    const bvmesh::Vector3& factors() const { return m_factors; }

private:
    bool computeFactors(bvmesh::Vector3& out) const;

    bool m_uniform;
    float m_margin;
    bvmesh::Vector3 m_frameSize;
    bvmesh::Vector3 m_factors{1.0f, 1.0f, 1.0f};
};

class MirrorCommand : public Command {
public:
    MirrorCommand(const EditModels& models, AxisType axis);
    void start() override;
    void cancel() override;

private:
    EditModels m_models;
    bvmesh::Vector3 m_centre;
    AxisType m_axis;
};

// ---- whole-model edits -----------------------------------------------------

// Turns one model about the centre of its own box and lowers it onto the
// platform.
class ModelOrientationCommand : public Command {
public:
    ModelOrientationCommand(const std::shared_ptr<Model>& model, const bvmesh::Vector3& axis, float angle);
    void start() override;
    void cancel() override;
    const bvmesh::Vector3& drop() const { return m_drop; }

protected:
    ModelOrientationCommand(const std::shared_ptr<Model>& model, const bvmesh::Vector3& axis, float angle,
                            bool withSupports);
    const bvmesh::AABB& box() const;

    std::shared_ptr<Model> m_model;
    bvmesh::Vector3 m_axis;
    float m_angle;
    bvmesh::Vector3 m_drop;
    bvmesh::Vector3 m_centre;
    bool m_withSupports = false;
};

// As ModelOrientationCommand, measured on the box with supports and raft.
class LevelModelCommand : public ModelOrientationCommand {
public:
    LevelModelCommand(const std::shared_ptr<Model>& model, const bvmesh::Vector3& axis, float angle);
    void cancel() override;
};

// Turns each model so that the axis of its detected drain holes points down,
// about the centre of its own box, and lowers it onto the platform. Models
// without detected holes stay; hasOrientation() is false when no model has
// any, and then the command changes nothing.
class ModelOrientByHoleCommand : public Command {
public:
    explicit ModelOrientByHoleCommand(const EditModels& models);
    void start() override;
    void cancel() override;
    bool hasOrientation() const;

private:
    std::vector<bvmesh::Matrix4> m_matrices;
    std::vector<bvmesh::Matrix4> m_rotations;
    EditModels m_models;
    std::vector<bool> m_turns;
    std::vector<bvmesh::Vector3> m_centres;
    std::vector<float> m_drops;
};

// Applies a layout result: full placements for types 3 to 6, translations for the
// other types.
class ModelLayoutCommand : public Command {
public:
    ModelLayoutCommand(const EditModels& models, float frameX, float frameY, float frameZ, LayoutType type, float a,
                       float b);
    // With a layout computed beforehand (one matrix per model).
    ModelLayoutCommand(const EditModels& models, const std::vector<bvmesh::Matrix4>& results, LayoutType type);
    void start() override;
    void cancel() override;
    bool isValid() const { return m_results.size() == m_models.size(); }

private:
    void prepare();
    void applyDelta(const std::shared_ptr<Model>& model, const bvmesh::Matrix4& delta);

    LayoutType m_type;
    std::vector<bvmesh::Matrix4> m_results;
    std::vector<std::pair<bvmesh::Matrix4, bvmesh::Matrix4>> m_oldMatrices;
    std::vector<bvmesh::Matrix4> m_deltas;
    EditModels m_models;
};

// One set of models takes the place of another.
class ReplaceModelCommand : public Command {
public:
    ReplaceModelCommand(const EditModels& newModels, const EditModels& oldModels, bool isCut);
    void start() override;
    void cancel() override;
    bool isCut() const { return m_isCut; }

private:
    bool m_isCut;
    EditModels m_newModels;
    EditModels m_oldModels;
};

// Undoes a run of cut steps (newest first) as one step. While it is done it
// owns those commands; its undo hands them back to the history, its redo
// takes them off the history again, so each has exactly one owner.
class ResetCutCommand : public Command {
public:
    explicit ResetCutCommand(const std::vector<Command*>& commands);
    ~ResetCutCommand() override;
    void start() override;
    void cancel() override;
    const std::vector<Command*>& commands() const { return m_commands; }

private:
    std::vector<Command*> m_commands;
    bool m_owned = true;
};

class FontAddCommand : public Command {
public:
    FontAddCommand(const std::shared_ptr<Model>& model, const std::shared_ptr<FontModel>& label);
    void start() override;
    void cancel() override;

private:
    std::shared_ptr<Model> m_model;
    std::shared_ptr<FontModel> m_label;
};

// Swaps each model's mesh with the stored one; undo and redo alternate.
class ModelMeshUpdateCommand : public Command {
public:
    explicit ModelMeshUpdateCommand(const std::map<std::shared_ptr<MeshModel>, std::shared_ptr<bvmesh::Mesh>>& meshes);
    void start() override;
    void cancel() override;

private:
    void swap();
    std::map<std::shared_ptr<MeshModel>, std::shared_ptr<bvmesh::Mesh>> m_meshes;
};

// Puts models to recorded placements. Besides the model's matrices, the raft
// and the supports, the drain holes and labels are put back where they were
// with the model, and the contact markers follow their supports.
class ModelTransformCommand : public Command {
public:
    using States = std::map<std::shared_ptr<Model>, ModelTransform>;

    ModelTransformCommand(const States& states, bool statesAreTarget);
    void start() override;
    void cancel() override;

private:
    // A recorded state together with the placements of holes and labels.
    struct FullState {
        ModelTransform transform;
        std::map<std::shared_ptr<HoleStructure>, bvmesh::Matrix4> holes;
        std::map<std::shared_ptr<FontModel>, bvmesh::Matrix4> labels;
    };
    using FullStates = std::map<std::shared_ptr<Model>, FullState>;

    static FullState currentState(const std::shared_ptr<Model>& model);
    static FullState derivedState(const std::shared_ptr<Model>& model, const ModelTransform& target,
                                  const FullState& current);
    static void apply(const FullStates& states);

    FullStates m_redoStates;
    FullStates m_undoStates;
};

}  // namespace graph
