#pragma once

// What a user reads in the program's windows, walked widget by widget, and
// the texts of it that still read as the English of the text table although
// another language is chosen.

#include "MainMenuBar.h"
#include "MainMenuBtn.h"
#include "MainWindow.h"
#include "StartedProgram.h"

#include "ComboBox.h"
#include "support/ModalSteps.h"
#include "support/ProgramSteps.h"
#include "GraphMgr.h"
#include "GraphicsScene.h"
#include "GraphicsView.h"
#include "LoadDlgMgr.h"
#include "ModelInfoWgt.h"
#include "MsgDlg.h"
#include "OverlayMenu.h"
#include "PrefDlg.h"
#include "StatusBar.h"
#include "SupportEditDlg.h"
#include "SupportGenerationWgt.h"
#include "TextMgr.h"
#include "TextTable.h"
#include "TitleBar.h"
#include "ToolRules.h"
#include "UiStateMgr.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace languagewalk {

struct Seen {
    QString where;  // class and object name of the widget, and the property
    QString text;
};

inline QString nameOf(const QWidget* w)
{
    return QString::fromLatin1(w->metaObject()->className()) + "#" + w->objectName();
}

// Every text of root and of the widgets that show with it: window titles,
// labels, button texts, tooltips, placeholders, spin-box suffixes, tab,
// header, list and combo-box items, menu entries.
inline std::vector<Seen> seenTexts(QWidget* root)
{
    std::vector<Seen> seen;
    auto add = [&](const QWidget* w, const char* what, const QString& text) {
        if (!text.trimmed().isEmpty())
            seen.push_back({nameOf(w) + " " + what, text});
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        // Other windows are walked on their own; a title bar repeats its
        // window's title.
        if (w != root && (!w->isVisibleTo(root) || w->window() != root->window()))
            continue;
        if (w->parentWidget() && dynamic_cast<TitleBar*>(w->parentWidget()) && qobject_cast<QLabel*>(w))
            continue;
        if (w->isWindow())
            add(w, "title", w->windowTitle());
        add(w, "tooltip", w->toolTip());
        if (auto* l = qobject_cast<QLabel*>(w))
            add(w, "text", l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(w, "text", b->text());
        if (auto* e = qobject_cast<QLineEdit*>(w))
            add(w, "placeholder", e->placeholderText());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            add(w, "title", g->title());
        if (auto* s = qobject_cast<QDoubleSpinBox*>(w)) {
            add(w, "suffix", s->suffix());
            add(w, "prefix", s->prefix());
        }
        if (auto* s = qobject_cast<QSpinBox*>(w)) {
            add(w, "suffix", s->suffix());
            add(w, "prefix", s->prefix());
        }
        if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
            add(w, "special", s->specialValueText());
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                add(w, "item", c->itemText(i));
        if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i) {
                add(w, "tab", t->tabText(i));
                add(w, "tab tooltip", t->tabToolTip(i));
            }
        if (auto* l = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < l->count(); ++i)
                add(w, "item", l->item(i)->text());
        if (auto* t = qobject_cast<QTableWidget*>(w)) {
            for (int c = 0; c < t->columnCount(); ++c)
                if (t->horizontalHeaderItem(c))
                    add(w, "header", t->horizontalHeaderItem(c)->text());
            for (int r = 0; r < t->rowCount(); ++r) {
                if (t->verticalHeaderItem(r))
                    add(w, "header", t->verticalHeaderItem(r)->text());
                for (int c = 0; c < t->columnCount(); ++c)
                    if (t->item(r, c))
                        add(w, "cell", t->item(r, c)->text());
            }
        }
        if (auto* t = qobject_cast<QTreeWidget*>(w))
            for (int c = 0; c < t->columnCount(); ++c)
                add(w, "header", t->headerItem()->text(c));
        if (auto* m = qobject_cast<QMenu*>(w))
            for (const QAction* a : m->actions()) {
                add(w, "entry", a->text());
                add(w, "entry tooltip", a->toolTip());
            }
    }
    return seen;
}

// A text as the table would hold it: no markup, no mnemonic, no label colon.
inline QString plain(QString s)
{
    s.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    s.remove(QLatin1Char('&'));
    s.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    s = s.trimmed();
    while (s.endsWith(QLatin1Char(':')) || s.endsWith(QChar(0xFF1A)))
        s.chop(1);
    return s.trimmed();
}

inline bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// Whether `needle` stands in `text` as whole words.
inline bool containsWords(const QString& text, const QString& needle)
{
    for (int at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
        const int end = at + needle.size();
        if ((at == 0 || !isWordChar(text[at - 1])) && (end == text.size() || !isWordChar(text[end])))
            return true;
    }
    return false;
}

// The table's English texts that the current language writes otherwise
// (symbols and units that read alike in both stay out), as the table holds
// them after plain().
inline QStringList englishOnlyTexts()
{
    QStringList english;
    for (TextId id = 0; id < kTextCount; ++id) {
        const QString source = QString::fromUtf8(textSource(id).text);
        if (TextMgr::text(id) == source)
            continue;
        const QString p = plain(source);
        if (p.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}"))) && !english.contains(p))
            english << p;
    }
    return english;
}

// Texts of `seen` that are, or hold, one of the English texts: the whole
// text, or for longer table texts (two words or more) a part of it as in
// "Model List (3)".
inline std::vector<Seen> stillEnglish(const std::vector<Seen>& seen, const QStringList& english)
{
    std::vector<Seen> found;
    for (const Seen& s : seen) {
        const QString text = plain(s.text);
        for (const QString& e : english) {
            if (text == e || (e.contains(QLatin1Char(' ')) && containsWords(text, e))) {
                found.push_back({s.where + " [" + e + "]", s.text});
                break;
            }
        }
    }
    return found;
}

// Preferences as the Settings button of the menu bar opens them, confirmed
// with OK after choose().
inline bool preferences(MainWindow& w, const std::function<void(PrefDlg&)>& choose)
{
    return whileModal<PrefDlg>([&] { QTest::mouseClick(w.menuBar()->settingButton(), Qt::LeftButton); },
                               [&](PrefDlg& dlg) {
                                   choose(dlg);
                                   dlg.okButton()->click();
                               });
}

inline void choose(ComboBox* box, const QVariant& value) { box->setCurrentIndex(box->findData(value)); }

// The menu bar's button that opens `menu`.
inline QPushButton* buttonOf(MainMenuBar* bar, QMenu* menu)
{
    for (QPushButton* b : bar->findChildren<QPushButton*>())
        if (b->menu() == menu)
            return b;
    return nullptr;
}

// The entries of a menu of the menu bar, read while it is open: its button
// is clicked as a user clicks it (the menu runs its own loop), the entries
// are read and the menu is closed again.
inline std::vector<Seen> menuTexts(MainMenuBar* bar, QMenu* menu)
{
    std::vector<Seen> seen;
    QPushButton* button = buttonOf(bar, menu);
    if (!button) {
        ADD_FAILURE() << "no button of the menu bar opens the menu " << menu->objectName().toStdString();
        return seen;
    }
    bool open = false;
    QTimer::singleShot(300, menu, [&] {
        open = menu->isVisible();
        seen = seenTexts(menu);
        menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(400);
    EXPECT_TRUE(open) << "the button " << plain(button->text()).toStdString() << " opened no menu";
    if (menu->isVisible())
        menu->close();
    return seen;
}

// Whether the walk read the text `id` as an entry of a menu.
inline bool readInAMenu(const std::vector<Seen>& seen, TextId id)
{
    const QString want = plain(TextMgr::text(id));
    return std::any_of(seen.begin(), seen.end(), [&](const Seen& s) {
        return s.where.startsWith(QLatin1String("QMenu#")) && plain(s.text) == want;
    });
}

// What the user can reach and read: the main window in each of its modes,
// each opened by its button, the File and Help menus opened from the menu
// bar, every tool panel of the tool column, every window the program has
// built (dialogs included, the support edit dialog filled as it opens), the
// status bar while a print file is sent.
inline std::vector<Seen> programTexts(MainWindow& w)
{
    std::vector<Seen> seen;
    auto take = [&](QWidget* root) {
        const std::vector<Seen> more = seenTexts(root);
        seen.insert(seen.end(), more.begin(), more.end());
    };
    // The tools work on the picked models: all of them are picked with the
    // model list's Select All button (a second click would drop them again).
    auto* list = w.findChild<ModelInfoWgt*>();
    if (list && GraphMgr::instance()->getPickedModelCnt() == 0) {
        QTest::mouseClick(list->selectAllButton(), Qt::LeftButton);
        QTest::qWait(50);
    }
    EXPECT_GT(GraphMgr::instance()->getPickedModelCnt(), 0) << "Select All picked no model";
    QList<int> opened;
    for (int mode : {1, 2, 3, 0}) {
        MainMenuBtn* button = w.menuBar()->modeButton(mode);
        EXPECT_TRUE(button->isEnabled()) << "the button of mode " << mode << " is disabled";
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(50);
        EXPECT_EQ(UiStateMgr::instance()->m_uiMode, mode) << "its button did not open mode " << mode;
        take(&w);
        // The tool panels this mode offers, each opened by its button (some
        // write their texts as they show) and closed again by it.
        for (int b = 0; b < ToolButtonCount; ++b) {
            QWidget* panel = w.overlayMenu()->panel(b);
            QAbstractButton* tool = w.overlayMenu()->toolButton(b);
            if (!panel || opened.contains(b) || !w.overlayMenu()->toolWidget(b)->isVisible() || !tool->isEnabled())
                continue;
            const auto clickAndWait = [tool] {
                QTest::mouseClick(tool, Qt::LeftButton);
                waitFor([] { return !TaskMgr::instance()->isBusy(); });
                QTest::qWait(30);
            };
            clickAndWait();
            if (panel->isVisible()) {
                take(panel);
                opened << b;
                clickAndWait();
            }
            EXPECT_FALSE(panel->isVisible()) << "tool panel " << b << " stayed open after a second click";
        }
    }
    for (int b = 0; b < ToolButtonCount; ++b)
        EXPECT_TRUE(!w.overlayMenu()->panel(b) || opened.contains(b)) << "the panel of tool " << b << " was not opened";
    for (QMenu* menu : {w.menuBar()->fileMenu(), w.menuBar()->helpMenu()}) {
        const std::vector<Seen> more = menuTexts(w.menuBar(), menu);
        seen.insert(seen.end(), more.begin(), more.end());
    }
    for (int b = 0; b < ToolButtonCount; ++b)
        if (QWidget* panel = w.overlayMenu()->panel(b))
            take(panel);
    w.view()->graphicsScene()->supportEditDlg()->fill();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != &w && !qobject_cast<QMenu*>(top))
            take(top);
    w.statusBar()->onMultiSendStart();
    w.statusBar()->onMultiSendPrecentChanged(0, 40, 0.0f);
    take(w.statusBar());
    w.statusBar()->onMultiSendDone();
    return seen;
}

// Brings up the messages of the support panel and of a failed import:
// "Supports added." after a generation, the question before generating
// again (answered No), the error of an unreadable file.
inline void provokeMessages(MainWindow& w, const QString& badFile)
{
    // The panel's buttons work as the user's clicks do, whichever mode
    // shows the panel.
    SupportGenerationWgt* panel = w.supportPanel();
    panel->generateButton()->click();
    startedprogram::settle();
    panel->generateButton()->click();
    startedprogram::settle();
    importFiles(w, {badFile});
}

// Titles and texts of the message boxes asked for.
inline std::vector<Seen> messageTexts(const std::vector<MsgRequest>& asked)
{
    std::vector<Seen> texts;
    for (const MsgRequest& r : asked) {
        texts.push_back({"message title", r.title});
        texts.push_back({"message text", r.text});
    }
    return texts;
}

inline std::string report(const std::vector<Seen>& found)
{
    std::string out;
    for (const Seen& s : found)
        out += "  " + s.where.toStdString() + ": \"" + s.text.toStdString() + "\"\n";
    return out;
}

// Starts the program with the given settings, chooses a material in the
// menu bar, imports a box with the Import button, runs toChinese (which
// leaves the program in Chinese), then walks every window, mode, menu,
// panel and message for texts of the table still in English. Returns the
// program's exit code.
inline int expectEverythingChinese(const QByteArray& settings, const std::function<void(MainWindow&)>& toChinese)
{
    QTemporaryDir files;
    const QString model = startedprogram::writeFile(files, "box.stl", startedprogram::boxStl(-10, -10, 0, 10, 10, 8));
    const QString broken = startedprogram::writeFile(files, "broken.stl", "solid nothing\n");
    std::vector<MsgRequest> asked;
    auto record = [&](const MsgRequest& r) {
        asked.push_back(r);
        return 1;
    };
    return startedprogram::runStarted(settings, record, [&](MainWindow& w) {
        ASSERT_TRUE(startedprogram::chooseMaterial(w));
        ASSERT_TRUE(importFiles(w, {model}));
        ASSERT_EQ(GraphMgr::instance()->getModelCnt(), 1);
        toChinese(w);
        const QStringList english = englishOnlyTexts();
        ASSERT_GT(english.size(), 400) << "no Chinese language file beside the program";

        const std::vector<Seen> seen = programTexts(w);
        // The menus were open and read: their entries in the language chosen.
        for (TextId entry : {31, 34, 24, 7})
            EXPECT_TRUE(readInAMenu(seen, entry)) << "menu entry " << entry << " not read as \""
                                                  << TextMgr::text(entry).toStdString() << "\"";
        std::vector<Seen> left = stillEnglish(seen, english);
        // The parameter-update dialog keeps the title it was built with
        // until the next start, by design.
        left.erase(std::remove_if(left.begin(), left.end(),
                                  [](const Seen& s) { return s.where.startsWith("ProfileUpdateDlg# title"); }),
                   left.end());
        EXPECT_TRUE(left.empty()) << left.size() << " texts still in English:\n" << report(left);

        asked.clear();
        provokeMessages(w, broken);
        EXPECT_GE(asked.size(), 3u);
        const std::vector<Seen> leftInMessages = stillEnglish(messageTexts(asked), english);
        EXPECT_TRUE(leftInMessages.empty()) << report(leftInMessages);
    });
}

}  // namespace languagewalk
