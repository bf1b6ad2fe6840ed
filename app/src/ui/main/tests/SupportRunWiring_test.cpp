// A support run through the program as a user starts it: from the program
// folder the build makes, the real main window with a material chosen in the
// menu bar, a model imported with the Import button, the tool column and
// support panel, the task thread and the generator. A run that made supports
// but left contacts without a way down ends as a success, with the count told
// in the same box as the success.

#include "MainMenuBtn.h"
#include "MainWindow.h"

#include "GraphMgr.h"
#include "MsgDlg.h"
#include "OverlayMenu.h"
#include "SupportGenerationWgt.h"
#include "TaskGenSupport.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "ToolRules.h"
#include "UiStateMgr.h"
#include "support/ProgramSteps.h"
#include "support/TestMeshes.h"

#include <graph/Model.h>
#include <graph/Support.h>
#include <graph/SupportContact.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A closed box with a closed cavity inside: the cavity's ceiling overhangs,
// and every way down from it ends on the cavity's floor, inside the model.
// The outer bottom, lifted off the plate, gets its supports.
QString writeBoxWithCavity(const QString& path)
{
    std::vector<Triangle> triangles = boxTriangles({0, 0, 0}, {20, 20, 16});
    for (Triangle t : boxTriangles({4, 4, 4}, {16, 16, 12})) {
        std::swap(t[1], t[2]);   // the cavity's faces look into it
        triangles.push_back(t);
    }
    return writeStlFile(path, triangles);
}

struct Boxes {
    std::vector<MsgRequest> asked;
    ScopedMsgResponder answer{[this](const MsgRequest& r) {
        asked.push_back(r);
        return 0;
    }};

    QStringList titles() const
    {
        QStringList t;
        for (const MsgRequest& r : asked)
            t << r.title;
        return t;
    }
};

// Runs one click of the panel and waits until the run it starts has ended
// and the panel has handled its end.
void runFromPanel(SupportGenerationWgt& panel, QAbstractButton* button)
{
    QSignalSpy ended(&panel, &SupportGenerationWgt::endGenSupport);
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(ended.count() > 0 && !TaskMgr::instance()->isBusy(), 60000);
    QCoreApplication::processEvents();
}

}  // namespace

TEST(SupportRunWiring, ContactsLeftWithoutAWayDownAreANoticeAfterTheSuccess)
{
    MainWindow& w = startedWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    GraphMgr* g = GraphMgr::instance();
    const MaterialChoice chosen = chooseMaterialInMenuBar(*w.menuBar());
    ASSERT_TRUE(chosen.ready) << "no material offered for machine " << UiStateMgr::instance()->m_machineId;
    importFiles(w, {writeBoxWithCavity(scratchPath("cavity.stl"))});
    ModelPtrs models;
    g->getModelList(models);
    ASSERT_EQ(models.size(), 1u);

    QTest::mouseClick(w.menuBar()->modeButton(2), Qt::LeftButton);
    OverlayMenu* o = w.overlayMenu();
    QTest::mouseClick(o->toolButton(TbSupport), Qt::LeftButton);
    auto* panel = qobject_cast<SupportGenerationWgt*>(o->panel(TbSupport));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());

    // Generate: one box, the success line with the notice under it; no
    // error box.
    {
        Boxes boxes;
        runFromPanel(*panel, panel->generateButton());
        const int made = g->getModelSupportCnt();
        EXPECT_GT(made, 0);
        ASSERT_EQ(boxes.asked.size(), 1u) << boxes.titles().join(" | ").toStdString();
        const MsgRequest& box = boxes.asked[0];
        EXPECT_EQ(box.title, QObject::tr("Support Generation Info"));
        const QStringList lines = box.text.split('\n');
        ASSERT_EQ(lines.size(), 2) << box.text.toStdString();
        EXPECT_EQ(lines[0], QObject::tr("Supports added."));
        const int left = lines[1].section(' ', 0, 0).toInt();
        EXPECT_GT(left, 0);
        EXPECT_EQ(lines[1], TextMgr::text(506).arg(left));
        EXPECT_FALSE(boxes.titles().contains(QObject::tr("Error")));
    }

    // Undo takes the supports back; Redo brings them again.
    const int made = g->getModelSupportCnt();
    QTest::mouseClick(w.menuBar()->undoButton(), Qt::LeftButton);
    EXPECT_EQ(g->getModelSupportCnt(), 0);
    QTest::mouseClick(w.menuBar()->redoButton(), Qt::LeftButton);
    EXPECT_EQ(g->getModelSupportCnt(), made);

    // Edit mode and Apply: the run ends as a success and the panel's finish
    // handling leaves the edit mode (drag moves only, on supported models).
    g->setModelPicked(models.front(), true);
    if (!panel->isVisible())
        QTest::mouseClick(o->toolButton(TbSupport), Qt::LeftButton);
    ASSERT_TRUE(panel->editButton()->isEnabled());
    {
        Boxes boxes;
        panel->editButton()->click();
        ASSERT_TRUE(panel->isEditing());
        QTRY_VERIFY_WITH_TIMEOUT(!TaskMgr::instance()->isBusy(), 60000);
        QCoreApplication::processEvents();
        // A contact added on the cavity's ceiling, as the 3D view adds one
        // and marks the model changed: the regenerated run leaves it without
        // a support again.
        const ModelPtr& m = models.front();
        ASSERT_FALSE(m->supports().empty());
        const bvmesh::AABB box = m->aabb();
        graph::support::SupportData ceiling;
        ceiling.contact = bvmesh::Vector3((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2,
                                          box.min.z + (box.max.z - box.min.z) * 0.75f);
        auto placed = std::make_shared<graph::Support>(std::vector<graph::support::MeshTypeInfo>(), ceiling,
                                                       m->supports().front()->param());
        m->addSupportContact(std::make_shared<graph::SupportContact>(m, placed));
        g->setManualSupportChanged(models, true);
        QSignalSpy started(TaskMgr::instance(), &TaskMgr::taskStarted);
        runFromPanel(*panel, panel->applyButton());
        ASSERT_EQ(started.count(), 1);
        EXPECT_EQ(started.at(0).at(0).value<TaskBase*>(), static_cast<TaskBase*>(&SupportGenerationWgt::supportTask()));
        // No success message after Apply; the notice alone.
        ASSERT_EQ(boxes.asked.size(), 1u) << boxes.titles().join(" | ").toStdString();
        EXPECT_EQ(boxes.asked[0].title, QObject::tr("Support Generation Info"));
        EXPECT_EQ(boxes.asked[0].text, TextMgr::text(506).arg(1));
    }
    EXPECT_FALSE(panel->isEditing());
    EXPECT_EQ(UiStateMgr::instance()->m_modelEditMode, 1);
    EXPECT_FALSE(models.front()->manualSupportChanged());
    EXPECT_GT(g->getModelSupportCnt(), 0);
    EXPECT_EQ(g->getRenderMode(), graph::RenderMode(0));
    g->newProj();
}
