#pragma once

#include <QObject>

class TaskCut;
class TaskEraseModel;

// Starts cutting the picked models along the cut plane and trimming them
// with the eraser body on the task thread. GUI thread only.
class CutDlgMgr : public QObject {
    Q_OBJECT
public:
    CutDlgMgr() = default;
    static CutDlgMgr* instance();

    static TaskCut& cutTask();
    static TaskEraseModel& eraseTask();

    // Removes the cut plane from the scene and clears the plane-ready flag.
    void resetCutPlane();
    // Drawing a cut plane by hand (cut direction 0) makes it usable.
    void setPlaneReady(bool ready) { m_planeReady = ready; }
    bool planeReady() const { return m_planeReady; }

public slots:
    void processStartCut();
    void processStartErase();

private:
    bool m_planeReady = false;
};
