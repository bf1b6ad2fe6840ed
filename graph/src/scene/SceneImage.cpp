// Off-screen pictures of the plate: the thumbnail from a fixed oblique view
// and the white-on-black top view of one model.
#include <GL/gl.h>
#include <GL/glu.h>

#include <QOpenGLFramebufferObject>
#include <algorithm>
#include <cmath>
#include <memory>

#include "bvmesh/Math.h"
#include "bvmesh/Matrix3.h"
#include "graph/ColorManager.h"
#include "graph/Model.h"
#include "graph/OpenGLFunctions.h"
#include "graph/PublicFunc.h"
#include "graph/RenderMesh.h"
#include "graph/Scene.h"

namespace graph {

namespace {

// Builds an off-screen target with a depth buffer and leaves it bound, so drawing that follows
// goes into it. Null means no target could be made or bound; the callers then draw to the back
// buffer instead, and readBack takes the pixels from there.
std::unique_ptr<QOpenGLFramebufferObject> makeTarget(int width, int height, int samples, bool texture)
{
    if (!QOpenGLFramebufferObject::hasOpenGLFramebufferObjects())
        return nullptr;
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::Depth);
    if (samples > 0)
        format.setSamples(samples);
    if (texture)
        format.setTextureTarget(GL_TEXTURE_2D);
    auto fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, format);
    if (!fbo->isValid() || !fbo->bind())
        return nullptr;
    return fbo;
}

// Takes the finished picture and ends the target's life: the caller's pointer is null afterwards.
// Both branches return the top row first, since toImage() already turns the picture over while the
// glReadPixels branch has to mirror it.
QImage readBack(std::unique_ptr<QOpenGLFramebufferObject>& fbo, int width, int height, bool alpha)
{
    if (fbo) {
        QImage image = fbo->toImage();
        // OpenGL wrote straight (not premultiplied) colours; keep them so a
        // transparent background still carries the background colour.
        if (image.format() == QImage::Format_ARGB32_Premultiplied)
            image.reinterpretAsFormat(QImage::Format_ARGB32);
        else if (image.format() == QImage::Format_RGBA8888_Premultiplied)
            image.reinterpretAsFormat(QImage::Format_RGBA8888);
        fbo->release();
        fbo.reset();
        return image;
    }
    QImage image(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // QImage pads each row to a multiple of four bytes, and the pack alignment must agree. An RGB
    // row 5 pixels wide has 15 bytes and takes 16; with an alignment of 1 the later rows would
    // shift.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, alpha ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, image.bits());
    return image.mirrored(false, true);
}

}  // namespace

// Looks at the centre of the box around the models and the floor, from a distance equal to the box
// diagonal. The translation to the centre acts on a point first, then the tilt, then the step
// back. A 200 x 200 floor with models 100 high has a diagonal of 300, so the contents lie between
// 150 and 450 in front of the eye, well inside the 1 to 1000 depth range of getModelImage.
bvmesh::Matrix4 Scene::getHomeviewMatrixForImage(bool withSupports) const
{
    if (m_models.empty())
        return bvmesh::Matrix4::identity;
    bvmesh::AABB box = getBoundingBox(withSupports, false);
    const bvmesh::Vector3 size = m_baseFrame ? m_baseFrame->getFrameSize() : bvmesh::Vector3(0, 0, 0);
    box.merge(bvmesh::Vector3(-size.x / 2, -size.y / 2, 0.0f));
    box.merge(bvmesh::Vector3(size.x / 2, size.y / 2, 0.0f));
    bvmesh::Matrix3 r;
    r.fromEulerAnglesXYZ(-75.0f * bvmesh::Math::deg2Rad, 0.0f, 40.0f * bvmesh::Math::deg2Rad);
    const float d = box.getSize().length();
    return bvmesh::Matrix4::makeTranslation(bvmesh::Vector3(0.0f, 0.0f, -d))
        .concatenate(bvmesh::Matrix4(r))
        .concatenate(bvmesh::Matrix4::makeTranslation(-box.getCenter()));
}

QImage Scene::getModelImage(int width, int height, bool withSupports, bool withHoles, float fill, bool transparent)
{
    // Thumbnails (up to 400 x 400 pixels) look the same drawn from the
    // simplified meshes; a slice takes three, and from a million faces each
    // cost a third of a second. Larger pictures keep every face.
    const RenderMesh::FullDetail detail(width * height > 400 * 400);
    std::unique_ptr<QOpenGLFramebufferObject> fbo = makeTarget(width, height, 8, false);
    saveDrawState();
    glDrawBuffer(fbo ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
    glEnable(GL_LIGHTING);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_MULTISAMPLE);
    const Color& bg = ColorManager::instance()->backgroundColor();
    glClearColor(bg.r, bg.g, bg.b, transparent ? 0.0f : 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, width, height);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(width) / static_cast<double>(height), 1.0, 1000.0);
    // The plain perspective matrix is read back because the fit below is measured with it and then
    // multiplied on top of it.
    double projection[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    const bvmesh::Matrix4 view = getHomeviewMatrixForImage(withSupports);

    // Frame the models and the whole floor in normalised device coordinates.
    const int ndc[4] = {-1, -1, 2, 2};
    bvmesh::Rect u = bvmesh::Rect::invalid;
    for (auto& m : m_models)
        u.merge(m->projectionRect(view, projection, ndc, withSupports));
    const bvmesh::Vector3 size = m_baseFrame ? m_baseFrame->getFrameSize() : bvmesh::Vector3(0, 0, 0);
    const std::vector<bvmesh::Vector3> floor = {{-size.x / 2, -size.y / 2, 0.0f},
                                                {size.x / 2, -size.y / 2, 0.0f},
                                                {size.x / 2, size.y / 2, 0.0f},
                                                {-size.x / 2, size.y / 2, 0.0f}};
    u.merge(PublicFunc::calcProjectRect(floor, view, projection, ndc));
    const bvmesh::Vector2 us = u.getSize();
    const bvmesh::Vector2 uc = u.getCenter();
    // The tighter axis decides the scale. If the contents cover 0.8 x 0.5 and fill is 0.9, the
    // factors are 2.5 and 4, so s is 2.25 and the width becomes 1.8 of the available 2. An axis
    // without extent counts as 1, which avoids a division by zero.
    const float s = fill * std::min(us.y > 0.0f ? 2.0f / us.y : 1.0f, us.x > 0.0f ? 2.0f / us.x : 1.0f);
    glLoadIdentity();
    glScalef(s, s, 1.0f);
    // Scale and shift stand to the left of the projection, so they act on its result. OpenGL's
    // later division by w turns the shift into exactly -uc in device coordinates, at whatever
    // depth a point lies.
    glTranslatef(-uc.x, -uc.y, 0.0f);
    glMultMatrixd(projection);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // OpenGL transforms a light position by the model-view matrix in force when it is set. Under
    // the identity, before the view is multiplied in, lights stay fixed to the eye.
    initLight();
    double mv[16];
    PublicFunc::toGLMatrix(view, mv);
    glMultMatrixd(mv);
    // Models are drawn first, with blending off; supports and holes switch it on and mix with the
    // colours already there.
    renderModelForImage();
    if (withSupports)
        renderSupportForImage();
    if (withHoles)
        renderHoleForImage();
    if (m_baseFrame)
        m_baseFrame->renderForImage();
    glFinish();
    restoreDrawState();
    return readBack(fbo, width, height, transparent);
}

QImage Scene::getModelProjectImage(std::shared_ptr<Model> model, int width, int height, float fill)
{
    const RenderMesh::FullDetail fullDetail;
    // Without multisampling, edge pixels are not averaged with the black background.
    std::unique_ptr<QOpenGLFramebufferObject> fbo = makeTarget(width, height, 0, true);
    saveDrawState();
    glDrawBuffer(fbo ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);
    glDisable(GL_LIGHTING);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (model) {
        const bvmesh::AABB box = model->aabb();
        const bvmesh::Vector3 size = box.getSize();
        const bvmesh::Vector3 c = box.getCenter();
        glViewport(0, 0, width, height);
        // One factor serves both axes, so proportions hold when width equals height. A 50 x 100
        // model with fill 0.9 gets 0.02 * 0.9 = 0.018 and spans 1.8 of the 2 units in y. Depth is
        // left unscaled, within the range of 1000 either way.
        const float s = fill * std::min(size.x > 0.0f ? 2.0f / size.x : 1.0f, size.y > 0.0f ? 2.0f / size.y : 1.0f);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1.0, 1.0, -1.0, 1.0, -1000.0, 1000.0);
        glScalef(s, s, 1.0f);
        glTranslatef(-c.x, -c.y, 0.0f);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        model->renderProjectionImage();
    }
    glFinish();
    restoreDrawState();
    QImage image = readBack(fbo, width, height, false);
    // A frame buffer picture may come back in a 32-bit format, so the conversion gives callers the
    // same format from both branches of readBack.
    return image.convertToFormat(QImage::Format_RGB888);
}

void Scene::renderModelForImage()
{
    for (auto& m : m_models)
        m->renderForImage();
}

// Blending is left on at return, so whatever is drawn next is blended as well.
void Scene::renderSupportForImage()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (auto& m : m_models)
        m->renderSupportForImage();
}

void Scene::renderHoleForImage()
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (auto& m : m_models)
        m->renderHoleForImage();
}

}  // namespace graph
