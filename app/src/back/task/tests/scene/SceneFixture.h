/*
 * Builds a GraphMgr whose managers and ports are fakes, and installs it as the global instance for
 * the life of one SceneFixture. A test sets result fields on the fakes, runs code that reaches the
 * scene through GraphMgr, then reads the shared trace to see which calls and signals came and in
 * what order. The fakes reach that trace through raw pointers that the fixture's constructor sets.
 * Signals raised on another thread enter the trace only once this thread handles its events, so
 * tests must do that before they count them.
 */
#pragma once
// A façade over recording stand-ins of the scene library's managers, with
// the façade's public signals appended to the same log as the manager calls.

#include "FakeManagers.h"
#include "GraphMgr.h"
#include "support/TaskTestEnv.h"

#include "graph/MeshModel.h"

#include "bvmesh/Mesh.h"

#include <QCoreApplication>
#include <QThread>

#include <functional>
#include <memory>

// A model without geometry; enough for lists and maps.
inline ModelPtr makeModel()
{
    return std::make_shared<graph::MeshModel>(std::make_shared<bvmesh::Mesh>());
}

// Project and edit ports that log their calls like the managers.
struct FakeProjectPort : SceneProjectPort {
    FakeLog* log = nullptr;
    // Decides whether the load assistant has to ask about saving before it goes on.
    bool dirty = false;
    bool isNew = true;
    int openResult = 0;
    int saveResult = 0;
    QString name = "proj.bvp";
    // Without a log the port still works and simply records nothing.
    void add(const char* n) { if (log) log->push_back(n); }
    void newProject() override { add("newProject"); }
    void clearProject() override { add("clearProject"); }
    // The project pointer is left as the caller passed it, even when openResult reports success.
    int openProject(ProjectPtr&, const QString&, ProcessCB, void*) override { add("openProject"); return openResult; }
    void applyProject(const ProjectPtr&) override { add("applyProject"); }
    // When set, runs inside a save-as with the save's progress callback.
    std::function<void(ProcessCB, void*)> whileSaving;
    int saveProject(const QString&, const QImage&, const QImage&, ProcessCB callback, void* user) override
    {
        // The save-as form is logged under its own name, so tests can tell it from a plain save.
        // The entry is made before whileSaving runs, so a save cancelled half-way is counted as
        // well.
        add("saveProjectAs");
        if (whileSaving)
            whileSaving(callback, user);
        return saveResult;
    }
    // Saves under the project's present name. It ignores whileSaving, so a cancel in mid-save can
    // be played only through the form above.
    int saveProject(const QImage&, const QImage&, ProcessCB, void*) override { add("saveProject"); return saveResult; }
    bool isNewProject() override { return isNew; }
    bool isDirty() override { return dirty; }
    QString getProjectName() override { return name; }
    QStringList getSupportedProjectExt() override { return {"bvp"}; }
    QStringList getSupportedProjectExtR() override { return {"bvp"}; }
};

// One result field serves the editing calls, so a test that makes one edit fail makes the others
// fail too.
struct FakeEditPort : SceneEditPort {
    FakeLog* log = nullptr;
    int result = 0;
    int supportType = 0;
    // Handed out as the output of the edits: pieces for the new models, replaced for the ones they
    // take the place of.
    ModelPtrs pieces, replaced;
    void add(const char* n) { if (log) log->push_back(n); }
    int cutModel(ModelPtrs& p, ModelPtrs& r, const ModelPtrs&, bool, bool, bool, ProcessCB, void*) override
    {
        add("cutModel");
        // The outputs are filled even when result is a failure, so a task that wrongly used them
        // after an error would be noticed.
        p = pieces;
        r = replaced;
        return result;
    }
    int eraseModel(const ModelPtrs&, ModelPtrs& results, ModelPtrs& r, const EraserBody&, const EraserParam&,
                   ProcessCB, void*) override
    {
        add("eraseModel");
        results = pieces;
        r = replaced;
        return result;
    }
    int mergeFontModel(const ModelPtrs&, ProcessCB, void*) override { add("mergeFontModel"); return result; }
    int splitModelHoles(const ModelPtrs& models, ModelPtrsList& groups, ProcessCB, void*) override
    {
        add("splitModelHoles");
        // One group per input model, each holding the same pieces: two models and three pieces
        // give two groups of three.
        groups.assign(models.size(), pieces);
        return result;
    }
    void replaceSplitedHoleModels(const ModelPtrs&, const ModelPtrsList&) override { add("replaceSplitedHoleModels"); }
    // Returns 0 whatever result says, so removing the holes can succeed after a split that was
    // made to fail.
    int removeModelHoles(const ModelPtrs&, bool) override { add("removeModelHoles"); return 0; }
    int makeLayout(ModelMatrixPairs&, const LayoutParam&, ProcessCB, void*) override { add("makeLayout"); return result; }
    void layoutModels(const ModelMatrixPairs&, graph::LayoutType) override { add("layoutModels"); }
    int extractShellModel(const ModelPtrs&, ModelPtrs& shells, const HollowParam& p, ProcessCB, void*) override
    {
        add("extractShellModel");
        // Kept so that a test can check the values after the task has converted them from its own
        // settings.
        hollow = p;
        shells = pieces;
        return result;
    }
    int generateBase(const ModelPtrs& models, ModelPtrs& oldModels, ModelPtrs& newModels, Vector3s&, Vector3s&,
                     BoolList& flags, const DentalBaseParam& p, ProcessCB, void*) override
    {
        add("generateBase");
        base = p;
        oldModels = models;
        newModels = pieces;
        // One flag per new piece, all true, so the two lists have equal length. The two vector
        // lists stay as they were passed in.
        flags.assign(pieces.size(), true);
        return result;
    }
    // The parameters of the latest call; a later call overwrites them.
    HollowParam hollow;
    DentalBaseParam base;
    int getCurrentSupportType() override { return supportType; }
    int levelModel(const ModelPtr&, bool) override { add("levelModel"); return result; }
    int layoutModel(const ModelPtrs&) override { add("layoutModel"); return result; }
    void removeCutPlane() override { add("removeCutPlane"); }
    void updateRotateCircle() override { add("updateRotateCircle"); }
};

// Machine id, material type and cut settings as the shared state would give.
struct FakeUiState : SceneUiState {
    int machine = 20;
    QString material = "resin";
    int cutDir = 1;
    bool keep = false;
    int machineId() override { return machine; }
    QString materialType() override { return material; }
    int cutDirection() override { return cutDir; }
    bool cutKeepPartsPos() override { return keep; }
};

// Only one may exist at a time, because it sets process-wide instances and its destructor resets
// them to null.
class SceneFixture {
public:
    SceneFixture()
    {
        taskTestSetup();
        SceneUiState::install(&ui);
        // All six fakes write to the same log, which makes the order of calls across managers
        // testable, not just the order within one.
        for (auto* l : {&scene.log, &material.log, &model.log, &edit.log, &project.log, &editPort.log})
            *l = &trace;
        GraphMgr::Parts parts;
        // GraphMgr gets plain pointers to members of this fixture, which keeps the ownership.
        parts.scene = &scene;
        parts.material = &material;
        parts.model = &model;
        parts.edit = &edit;
        parts.project = &project;
        parts.editPort = &editPort;
        mgr = std::make_unique<GraphMgr>(parts);
        GraphMgr::setInstance(mgr.get());
        record();
        // Drops whatever was logged while the façade was built, so a test starts with an empty
        // trace.
        trace.clear();
    }
    ~SceneFixture()
    {
        // Both globals are cleared before the members go, so neither is left pointing at a
        // destroyed object.
        GraphMgr::setInstance(nullptr);
        SceneUiState::install(nullptr);
    }

    // Declared first and so destroyed last, since the fakes and the signal handlers hold pointers
    // to it.
    FakeLog trace;
    FakeUiState ui;
    graph::FakeSceneManager scene;
    graph::FakeMaterialManager material;
    graph::FakeModelManager model;
    graph::FakeEditManager edit;
    FakeProjectPort project;
    FakeEditPort editPort;
    // Declared last and so destroyed first, while the fakes it points to still exist.
    std::unique_ptr<GraphMgr> mgr;

private:
    void record()
    {
// Logs the signal under its own name, turned into a string by #sig. The lambda takes no arguments,
// which Qt allows for signals that have some. With mgr as context, the connection ends with mgr,
// and an emission from another thread is queued to the thread of mgr.
#define BV_RECORD(sig) QObject::connect(mgr.get(), &GraphMgr::sig, mgr.get(), [this] { logCall(&trace, #sig); })
        BV_RECORD(sceneUpdated);
        BV_RECORD(projEdited);
        BV_RECORD(projStateUpdated);
        BV_RECORD(modelCntChanged);
        BV_RECORD(sceneModelChanged);
        BV_RECORD(pickedModelChanged);
        BV_RECORD(pickedSupportChanged);
        BV_RECORD(pickedModelMoved);
        BV_RECORD(pickedModelRotated);
        BV_RECORD(pickedModelScaled);
        BV_RECORD(undoRedoEdit);
        BV_RECORD(cutPosChanged);
        BV_RECORD(holeCntChanged);
        BV_RECORD(fontModelCntChanged);
        BV_RECORD(fontModelApplied);
        BV_RECORD(loadModelLayouted);
        BV_RECORD(modelExtractShelled);
        BV_RECORD(extractShellFinished);
        // Only the name is logged; the models and flags are dropped.
        QObject::connect(mgr.get(), &GraphMgr::dentalBaseGenerated, mgr.get(),
                         [this](ModelPtrs, BoolList) { logCall(&trace, "dentalBaseGenerated"); });
#undef BV_RECORD
        QObject::connect(mgr.get(), &GraphMgr::modelLoaded, mgr.get(), [this](ModelPtrs) { logCall(&trace, "modelLoaded"); });
    }
};
