#pragma once

#include <QString>

// The program's one light look: style-sheet texts and colour names. Every
// function returns a fresh text; none depends on settings or language.
// Selectors with a leading dot match exactly that class, not subclasses.
class Style {
public:
    static QString dialogStyle();
    static QString labelStyle();
    static QString labelStyleWithFontSize(int sizePx);
    static QString windowLabelStyle();
    static QString buttonStyle(int heightPx);
    static QString buttonStyle2(int heightPx);
    static QString buttonStyle3(int heightPx);
    static QString menuButtonStyle(int heightPx);
    static QString menuStyle(int itemHeightPx);
    static QString sliderStyle();
    static QString scrollStyle();
    static QString progressStyle(int heightPx);
    static QString editStyle(int heightPx);
    static QString listStyle(int itemHeightPx);
    static QString spinBoxStyle(int heightPx);
    static QString comboBoxStyle(int heightPx);
    static QString checkBoxStyle();
    static QString radioStyle();
    static QString tabWidgetStyle(int tabHeightPx);
    static QString toolTipStyle(int unused);
    static QString editCodeStyle();

    static QString mainBGColor();
    static QString mainBGHoverColor();
    static QString mainBGPressColor();
    static QString mainBGDisableColor();
    static QString titleLineColor();
    static QString sceneBGColor();
    static QString sceneFrameColor();
    static QString sceneFrameLineColor();
    static QString windowBGColor();
    static QString windowFrameColor();
    static QString windowTitleBGColor();
};
