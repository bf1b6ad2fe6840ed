/*
 * Supplies the program's style sheets and colour names as strings; the caller applies them to a
 * widget or the application. Where a sheet depends on a size, the pixel value is put in through
 * arg, which fills the lowest-numbered placeholder first and replaces each occurrence of it, so
 * the order of chained calls matters. Eight-digit colours carry their alpha in the first two
 * digits. Among rules of equal weight the later one wins, and a rule naming more states outweighs
 * one naming fewer, so the order of the rules is part of their meaning.
 */
#include "Style.h"

// Texts are written one rule per line: selector{property: value;...}.

QString Style::dialogStyle()
{
    // Without a leading dot the selector also matches subclasses of QDialog.
    return QStringLiteral("QDialog{background-color: #ffffff;}");
}

// A leading dot matches the exact class name known to Qt's meta-object system. A subclass with its
// own Q_OBJECT is therefore not reached by this sheet, while one without it still counts as
// QLabel.
QString Style::labelStyle()
{
    return QStringLiteral(
        ".QLabel{color: #333333;}\n"
        ".QLabel:disabled{color: #cccccc;}");
}

// The disabled rule changes only the colour, so a disabled label keeps the size given in the first
// rule.
QString Style::labelStyleWithFontSize(int sizePx)
{
    return QStringLiteral(
        ".QLabel{color: #333333;font-size:%1px;}\n"
        ".QLabel:disabled{color: #cccccc;}").arg(sizePx);
}

// There is no disabled rule, so this sheet gives a disabled label the same colour.
QString Style::windowLabelStyle()
{
    return QStringLiteral(".QLabel{color: #464646;}");
}

// Filled blue button. A pressed button is usually hovered too, so the pressed rule has to follow
// the hover rule to show. The disabled background is the normal blue at alpha 0x4d, 77 of 255 or
// about 30 percent.
QString Style::buttonStyle(int heightPx)
{
    return QStringLiteral(
        ".QPushButton{color: #ffffff;background-color: #4672ba;padding-left: 16px;padding-right: 16px;"
        "text-align: center;border-radius: 4px;height: %1px;outline: none;}\n"
        ".QPushButton:hover{color: #ffffff;background-color: #0079d7;}\n"
        ".QPushButton:pressed, .QPushButton::checked{color: #ffffff;background-color: #3664ae;}\n"
        ".QPushButton:disabled{color: #ffffff;background-color: #4d4672ba;}").arg(heightPx);
}

// Outlined white button. The state rules change only border-color; the width and line style of the
// border come from the first rule and stay in force.
QString Style::buttonStyle2(int heightPx)
{
    return QStringLiteral(
        ".QPushButton{color: #333333;background-color: #ffffff;padding-left: 16px;padding-right: 16px;"
        "text-align: center;border: 1px solid #cccccc;border-radius: 4px;height: %1px;outline: none;}\n"
        ".QPushButton:hover{color: #333333;background-color: #f2f6ff;border-color: #0079d7;}\n"
        ".QPushButton:pressed, .QPushButton::checked{color: #4672ba;background-color: #f2f6ff;border-color: #4672ba;}\n"
        ".QPushButton:disabled{color: #4d333333;background-color: #ffffff;border-color: #cccccc;}").arg(heightPx);
}

// Looks like buttonStyle2 at rest and takes the colours of buttonStyle in the other states. Those
// rules do not mention the border, so the grey outline remains.
QString Style::buttonStyle3(int heightPx)
{
    return QStringLiteral(
        ".QPushButton{color: #333333;background-color: #ffffff;padding-left: 16px;padding-right: 16px;"
        "text-align: center;border: 1px solid #cccccc;border-radius: 4px;height: %1px;outline: none;}\n"
        ".QPushButton:hover{color: #ffffff;background-color: #0079d7;}\n"
        ".QPushButton:pressed, .QPushButton::checked{color: #ffffff;background-color: #3664ae;}\n"
        ".QPushButton:disabled{color: #ffffff;background-color: #4d4672ba;}").arg(heightPx);
}

// Matching QAbstractButton covers tool buttons as well as push buttons. The checked rule comes
// after hover, so a checked button stays blue under the pointer. The zero-width indicator without
// an image hides the arrow of a button that has a menu.
QString Style::menuButtonStyle(int heightPx)
{
    return QStringLiteral(
        "QAbstractButton{color: #333333;background-color: #e1e1e1;padding-left: 14px;padding-right: 14px;"
        "text-align: center;border-radius: 4px;height: %1px;outline: none;}\n"
        "QAbstractButton:hover{color: #333333;background-color: #1a4672ba;}\n"
        "QAbstractButton:pressed{color: white;background-color: #4672ba;}\n"
        "QAbstractButton:disabled{color: #cccccc;background-color: #e1e1e1;}\n"
        "QAbstractButton:checked{color: white;background-color: #4672ba;}\n"
        "QAbstractButton::menu-indicator{width: 0px;image: none;}").arg(heightPx);
}

// The size applies to one item, not to the menu. The rule for disabled and selected items sets
// only the text colour, so the highlight background of the selected rule still shows behind the
// grey text.
QString Style::menuStyle(int itemHeightPx)
{
    return QStringLiteral(
        "QMenu{background-color: #ffffff;padding: 4px;border-radius: 4px;border: 1px solid #c1c1c1;}\n"
        "QMenu::item{color: #333333;background-color: #ffffff;padding-left: 12px;padding-right: 12px;"
        "height: %1px;border: none;border-radius: 4px;}\n"
        "QMenu::item:selected{color: #ffffff;background-color: #4672ba;}\n"
        "QMenu::item:disabled{color: #e1e1e1;}\n"
        "QMenu::item:disabled:selected{color: #e1e1e1;}\n"
        "QMenu::separator{height: 2px;padding-left: 0px;padding-right: 0px;margin-top: 2px;margin-bottom: 2px;}")
        .arg(itemHeightPx);
}

// The handle is wider than its groove: margins of -4 px on both sides of the 4 px groove give 4 +
// 4 + 4 = 12 px. With a length of 12 px and a radius of 6 px it becomes a circle.
QString Style::sliderStyle()
{
    return QStringLiteral(
        ".QSlider::groove:vertical, .QSlider::sub-page:vertical{background-color: #e1e1e1;width: 4px;border-radius: 2px;}\n"
        ".QSlider::groove:horizontal, .QSlider::sub-page:horizontal{background-color: #e1e1e1;height: 4px;border-radius: 2px;}\n"
        ".QSlider::handle:vertical{height: 12px;margin-left: -4px;margin-right: -4px;border-radius: 6px;background-color: #4672ba;}\n"
        ".QSlider::handle:horizontal{width: 12px;margin-top: -4px;margin-bottom: -4px;border-radius: 6px;background-color: #4672ba;}\n"
        ".QSlider::handle:vertical:hover, .QSlider::handle:horizontal:hover{background-color: #0079d7;}\n"
        ".QSlider::handle:vertical:pressed, .QSlider::handle:horizontal:pressed{background-color: #3664ae;}\n"
        ".QSlider::handle:vertical:disabled, .QSlider::handle:horizontal:disabled{background-color: #e1e1e1;}\n"
        ".QSlider::add-page:vertical, .QSlider::add-page:horizontal{border-radius: 2px;background-color: #4672ba;}\n"
        ".QSlider::add-page:vertical:disabled, .QSlider::add-page:horizontal:disabled{background-color: #e1e1e1;}");
}

// Names both the area and its bars, so it has to be set on the area or something above it to reach
// both. Line buttons of zero size leave bars without arrows.
QString Style::scrollStyle()
{
    return QStringLiteral(
        ".QScrollArea{border: none;}\n"
        ".QScrollBar:vertical{border: 0px;background: #ffffff;width: 4px;}\n"
        ".QScrollBar:horizontal{border: 0px;background: #ffffff;height: 4px;}\n"
        ".QScrollBar::handle{background-color: #cccccc;border: 0px;border-radius: 2px;}\n"
        ".QScrollBar::handle:hover{background-color: #8c8c8c;}\n"
        ".QScrollBar::handle:pressed{background-color: #8c8c8c;}\n"
        ".QScrollBar::handle:disabled{background-color: #e1e1e1;}\n"
        ".QScrollBar::add-line, .QScrollBar::sub-line{width: 0px;height: 0px;}");
}

// The radius is half the height in whole numbers, so 10 gives 5 and 9 gives 4, and both ends are
// round.
QString Style::progressStyle(int heightPx)
{
    return QStringLiteral(
        ".QProgressBar{height: %1px;background: #e1e1e1;border: none;border-radius: %2px;text-align: center;}\n"
        ".QProgressBar::chunk{border-radius: %2px;background: #1dd147;}")
        .arg(heightPx).arg(heightPx / 2);
}

// Read-only edits share the grey look of disabled ones. The echoMode selector matches password
// edits, which show character 9679, a filled circle, and mask each typed character after 2000 ms.
// Property selectors are not followed live: if the echo mode changes later, the sheet may have to
// be applied again.
QString Style::editStyle(int heightPx)
{
    return QStringLiteral(
        "QLineEdit{height: %1px;color: #333333;background-color: #ffffff;border: 1px solid #cccccc;"
        "border-radius: 4px;padding-left: 8px;padding-right: 8px;selection-color: #ffffff;"
        "selection-background-color: #3664ae;}\n"
        "QLineEdit:hover{border-color: #0079d7;}\n"
        "QLineEdit:focus{border-color: #4672ba;}\n"
        "QLineEdit:hover:focus{border-color: #4672ba;}\n"
        "QLineEdit[echoMode=\"2\"]{lineedit-password-character: 9679;lineedit-password-mask-delay: 2000;}\n"
        "QLineEdit:disabled, QLineEdit:read-only{border-color: #cccccc;background-color: #ffffff;color: #cccccc;}")
        .arg(heightPx);
}

// The selected rule follows hover, and the rule naming both states outweighs either, so a selected
// item under the pointer gets its own blue.
QString Style::listStyle(int itemHeightPx)
{
    return QStringLiteral(
        ".QListWidget{border: 0px;border-radius: 6px;background-color: #ededed;padding: 0px 0px 0px 0px;outline: none;}\n"
        ".QListWidget::item{color: #333333;height: %1px;border-radius: 6px;background-color: #ededed;}\n"
        ".QListWidget::item:hover{color: white;background-color: #1a4672ba;}\n"
        ".QListWidget::item:selected{color: white;background-color: #4672ba;}\n"
        ".QListWidget::item:selected:hover{color: white;background-color: #0079d7;}")
        .arg(itemHeightPx);
}

// Each arrow button gets half the height less one pixel: for 24 that is 11, so two stacked buttons
// take 22. The hover rule comes after focus and would win over it; the focus:hover rule keeps the
// focus colour when both apply.
QString Style::spinBoxStyle(int heightPx)
{
    return QStringLiteral(
        "QAbstractSpinBox{color: #333333;selection-color: #ffffff;selection-background-color: #3664ae;"
        "border: 1px solid #cccccc;border-radius: 4px;padding: 1px 4px 1px 4px;height: %1px;}\n"
        "QAbstractSpinBox:focus{border-color: #4672ba;}\n"
        "QAbstractSpinBox:hover{border-color: #0079d7;}\n"
        "QAbstractSpinBox:disabled{color: #cccccc;border-color: #cccccc;}\n"
        "QAbstractSpinBox:focus:hover{border-color: #4672ba;}\n"
        "QAbstractSpinBox::up-button{margin: 1px;subcontrol-origin: padding;subcontrol-position: top right;"
        "width: %2px;height: %2px;image: url(:/spin-up);}\n"
        "QAbstractSpinBox::up-button:hover{image: url(:/spin-upHover);}\n"
        "QAbstractSpinBox::up-button:pressed{image: url(:/spin-upPress);}\n"
        "QAbstractSpinBox::up-button:disabled{image: url(:/spin-upDisable);}\n"
        "QAbstractSpinBox::down-button{margin: 1px;subcontrol-origin: padding;subcontrol-position: bottom right;"
        "width: %2px;height: %2px;image: url(:/spin-down);}\n"
        "QAbstractSpinBox::down-button:hover{image: url(:/spin-downHover);}\n"
        "QAbstractSpinBox::down-button:pressed{image: url(:/spin-downPress);}\n"
        "QAbstractSpinBox::down-button:disabled{image: url(:/spin-downDisable);}")
        .arg(heightPx).arg(heightPx / 2 - 1);
}

// The height serves both the closed box and each row of its list. The drop-down button is 2 px
// smaller, 22 for a height of 24, to stay within the border. The open rules come last, so the
// upward arrow replaces the hover and pressed images while the list is showing. The list is
// reached as a descendant of the combo box.
QString Style::comboBoxStyle(int heightPx)
{
    return QStringLiteral(
        "QComboBox{color: #333333;selection-color: #ffffff;selection-background-color: #3664ae;"
        "border: 1px solid #cccccc;border-radius: 4px;padding: 1px 1px 1px 1px;height: %1px;}\n"
        "QComboBox:hover{border-color: #0079d7;}\n"
        "QComboBox:pressed{border-color: #4672ba;}\n"
        "QComboBox:disabled{color: #cccccc;border-color: #cccccc;}\n"
        "QComboBox::drop-down{margin: 1px;subcontrol-origin: padding;subcontrol-position: right center;"
        "width: %2px;height: %2px;image: url(:/combo-down);}\n"
        "QComboBox::drop-down:hover{image: url(:/combo-downHover);}\n"
        "QComboBox::drop-down:pressed{image: url(:/combo-downPress);}\n"
        "QComboBox::drop-down:disabled{image: url(:/combo-downDisable);}\n"
        "QComboBox::drop-down:open{image: url(:/combo-upPress);}\n"
        "QComboBox::drop-down:open:pressed{image: url(:/combo-upPress);}\n"
        "QComboBox QAbstractItemView{background-color: #ffffff;margin: 0px;padding: 4px 4px 4px 4px;"
        "border: 1px solid #cccccc;border-radius: 4px;outline: 0px;}\n"
        "QComboBox QAbstractItemView::item{padding-left: 8px;padding-right: 8px;color: #333333;"
        "background-color: transparent;border-radius: 4px;height: %1px;}\n"
        "QComboBox QAbstractItemView::item:hover{color: #ffffff;}\n"
        "QComboBox QAbstractItemView::item:pressed{color: #ffffff;}")
        .arg(heightPx).arg(heightPx - 2);
}

// Each picture is chosen by check state together with pointer or enabled state. The rules naming
// two states outweigh the plain ones, so those serve as the fallback.
QString Style::checkBoxStyle()
{
    return QStringLiteral(
        ".QCheckBox::indicator{width: 16px;height: 16px;}\n"
        ".QCheckBox::indicator:unchecked{image: url(:/ckb-normal);}\n"
        ".QCheckBox::indicator:unchecked:hover{image: url(:/ckb-normalHover);}\n"
        ".QCheckBox::indicator:unchecked:pressed{image: url(:/ckb-normal);}\n"
        ".QCheckBox::indicator:unchecked:disabled{image: url(:/ckb-normalDisable);}\n"
        ".QCheckBox::indicator:checked{image: url(:/ckb-checked);}\n"
        ".QCheckBox::indicator:checked:hover{image: url(:/ckb-checkedHover);}\n"
        ".QCheckBox::indicator:checked:pressed{image: url(:/ckb-normal);}\n"
        ".QCheckBox::indicator:checked:disabled{image: url(:/ckb-checkedDisable);}");
}

// Styles only the indicator; the button's text colour and font come from elsewhere.
QString Style::radioStyle()
{
    return QStringLiteral(
        ".QRadioButton::indicator{width: 16px;height: 16px;}\n"
        ".QRadioButton::indicator::unchecked{image: url(:/radio-normal);}\n"
        ".QRadioButton::indicator:unchecked:hover{image: url(:/radio-normalHover);}\n"
        ".QRadioButton::indicator:unchecked:pressed{image: url(:/radio-normalPress);}\n"
        ".QRadioButton::indicator:unchecked:disabled{image: url(:/radio-normalDisable);}\n"
        ".QRadioButton::indicator::checked{image: url(:/radio-checkedDisable);}\n"
        ".QRadioButton::indicator:checked:hover{image: url(:/radio-checkedDisable);}\n"
        ".QRadioButton::indicator:checked:pressed{image: url(:/radio-checkedDisable);}\n"
        ".QRadioButton::indicator:checked:disabled{image: url(:/radio-checkedDisable);}");
}

// The bar and its tabs share one height, so the tabs fill the bar. A tab is at least 56 + 16 + 16
// = 88 px wide with its padding. A selected tab being pressed matches both the hover and pressed
// pairs, so the pressed pair must stay last.
QString Style::tabWidgetStyle(int tabHeightPx)
{
    return QStringLiteral(
        ".QTabWidget::pane{background: #ffffff;top: 0px;border: none;padding-left: 2px;padding-right: 2px;"
        "padding-top: 15px;padding-bottom: 10px;}\n"
        ".QTabWidget::tab-bar{alignment: center;background-color: #f5f5f5;height: %1px;}\n"
        ".QTabBar::tab{height: %1px;color: #333333;background-color: #f5f5f5;border: none;border-radius: 4px;"
        "padding-left: 16px;padding-right: 16px;min-width: 56px;}\n"
        ".QTabBar::tab:hover{color: #333333;background-color: #1a4672ba;}\n"
        ".QTabBar::tab:pressed{color: #ffffff;background-color: #3664ae;}\n"
        ".QTabBar::tab:selected{color: #ffffff;background-color: #4672ba;}\n"
        ".QTabBar::tab:selected:hover{color: #ffffff;background-color: #0079d7;}\n"
        ".QTabBar::tab:selected:pressed{color: #ffffff;background-color: #3664ae;}")
        .arg(tabHeightPx);
}

// Sets no height, so a tool tip keeps the size its text needs.
QString Style::toolTipStyle(int)
{
    return QStringLiteral(
        "QToolTip{color: #333333;padding-left: 4px;padding-right: 4px;border: 1px solid #e1e1e1;"
        "border-radius: 3px;background: #ffffff;}");
}

// The box is fixed in pixels while the font is in points, so the text grows with the screen's
// logical resolution and the box does not.
QString Style::editCodeStyle()
{
    return QStringLiteral(
        "QLineEdit{width: 100px;height: 100px;background: #FFFFFF;border-radius: 8px;border: 2px solid #CCCCCC;"
        "font-weight: normal;font-size: 32pt;}\n"
        "QLineEdit:hover{border-color: #0079D7;}\n"
        "QLineEdit:focus{border-color: #4672BA;}");
}

// These four values repeat the normal, hover, pressed and disabled backgrounds of menuButtonStyle;
// a change to one place needs the same change in the other to keep them matching.
QString Style::mainBGColor() { return QStringLiteral("#e1e1e1"); }
// Alpha 0x1a is 26 of 255, so this is the pressed blue at about 10 percent and lets what lies
// behind show through.
QString Style::mainBGHoverColor() { return QStringLiteral("#1a4672ba"); }
QString Style::mainBGPressColor() { return QStringLiteral("#4672ba"); }
QString Style::mainBGDisableColor() { return QStringLiteral("#e1e1e1"); }
QString Style::titleLineColor() { return QStringLiteral("#c1c1c1"); }
QString Style::sceneBGColor() { return QStringLiteral("#f9f9f9"); }
QString Style::sceneFrameColor() { return QStringLiteral("#ffffff"); }
QString Style::sceneFrameLineColor() { return QStringLiteral("#e1e1e1"); }
QString Style::windowBGColor() { return QStringLiteral("#ffffff"); }
// Black at the same 10 percent; painting it needs a colour parser that reads alpha first, as
// QColor does.
QString Style::windowFrameColor() { return QStringLiteral("#1a000000"); }
QString Style::windowTitleBGColor() { return QStringLiteral("#ededed"); }
