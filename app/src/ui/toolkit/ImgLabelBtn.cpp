/*
 * Lays out an image button and a label side by side and keeps the label's text and the button's
 * accessible name the same.
 */
#include "ImgLabelBtn.h"

ImgLabelBtn::ImgLabelBtn(int width, int height, const QString &normal, const QString &press,
                         const QString &hover, const QString &disable, const QString &text)
    : m_button(width, height, normal, press, hover, disable)
    , m_label(text)
{
    m_label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label.setWordWrap(false);
    m_layout.setContentsMargins(0, 0, 0, 0);
    m_layout.setSpacing(8);
    m_layout.addWidget(&m_button);
    m_layout.addWidget(&m_label);
    // The button, label and layout are members, so they are destroyed before the QWidget base
    // looks for children to delete.
    setLayout(&m_layout);
    m_button.setAccessibleName(text);
}

void ImgLabelBtn::setText(const QString &text)
{
    m_label.setText(text);
    m_button.setAccessibleName(text);
}

void ImgLabelBtn::setSpace(int spacing)
{
    m_layout.setSpacing(spacing);
}

void ImgLabelBtn::setFixedSize(int width, int height)
{
    m_button.setFixedSize(width, height);
    // Just the height is fixed for the whole widget; its width stays free for the label's text.
    setFixedHeight(height);
}

void ImgLabelBtn::setEnabled(bool enabled)
{
    m_button.setEnabled(enabled);
}
