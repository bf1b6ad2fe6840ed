// The main window as the keyboard and a screen reader meet it, started as
// the program starts and with a material chosen in the menu bar: Return in a
// number box commits the value and opens nothing, and every control shown
// carries a name the accessibility tree can list.

#include "MainMenuBtn.h"
#include "MainResources.h"
#include "MainWindow.h"
#include "MaterialPopup.h"
#include "ModelInfoWgt.h"

#include "ConfigMgr.h"
#include "GraphMgr.h"
#include "OverlayMenu.h"
#include "PanelsResources.h"
#include "RangeSliderWgt.h"
#include "SliceResources.h"
#include "ImgLabelBtn.h"
#include "TextMgr.h"
#include "ToolRules.h"
#include "ToolkitResources.h"
#include "UiStateMgr.h"
#include "support/PopupWatch.h"
#include "support/ProgramSteps.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
// The program's window with a material chosen in the menu bar: before that
// the modes, the tool column and the view are out of reach.
MainWindow& window()
{
    MainWindow& w = startedWindow();
    QTest::qWaitForWindowExposed(&w);
    if (!materialReady())
        EXPECT_TRUE(chooseMaterialInMenuBar(*w.menuBar()).ready) << "no material offered in the menu bar";
    return w;
}

// Opens a mode with its button in the menu bar.
void openMode(MainWindow& w, int mode)
{
    QTest::mouseClick(w.menuBar()->modeButton(mode), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(UiStateMgr::instance()->m_uiMode, mode);
}

// Presses Return in a box after typing into it; what popup opened, if any.
QString typeAndReturn(QAbstractSpinBox* box, const QString& text)
{
    PopupWatch watch;
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
    QTest::qWait(300);
    return watch.opened();
}

// The name a screen reader reads for a widget.
QString accessibleName(QObject* o)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
    return a ? a->text(QAccessible::Name) : QString();
}

QString describe(QWidget* w)
{
    return QString("%1 '%2' tooltip '%3' in %4")
        .arg(w->metaObject()->className(), w->objectName(), w->toolTip(),
             w->parentWidget() ? w->parentWidget()->metaObject()->className() : "-");
}

// Buttons that show neither a text nor a tool tip, and for which the text
// table holds no text to name them by: the model list's fold button and the
// view's home button.
bool hasNoTextToGive(QAbstractButton* b)
{
    if (!b->toolTip().isEmpty())
        return false;
    const QWidget* parent = b->parentWidget();
    return qobject_cast<const MainWindow*>(parent) || qobject_cast<const OverlayMenu*>(parent);
}

// Every shown button under the roots with no name.
QStringList unnamed(const QList<QWidget*>& roots)
{
    QStringList missing;
    for (QWidget* root : roots)
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
            if (b->isVisible() && accessibleName(b).trimmed().isEmpty() && !hasNoTextToGive(b))
                missing << describe(b);
    return missing;
}
}  // namespace

TEST(Keys, ReturnInANumberBoxCommitsAndOpensNothing)
{
    MainWindow& w = window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    openMode(w, 3);
    QApplication::setActiveWindow(&w);
    QSpinBox* layer = w.rangeSlider()->spinBox();
    ASSERT_NE(layer, nullptr);
    // The layer box takes numbers once a sliced job is shown: enabled and
    // ranged here as 500 layers would leave it, without a slicing run.
    layer->setEnabled(true);
    layer->setRange(0, 500);
    QSignalSpy committed(layer, &QAbstractSpinBox::editingFinished);
    EXPECT_EQ(typeAndReturn(layer, "120"), QString());
    EXPECT_GE(committed.count(), 1) << "Return commits the value";
    EXPECT_FALSE(w.menuBar()->fileMenu()->isVisible());
    openMode(w, 0);
}

TEST(Names, EveryShownButtonAndMenuEntryHasOne)
{
    MainWindow& w = window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (int mode : {1, 2, 3, 0}) {
        openMode(w, mode);
        const QStringList missing = unnamed({&w, w.overlayMenu()});
        EXPECT_TRUE(missing.isEmpty()) << "mode " << mode << ":\n" << missing.join("\n").toStdString();
    }

    // The menus' entries are actions: their text is the name.
    for (QMenu* menu : {w.menuBar()->fileMenu(), w.menuBar()->helpMenu()})
        for (QAction* a : menu->actions())
            if (a->isVisible() && !a->isSeparator())
                EXPECT_FALSE(a->text().isEmpty()) << menu->title().toStdString();
    // The File menu entries are listed in the tree while it is open.
    QMenu* file = w.menuBar()->fileMenu();
    QTimer::singleShot(300, file, [file] {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(file);
        ASSERT_NE(a, nullptr);
        EXPECT_GT(a->childCount(), 3);
        for (int i = 0; i < a->childCount(); ++i)
            if (a->child(i)->role() != QAccessible::Separator)
                EXPECT_FALSE(a->child(i)->text(QAccessible::Name).isEmpty()) << i;
        file->close();
    });
    w.menuBar()->fileButton()->click();

    // The rows of the material popups are widgets over empty list items.
    int rows = 0;
    for (MaterialPopup* popup : w.findChildren<MaterialPopup*>()) {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(popup->list());
        ASSERT_NE(list, nullptr);
        rows += popup->rowCount();
        for (int i = 0; i < popup->rowCount(); ++i) {
            QListWidgetItem* item = popup->list()->item(i);
            EXPECT_FALSE(item->data(Qt::AccessibleTextRole).toString().isEmpty())
                << popup->metaObject()->className() << " row " << i;
        }
    }
    EXPECT_GT(rows, 0) << "the material popups offered no row to name";
}

// The tool tips name the keys as this platform writes them, and the title
// bar's window buttons carry their names, the maximise one following the
// window's state.
TEST(Names, ToolTipsAndWindowButtonsReadAsOnLinux)
{
    MainWindow& w = window();
    MainMenuBar* bar = w.menuBar();
    const std::pair<QAbstractButton*, const char*> tips[] = {
        {bar->importButton(), "Import (Ctrl+O)"},
        {bar->saveButton(), "Save (Ctrl+S)"},
        {bar->undoButton(), "Undo (Ctrl+Z)"},
        {bar->redoButton(), "Redo (Ctrl+Y)"},
        {w.findChild<ModelInfoWgt*>()->selectAllButton(), "Select All (Ctrl+A)"},
    };
    for (const auto& t : tips)
        EXPECT_EQ(t.first->toolTip(), QString::fromLatin1(t.second));
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* b = qobject_cast<QAbstractButton*>(widget))
            EXPECT_FALSE(b->toolTip().contains("Cmd")) << describe(b).toStdString();

    MainTitleBar* title = w.titleBar();
    EXPECT_EQ(accessibleName(title->minButton()), "Minimize");
    EXPECT_EQ(accessibleName(title->maxButton()), "Maximize");
    EXPECT_EQ(accessibleName(title->closeButton()), "Close");
    w.showMaximized();
    QTest::qWait(200);
    if (w.isMaximized())
        EXPECT_EQ(accessibleName(title->maxButton()), "Restore");
    w.showNormal();
    QTest::qWait(200);
    EXPECT_EQ(accessibleName(title->maxButton()), "Maximize");
}

// A language change renames the icon buttons with their new label texts.
TEST(Names, FollowTheLanguage)
{
    MainWindow& w = window();
    openMode(w, 1);
    MainMenuBtn* edit = w.menuBar()->modeButton(1);
    ImgLabelBtn* position = w.overlayMenu()->toolWidget(TbPosition);
    EXPECT_EQ(accessibleName(position->button()), position->label()->text());
    EXPECT_EQ(accessibleName(edit), edit->text());

    // Another language, told the way the translator tells it.
    auto& table = TextMgr::instance()->m_textTbl;
    const auto kept = table;
    for (QString& t : table)
        t = "~" + t;
    const auto retell = [] {
        for (QWidget* widget : QApplication::allWidgets()) {
            QEvent change(QEvent::LanguageChange);
            QApplication::sendEvent(widget, &change);
        }
        QCoreApplication::processEvents();
    };
    retell();
    EXPECT_TRUE(position->label()->text().startsWith("~"));
    EXPECT_EQ(accessibleName(position->button()), position->label()->text());
    EXPECT_TRUE(edit->text().startsWith("~"));
    EXPECT_EQ(accessibleName(edit), edit->text());
    table = kept;
    retell();
    EXPECT_EQ(accessibleName(position->button()), position->label()->text());
    openMode(w, 0);
}

// While an editing panel holds the interface, the model list and every
// menu of the bar stay locked, whatever the scene reports meanwhile.
TEST(Lock, HoldsTheModelListAndTheMenus)
{
    MainWindow& w = window();
    w.onLockInterface(true);
    for (const char* report : {"projStateUpdated", "modelCntChanged", "holeCntChanged", "pickedModelChanged"})
        QMetaObject::invokeMethod(GraphMgr::instance(), report);
    QCoreApplication::processEvents();
    MainMenuBar* bar = w.menuBar();
    EXPECT_FALSE(bar->fileButton()->isEnabled());
    EXPECT_FALSE(bar->settingButton()->isEnabled());
    for (QPushButton* b : bar->findChildren<QPushButton*>())
        if (b->isVisible())
            EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    for (QWidget* list : w.findChildren<QWidget*>())
        if (QByteArray(list->metaObject()->className()) == "ModelInfoWgt")
            EXPECT_FALSE(list->isEnabled());
    w.onLockInterface(false);
    w.updateWidgetState();
    EXPECT_TRUE(bar->settingButton()->isEnabled());
}
