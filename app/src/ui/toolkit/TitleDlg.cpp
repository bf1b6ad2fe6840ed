/*
 * Puts a TitleBar at the top of a ShadowDlg's layout and lets it filter the dialog's events while
 * both live.
 */
#include "TitleDlg.h"

#include "FontLevel.h"
#include "Style.h"

#include <QVBoxLayout>

TitleDlg::TitleDlg(QWidget *parent, int radius, int shadowWidth, Qt::WindowFlags flags)
    : ShadowDlg(parent, radius, shadowWidth, flags)
    , m_titleBar(ShadowDlg::radius(), this)
{
    setStyleSheet(Style::windowLabelStyle());
    installEventFilter(&m_titleBar);
    if (composited())
        setAttribute(Qt::WA_TranslucentBackground);
    // The cast needs ShadowDlg to have set a QVBoxLayout already.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, &m_titleBar, 0, Qt::AlignTop);
}

TitleDlg::~TitleDlg()
{
    // The bar is a member and is destroyed before the base class, so it stops filtering first.
    removeEventFilter(&m_titleBar);
}

void TitleDlg::updateFontSize()
{
    m_titleBar.updateFontSize(currentFontLevel());
}

void TitleDlg::adjustSize()
{
    QWidget::adjustSize();
}

void TitleDlg::showEvent(QShowEvent *e)
{
    updateFontSize();
    ShadowDlg::showEvent(e);
}

void TitleDlg::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
}
