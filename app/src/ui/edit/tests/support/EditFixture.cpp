/*
 * Builds the one set of recording fakes that the editing-panel tests share and returns it to a
 * known state between tests. fixture() wires the fakes into GraphMgr on first use and points their
 * logs at one trace, so calls to different managers keep their relative order. reset() waits
 * through settle() before clearing, and blocker() gives a task that holds the task thread until
 * released.
 */
#include "EditFixture.h"

#include "ConfigMgr.h"
#include "PathMgr.h"
#include "TaskMgr.h"
#include "support/ToolkitTestApp.h"
#include "UiStateMgr.h"

#include "graph/MeshModel.h"

#include "bvmesh/Mesh.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {
EditPort g_port;
FakeProjectPort g_project;
}  // namespace

Fixture& fixture()
{
    static Fixture* f = [] {
        ensureToolkitApp();
        auto* made = new Fixture;
        made->port = &g_port;
        for (auto* l : {&made->scene.log, &made->material.log, &made->model.log, &made->edit.log})
            *l = &made->trace;
        g_port.log = &made->trace;
        g_project.log = &made->trace;
        GraphMgr::Parts parts;
        parts.scene = &made->scene;
        parts.material = &made->material;
        parts.model = &made->model;
        parts.edit = &made->edit;
        parts.project = &g_project;
        parts.editPort = &g_port;
        GraphMgr::setInstance(new GraphMgr(parts));
        UiStateMgr::instance();
        TaskMgr::instance()->init(nullptr);
        // Static, so it stays in place after this initialiser returns, as does the fixture it
        // captures.
        static ScopedMsgResponder responder([made](const MsgRequest& r) {
            made->asked.push_back(r);
            return made->answer;
        });
        return made;
    }();
    return *f;
}

void Fixture::reset()
{
    // A running task gets time to end first, so it does not write into the log or results after
    // they are cleared.
    settle();
    asked.clear();
    answer = 0;
    scene.ret.clear();
    scene.pickedModels.clear();
    scene.slc.clear();
    scene.modes.clear();
    model.ret.clear();
    model.holeModels.clear();
    model.fontModels.clear();
    edit.ret.clear();
    // The cut plane and hole operations report a change.
    edit.ret["translateCutPlane"] = 1;
    edit.ret["rotateCutPlane"] = 1;
    std::fill(edit.plane, edit.plane + 3, 0.0f);
    port->result = 0;
    port->pieces.clear();
    port->hollowed = 0;
    ConfigMgr* c = ConfigMgr::instance();
    c->makeHole = CfgMakeHole();
    c->fontModel = CfgFontModel();
    c->extractShell = CfgExtractShell();
    c->dentalBase = CfgDentalBase();
    UiStateMgr::instance()->setModelEditMode(0, nullptr);
    UiStateMgr::instance()->setModelCutDir(0, nullptr);
    // Comes last, so nothing recorded by the steps above stays in the log.
    trace.clear();
}

ModelPtr newModel()
{
    return std::make_shared<graph::MeshModel>(std::make_shared<bvmesh::Mesh>());
}

// Gives false when the thread is still busy after ms.
bool settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!TaskMgr::instance()->isBusy()) {
            // The end signals are queued from the task thread.
            for (int i = 0; i < 5; ++i) {
                QThread::msleep(2);
                QCoreApplication::processEvents();
            }
            return true;
        }
        QThread::msleep(2);
    }
    return false;
}

QString settingsText()
{
    QFile f(PathMgr::instance()->m_userDir + "/config");
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// One task object serves the whole program and its semaphore starts at zero: each run needs one
// release(), and a spare release() lets the next run pass at once.
BlockingTask* blocker()
{
    static BlockingTask* task = [] {
        auto* t = new BlockingTask;
        t->moveToThread(TaskMgr::instance());
        return t;
    }();
    return task;
}
