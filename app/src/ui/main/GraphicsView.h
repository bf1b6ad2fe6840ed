#pragma once

#include <QOpenGLWidget>
#include <QPoint>

// The 3D view: draws the scene through the scene façade and hands the
// mouse and wheel to it (rotate with the left button, pan with the right or
// middle button, zoom with the wheel, pick on a click).
//
// The scene library's objects are made in Qt's global share context before
// the widget is first shown, so the main window can talk to the scene at
// construction; the widget's own context shares them.
class GraphicsView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit GraphicsView(QWidget* parent = nullptr);

    // The start-up of the scene side, once: the task thread with a context
    // sharing the view's objects, then the scene façade with a context
    // current, then the load, cut and slice assistants. False when no
    // OpenGL context could be made.
    static bool initScene();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QPoint m_last;
    QPoint m_press;
    bool m_dragged = false;
};
