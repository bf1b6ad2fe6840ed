// Style texts: every rule and declaration, byte for byte, in the order the
// look is defined; and every text must be accepted by Qt's style-sheet
// parser.
#include "Style.h"

#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <vector>

namespace {

// Compares the style-sheet texts and colours that Style returns with expected values written out
// here. cases() pairs a call into Style with the rules it should give, and sheet() turns those
// rules into one text. The same cases serve two tests: one compares the texts exactly, the other
// applies them to a widget while collectWarnings gathers Qt's messages in g_parseWarnings. Two
// further tests check how the size arguments enter the texts and which colour strings Style
// returns.
struct Rule {
    // Written without braces, which sheet() adds. A list of selectors separated by commas counts
    // as one rule.
    const char *selector;
    // Nothing is inserted between declarations, so each needs its own closing semicolon, the last
    // one included.
    const char *declarations; // "property: value;" each
};

// The texts are one rule per line: selector{declarations}.
QString sheet(const std::vector<Rule> &rules)
{
    // For example, the selector QDialog with background-color: #ffffff; becomes the line
    // QDialog{background-color: #ffffff;}.
    QStringList lines;
    // Both places are filled by a single arg call, so a percent sign inside a selector or
    // declaration would not be taken for a placeholder.
    for (const Rule &r : rules)
        lines << QStringLiteral("%1{%2}").arg(QLatin1String(r.selector), QLatin1String(r.declarations));
    // The line break stands between rules only. A text from Style that ends in a line break would
    // therefore differ from the expected one.
    return lines.join(QLatin1Char('\n'));
}

// Shared by the buttonStyle2 and buttonStyle3 cases, whose first rule is the same; they differ in
// their hover, pressed and disabled colours. The height of 36px is fixed in this text and matches
// the argument 36 that both cases pass, so changing the argument in either case means changing
// this text too.
const char *kButtonBase2 =
    "color: #333333;background-color: #ffffff;padding-left: 16px;padding-right: 16px;text-align: center;"
    "border: 1px solid #cccccc;border-radius: 4px;height: 36px;outline: none;";

// One expected style text. A new entry in cases() is picked up by both the exact comparison and
// the parser test without further work.
struct Case {
    const char *name;
    // A function and not a finished string, so that Style is called when a test asks for the text.
    // The comparison test calls it repeatedly to see that the result does not change.
    std::function<QString()> text;
    // In the order in which Style must write them, since sheet() joins them without sorting.
    std::vector<Rule> rules;
};

// Builds the table anew on each call. The order of the rules is part of what is checked, because
// in a style sheet the later of two equally specific rules wins. A pressed button is usually under
// the mouse too, so its pressed rule has to follow the hover rule. In the spin box the hover rule
// comes after the focus rule and would turn a focused box to #0079d7 under the mouse; the more
// specific focus:hover rule brings #4672ba back.
std::vector<Case> cases()
{
    // Sizes in the expected rules follow from the argument of the call. For a spin box of 32 the
    // arrow buttons are 15 px, half the height less one; for a combo box of 32 the drop-down is 30
    // px, the height less 2, while the popup items keep the full 32. The two progress entries show
    // that the bar's height follows the argument while the radius stays at 2px for both 5 and 4.
    // Colours with eight digits carry their alpha in the first two: #4d4672ba is #4672ba with
    // alpha 77 of 255.
    return {
        {"dialogStyle", [] { return Style::dialogStyle(); }, {{"QDialog", "background-color: #ffffff;"}}},
        {"labelStyle", [] { return Style::labelStyle(); },
         {{".QLabel", "color: #333333;"}, {".QLabel:disabled", "color: #cccccc;"}}},
        {"labelStyleWithFontSize", [] { return Style::labelStyleWithFontSize(14); },
         {{".QLabel", "color: #333333;font-size:14px;"}, {".QLabel:disabled", "color: #cccccc;"}}},
        {"windowLabelStyle", [] { return Style::windowLabelStyle(); }, {{".QLabel", "color: #464646;"}}},
        {"buttonStyle", [] { return Style::buttonStyle(36); },
         {{".QPushButton",
           "color: #ffffff;background-color: #4672ba;padding-left: 16px;padding-right: 16px;"
           "text-align: center;border-radius: 4px;height: 36px;outline: none;"},
          {".QPushButton:hover", "color: #ffffff;background-color: #0079d7;"},
          {".QPushButton:pressed, .QPushButton::checked", "color: #ffffff;background-color: #3664ae;"},
          {".QPushButton:disabled", "color: #ffffff;background-color: #4d4672ba;"}}},
        {"buttonStyle2", [] { return Style::buttonStyle2(36); },
         {{".QPushButton", kButtonBase2},
          {".QPushButton:hover", "color: #333333;background-color: #f2f6ff;border-color: #0079d7;"},
          {".QPushButton:pressed, .QPushButton::checked",
           "color: #4672ba;background-color: #f2f6ff;border-color: #4672ba;"},
          {".QPushButton:disabled", "color: #4d333333;background-color: #ffffff;border-color: #cccccc;"}}},
        {"buttonStyle3", [] { return Style::buttonStyle3(36); },
         {{".QPushButton", kButtonBase2},
          {".QPushButton:hover", "color: #ffffff;background-color: #0079d7;"},
          {".QPushButton:pressed, .QPushButton::checked", "color: #ffffff;background-color: #3664ae;"},
          {".QPushButton:disabled", "color: #ffffff;background-color: #4d4672ba;"}}},
        {"menuButtonStyle", [] { return Style::menuButtonStyle(28); },
         {{"QAbstractButton",
           "color: #333333;background-color: #e1e1e1;padding-left: 14px;padding-right: 14px;"
           "text-align: center;border-radius: 4px;height: 28px;outline: none;"},
          {"QAbstractButton:hover", "color: #333333;background-color: #1a4672ba;"},
          {"QAbstractButton:pressed", "color: white;background-color: #4672ba;"},
          {"QAbstractButton:disabled", "color: #cccccc;background-color: #e1e1e1;"},
          {"QAbstractButton:checked", "color: white;background-color: #4672ba;"},
          {"QAbstractButton::menu-indicator", "width: 0px;image: none;"}}},
        {"menuStyle", [] { return Style::menuStyle(30); },
         {{"QMenu", "background-color: #ffffff;padding: 4px;border-radius: 4px;border: 1px solid #c1c1c1;"},
          {"QMenu::item",
           "color: #333333;background-color: #ffffff;padding-left: 12px;padding-right: 12px;height: 30px;"
           "border: none;border-radius: 4px;"},
          {"QMenu::item:selected", "color: #ffffff;background-color: #4672ba;"},
          {"QMenu::item:disabled", "color: #e1e1e1;"},
          {"QMenu::item:disabled:selected", "color: #e1e1e1;"},
          {"QMenu::separator", "height: 2px;padding-left: 0px;padding-right: 0px;margin-top: 2px;margin-bottom: 2px;"}}},
        {"sliderStyle", [] { return Style::sliderStyle(); },
         {{".QSlider::groove:vertical, .QSlider::sub-page:vertical",
           "background-color: #e1e1e1;width: 4px;border-radius: 2px;"},
          {".QSlider::groove:horizontal, .QSlider::sub-page:horizontal",
           "background-color: #e1e1e1;height: 4px;border-radius: 2px;"},
          {".QSlider::handle:vertical",
           "height: 12px;margin-left: -4px;margin-right: -4px;border-radius: 6px;background-color: #4672ba;"},
          {".QSlider::handle:horizontal",
           "width: 12px;margin-top: -4px;margin-bottom: -4px;border-radius: 6px;background-color: #4672ba;"},
          {".QSlider::handle:vertical:hover, .QSlider::handle:horizontal:hover", "background-color: #0079d7;"},
          {".QSlider::handle:vertical:pressed, .QSlider::handle:horizontal:pressed", "background-color: #3664ae;"},
          {".QSlider::handle:vertical:disabled, .QSlider::handle:horizontal:disabled", "background-color: #e1e1e1;"},
          {".QSlider::add-page:vertical, .QSlider::add-page:horizontal", "border-radius: 2px;background-color: #4672ba;"},
          {".QSlider::add-page:vertical:disabled, .QSlider::add-page:horizontal:disabled",
           "background-color: #e1e1e1;"}}},
        {"scrollStyle", [] { return Style::scrollStyle(); },
         {{".QScrollArea", "border: none;"},
          {".QScrollBar:vertical", "border: 0px;background: #ffffff;width: 4px;"},
          {".QScrollBar:horizontal", "border: 0px;background: #ffffff;height: 4px;"},
          {".QScrollBar::handle", "background-color: #cccccc;border: 0px;border-radius: 2px;"},
          {".QScrollBar::handle:hover", "background-color: #8c8c8c;"},
          {".QScrollBar::handle:pressed", "background-color: #8c8c8c;"},
          {".QScrollBar::handle:disabled", "background-color: #e1e1e1;"},
          {".QScrollBar::add-line, .QScrollBar::sub-line", "width: 0px;height: 0px;"}}},
        {"progressStyle(5)", [] { return Style::progressStyle(5); },
         {{".QProgressBar", "height: 5px;background: #e1e1e1;border: none;border-radius: 2px;text-align: center;"},
          {".QProgressBar::chunk", "border-radius: 2px;background: #1dd147;"}}},
        {"progressStyle(4)", [] { return Style::progressStyle(4); },
         {{".QProgressBar", "height: 4px;background: #e1e1e1;border: none;border-radius: 2px;text-align: center;"},
          {".QProgressBar::chunk", "border-radius: 2px;background: #1dd147;"}}},
        {"editStyle", [] { return Style::editStyle(32); },
         {{"QLineEdit",
           "height: 32px;color: #333333;background-color: #ffffff;border: 1px solid #cccccc;border-radius: 4px;"
           "padding-left: 8px;padding-right: 8px;selection-color: #ffffff;selection-background-color: #3664ae;"},
          {"QLineEdit:hover", "border-color: #0079d7;"},
          {"QLineEdit:focus", "border-color: #4672ba;"},
          {"QLineEdit:hover:focus", "border-color: #4672ba;"},
          {"QLineEdit[echoMode=\"2\"]", "lineedit-password-character: 9679;lineedit-password-mask-delay: 2000;"},
          {"QLineEdit:disabled, QLineEdit:read-only", "border-color: #cccccc;background-color: #ffffff;color: #cccccc;"}}},
        {"listStyle", [] { return Style::listStyle(40); },
         {{".QListWidget",
           "border: 0px;border-radius: 6px;background-color: #ededed;padding: 0px 0px 0px 0px;outline: none;"},
          {".QListWidget::item", "color: #333333;height: 40px;border-radius: 6px;background-color: #ededed;"},
          {".QListWidget::item:hover", "color: white;background-color: #1a4672ba;"},
          {".QListWidget::item:selected", "color: white;background-color: #4672ba;"},
          {".QListWidget::item:selected:hover", "color: white;background-color: #0079d7;"}}},
        {"spinBoxStyle(32): buttons 15 x 15", [] { return Style::spinBoxStyle(32); },
         {{"QAbstractSpinBox",
           "color: #333333;selection-color: #ffffff;selection-background-color: #3664ae;border: 1px solid #cccccc;"
           "border-radius: 4px;padding: 1px 4px 1px 4px;height: 32px;"},
          {"QAbstractSpinBox:focus", "border-color: #4672ba;"},
          {"QAbstractSpinBox:hover", "border-color: #0079d7;"},
          {"QAbstractSpinBox:disabled", "color: #cccccc;border-color: #cccccc;"},
          {"QAbstractSpinBox:focus:hover", "border-color: #4672ba;"},
          {"QAbstractSpinBox::up-button",
           "margin: 1px;subcontrol-origin: padding;subcontrol-position: top right;width: 15px;height: 15px;"
           "image: url(:/spin-up);"},
          {"QAbstractSpinBox::up-button:hover", "image: url(:/spin-upHover);"},
          {"QAbstractSpinBox::up-button:pressed", "image: url(:/spin-upPress);"},
          {"QAbstractSpinBox::up-button:disabled", "image: url(:/spin-upDisable);"},
          {"QAbstractSpinBox::down-button",
           "margin: 1px;subcontrol-origin: padding;subcontrol-position: bottom right;width: 15px;height: 15px;"
           "image: url(:/spin-down);"},
          {"QAbstractSpinBox::down-button:hover", "image: url(:/spin-downHover);"},
          {"QAbstractSpinBox::down-button:pressed", "image: url(:/spin-downPress);"},
          {"QAbstractSpinBox::down-button:disabled", "image: url(:/spin-downDisable);"}}},
        {"comboBoxStyle(32): drop-down 30 x 30, items 32 high", [] { return Style::comboBoxStyle(32); },
         {{"QComboBox",
           "color: #333333;selection-color: #ffffff;selection-background-color: #3664ae;border: 1px solid #cccccc;"
           "border-radius: 4px;padding: 1px 1px 1px 1px;height: 32px;"},
          {"QComboBox:hover", "border-color: #0079d7;"},
          {"QComboBox:pressed", "border-color: #4672ba;"},
          {"QComboBox:disabled", "color: #cccccc;border-color: #cccccc;"},
          {"QComboBox::drop-down",
           "margin: 1px;subcontrol-origin: padding;subcontrol-position: right center;width: 30px;height: 30px;"
           "image: url(:/combo-down);"},
          {"QComboBox::drop-down:hover", "image: url(:/combo-downHover);"},
          {"QComboBox::drop-down:pressed", "image: url(:/combo-downPress);"},
          {"QComboBox::drop-down:disabled", "image: url(:/combo-downDisable);"},
          {"QComboBox::drop-down:open", "image: url(:/combo-upPress);"},
          {"QComboBox::drop-down:open:pressed", "image: url(:/combo-upPress);"},
          {"QComboBox QAbstractItemView",
           "background-color: #ffffff;margin: 0px;padding: 4px 4px 4px 4px;border: 1px solid #cccccc;"
           "border-radius: 4px;outline: 0px;"},
          {"QComboBox QAbstractItemView::item",
           "padding-left: 8px;padding-right: 8px;color: #333333;background-color: transparent;"
           "border-radius: 4px;height: 32px;"},
          {"QComboBox QAbstractItemView::item:hover", "color: #ffffff;"},
          {"QComboBox QAbstractItemView::item:pressed", "color: #ffffff;"}}},
        {"checkBoxStyle", [] { return Style::checkBoxStyle(); },
         {{".QCheckBox::indicator", "width: 16px;height: 16px;"},
          {".QCheckBox::indicator:unchecked", "image: url(:/ckb-normal);"},
          {".QCheckBox::indicator:unchecked:hover", "image: url(:/ckb-normalHover);"},
          {".QCheckBox::indicator:unchecked:pressed", "image: url(:/ckb-normal);"},
          {".QCheckBox::indicator:unchecked:disabled", "image: url(:/ckb-normalDisable);"},
          {".QCheckBox::indicator:checked", "image: url(:/ckb-checked);"},
          {".QCheckBox::indicator:checked:hover", "image: url(:/ckb-checkedHover);"},
          {".QCheckBox::indicator:checked:pressed", "image: url(:/ckb-normal);"},
          {".QCheckBox::indicator:checked:disabled", "image: url(:/ckb-checkedDisable);"}}},
        {"radioStyle", [] { return Style::radioStyle(); },
         {{".QRadioButton::indicator", "width: 16px;height: 16px;"},
          {".QRadioButton::indicator::unchecked", "image: url(:/radio-normal);"},
          {".QRadioButton::indicator:unchecked:hover", "image: url(:/radio-normalHover);"},
          {".QRadioButton::indicator:unchecked:pressed", "image: url(:/radio-normalPress);"},
          {".QRadioButton::indicator:unchecked:disabled", "image: url(:/radio-normalDisable);"},
          {".QRadioButton::indicator::checked", "image: url(:/radio-checkedDisable);"},
          {".QRadioButton::indicator:checked:hover", "image: url(:/radio-checkedDisable);"},
          {".QRadioButton::indicator:checked:pressed", "image: url(:/radio-checkedDisable);"},
          {".QRadioButton::indicator:checked:disabled", "image: url(:/radio-checkedDisable);"}}},
        {"tabWidgetStyle", [] { return Style::tabWidgetStyle(30); },
         {{".QTabWidget::pane",
           "background: #ffffff;top: 0px;border: none;padding-left: 2px;padding-right: 2px;padding-top: 15px;"
           "padding-bottom: 10px;"},
          {".QTabWidget::tab-bar", "alignment: center;background-color: #f5f5f5;height: 30px;"},
          {".QTabBar::tab",
           "height: 30px;color: #333333;background-color: #f5f5f5;border: none;border-radius: 4px;"
           "padding-left: 16px;padding-right: 16px;min-width: 56px;"},
          {".QTabBar::tab:hover", "color: #333333;background-color: #1a4672ba;"},
          {".QTabBar::tab:pressed", "color: #ffffff;background-color: #3664ae;"},
          {".QTabBar::tab:selected", "color: #ffffff;background-color: #4672ba;"},
          {".QTabBar::tab:selected:hover", "color: #ffffff;background-color: #0079d7;"},
          {".QTabBar::tab:selected:pressed", "color: #ffffff;background-color: #3664ae;"}}},
        {"toolTipStyle ignores its argument", [] { return Style::toolTipStyle(77); },
         {{"QToolTip",
           "color: #333333;padding-left: 4px;padding-right: 4px;border: 1px solid #e1e1e1;border-radius: 3px;"
           "background: #ffffff;"}}},
        {"editCodeStyle", [] { return Style::editCodeStyle(); },
         {{"QLineEdit",
           "width: 100px;height: 100px;background: #FFFFFF;border-radius: 8px;border: 2px solid #CCCCCC;"
           "font-weight: normal;font-size: 32pt;"},
          {"QLineEdit:hover", "border-color: #0079D7;"},
          {"QLineEdit:focus", "border-color: #4672BA;"}}},
    };
}

// Spaces, the order of declarations and the case of hex digits all count. The editCodeStyle text,
// for instance, has to say #FFFFFF in capitals where other texts use #ffffff, although Qt reads
// both as the same colour.
TEST(Style, TextsByteForByte)
{
    for (const Case &c : cases()) {
        // Compared as standard strings, which the test framework prints readably when they differ.
        EXPECT_EQ(c.text().toStdString(), sheet(c.rules).toStdString()) << c.name;
        // Two further calls in a row must agree, so a function that builds on its previous result,
        // or uses up its template, would be caught.
        EXPECT_EQ(c.text(), c.text()) << c.name << ": texts are stable";
    }
}

// The cases above use one argument for most functions, so a size written as a constant could pass
// there. Other arguments here show that the number really enters the text.
TEST(Style, ParameterEntersEveryPlaceholder)
{
    // The two matches are the box itself and the popup item. The drop-down is 2 px smaller, 38px
    // for this argument, and so does not add a third.
    EXPECT_EQ(Style::comboBoxStyle(40).count(QStringLiteral("height: 40px;")), 2)
        << "box and popup items share the height";
    // An odd height shows the rounding: half of 9 less one is 3.5, and the text must contain the
    // whole number 3.
    EXPECT_TRUE(Style::spinBoxStyle(9).contains(QStringLiteral("width: 3px;height: 3px;")));
    // The finished text has no percent sign of its own, so one found here would be a placeholder
    // left unfilled. The height goes into two rules, the tab bar and the tab.
    EXPECT_FALSE(Style::tabWidgetStyle(5).contains(QLatin1Char('%')));
    // Two different arguments must give the same text, since the tool tip takes no size from its
    // argument.
    EXPECT_EQ(Style::toolTipStyle(1), Style::toolTipStyle(2));
}

TEST(Style, ColourNames)
{
    // Each colour is listed with the exact string expected. Several names share a value, such as
    // the two for normal and disabled background, so a change to one colour does not have to show
    // up in the others.
    const std::pair<QString, const char *> colours[] = {
        {Style::mainBGColor(), "#e1e1e1"},        {Style::mainBGHoverColor(), "#1a4672ba"},
        {Style::mainBGPressColor(), "#4672ba"},   {Style::mainBGDisableColor(), "#e1e1e1"},
        {Style::titleLineColor(), "#c1c1c1"},     {Style::sceneBGColor(), "#f9f9f9"},
        {Style::sceneFrameColor(), "#ffffff"},    {Style::sceneFrameLineColor(), "#e1e1e1"},
        {Style::windowBGColor(), "#ffffff"},      {Style::windowFrameColor(), "#1a000000"},
        {Style::windowTitleBGColor(), "#ededed"},
    };
    for (const auto &c : colours) {
        EXPECT_EQ(c.first, QLatin1String(c.second));
        // Equal strings would not reveal a mistyped expectation that matches a mistyped colour;
        // QColor must also be able to read the value.
        EXPECT_TRUE(QColor(c.first).isValid()) << c.second;
    }
    // Qt reads eight digits as alpha, red, green, blue, so #1a4672ba has alpha 0x1a, or 26 of 255,
    // about a tenth. Written with the alpha last, as on the web, #4672ba1a would be read with
    // alpha 0x46 and a different colour.
    EXPECT_EQ(QColor(Style::mainBGHoverColor()).alpha(), 0x1a) << "alpha comes first";
}

// Global because a Qt message handler is a plain function pointer and cannot carry a captured
// list. The parser test empties it before each case.
QStringList g_parseWarnings;
// Takes messages of any type and from any source while it is installed. It does not pass them on,
// so they appear in the output only if the check prints them.
void collectWarnings(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_parseWarnings << message;
}

// Qt reports a style sheet it cannot read through a warning and not through a return value, so
// this test catches messages while a widget takes on each text.
TEST(Style, QtParsesEveryText)
{
    // Needed before the first widget is made. The other tests here work on strings and colours and
    // do without it.
    ensureToolkitApp();
    QWidget host;
    // A child on the stack is fine in this order: it is declared after its parent, so it is
    // destroyed first and removes itself from host, which then has no child left to delete.
    QLabel probe(&host);
    for (const Case &c : cases()) {
        // Messages of the previous case must go, or one bad text would make the later cases fail
        // as well.
        g_parseWarnings.clear();
        // Installed just around the styling steps; the returned handler is kept so that it can be
        // put back.
        QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        // Replaces the sheet of the previous case, so one pair of widgets serves the whole table.
        host.setStyleSheet(c.text());
        // The widgets are never shown, and Qt normally puts off styling until then. This forces
        // the label to resolve the sheet it inherits from host.
        probe.ensurePolished();
        // Renders host and its child into a pixmap that is thrown away, so that any message raised
        // while painting also arrives while the handler is installed.
        host.grab();
        // Put back before the check, so that messages from later code are handled as usual again.
        qInstallMessageHandler(previous);
        // Only messages containing the word parse count, as in Qt's "Could not parse stylesheet".
        // Others, for example about an image that cannot be loaded, do not fail the case, but they
        // are printed along with it if it fails.
        EXPECT_TRUE(g_parseWarnings.filter(QStringLiteral("parse")).isEmpty())
            << c.name << ": " << g_parseWarnings.join(QLatin1Char('|')).toStdString();
    }
}

} // namespace
