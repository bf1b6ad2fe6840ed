#pragma once

#include <GL/gl.h>

#include "graph/ColorManager.h"
#include "graph/Types.h"

namespace graph {

// Saves the matrix and every attribute, then sets the state support parts
// are drawn with: lit and depth-written, or, when see-through, unlit and
// blended without writing depth so the model behind still shows.
inline void beginSupportDraw(bool translucent)
{
    glPushMatrix();
    glPushAttrib(0xFFFFF);
    glEnable(GL_DEPTH_TEST);
    if (translucent) {
        glDisable(GL_LIGHTING);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDepthMask(GL_TRUE);
        glEnable(GL_LIGHTING);
    }
}

// Restores what beginSupportDraw saved.
inline void endSupportDraw()
{
    glPopAttrib();
    glPopMatrix();
}

// The support colour for a part's pick and hover state.
inline Color supportStateColor(bool picked, bool hovered)
{
    const ColorManager* colors = ColorManager::instance();
    if (picked && hovered)
        return colors->m_pickedSupportHoverColor;
    if (hovered)
        return colors->m_supportHoverColor;
    if (picked)
        return colors->m_pickedSupportColor;
    return colors->m_supportColor;
}

}  // namespace graph
