#include "GraphEditPort.h"

#include "graph/EditManager.h"

int GraphEditPort::mergeFontModel(const ModelPtrs& models, ProcessCB callback, void* data)
{
    return SceneEditPort::mergeFontModel(models, callback, data);
}

int GraphEditPort::splitModelHoles(const ModelPtrs& models, ModelPtrsList& groups, ProcessCB callback, void* data)
{
    return SceneEditPort::splitModelHoles(models, groups, callback, data);
}

void GraphEditPort::replaceSplitedHoleModels(const ModelPtrs& models, const ModelPtrsList& groups)
{
    SceneEditPort::replaceSplitedHoleModels(models, groups);
}

int GraphEditPort::removeModelHoles(const ModelPtrs& models, bool record)
{
    return SceneEditPort::removeModelHoles(models, record);
}
