#pragma once
// The editing panels over the scene façade with recording managers in place
// of the scene library, a task thread without OpenGL and every message box
// answered by a test-set button and recorded.

#include "FakeManagers.h"
#include "SceneFixture.h"
#include "GraphMgr.h"
#include "MsgDlg.h"
#include "ScenePorts.h"
#include "TaskBase.h"

#include <QSemaphore>
#include <QString>

#include <algorithm>
#include <set>
#include <vector>

// Picks can mix contour-stack and mesh models; the fake answers per model.
struct EditScene : graph::FakeSceneManager {
    std::set<const graph::Model*> slc;
    bool isSlcModel(const std::shared_ptr<graph::Model>& model) override
    {
        rv("isSlcModel");
        return slc.count(model.get()) != 0;
    }
    // The render modes set, in order; the current one is the last.
    std::vector<int> modes;
    bool setRenderMode(graph::RenderMode mode, bool perModeUndo) override
    {
        rv("setRenderMode");
        modes.push_back(mode);
        return true;
    }
    graph::RenderMode getRenderMode() override { return modes.empty() ? 0 : modes.back(); }
};

// A cut plane with a position that moves.
struct EditEdit : graph::FakeEditManager {
    float plane[3] = {0, 0, 0};
    bool getCutPlaneInfo(float& x, float& y, float& z) override
    {
        rv("getCutPlaneInfo");
        x = plane[0], y = plane[1], z = plane[2];
        return true;
    }
    bool translateCutPlane(float dx, float dy, float dz) override
    {
        rv("translateCutPlane");
        plane[0] += dx, plane[1] += dy, plane[2] += dz;
        return true;
    }
};

// Remembers how many models the hollowing was handed.
struct EditPort : FakeEditPort {
    size_t hollowed = 0;
    int extractShellModel(const ModelPtrs& models, ModelPtrs& shells, const HollowParam& p, ProcessCB cb,
                          void* data) override
    {
        hollowed = models.size();
        return FakeEditPort::extractShellModel(models, shells, p, cb, data);
    }
};

struct Fixture {
    FakeLog trace;
    EditScene scene;
    graph::FakeMaterialManager material;
    graph::FakeModelManager model;
    EditEdit edit;
    EditPort* port = nullptr;
    std::vector<MsgRequest> asked;
    int answer = 0;  // button pressed on every box: 0 Yes/OK, 1 No

    int count(const char* call) const { return int(std::count(trace.begin(), trace.end(), call)); }
    void reset();
};

// Made once per test program; reset() clears the log, the answers, the fake
// results and the settings groups the panels write.
Fixture& fixture();
ModelPtr newModel();
// Processes events until the task thread is idle and its signals arrived.
bool settle(int ms = 5000);
// The settings file as text.
QString settingsText();
// Occupies the task thread until release().
struct BlockingTask : TaskBase {
    QSemaphore gate;
    QString description() override { return "block"; }
    void run() override { gate.acquire(); }
    void release() { gate.release(); }
};
BlockingTask* blocker();
