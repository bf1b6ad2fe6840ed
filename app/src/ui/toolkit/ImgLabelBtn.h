#pragma once

#include "ImgPushBtn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

// An image button with a text label to its right.
class ImgLabelBtn : public QWidget {
public:
    ImgLabelBtn(int width, int height, const QString &normal, const QString &press,
                const QString &hover, const QString &disable, const QString &text);

    ImgPushBtn *button() { return &m_button; }
    QLabel *label() { return &m_label; }
    // The label's text, which also names the image button for screen readers.
    void setText(const QString &text);
    void setSpace(int spacing);
    // Fixes the button to width x height and the whole widget to that height.
    void setFixedSize(int width, int height);
    // Only the button changes state; the label keeps its look.
    void setEnabled(bool enabled);

private:
    ImgPushBtn m_button;
    QLabel m_label;
    QHBoxLayout m_layout;
};
