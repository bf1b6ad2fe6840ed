// The model list over the real scene: rows follow the models, a row click
// picks its model, a pick in the scene selects the row without echo, select
// all, the button states and the summary texts.

#include "ModelInfoWgt.h"

#include "GraphMgr.h"
#include "ImgPushBtn.h"
#include "ModelItemWgt.h"
#include "UiStateMgr.h"
#include "support/PanelsGlEnv.h"
#include "support/ToolkitTestApp.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

void click(QWidget *w)
{
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

bool picked(const ModelPtr &m)
{
    QString name;
    bool flag = false;
    GraphMgr::instance()->getModelInfo(m, name, flag);
    return flag;
}

}  // namespace

TEST(ModelInfoWgt, EmptyPlateShowsZeroesAndDisabledButtons)
{
    ASSERT_TRUE(panelsGlSetUp());
    GraphMgr::instance()->newProj();
    ModelInfoWgt panel(nullptr);
    EXPECT_EQ(panel.listLabel()->text(), "Model List (0)");
    EXPECT_EQ(panel.volumeLabel()->text(), "0 ml");
    panel.updatePrintTime();
    EXPECT_EQ(panel.timeLabel()->text(), "0min");
    EXPECT_FALSE(panel.selectAllButton()->isEnabled());
    EXPECT_FALSE(panel.removeButton()->isEnabled());
    EXPECT_FALSE(panel.machineLabel()->text().isEmpty());
    EXPECT_TRUE(panel.printSizeLabel()->text().endsWith("mm"));

    // Machine id -1 empties the printer rows.
    panel.onMachineIdChanged(-1);
    EXPECT_EQ(panel.machineLabel()->text(), "");
    EXPECT_EQ(panel.printSizeLabel()->text(), "");
}

TEST(ModelInfoWgt, RowsAndScenePicksFollowEachOther)
{
    ASSERT_TRUE(panelsGlSetUp());
    GraphMgr *graph = GraphMgr::instance();
    graph->newProj();
    UiStateMgr::instance()->setMaterialType("Standard Resin", true);
    ModelInfoWgt panel(nullptr);
    QTemporaryDir dir;
    ASSERT_EQ(graph->loadModel(writeCubeStl(dir.path(), 10.0f), nullptr, nullptr), 0);
    ASSERT_EQ(graph->loadModel(writeCubeStl(dir.path(), 10.0f), nullptr, nullptr), 0);
    ASSERT_EQ(panel.modelList()->count(), 2);
    EXPECT_EQ(panel.listLabel()->text(), "Model List (2)");
    // A 10 mm cube holds 1 ml.
    EXPECT_EQ(panel.volumeLabel()->text(), "2 ml");
    EXPECT_TRUE(panel.selectAllButton()->isEnabled());
    // The second copy of a name carries its number in parentheses.
    EXPECT_TRUE(panel.row(0)->fileName().startsWith("cube"));
    EXPECT_NE(panel.row(0)->fileName(), panel.row(1)->fileName());

    // Clear whatever the load picked, through the scene.
    for (int i = 0; i < 2; ++i)
        graph->setModelPicked(panel.row(i)->model(), false);
    EXPECT_FALSE(panel.row(0)->isSelected());
    EXPECT_FALSE(panel.removeButton()->isEnabled());

    // A click on a row picks its model; the scene's notice re-reads the rows.
    click(panel.row(1));
    EXPECT_TRUE(picked(panel.row(1)->model()));
    EXPECT_TRUE(panel.row(1)->isSelected());
    EXPECT_FALSE(panel.row(0)->isSelected());
    EXPECT_TRUE(panel.removeButton()->isEnabled());

    // A pick in the scene selects the row without the row echoing it back.
    QSignalSpy echo(panel.row(0), &ModelItemWgt::selectionChanged);
    graph->setModelPicked(panel.row(0)->model(), true);
    EXPECT_TRUE(panel.row(0)->isSelected());
    EXPECT_TRUE(echo.isEmpty());

    // Select all with every row selected unpicks all; with one unselected
    // it picks only that one.
    panel.onSelectAll();
    EXPECT_FALSE(picked(panel.row(0)->model()));
    EXPECT_FALSE(picked(panel.row(1)->model()));
    EXPECT_FALSE(panel.row(0)->isSelected());
    graph->setModelPicked(panel.row(0)->model(), true);
    panel.onSelectAll();
    EXPECT_TRUE(picked(panel.row(0)->model()));
    EXPECT_TRUE(picked(panel.row(1)->model()));
    EXPECT_TRUE(panel.row(1)->isSelected());

    panel.resize(panel.width(), 600);
    saveShot(&panel, "panels-modellist");

    // Remove deletes the picked models; the rows follow.
    panel.onDelete();
    EXPECT_EQ(panel.modelList()->count(), 0);
    EXPECT_EQ(panel.listLabel()->text(), "Model List (0)");
}

TEST(ModelInfoWgt, NoMaterialTypeKeepsBothButtonsDisabled)
{
    ASSERT_TRUE(panelsGlSetUp());
    GraphMgr *graph = GraphMgr::instance();
    graph->newProj();
    UiStateMgr::instance()->setMaterialType(QString(), true);
    ModelInfoWgt panel(nullptr);
    QTemporaryDir dir;
    ASSERT_EQ(graph->loadModel(writeCubeStl(dir.path(), 10.0f), nullptr, nullptr), 0);
    graph->setModelPicked(panel.row(0)->model(), true);
    EXPECT_FALSE(panel.selectAllButton()->isEnabled());
    EXPECT_FALSE(panel.removeButton()->isEnabled());
    // Without a layer thickness there is no estimate.
    panel.updatePrintTime();
    EXPECT_EQ(panel.timeLabel()->text(), "0min");
    graph->newProj();
}
