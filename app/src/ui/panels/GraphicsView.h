#pragma once

#include <QGraphicsView>
#include <QStringList>
#include <QTimer>

class GraphicsScene;

// The 3D view: a graphics view whose viewport is an OpenGL widget sharing
// its objects with the task thread, whose scene draws the 3D scene, and
// which accepts model and project files dropped onto it.
class GraphicsView : public QGraphicsView {
public:
    explicit GraphicsView(QWidget *parent = nullptr);

    GraphicsScene *graphicsScene() const { return m_scene; }
    // True from a resize until the view has drawn afresh at its settled size.
    bool isSettling() const { return m_settled.isActive(); }
    QStringList dropFiles() const { return m_dropFiles; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    GraphicsScene *m_scene = nullptr;
    QStringList m_dropFiles;   // what of the dragged files can be opened
    QStringList m_dropChosen;  // all the dragged files
    QTimer m_settled;  // runs from the last resize until the size has settled
};
