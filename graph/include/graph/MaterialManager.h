/*
 * Gives the user interface one abstract set of colour setters and getters, and one implementing
 * class that passes each call on to the colour table declared in ColorManager.h. A call enters
 * through MaterialManager, is dispatched virtually to MaterialManagerImpl and goes from there to
 * the table; because the implementing class has no fields, a value that was set does not disappear
 * with the object it was set through. Getters hand a colour back through four float references.
 * Setters up to the cut plane colours answer with a bool, while the last group, from the gradual
 * layers on, returns nothing.
 */
#pragma once

#include <vector>

#include "graph/ColorManager.h"

namespace graph {

// The user interface's door to the colour table. A setter's result tells the
// caller whether the scene must be redrawn.
class MaterialManager {
public:
    // Virtual because the implementation is meant to be held through this base; deleting a
    // MaterialManagerImpl through a MaterialManager pointer would otherwise be undefined
    // behaviour.
    virtual ~MaterialManager() = default;

    // The colour setters take red, green, blue and alpha as separate floats in this order. As the
    // four have the same type, swapped arguments compile without any warning and simply give
    // another colour.
    virtual bool setModelColor(float r, float g, float b, float a) = 0;
    // The result goes into four variables of the caller, so each argument must be a float that can
    // be written to, not a constant or a temporary. The getters are not const and cannot be called
    // through a const MaterialManager.
    virtual void getModelColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setPickedModelColor(float r, float g, float b, float a) = 0;
    virtual void getPickedModelColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setModelHoverColor(float r, float g, float b, float a) = 0;
    virtual void getModelHoverColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setPickedModelHoverColor(float r, float g, float b, float a) = 0;
    virtual void getPickedModelHoverColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setModelOutlineColor(float r, float g, float b, float a) = 0;
    virtual void getModelOutlineColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setSteepSurfaceColor(float r, float g, float b, float a) = 0;
    virtual void getSteepSurfaceColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setTouchFloorSurfaceColor(float r, float g, float b, float a) = 0;
    virtual void getTouchFloorSurfaceColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setGcodeModelColor(float r, float g, float b, float a) = 0;
    virtual void getGcodeModelColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setGcodeSupportColor(float r, float g, float b, float a) = 0;
    virtual void getGcodeSupportColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setModelErrorColor(float r, float g, float b, float a) = 0;
    // Has no matching getter in this interface: getModelErrorColor belongs to the plain error
    // colour. A caller that wants to restore the earlier hover colour must keep its own copy.
    virtual bool setModelErrorHoverColor(float r, float g, float b, float a) = 0;
    virtual void getModelErrorColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setSupportColor(float r, float g, float b, float a) = 0;
    virtual void getSupportColor(float& r, float& g, float& b, float& a) = 0;
    // Carries a single alpha value instead of a full colour, which is why its getter can return
    // the float directly rather than through references.
    virtual bool setSupportBackAlpha(float alpha) = 0;
    virtual float getSupportBackAlpha() = 0;
    virtual bool setPickedSupportColor(float r, float g, float b, float a) = 0;
    virtual void getPickedSupportColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setSupportHoverColor(float r, float g, float b, float a) = 0;
    virtual void getSupportHoverColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setPickedSupportHoverColor(float r, float g, float b, float a) = 0;
    virtual void getPickedSupportHoverColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setSupportPreviewColor(float r, float g, float b, float a) = 0;
    virtual void getSupportPreviewColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setSupportPreviewErrorColor(float r, float g, float b, float a) = 0;
    virtual void getSupportPreviewErrorColor(float& r, float& g, float& b, float& a) = 0;
    // A length among the colours, yet it answers the same redraw question as the colour setters.
    // It cannot be read back through this interface.
    virtual bool setRotationBallRadius(float radius) = 0;
    virtual bool setCutPlaneColor(float r, float g, float b, float a) = 0;
    virtual void getCutPlaneColor(float& r, float& g, float& b, float& a) = 0;
    virtual bool setCutPlanePickedColor(float r, float g, float b, float a) = 0;
    virtual void getCutPlanePickedColor(float& r, float& g, float& b, float& a) = 0;
    // From here on the setters return void, so the caller gets no hint whether the scene has to be
    // redrawn and must decide that for itself. The whole list of layers is passed in one call;
    // there is no method here for changing a single layer.
    virtual void setModelGraudalLayerColors(const std::vector<GradualLayer>& layers) = 0;
    virtual void setModelCurrentColor(float r, float g, float b, float a) = 0;
    // The one getter in this last group; the layer list and the background, frame and view box
    // colours can be set but not read back here.
    virtual void getModelCurrentColor(float& r, float& g, float& b, float& a) = 0;
    virtual void setBackgroudColor(float r, float g, float b, float a) = 0;
    virtual void setFrameFloorColor(float r, float g, float b, float a) = 0;
    virtual void setFrameLineColor(float r, float g, float b, float a) = 0;
    virtual void setViewBoxColor(float r, float g, float b, float a) = 0;
    // A pure virtual method added to this list needs an override in MaterialManagerImpl as well.
    // Without one that class becomes abstract too, and code that creates an object of it stops
    // compiling.
    virtual void setViewBoxPickedColor(float r, float g, float b, float a) = 0;
};

// Forwards every call to the colour table; holds nothing itself.
class MaterialManagerImpl : public MaterialManager {
public:
    // Spreads one Color over the four separate floats that the getters hand out. Static, since it
    // needs nothing but its arguments and can be called without an object.
    static void getColorComponent(const Color& c, float& r, float& g, float& b, float& a);

    // The override keyword ties each signature to the interface above: if a parameter or return
    // type is changed in one class only, the compiler rejects it instead of silently creating a
    // second, unrelated method.
    bool setModelColor(float r, float g, float b, float a) override;
    void getModelColor(float& r, float& g, float& b, float& a) override;
    bool setPickedModelColor(float r, float g, float b, float a) override;
    void getPickedModelColor(float& r, float& g, float& b, float& a) override;
    bool setModelHoverColor(float r, float g, float b, float a) override;
    void getModelHoverColor(float& r, float& g, float& b, float& a) override;
    bool setPickedModelHoverColor(float r, float g, float b, float a) override;
    void getPickedModelHoverColor(float& r, float& g, float& b, float& a) override;
    bool setModelOutlineColor(float r, float g, float b, float a) override;
    void getModelOutlineColor(float& r, float& g, float& b, float& a) override;
    bool setSteepSurfaceColor(float r, float g, float b, float a) override;
    void getSteepSurfaceColor(float& r, float& g, float& b, float& a) override;
    bool setTouchFloorSurfaceColor(float r, float g, float b, float a) override;
    void getTouchFloorSurfaceColor(float& r, float& g, float& b, float& a) override;
    bool setGcodeModelColor(float r, float g, float b, float a) override;
    void getGcodeModelColor(float& r, float& g, float& b, float& a) override;
    bool setGcodeSupportColor(float r, float g, float b, float a) override;
    void getGcodeSupportColor(float& r, float& g, float& b, float& a) override;
    bool setModelErrorColor(float r, float g, float b, float a) override;
    bool setModelErrorHoverColor(float r, float g, float b, float a) override;
    void getModelErrorColor(float& r, float& g, float& b, float& a) override;
    bool setSupportColor(float r, float g, float b, float a) override;
    void getSupportColor(float& r, float& g, float& b, float& a) override;
    bool setSupportBackAlpha(float alpha) override;
    float getSupportBackAlpha() override;
    bool setPickedSupportColor(float r, float g, float b, float a) override;
    void getPickedSupportColor(float& r, float& g, float& b, float& a) override;
    bool setSupportHoverColor(float r, float g, float b, float a) override;
    void getSupportHoverColor(float& r, float& g, float& b, float& a) override;
    bool setPickedSupportHoverColor(float r, float g, float b, float a) override;
    void getPickedSupportHoverColor(float& r, float& g, float& b, float& a) override;
    bool setSupportPreviewColor(float r, float g, float b, float a) override;
    void getSupportPreviewColor(float& r, float& g, float& b, float& a) override;
    bool setSupportPreviewErrorColor(float r, float g, float b, float a) override;
    void getSupportPreviewErrorColor(float& r, float& g, float& b, float& a) override;
    bool setRotationBallRadius(float radius) override;
    bool setCutPlaneColor(float r, float g, float b, float a) override;
    void getCutPlaneColor(float& r, float& g, float& b, float& a) override;
    bool setCutPlanePickedColor(float r, float g, float b, float a) override;
    void getCutPlanePickedColor(float& r, float& g, float& b, float& a) override;
    void setModelGraudalLayerColors(const std::vector<GradualLayer>& layers) override;
    void setModelCurrentColor(float r, float g, float b, float a) override;
    void getModelCurrentColor(float& r, float& g, float& b, float& a) override;
    void setBackgroudColor(float r, float g, float b, float a) override;
    void setFrameFloorColor(float r, float g, float b, float a) override;
    void setFrameLineColor(float r, float g, float b, float a) override;
    void setViewBoxColor(float r, float g, float b, float a) override;
    void setViewBoxPickedColor(float r, float g, float b, float a) override;
};

}  // namespace graph
