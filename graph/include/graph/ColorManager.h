/*
 * Keeps the colours and a few drawing scalars that renderers look up while drawing, with start
 * values that hold until someone replaces them. The inline setters just overwrite the stored
 * value: they neither clamp it nor request a redraw, so a change shows only when something draws
 * again. Most entries sit behind getter and setter pairs, while a public group is read and written
 * as plain fields. The height grading is the exception to plain storage, as its layer list also
 * feeds an OpenGL texture and so depends on the GL context. The inline accessors take no lock, so
 * readers and writers belong on one thread.
 */
#pragma once

#include <vector>

#include "graph/Types.h"

namespace graph {

// One entry of the height-graded colouring: a colour level on the ten-colour
// ramp and the normalised height (0 bottom, 1 top) where it applies.
struct GradualLayer {
    float level = 0.0f;
    // A ratio, not a length: on a model 80 mm high, 0.25 lies 20 mm above its bottom.
    float heightRatio = 0.0f;
};

// The colour table of the scene; one process-wide instance (Singleton).
// Renderers read it directly; the user interface changes it through the
// material manager.
class ColorManager {
public:
    // Callers share the table behind this pointer, so a colour set by one is what the others read
    // next.
    static ColorManager* instance();

    // The colour getters return references into the table, so a reference kept across a setter
    // call shows the new colour. Copy the Color to keep the old one, for example to restore it
    // later.
    const Color& getModelColor() const { return m_modelColor; }
    void setModelColor(const Color& c) { m_modelColor = c; }
    const Color& getPickedModelColor() const { return m_pickedModelColor; }
    void setPickedModelColor(const Color& c) { m_pickedModelColor = c; }
    const Color& getModelHoverColor() const { return m_modelHoverColor; }
    void setModelHoverColor(const Color& c) { m_modelHoverColor = c; }
    const Color& getPickedModelHoverColor() const { return m_pickedModelHoverColor; }
    void setPickedModelHoverColor(const Color& c) { m_pickedModelHoverColor = c; }
    const Color& getGcodeModelColor() const { return m_gcodeModelColor; }
    void setGcodeModelColor(const Color& c) { m_gcodeModelColor = c; }
    const Color& getGcodeSupportColor() const { return m_gcodeSupportColor; }
    void setGcodeSupportColor(const Color& c) { m_gcodeSupportColor = c; }
    const Color& getModelOutlineColor() const { return m_modelOutlineColor; }
    void setModelOutlineColor(const Color& c) { m_modelOutlineColor = c; }
    const Color& getSteepSurfaceColor() const { return m_steepSurfaceColor; }
    void setSteepSurfaceColor(const Color& c) { m_steepSurfaceColor = c; }
    const Color& getTouchFloorSurfaceColor() const { return m_touchFloorSurfaceColor; }
    void setTouchFloorSurfaceColor(const Color& c) { m_touchFloorSurfaceColor = c; }
    const Color& getModelErrorColor() const { return m_modelErrorColor; }
    void setModelErrorColor(const Color& c) { m_modelErrorColor = c; }
    const Color& getModelErrorHoverColor() const { return m_modelErrorHoverColor; }
    void setModelErrorHoverColor(const Color& c) { m_modelErrorHoverColor = c; }
    const Color& getModelErrorPickedColor() const { return m_modelErrorPickedColor; }
    void setModelErrorPickedColor(const Color& c) { m_modelErrorPickedColor = c; }

    // The support setters have no matching getters; readers take the public fields below.
    void setSupportColor(const Color& c) { m_supportColor = c; }
    void setPickedSupportColor(const Color& c) { m_pickedSupportColor = c; }
    void setSupportHoverColor(const Color& c) { m_supportHoverColor = c; }
    void setPickedSupportHoverColor(const Color& c) { m_pickedSupportHoverColor = c; }
    void setSupportPreviewColor(const Color& c) { m_supportPreviewColor = c; }
    void setSupportPreviewErrorColor(const Color& c) { m_supportPreviewErrorColor = c; }
    void setSupportBackAlpha(float alpha) { m_supportBackAlpha = alpha; }

    // The current-height line: FLOAT_MIN as height switches it off.
    void setModelCurrentHeightColor(float height, const Color& c)
    {
        // Height and colour are replaced together, so a call that switches the line off with
        // FLOAT_MIN also overwrites the stored colour.
        m_currentHeight = height;
        m_currentHeightColor = c;
    }
    // Both outputs are written even while the line is off, so the caller has to compare height
    // with FLOAT_MIN before using the colour.
    void modelCurrentHeightColor(float& height, Color& c) const
    {
        height = m_currentHeight;
        c = m_currentHeightColor;
    }
    void setModelCurrentColorForSupport(const Color& c) { m_currentColorForSupport = c; }
    const Color& modelCurrentColorForSupport() const { return m_currentColorForSupport; }

    // Height-graded colouring: one 1D texel per layer (red = level, alpha =
    // height ratio), left bound to texture unit 0. Needs a current context.
    bool generateGradualTexture();
    void deleteGradualTexture();
    void setModelGradualColors(const std::vector<GradualLayer>& layers);
    // Refers to the live list, so iterators into it do not survive a change of the layers.
    const std::vector<GradualLayer>& gradualLayers() const { return m_gradualLayers; }
    unsigned gradualTexture() const { return m_gradualTexture; }

    void setCollideColor(const Color& c) { m_collideColor = c; }
    const Color& getCollideColor() const { return m_collideColor; }
    void setBackgroudColor(const Color& c) { m_backgroundColor = c; }
    const Color& backgroundColor() const { return m_backgroundColor; }
    void setFrameFloorColor(const Color& c) { m_frameFloorColor = c; }
    const Color& frameFloorColor() const { return m_frameFloorColor; }
    void setFrameLineColor(const Color& c) { m_frameLineColor = c; }
    const Color& frameLineColor() const { return m_frameLineColor; }
    void setViewBoxColor(const Color& c) { m_viewBoxColor = c; }
    const Color& viewBoxColor() const { return m_viewBoxColor; }
    void setViewBoxPickedColor(const Color& c) { m_viewBoxPickedColor = c; }
    const Color& viewBoxPickedColor() const { return m_viewBoxPickedColor; }
    void setBoundingBoxColor(const Color& c) { m_boundingBoxColor = c; }
    const Color& boundingBoxColor() const { return m_boundingBoxColor; }

    // Kept without accessors on the table: the material manager and the
    // renderers that draw with them read and write them directly.
    Color m_cutPlaneColor{0.97f, 0.4f, 0.4f, 0.8f};
    Color m_cutPlanePickedColor{1.0f, 0.5f, 0.5f, 0.8f};
    // Components are 8-bit levels divided by 255: 230, 104, 12 gives 0.902, 0.408, 0.047.
    Color m_supportColor{0.90196085f, 0.407843173f, 0.0470588282f, 1.0f};
    Color m_pickedSupportColor{0.843137324f, 0.141176477f, 0.141176477f, 1.0f};
    // Hover, picked and picked-hover start as the same red, so hovering over a picked support
    // changes nothing visible until one of them is set.
    Color m_supportHoverColor{0.843137324f, 0.141176477f, 0.141176477f, 1.0f};
    Color m_pickedSupportHoverColor{0.843137324f, 0.141176477f, 0.141176477f, 1.0f};
    // Both preview colours start equal to the plain support colour; they differ from it only once
    // set.
    Color m_supportPreviewColor{0.90196085f, 0.407843173f, 0.0470588282f, 1.0f};
    Color m_supportPreviewErrorColor{0.90196085f, 0.407843173f, 0.0470588282f, 1.0f};
    // Stored apart from the alpha inside the support colours, so setting one of those colours
    // leaves it unchanged.
    float m_supportBackAlpha = 0.2f;
    float m_rotationBallRadius = 2.0f;

private:
    Color m_modelColor{0.5f, 0.5f, 0.5f, 1.0f};
    Color m_pickedModelColor{0.6f, 0.6f, 0.7f, 1.0f};
    Color m_modelHoverColor{0.7f, 0.7f, 0.8f, 1.0f};
    // Same start value as the unpicked hover colour, but a separate entry: changing one leaves the
    // other.
    Color m_pickedModelHoverColor{0.7f, 0.7f, 0.8f, 1.0f};
    Color m_gcodeModelColor{0.4f, 0.4f, 0.5f, 1.0f};
    Color m_gcodeSupportColor{0.25f, 0.25f, 0.67f, 1.0f};
    Color m_modelOutlineColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color m_steepSurfaceColor{1.0f, 0.0f, 0.0f, 1.0f};
    Color m_touchFloorSurfaceColor{0.0f, 0.0f, 1.0f, 1.0f};
    Color m_modelErrorColor{0.968627512f, 0.396078467f, 0.376470625f, 1.0f};
    Color m_modelErrorHoverColor{1.0f, 0.509803951f, 0.494117677f, 1.0f};
    Color m_modelErrorPickedColor{0.843137324f, 0.141176477f, 0.141176477f, 1.0f};
    // Starts at the off value, so no height line applies until a height is set.
    float m_currentHeight = FLOAT_MIN;
    Color m_currentHeightColor{0.7f, 0.0f, 0.0f, 1.0f};
    Color m_currentColorForSupport{1.0f, 1.0f, 1.0f, 1.0f};
    // 0 means no texture yet, since OpenGL never hands out 0 as a generated texture name.
    unsigned m_gradualTexture = 0;
    std::vector<GradualLayer> m_gradualLayers;
    // The one default with alpha 0: under ordinary source-alpha blending it contributes nothing,
    // so it matters whether a reader uses the alpha.
    Color m_collideColor{1.0f, 0.0f, 0.0f, 0.0f};
    Color m_backgroundColor{0.976470649f, 0.976470649f, 0.976470649f, 1.0f};
    Color m_frameFloorColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color m_frameLineColor{0.882353008f, 0.882353008f, 0.882353008f, 1.0f};
    Color m_viewBoxColor{0.882353008f, 0.882353008f, 0.882353008f, 1.0f};
    // The bounding box starts with this same blue (70, 114, 186 over 255), yet each is set on its
    // own.
    Color m_viewBoxPickedColor{0.274509817f, 0.447058856f, 0.729411781f, 1.0f};
    Color m_boundingBoxColor{0.274509817f, 0.447058856f, 0.729411781f, 1.0f};
};

}  // namespace graph
