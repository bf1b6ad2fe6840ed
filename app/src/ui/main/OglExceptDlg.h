#pragma once

#include "TitleDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <functional>

// The start-up warning shown when the graphics driver lacks OpenGL 2.1, with
// a check box that turns it off for later starts.
class OglExceptDlg : public TitleDlg {
    Q_OBJECT
public:
    explicit OglExceptDlg(QWidget* parent);

    // Shows the warning only when needed; always 1.
    int exec() override;

    // Whether OpenGL 2.1 is offered (replaceable for tests).
    static void setGlCheck(std::function<bool()> check);
    QCheckBox* checkBox() { return &m_check; }

private:
    QLabel m_icon;
    QLabel m_text;
    QCheckBox m_check;
    QPushButton m_ok;
};
