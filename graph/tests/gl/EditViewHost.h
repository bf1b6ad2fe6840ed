#pragma once

#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QPoint>
#include <cmath>

#include "bvmesh/Vector3.h"
#include "graph/EditManagerImpl.h"
#include "graph/Scene.h"
#include "graph/SceneManagerImpl.h"

namespace graphtest {

// The 3D view as the editing panels host it, cut down to what the handles
// need: it owns the OpenGL context, draws the scene, hover-picks the rings
// and turns left-button drags into the edit manager's drag protocol. A drag
// is ended as the view ends it: the state is marked at the press, the drag
// ends without its own undo step and the change is pushed as one.
class EditViewHost : public QOpenGLWidget {
public:
    EditViewHost(graph::SceneManagerImpl& scene, graph::EditManagerImpl& edit) : m_scene(scene), m_edit(edit)
    {
        setMouseTracking(true);
    }

    bool isReady() const { return m_ready; }
    bool toPlatform = true;

    // Widget pixel nearest to a scene point; the view flips y (OpenGL counts
    // from the bottom row).
    QPoint toWidget(const bvmesh::Vector3& p) const
    {
        const bvmesh::Vector3 s = graph::Scene::instance()->sceneToViewport(p);
        return QPoint(static_cast<int>(std::lround(s.x)), height() - 1 - static_cast<int>(std::lround(s.y)));
    }
    int viewX(const QPoint& p) const { return p.x(); }
    int viewY(const QPoint& p) const { return height() - 1 - p.y(); }

    // Read-outs as the view fetched them after the last drag step.
    graph::TextInfo texts[3];

protected:
    void initializeGL() override
    {
        m_scene.initialize(200, 120, 150, 200, 120, {}, QString());
        m_ready = true;
    }
    void resizeGL(int w, int h) override { m_scene.setViewport(0, 0, w, h); }
    void paintGL() override { m_scene.render(); }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        makeCurrent();
        m_pressed = true;
        m_edit.markModelState();
        m_edit.beginDragPickedModel(viewX(e->pos()), viewY(e->pos()));
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        makeCurrent();
        // Qt may report the move to a press point before the press itself;
        // only moves after the press drag.
        if (m_pressed && (e->buttons() & Qt::LeftButton)) {
            const bool vertical = e->modifiers() == Qt::ShiftModifier;
            m_edit.dragPickedModel(viewX(e->pos()), viewY(e->pos()), vertical, toPlatform);
            m_edit.getDragTextInfo(texts[0], texts[1], texts[2]);
        } else {
            graph::UpdateType update = graph::UpdateNone;
            m_scene.pointPickModel(update, viewX(e->pos()), viewY(e->pos()), true);
        }
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        if (!m_pressed)
            return;
        m_pressed = false;
        makeCurrent();
        m_edit.endDragPickedModel(false);
        m_edit.pushModelState(true);
        m_edit.clearModelMarkState();
        update();
    }

private:
    graph::SceneManagerImpl& m_scene;
    graph::EditManagerImpl& m_edit;
    bool m_ready = false;
    bool m_pressed = false;
};

}  // namespace graphtest
