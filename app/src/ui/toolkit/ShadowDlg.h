#pragma once

#include <QDialog>
#include <QVBoxLayout>

// Frameless, translucent dialog: a white body with rounded corners inside a
// soft shadow margin. Sizes and positions given through the setters below
// are body coordinates; the shadow margin is added or subtracted. A
// maximised dialog has no shadow and its body fills the window. Where no
// compositor runs, the frame is an opaque body with a plain border.
class ShadowDlg : public QDialog {
public:
    ShadowDlg(QWidget *parent, int radius, int shadowWidth, Qt::WindowFlags flags);
    ~ShadowDlg() override;

    QVBoxLayout *mainLayout() { return &m_contentLayout; }
    int shadowWidth() const { return m_shadowWidth; }
    int radius() const { return m_radius; }
    // False where no compositor blends translucent windows: the frame is
    // then drawn plain, without shadow or rounded corners.
    bool composited() const { return m_composited; }

    int width() const;
    int height() const;
    void setFixedSize(int w, int h);
    void setFixedWidth(int w);
    void setFixedHeight(int h);
    void setMinimumSize(int w, int h);
    void setMinimumWidth(int w);
    void setMaximumWidth(int w);
    void move(int x, int y);

    // Re-reads every visible text; runs on each language change.
    virtual void translate() {}

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    bool m_composited;
    int m_shadowWidth;
    int m_configuredShadowWidth;
    int m_radius;
    QVBoxLayout *m_outerLayout;
    QVBoxLayout m_contentLayout;
};
