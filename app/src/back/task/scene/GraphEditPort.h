#pragma once

#include "ScenePorts.h"

namespace graph {
class EditManager;
}

// The façade's editing operations through the scene library's edit manager.
// The operations are kept in three files by area: supports
// (GraphEditPortSupports.cpp), drain holes and labels (GraphEditPortHoles.cpp),
// and shaping — cutting, erasing, layout, orientation, dental bases and
// shells (GraphEditPortShaping.cpp).
class GraphEditPort : public SceneEditPort {
public:
    // Not owned.
    explicit GraphEditPort(graph::EditManager* edit) : m_edit(edit) {}

    // Supports.
    int getCurrentSupportType() override;

    // Drain holes and labels.
    int mergeFontModel(const ModelPtrs& models, ProcessCB callback, void* data) override;
    int splitModelHoles(const ModelPtrs& models, ModelPtrsList& groups, ProcessCB callback, void* data) override;
    void replaceSplitedHoleModels(const ModelPtrs& models, const ModelPtrsList& groups) override;
    int removeModelHoles(const ModelPtrs& models, bool record) override;

    // Shaping.
    int cutModel(ModelPtrs& pieces, ModelPtrs& replaced, const ModelPtrs& models, bool keepPos, bool discardLower,
                 bool moveToBase, ProcessCB callback, void* data) override;
    int eraseModel(const ModelPtrs& models, ModelPtrs& results, ModelPtrs& replaced, const EraserBody& body,
                   const EraserParam& param, ProcessCB callback, void* data) override;
    int makeLayout(ModelMatrixPairs& pairs, const LayoutParam& param, ProcessCB callback, void* data) override;
    void layoutModels(const ModelMatrixPairs& pairs, graph::LayoutType type) override;
    int extractShellModel(const ModelPtrs& models, ModelPtrs& shells, const HollowParam& param, ProcessCB callback,
                          void* data) override;
    int generateBase(const ModelPtrs& models, ModelPtrs& oldModels, ModelPtrs& newModels, Vector3s& centers,
                     Vector3s& normals, BoolList& smallHoles, const DentalBaseParam& param, ProcessCB callback,
                     void* data) override;
    int levelModel(const ModelPtr& model, bool record) override;
    int layoutModel(const ModelPtrs& models) override;
    int mirrorPickedModel(graph::AxisType axis) override;
    void updateRotateCircle() override;
    void removeCutPlane() override;
    EraserBody getEraserMeshInfo() override;
    EraserParam getEraserParam() override;

private:
    graph::EditManager* m_edit;
};
