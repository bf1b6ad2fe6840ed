#include "GraphEditPort.h"

#include "graph/EditManager.h"

int GraphEditPort::cutModel(ModelPtrs& pieces, ModelPtrs& replaced, const ModelPtrs& models, bool keepPos,
                            bool discardLower, bool moveToBase, ProcessCB callback, void* data)
{
    return SceneEditPort::cutModel(pieces, replaced, models, keepPos, discardLower, moveToBase, callback, data);
}

int GraphEditPort::eraseModel(const ModelPtrs& models, ModelPtrs& results, ModelPtrs& replaced,
                              const EraserBody& body, const EraserParam& param, ProcessCB callback, void* data)
{
    return SceneEditPort::eraseModel(models, results, replaced, body, param, callback, data);
}

int GraphEditPort::makeLayout(ModelMatrixPairs& pairs, const LayoutParam& param, ProcessCB callback, void* data)
{
    return SceneEditPort::makeLayout(pairs, param, callback, data);
}

void GraphEditPort::layoutModels(const ModelMatrixPairs& pairs, graph::LayoutType type)
{
    SceneEditPort::layoutModels(pairs, type);
}

int GraphEditPort::extractShellModel(const ModelPtrs& models, ModelPtrs& shells, const HollowParam& param,
                                     ProcessCB callback, void* data)
{
    return SceneEditPort::extractShellModel(models, shells, param, callback, data);
}

int GraphEditPort::generateBase(const ModelPtrs& models, ModelPtrs& oldModels, ModelPtrs& newModels,
                                Vector3s& centers, Vector3s& normals, BoolList& smallHoles,
                                const DentalBaseParam& param, ProcessCB callback, void* data)
{
    return SceneEditPort::generateBase(models, oldModels, newModels, centers, normals, smallHoles, param, callback,
                                       data);
}

int GraphEditPort::levelModel(const ModelPtr& model, bool record)
{
    return SceneEditPort::levelModel(model, record);
}

int GraphEditPort::layoutModel(const ModelPtrs& models)
{
    return SceneEditPort::layoutModel(models);
}

int GraphEditPort::mirrorPickedModel(graph::AxisType axis)
{
    return SceneEditPort::mirrorPickedModel(axis);
}

void GraphEditPort::updateRotateCircle()
{
    SceneEditPort::updateRotateCircle();
}

void GraphEditPort::removeCutPlane()
{
    SceneEditPort::removeCutPlane();
}

EraserBody GraphEditPort::getEraserMeshInfo()
{
    return SceneEditPort::getEraserMeshInfo();
}

EraserParam GraphEditPort::getEraserParam()
{
    return SceneEditPort::getEraserParam();
}
