/*
 * Answers the editing code's questions about the scene by forwarding each one to the single Scene
 * instance, which is looked up on every call and not stored here.
 */
#include "edit/EditSceneLink.h"

#include "graph/BaseFrame.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"

namespace graph {

Scene* EditSceneLink::scene() { return Singleton<Scene>::instance(); }

RenderMode EditSceneLink::renderMode() { return scene()->renderMode(); }

bool EditSceneLink::perModeUndo() { return scene()->perModeUndo(); }

bvmesh::Vector3 EditSceneLink::frameSize() { return scene()->baseFrame().getFrameSize(); }

void EditSceneLink::showPickedFacet(bool show) { scene()->showPickedFacet(show); }

}  // namespace graph
