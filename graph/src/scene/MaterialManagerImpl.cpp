/*
 * Passes colour settings through to the shared ColorManager and tells the caller whether a redraw
 * is worthwhile. The boolean from a setter does not report success: the value is stored either
 * way, and the result says whether something on screen is likely to show it, judged in part from
 * the live Scene and PickContainer. Some entries go through ColorManager's accessors and others
 * write its public fields directly, but both kinds end in the same table. No setter here triggers
 * a redraw itself, so the caller has to act on the result.
 */
#include "graph/MaterialManager.h"

#include "graph/ModelManipulation.h"
#include "graph/PickContainer.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"

namespace graph {

namespace {

ColorManager* table() { return ColorManager::instance(); }
Scene* scene() { return Scene::instance(); }
bool hasModels() { return !scene()->getModel().empty(); }

// Stores a colour the table keeps as a plain field; `redraw` tells the caller
// whether anything on screen shows it now.
bool storeColor(Color& field, float r, float g, float b, float a, bool redraw = true)
{
    field = Color(r, g, b, a);
    return redraw;
}

}  // namespace

// Hands the channels over as they are stored, without clamping or rescaling.
void MaterialManagerImpl::getColorComponent(const Color& c, float& r, float& g, float& b, float& a)
{
    r = c.r;
    g = c.g;
    b = c.b;
    a = c.a;
}

// One model in the scene is enough for a true result; whether it is picked or hovered is not
// considered.
bool MaterialManagerImpl::setModelColor(float r, float g, float b, float a)
{
    table()->setModelColor(Color(r, g, b, a));
    return hasModels();
}
void MaterialManagerImpl::getModelColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->getModelColor(), r, g, b, a);
}
// Looks at the pick list instead of the scene's models: with five models loaded and none picked,
// the result is false.
bool MaterialManagerImpl::setPickedModelColor(float r, float g, float b, float a)
{
    table()->setPickedModelColor(Color(r, g, b, a));
    return !Singleton<PickContainer>::instance()->getModel().empty();
}
void MaterialManagerImpl::getPickedModelColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->getPickedModelColor(), r, g, b, a);
}
// Depends on PickContainer having a hover object, whatever kind of object it is.
bool MaterialManagerImpl::setModelHoverColor(float r, float g, float b, float a)
{
    table()->setModelHoverColor(Color(r, g, b, a));
    return Singleton<PickContainer>::instance()->hoverObject() != nullptr;
}
void MaterialManagerImpl::getModelHoverColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->getModelHoverColor(), r, g, b, a);
}
// Tests for a hover object as setModelHoverColor() does, without asking whether that object is
// picked. A true result may thus cost a redraw that changes nothing.
bool MaterialManagerImpl::setPickedModelHoverColor(float r, float g, float b, float a)
{
    table()->setPickedModelHoverColor(Color(r, g, b, a));
    return Singleton<PickContainer>::instance()->hoverObject() != nullptr;
}
void MaterialManagerImpl::getPickedModelHoverColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->getPickedModelHoverColor(), r, g, b, a);
}
// Needs both a model and the outline switch. With outlines hidden the colour is kept for the next
// time they are shown, and the result is false.
bool MaterialManagerImpl::setModelOutlineColor(float r, float g, float b, float a)
{
    table()->setModelOutlineColor(Color(r, g, b, a));
    return hasModels() && scene()->isOutlineShown();
}
void MaterialManagerImpl::getModelOutlineColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->getModelOutlineColor(), r, g, b, a);
}
// Follows the same rule with the steep-surface switch.
bool MaterialManagerImpl::setSteepSurfaceColor(float r, float g, float b, float a)
{
    table()->setSteepSurfaceColor(Color(r, g, b, a));
    return hasModels() && scene()->isSteepShown();
}
void MaterialManagerImpl::getSteepSurfaceColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->getSteepSurfaceColor(), r, g, b, a);
}
// No display switch is tested here, so any loaded model gives true.
bool MaterialManagerImpl::setTouchFloorSurfaceColor(float r, float g, float b, float a)
{
    table()->setTouchFloorSurfaceColor(Color(r, g, b, a));
    return hasModels();
}
void MaterialManagerImpl::getTouchFloorSurfaceColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->getTouchFloorSurfaceColor(), r, g, b, a);
}
// Judged by a G-code model being set, not by the render mode, so it can be true while the scene is
// in another mode.
bool MaterialManagerImpl::setGcodeModelColor(float r, float g, float b, float a)
{
    table()->setGcodeModelColor(Color(r, g, b, a));
    return scene()->gcodeModel() != nullptr;
}
void MaterialManagerImpl::getGcodeModelColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->getGcodeModelColor(), r, g, b, a);
}
bool MaterialManagerImpl::setGcodeSupportColor(float r, float g, float b, float a)
{
    table()->setGcodeSupportColor(Color(r, g, b, a));
    return scene()->gcodeModel() != nullptr;
}
void MaterialManagerImpl::getGcodeSupportColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->getGcodeSupportColor(), r, g, b, a);
}
// Does not check whether a model is actually in an error state; a loaded model is enough.
bool MaterialManagerImpl::setModelErrorColor(float r, float g, float b, float a)
{
    table()->setModelErrorColor(Color(r, g, b, a));
    return hasModels();
}
bool MaterialManagerImpl::setModelErrorHoverColor(float r, float g, float b, float a)
{
    table()->setModelErrorHoverColor(Color(r, g, b, a));
    return hasModels();
}
void MaterialManagerImpl::getModelErrorColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->getModelErrorColor(), r, g, b, a);
}
// The support colours and their back alpha report true without looking at the scene, so each call
// leads to a redraw when the caller follows the result.
bool MaterialManagerImpl::setSupportColor(float r, float g, float b, float a)
{
    return storeColor(table()->m_supportColor, r, g, b, a);
}
void MaterialManagerImpl::getSupportColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->m_supportColor, r, g, b, a);
}
bool MaterialManagerImpl::setSupportBackAlpha(float alpha)
{
    table()->m_supportBackAlpha = alpha;
    return true;
}
float MaterialManagerImpl::getSupportBackAlpha() { return table()->m_supportBackAlpha; }
bool MaterialManagerImpl::setPickedSupportColor(float r, float g, float b, float a)
{
    return storeColor(table()->m_pickedSupportColor, r, g, b, a);
}
void MaterialManagerImpl::getPickedSupportColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->m_pickedSupportColor, r, g, b, a);
}
bool MaterialManagerImpl::setSupportHoverColor(float r, float g, float b, float a)
{
    return storeColor(table()->m_supportHoverColor, r, g, b, a);
}
void MaterialManagerImpl::getSupportHoverColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->m_supportHoverColor, r, g, b, a);
}
bool MaterialManagerImpl::setPickedSupportHoverColor(float r, float g, float b, float a)
{
    return storeColor(table()->m_pickedSupportHoverColor, r, g, b, a);
}
void MaterialManagerImpl::getPickedSupportHoverColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->m_pickedSupportHoverColor, r, g, b, a);
}
bool MaterialManagerImpl::setSupportPreviewColor(float r, float g, float b, float a)
{
    return storeColor(table()->m_supportPreviewColor, r, g, b, a);
}
void MaterialManagerImpl::getSupportPreviewColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->m_supportPreviewColor, r, g, b, a);
}
bool MaterialManagerImpl::setSupportPreviewErrorColor(float r, float g, float b, float a)
{
    return storeColor(table()->m_supportPreviewErrorColor, r, g, b, a);
}
void MaterialManagerImpl::getSupportPreviewErrorColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->m_supportPreviewErrorColor, r, g, b, a);
}
// Only a model manipulation in dragging mode 2 makes the radius matter on screen. Without one the
// null check ends the test early and the result is false, though the radius is stored.
bool MaterialManagerImpl::setRotationBallRadius(float radius)
{
    table()->m_rotationBallRadius = radius;
    ModelManipulation* handles = scene()->modelManipulation();
    return handles && handles->getDraggingMode() == 2;
}
// Passes its own redraw value, since the plane colour matters only while the scene holds a cut
// plane.
bool MaterialManagerImpl::setCutPlaneColor(float r, float g, float b, float a)
{
    return storeColor(table()->m_cutPlaneColor, r, g, b, a, scene()->cutPlane() != nullptr);
}
void MaterialManagerImpl::getCutPlaneColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->m_cutPlaneColor, r, g, b, a);
}
bool MaterialManagerImpl::setCutPlanePickedColor(float r, float g, float b, float a)
{
    return storeColor(table()->m_cutPlanePickedColor, r, g, b, a, scene()->cutPlane() != nullptr);
}
void MaterialManagerImpl::getCutPlanePickedColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->m_cutPlanePickedColor, r, g, b, a);
}
// Unlike the other setters this one reaches GL, because ColorManager uploads the layers to a
// texture at once. Call it with a GL context current; no redraw hint comes back.
void MaterialManagerImpl::setModelGraudalLayerColors(const std::vector<GradualLayer>& layers)
{
    table()->setModelGradualColors(layers);
}
void MaterialManagerImpl::setModelCurrentColor(float r, float g, float b, float a)
{
    table()->setModelCurrentColorForSupport(Color(r, g, b, a));
}
void MaterialManagerImpl::getModelCurrentColor(float& r, float& g, float& b, float& a)
{
    getColorComponent(table()->modelCurrentColorForSupport(), r, g, b, a);
}
// The style's scene colours arrive here at start-up; the table keeps its own
// defaults, which are what the scene is designed to show.
void MaterialManagerImpl::setBackgroudColor(float, float, float, float) {}
// Ignores its arguments as well, so the floor keeps the colour in the table, and
// BaseFrame::renderFloor() reads it from there.
void MaterialManagerImpl::setFrameFloorColor(float, float, float, float) {}
void MaterialManagerImpl::setFrameLineColor(float, float, float, float) {}
// Unlike the three setters above, the two view box setters do reach the table.
void MaterialManagerImpl::setViewBoxColor(float r, float g, float b, float a)
{
    table()->setViewBoxColor(Color(r, g, b, a));
}
void MaterialManagerImpl::setViewBoxPickedColor(float r, float g, float b, float a)
{
    table()->setViewBoxPickedColor(Color(r, g, b, a));
}

}  // namespace graph
