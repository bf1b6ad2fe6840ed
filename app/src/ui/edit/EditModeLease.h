#pragma once

#include <functional>

class QAbstractButton;
class QObject;
class QShortcut;
class QWidget;

// A tool panel holds the model edit mode "tool panel open" (no drag handle)
// while it is shown and gives back the mode it found when it is done.
class EditModeLease {
public:
    // Remembers the current mode and switches to the panel mode.
    void take(QObject *panel);
    // Restores the remembered mode.
    void giveBack(QObject *panel) const;

private:
    int m_saved = 0;
};

// Starts placing drain holes (render mode 3) or labels (4) by clicks in the
// 3D view: when some but not all models are picked, only the picked ones stay
// visible.
void beginPlacement(int renderMode);

// The steps a placement panel (drain holes, labels) goes through, with its
// Add, Cancel and Apply buttons: shown, placing, objects placed, cancelled,
// applied, and the applying task ended. `ended` announces the end of a
// placement (after Cancel, a refused task and the applying task). While
// placing, Cancel is always on and Escape clicks it, so a placement that
// places nothing can still be left.
class PlacementSteps {
public:
    PlacementSteps(QWidget &add, QAbstractButton &cancel, QWidget &apply, std::function<void()> ended);
    ~PlacementSteps();

    // Holds the edit-mode lease; only Add is enabled.
    void shown(QObject *panel);
    // Gives the lease back unless an Apply is running.
    void hidden(QObject *panel);
    // Starts placing in the render mode (see beginPlacement); Add goes off,
    // Cancel and Escape on.
    void start(int renderMode);
    // Apply follows whether anything is placed; Cancel as well, and is on
    // while placing.
    void placedCountChanged(bool any);
    // After the placed objects were removed: only Add enabled, every model
    // shown, the view back in the model mode, the placement ended.
    void cancelled();
    // After Apply asked the task thread for the task: Cancel and Apply go
    // off and the panel closes. A refused task (another one runs) ends the
    // placement at once, keeps what was placed and tells the user; false.
    bool applied(QWidget *panel, bool started);
    // The applying task ended (finished or failed): the lease goes back if
    // this panel applied, Add is enabled, the placement ended.
    void taskEnded(QObject *panel);
    bool isApplying() const { return m_applying; }
    bool isPlacing() const { return m_placing; }

private:
    void setPlacing(bool placing);

    QWidget &m_add;
    QAbstractButton &m_cancel;
    QWidget &m_apply;
    std::function<void()> m_ended;
    EditModeLease m_lease;
    QShortcut *m_escape = nullptr;  // owned by the Cancel button
    bool m_applying = false;
    bool m_placing = false;
};
