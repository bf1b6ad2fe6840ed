/*
 * Hands out the shared colour table and keeps a 1D texture of per-layer values for gradual model
 * colouring; the texture methods need a current GL context.
 */
#include "graph/ColorManager.h"

#include <GL/gl.h>

#include "graph/Singleton.h"

namespace graph {

ColorManager* ColorManager::instance() { return Singleton<ColorManager>::instance(); }

bool ColorManager::generateGradualTexture()
{
    if (m_gradualTexture != 0 && glIsTexture(m_gradualTexture))
        glDeleteTextures(1, &m_gradualTexture);
    GLuint name = 0;
    glGenTextures(1, &name);
    m_gradualTexture = name;
    glBindTexture(GL_TEXTURE_1D, name);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // Nearest filtering keeps neighbouring layers from blending into each other.
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return true;
}

void ColorManager::deleteGradualTexture()
{
    if (m_gradualTexture != 0 && glIsTexture(m_gradualTexture))
        glDeleteTextures(1, &m_gradualTexture);
}

// Packs each layer into one RGBA texel, level in red and heightRatio in alpha, so level 1 at ratio
// 0.5 becomes (1, 0, 0, 0.5). The texture is created on first use, or again after
// deleteGradualTexture(), whose old name no longer passes glIsTexture().
void ColorManager::setModelGradualColors(const std::vector<GradualLayer>& layers)
{
    m_gradualLayers = layers;
    if (m_gradualTexture == 0 || !glIsTexture(m_gradualTexture))
        generateGradualTexture();
    glBindTexture(GL_TEXTURE_1D, m_gradualTexture);
    std::vector<float> texels;
    texels.reserve(layers.size() * 4);
    for (const GradualLayer& l : layers) {
        texels.push_back(l.level);
        texels.push_back(0.0f);
        texels.push_back(0.0f);
        texels.push_back(l.heightRatio);
    }
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, static_cast<GLsizei>(layers.size()), 0, GL_RGBA, GL_FLOAT,
                 texels.empty() ? nullptr : texels.data());
}

}  // namespace graph
