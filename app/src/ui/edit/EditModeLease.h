#pragma once

class QObject;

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
