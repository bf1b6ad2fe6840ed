/*
 * Passes the drain-hole and label operations to the edit manager with arguments and result codes
 * unchanged. The calls need a port that was built with an edit manager.
 */
#include "GraphEditPort.h"

#include "graph/EditManager.h"

int GraphEditPort::mergeFontModel(const ModelPtrs& models, ProcessCB callback, void* data)
{
    return m_edit->mergeFontModel(models, callback, data);
}

int GraphEditPort::splitModelHoles(const ModelPtrs& models, ModelPtrsList& groups, ProcessCB callback, void* data)
{
    return m_edit->splitModelHoles(models, groups, callback, data);
}

void GraphEditPort::replaceSplitedHoleModels(const ModelPtrs& models, const ModelPtrsList& groups)
{
    m_edit->replaceSplitedHoleModels(models, groups);
}

int GraphEditPort::removeModelHoles(const ModelPtrs& models, bool record)
{
    return m_edit->removeModelHoles(models, record);
}
