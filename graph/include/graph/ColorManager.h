#pragma once

#include "graph/Types.h"

namespace graph {

// The colour table of the scene; one process-wide instance (Singleton).
class ColorManager {
public:
    static ColorManager* instance();

    const Color& getModelColor() const { return m_modelColor; }
    const Color& getPickedModelColor() const { return m_pickedModelColor; }
    const Color& getModelHoverColor() const { return m_modelHoverColor; }
    const Color& getPickedModelHoverColor() const { return m_pickedModelHoverColor; }
    const Color& getModelOutlineColor() const { return m_modelOutlineColor; }
    const Color& getSteepSurfaceColor() const { return m_steepSurfaceColor; }
    const Color& getTouchFloorSurfaceColor() const { return m_touchFloorSurfaceColor; }
    const Color& getModelErrorColor() const { return m_modelErrorColor; }
    const Color& getModelErrorHoverColor() const { return m_modelErrorHoverColor; }
    const Color& getModelErrorPickedColor() const { return m_modelErrorPickedColor; }
    const Color& getGcodeModelColor() const { return m_gcodeModelColor; }

    void setSupportColor(const Color& c) { m_supportColor = c; }
    void setPickedSupportColor(const Color& c) { m_pickedSupportColor = c; }
    void setSupportHoverColor(const Color& c) { m_supportHoverColor = c; }
    void setPickedSupportHoverColor(const Color& c) { m_pickedSupportHoverColor = c; }
    void setSupportPreviewColor(const Color& c) { m_supportPreviewColor = c; }
    void setSupportPreviewErrorColor(const Color& c) { m_supportPreviewErrorColor = c; }
    void setSupportBackAlpha(float alpha) { m_supportBackAlpha = alpha; }

    // Read directly by supports, contacts and rafts.
    Color m_supportColor{0.9019608f, 0.4078432f, 0.04705883f, 1.0f};
    Color m_pickedSupportColor{0.8431373f, 0.1411765f, 0.1411765f, 1.0f};
    Color m_supportHoverColor{0.8431373f, 0.1411765f, 0.1411765f, 1.0f};
    Color m_pickedSupportHoverColor{0.8431373f, 0.1411765f, 0.1411765f, 1.0f};
    Color m_supportPreviewColor{0.9019608f, 0.4078432f, 0.04705883f, 1.0f};
    Color m_supportPreviewErrorColor{0.9019608f, 0.4078432f, 0.04705883f, 1.0f};
    float m_supportBackAlpha = 0.2f;

private:
    Color m_modelColor{0.55f, 0.6f, 0.7f, 1.0f};
    Color m_pickedModelColor{0.3f, 0.55f, 0.9f, 1.0f};
    Color m_modelHoverColor{0.65f, 0.72f, 0.85f, 1.0f};
    Color m_pickedModelHoverColor{0.4f, 0.65f, 1.0f, 1.0f};
    Color m_modelOutlineColor{1.0f, 0.8f, 0.2f, 1.0f};
    Color m_steepSurfaceColor{0.9f, 0.2f, 0.2f, 1.0f};
    Color m_touchFloorSurfaceColor{0.2f, 0.8f, 0.3f, 1.0f};
    Color m_modelErrorColor{0.85f, 0.25f, 0.25f, 1.0f};
    Color m_modelErrorHoverColor{0.95f, 0.35f, 0.35f, 1.0f};
    Color m_modelErrorPickedColor{1.0f, 0.15f, 0.15f, 1.0f};
    Color m_gcodeModelColor{0.3f, 0.7f, 0.9f, 1.0f};
};

}  // namespace graph
