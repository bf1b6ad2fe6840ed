/*
 * Passes the shaping operations to the edit manager, translating between the façade's parameter
 * structs and the scene library's own where the two differ. Result codes and output lists go back
 * as the library gave them. The calls need a port that was built with an edit manager.
 */
#include "GraphEditPort.h"

#include "graph/EditManager.h"
#include "support/SupportData.h"

namespace {

// A field added to both structs must be copied here and in fromGraph as well, or its value is lost
// on the way through the port.
graph::EraserParam toGraph(const EraserParam& p)
{
    graph::EraserParam out;
    out.method = p.method;
    out.shape = p.shape;
    out.size = p.size;
    out.height = p.height;
    return out;
}

EraserParam fromGraph(const graph::EraserParam& p)
{
    EraserParam out;
    out.method = p.method;
    out.shape = p.shape;
    out.size = p.size;
    out.height = p.height;
    return out;
}

}  // namespace

int GraphEditPort::cutModel(ModelPtrs& pieces, ModelPtrs& replaced, const ModelPtrs& models, bool keepPos,
                            bool discardLower, bool moveToBase, ProcessCB callback, void* data)
{
    return m_edit->cutModel(pieces, replaced, models, keepPos, discardLower, moveToBase, callback, data);
}

int GraphEditPort::eraseModel(const ModelPtrs& models, ModelPtrs& results, ModelPtrs& replaced,
                              const EraserBody& body, const EraserParam& param, ProcessCB callback, void* data)
{
    // The eraser body has one type on both sides and passes unchanged; the parameters are copied
    // into the library's struct.
    return m_edit->eraseModel(models, results, replaced, body, toGraph(param), callback, data);
}

int GraphEditPort::makeLayout(ModelMatrixPairs& pairs, const LayoutParam& param, ProcessCB callback, void* data)
{
    // The offsets a to d fill aOffset to dOffset in that order. The result is a list of placements
    // in pairs, which layoutModels applies in a separate call.
    graph::LayoutParam p;
    p.type = param.type;
    p.space = param.space;
    p.aOffset = param.a;
    p.bOffset = param.b;
    p.cOffset = param.c;
    p.dOffset = param.d;
    return m_edit->makeLayout(pairs, p, callback, data);
}

void GraphEditPort::layoutModels(const ModelMatrixPairs& pairs, graph::LayoutType type)
{
    m_edit->layoutModels(pairs, type);
}

int GraphEditPort::extractShellModel(const ModelPtrs& models, ModelPtrs& shells, const HollowParam& param,
                                     ProcessCB callback, void* data)
{
    support::SimpleHollowParam p;
    p.step = param.step;
    p.wallThickness = param.wall;
    // The library's code is returned without translation, so the two constants must stay equal;
    // the build stops if one of them drifts.
    static_assert(kShellNoCavity == graph::EditManager::kNoCavity, "the port passes the edit manager's answer on");
    return m_edit->extractShellModel(models, shells, p, callback, data);
}

int GraphEditPort::generateBase(const ModelPtrs& models, ModelPtrs& oldModels, ModelPtrs& newModels,
                                Vector3s& centers, Vector3s& normals, BoolList& smallHoles,
                                const DentalBaseParam& param, ProcessCB callback, void* data)
{
    graph::DentalBaseParam p;
    p.baseHeight = param.height;
    p.direction = param.direction;
    p.optimise = param.optimise;
    return m_edit->generateBase(models, oldModels, newModels, centers, normals, smallHoles, p, callback, data);
}

int GraphEditPort::levelModel(const ModelPtr& model, bool record) { return m_edit->levelModel(model, record); }

// One-step layout without progress; makeLayout and layoutModels split the same kind of work into
// computing and applying.
int GraphEditPort::layoutModel(const ModelPtrs& models) { return m_edit->layoutModel(models); }

int GraphEditPort::mirrorPickedModel(graph::AxisType axis) { return m_edit->mirrorPickedModel(axis); }

void GraphEditPort::updateRotateCircle() { m_edit->updateRotateCircle(); }

void GraphEditPort::removeCutPlane() { m_edit->removeCutPlane(); }

EraserBody GraphEditPort::getEraserMeshInfo() { return m_edit->getEraserMeshInfo(); }

EraserParam GraphEditPort::getEraserParam() { return fromGraph(m_edit->getEraserParam()); }
