#pragma once

#include "ShadowDlg.h"
#include "TitleBar.h"

// A shadowed dialog with a title bar on top of its body. The bar shows the
// window title (set it with setWindowTitle) and, by the window flags, a close
// and a maximise button; closing by the bar rejects the dialog.
class TitleDlg : public ShadowDlg {
public:
    TitleDlg(QWidget *parent, int radius, int shadowWidth, Qt::WindowFlags flags);
    ~TitleDlg() override;

    TitleBar *titleBar() { return &m_titleBar; }
    // Applies the current font-size level to the title bar.
    void updateFontSize();
    void adjustSize();

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    TitleBar m_titleBar;
};
