/*
 * Warns in a modal dialog when OpenGL 2.1 is not reported, unless the setting has turned the
 * warning off. exec() returns 1 on every path, so its result does not tell whether the dialog was
 * shown. A check given to setGlCheck replaces the query to Qt from the next exec() on.
 */
#include "OglExceptDlg.h"

#include "ConfigMgr.h"
#include "TextMgr.h"

#include <QGLFormat>
#include <QHBoxLayout>
#include <QStyle>

namespace {
std::function<bool()>& glCheck()
{
    static std::function<bool()> check;
    return check;
}
}

void OglExceptDlg::setGlCheck(std::function<bool()> check)
{
    glCheck() = std::move(check);
}

OglExceptDlg::OglExceptDlg(QWidget* parent)
    : TitleDlg(parent, 5, 10, Qt::WindowCloseButtonHint)
{
    setWindowTitle(TextMgr::text(22));
    const int n = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    m_icon.setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(n, n));
    m_icon.setFixedSize(n, n);
    m_text.setText(TextMgr::text(475));
    m_text.setWordWrap(true);
    m_check.setText(TextMgr::text(409));
    m_ok.setText(TextMgr::text(73));
    connect(&m_ok, &QPushButton::clicked, this, &QDialog::accept);
    QVBoxLayout* main = mainLayout();
    main->setContentsMargins(20, 20, 20, 20);
    main->setSpacing(20);
    auto* first = new QHBoxLayout();
    first->addWidget(&m_icon);
    first->addWidget(&m_text);
    auto* second = new QHBoxLayout();
    second->addWidget(&m_check);
    second->addStretch(1);
    second->addWidget(&m_ok);
    second->addStretch(1);
    // Balances the check box on the left, so that the two equal stretches centre the OK button.
    second->addSpacing(m_check.sizeHint().width());
    main->addLayout(first);
    main->addLayout(second);
    setFixedWidth(640);
}

int OglExceptDlg::exec()
{
    if (!ConfigMgr::instance()->showOpenGLExcept)
        return 1;
    // The check is tested before the call because calling an empty std::function throws.
    const bool has21 = glCheck() ? glCheck()()
                                 : bool(QGLFormat::openGLVersionFlags() & QGLFormat::OpenGL_Version_2_1);
    if (has21)
        return 1;
    TitleDlg::exec();
    // The box counts however the dialog was closed, since its result is ignored.
    if (m_check.isChecked()) {
        ConfigMgr::instance()->showOpenGLExcept = false;
        ConfigMgr::syncGeneral();
    }
    return 1;
}
