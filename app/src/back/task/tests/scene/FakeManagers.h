/*
 * Lets code that drives the scene library run without a scene or a renderer. Most overrides share
 * one path: rv logs the method's name, looks the same name up in the object's ret table, and the
 * number found is converted to the return type. Setters keep nothing for the getters, and
 * arguments passed by reference are mostly left as the caller had them. A few public fields and
 * hooks supply what a number cannot, such as model lists or the work done during a load or save.
 * Tests set these, log and ret before the code under test makes its calls.
 */
#pragma once
// Recording stand-ins of the scene library's managers: every call appends
// its name to the shared log; results come from the ret table (0 / false /
// empty unless set). Generated from the interfaces; regenerate when they
// change.
#include "graph/EditManager.h"
#include "graph/Model.h"
#include "graph/MaterialManager.h"
#include "graph/ModelManager.h"
#include "graph/PublicFunc.h"
#include "graph/SceneManager.h"
#include "graph/SvgModel.h"

#include <QImage>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using FakeLog = std::vector<std::string>;

// The task thread and the GUI thread both call the fakes, so the shared log
// takes one entry at a time.
inline void logCall(FakeLog* log, const char* name)
{
    // A local static of an inline function is one object for the whole program, so the fakes share
    // this mutex whichever log they write to.
    static std::mutex mutex;
    // Held until return, because push_back may move the vector to new storage and a second push at
    // that moment would corrupt it. Only the push is guarded; the ret tables are read outside this
    // lock.
    std::lock_guard<std::mutex> lock(mutex);
    // With no log set the call is simply not recorded, so a fake also serves a test that needs
    // return values alone.
    if (log)
        log->push_back(name);
}

namespace graph {

// Scene side: picking, view and platform state. Answers come from separate keys, so related ones
// agree only if the test sets them together; getModelCount, for instance, does not look at the
// model lists of FakeModelManager.
class FakeSceneManager : public SceneManager {
public:
    // Borrowed, not owned: the vector must outlive the calls made through this fake. Several fakes
    // can point at one vector, which then shows the order of calls across managers, but not which
    // manager an entry came from.
    FakeLog* log = nullptr;
    // Keyed by the bare method name, with longer keys such as "pointPick.kind" for a second
    // result. Each fake has its own table, so a value set for getHoleCount here does not reach the
    // method of that name in FakeModelManager.
    std::map<std::string, long> ret;
    // What getPickedModel returns, whatever ret says. Pick and clear calls leave it alone, so a
    // test that needs the selection to change must change this list itself.
    std::vector<std::shared_ptr<Model>> pickedModels;
    std::vector<CollisionInfo> collisionInfos;
    // Logs first, so a call is recorded even if no result was set for it. It uses find because
    // operator[] would add an entry for each name asked. With ret["getModelCount"] = 3 the result
    // is 3; a name that is absent gives 0.
    long rv(const char* n) { logCall(log, n); auto it = ret.find(n); return it == ret.end() ? 0 : it->second; }
    // The pattern of the void methods: rv is called for its log entry alone and the number is
    // dropped. The cast to void keeps the compiler from warning about an unused variable. The
    // arguments are neither stored nor checked.
    void initialize(float width, float depth, float height, float recommendWidth, float recommendDepth, const std::vector<PlatHole>& holes, const QString& pinMeshPath) override { long v = rv("initialize"); (void)v;  }
    void destroy() override { long v = rv("destroy"); (void)v;  }
    // For the bool methods built this way a missing entry means false, so a test must set 1 where
    // the caller should see success. Other nonzero numbers, negative ones too, also count as true.
    bool setFrameSize(float width, float depth, float height, float recommendWidth, float recommendDepth) override { long v = rv("setFrameSize"); (void)v; return v != 0; }
    bool setPlatformModel(const QString& path) override { long v = rv("setPlatformModel"); (void)v; return v != 0; }
    void setPlatHoles(const std::vector<PlatHole>& holes) override { long v = rv("setPlatHoles"); (void)v;  }
    bool setRenderMode(RenderMode mode, bool perModeUndo) override { long v = rv("setRenderMode"); (void)v; return v != 0; }
    RenderMode getRenderMode() override { long v = rv("getRenderMode"); (void)v; return static_cast<RenderMode>(v); }
    void render() override { long v = rv("render"); (void)v;  }
    bool awaiting = false;  // what awaitsSupportForms answers
    // A const method cannot call the non-const rv, so this one reads a field and leaves no trace
    // in the log.
    bool awaitsSupportForms() const override { return awaiting; }
    void setViewport(int x, int y, int width, int height) override { long v = rv("setViewport"); (void)v;  }
    void setViewMode(ViewMode mode) override { long v = rv("setViewMode"); (void)v;  }
    // Shares its key with the overload above, so an entry "setViewMode" does not tell which of the
    // two was called. The number in ret matters to this one only.
    bool setViewMode(int x, int y) override { long v = rv("setViewMode"); (void)v; return v != 0; }
    void yaw(float angle) override { long v = rv("yaw"); (void)v;  }
    void pitch(float angle) override { long v = rv("pitch"); (void)v;  }
    void roll(float angle) override { long v = rv("roll"); (void)v;  }
    void mouseRotate(int dx, int dy) override { long v = rv("mouseRotate"); (void)v;  }
    void translate(float x0, float y0, float x1, float y1) override { long v = rv("translate"); (void)v;  }
    void scale(float factor) override { long v = rv("scale"); (void)v;  }
    void mouseScale(float x, float y, float factor) override { long v = rv("mouseScale"); (void)v;  }
    bool showOutline(bool show) override { long v = rv("showOutline"); (void)v; return v != 0; }
    bool showOverhang(bool show) override { long v = rv("showOverhang"); (void)v; return v != 0; }
    bool setPickMode(const PickMode& mode) override { long v = rv("setPickMode"); (void)v; return v != 0; }
    // Two results from two keys: ret["pointPick"] decides the bool and ret["pointPick.kind"] the
    // update type, which is written even when the answer is false. With 1 and 2 set there, the
    // caller gets true and UpdateType(2). An unset kind gives UpdateType(0), and operator[] adds
    // that 0 to the table.
    bool pointPick(UpdateType& update, int x, int y, bool hover) override { long v = rv("pointPick"); update = UpdateType(ret["pointPick.kind"]); (void)v; return v != 0; }
    bool pointPickModel(UpdateType& update, int x, int y, bool hover) override { long v = rv("pointPickModel"); update = UpdateType(ret["pointPickModel.kind"]); (void)v; return v != 0; }
    bool pointPickSelectedModel(int x, int y) override { long v = rv("pointPickSelectedModel"); (void)v; return v != 0; }
    bool pointPickEraser(UpdateType& update, int x, int y, bool hover) override { long v = rv("pointPickEraser"); update = UpdateType(ret["pointPickEraser.kind"]); (void)v; return v != 0; }
    bool pickAll(UpdateType& update) override { long v = rv("pickAll"); update = UpdateType(ret["pickAll.kind"]); (void)v; return v != 0; }
    bool pickModels(UpdateType& update, std::vector<std::shared_ptr<Model>> models) override { long v = rv("pickModels"); update = UpdateType(ret["pickModels.kind"]); (void)v; return v != 0; }
    bool rectanglePick(UpdateType& update, int x1, int y1, int x2, int y2) override { long v = rv("rectanglePick"); update = UpdateType(ret["rectanglePick.kind"]); (void)v; return v != 0; }
    // Answers from ret without emptying pickedModels, so the selection a test has set survives
    // this call.
    bool clearPickedModels() override { long v = rv("clearPickedModels"); (void)v; return v != 0; }
    bool clearPickedSupports() override { long v = rv("clearPickedSupports"); (void)v; return v != 0; }
    bool clearFramePickedStatus() override { long v = rv("clearFramePickedStatus"); (void)v; return v != 0; }
    bool clearHighlightStatus() override { long v = rv("clearHighlightStatus"); (void)v; return v != 0; }
    // The number goes unused; rv runs for the log entry. The caller gets a copy of the list and
    // can alter it without touching the field, but the shared pointers in it lead to the same
    // models.
    std::vector<std::shared_ptr<Model>> getPickedModel() override { long v = rv("getPickedModel"); return pickedModels; }
    void addGcodeModel(const GcodeId& id) override { long v = rv("addGcodeModel"); (void)v;  }
    int getGcodeModelType() override { long v = rv("getGcodeModelType"); (void)v; return static_cast<int>(v); }
    bool clearGcodeModel() override { long v = rv("clearGcodeModel"); (void)v; return v != 0; }
    bool hasSlcModel() override { long v = rv("hasSlcModel"); (void)v; return v != 0; }
    int getModelCount() override { long v = rv("getModelCount"); (void)v; return static_cast<int>(v); }
    // The six bounds stay as the caller set them, whatever number is returned, so code that reads
    // them afterwards gets its own starting values back.
    int getAllModelAABB(float& minX, float& minY, float& minZ, float& maxX, float& maxY, float& maxZ, bool withChildren) override { long v = rv("getAllModelAABB"); (void)v; return static_cast<int>(v); }
    // Makes a real picture, since a number cannot stand for pixels. The result is true whatever
    // ret holds, and the flags and the margin play no part. A request for 64 by 32 gives an opaque
    // white image of that size, even with transparent set; a zero width or height gives a null
    // image.
    bool getModelImage(QImage& image, int width, int height, bool withSupports, float margin, bool transparent, bool withHoles) override {
        rv("getModelImage");
        image = QImage(width, height, QImage::Format_ARGB32);
        // A new QImage of this kind holds uninitialised pixels; the fill makes each run give the
        // same picture.
        image.fill(Qt::white);
        return true;
    }
    // Does not write atCenter, unlike the overload with a model list, so the caller reads its own
    // starting value afterwards.
    bool isModelInFrame(bool& atCenter) override { long v = rv("isModelInFrame"); (void)v; return v != 0; }
    // Shares ret["isModelInFrame"] with the overload above but reports centring from a key of its
    // own, spelled "centred". Unset, that key gives false, and the write happens whether or not
    // the models are said to be in the frame.
    bool isModelInFrame(bool& atCenter, const std::vector<std::shared_ptr<Model>>& models) override { long v = rv("isModelInFrame"); atCenter = ret["isModelInFrame.centred"] != 0; (void)v; return v != 0; }
    bool isGcodeInFrame(bool& atCenter, const GcodeId& id) override { long v = rv("isGcodeInFrame"); (void)v; return v != 0; }
    bool isGcodeInFrame(bool& atCenter) override { long v = rv("isGcodeInFrame"); (void)v; return v != 0; }
    bool isModelOnPlatform() override { long v = rv("isModelOnPlatform"); (void)v; return v != 0; }
    bool isModelOnPlatform(const std::vector<std::shared_ptr<Model>>& models) override { long v = rv("isModelOnPlatform"); (void)v; return v != 0; }
    void enableFacetPick(bool enable) override { long v = rv("enableFacetPick"); (void)v;  }
    bool isFacetPickEnabled() override { long v = rv("isFacetPickEnabled"); (void)v; return v != 0; }
    bool highlightPickedFacet(float x, float y) override { long v = rv("highlightPickedFacet"); (void)v; return v != 0; }
    int getSupportCount() override { long v = rv("getSupportCount"); (void)v; return static_cast<int>(v); }
    // The table holds long values, so only whole numbers can be set: 45 comes back as 45.0f, while
    // 45.5 would be cut to 45 on assignment. A call of setSteepAngle does not change the answer.
    float steepAngle() override { long v = rv("steepAngle"); (void)v; return static_cast<float>(v); }
    void setSteepAngle(float angle) override { long v = rv("setSteepAngle"); (void)v;  }
    ProjectionMode projectionMode() override { long v = rv("projectionMode"); (void)v; return static_cast<ProjectionMode>(v); }
    bool setProjectionMode(ProjectionMode mode) override { long v = rv("setProjectionMode"); (void)v; return v != 0; }
    void setHighlightType(HighlightType type) override { long v = rv("setHighlightType"); (void)v;  }
    void showVisualSlice(bool show) override { long v = rv("showVisualSlice"); (void)v;  }
    // Not linked to showVisualSlice: after showVisualSlice(true) it still answers false unless ret
    // says otherwise.
    bool isVisualSliceShown() override { long v = rv("isVisualSliceShown"); (void)v; return v != 0; }
    void clearVisualSlice() override { long v = rv("clearVisualSlice"); (void)v;  }
    bool isSupportContact() override { long v = rv("isSupportContact"); (void)v; return v != 0; }
    void showSupportContact(bool show) override { long v = rv("showSupportContact"); (void)v;  }
    int getHoleCount() override { long v = rv("getHoleCount"); (void)v; return static_cast<int>(v); }
    int getFontModelCount() override { long v = rv("getFontModelCount"); (void)v; return static_cast<int>(v); }
    float getSupportMaxTipSize() override { long v = rv("getSupportMaxTipSize"); (void)v; return static_cast<float>(v); }
    // One answer for whichever model is asked about, not worked out from pickedModels. Through ret
    // a test cannot make one model picked and another not.
    bool isModelPicked(const std::shared_ptr<Model>& model) override { long v = rv("isModelPicked"); (void)v; return v != 0; }
    bool setModelPicked(const std::shared_ptr<Model>& model, bool picked) override { long v = rv("setModelPicked"); (void)v; return v != 0; }
    void showPickedFacet(bool show) override { long v = rv("showPickedFacet"); (void)v;  }
    void initSupportCache() override { long v = rv("initSupportCache"); (void)v;  }
    void cleanSupportCache() override { long v = rv("cleanSupportCache"); (void)v;  }
    void enableMouseRotate(bool enable) override { long v = rv("enableMouseRotate"); (void)v;  }
    float getUpperClipPlane() override { long v = rv("getUpperClipPlane"); (void)v; return static_cast<float>(v); }
    void setUpperClipPlane(float height) override { long v = rv("setUpperClipPlane"); (void)v;  }
    float getLowerClipPlane() override { long v = rv("getLowerClipPlane"); (void)v; return static_cast<float>(v); }
    void setLowerClipPlane(float height) override { long v = rv("setLowerClipPlane"); (void)v;  }
    void setViewBoxVisible(bool visible) override { long v = rv("setViewBoxVisible"); (void)v;  }
    bool isViewBoxVisible() override { long v = rv("isViewBoxVisible"); (void)v; return v != 0; }
    void setViewBoxPosition(int x, int y) override { long v = rv("setViewBoxPosition"); (void)v;  }
    void setViewBoxSize(float size) override { long v = rv("setViewBoxSize"); (void)v;  }
    void updateViewBoxTexture(QImage* images, QImage* hoverImages) override { long v = rv("updateViewBoxTexture"); (void)v;  }
    void getModelScreenPos(const std::shared_ptr<Model>& model, int& x, int& y) override { long v = rv("getModelScreenPos"); (void)v;  }
    bool getPickedModelScreenPos(int& x, int& y) override { long v = rv("getPickedModelScreenPos"); (void)v; return v != 0; }
    PrintableType checkPrintable() override { long v = rv("checkPrintable"); (void)v; return static_cast<PrintableType>(v); }
    bool hasSupportRaft() override { long v = rv("hasSupportRaft"); (void)v; return v != 0; }
    // Replaces whatever infos held with a copy of collisionInfos, so an empty field empties the
    // caller's list. The number in ret has no effect.
    void collisionModelInfos(std::vector<CollisionInfo>& infos) override { long v = rv("collisionModelInfos"); infos = collisionInfos; }
    // Gives a bare yes or no: infos keeps what the caller passed, also when the answer is true,
    // and collisionInfos is not used.
    bool collisionCheck(std::vector<CollisionInfo>& infos) override { long v = rv("collisionCheck"); (void)v; return v != 0; }
    bool setModelCollision(const std::map<std::shared_ptr<Model>, bool>& collisions) override { long v = rv("setModelCollision"); (void)v; return v != 0; }
    void setRegenerateSupportFlag(std::vector<std::shared_ptr<Model>>& models, bool regenerate) override { long v = rv("setRegenerateSupportFlag"); (void)v;  }
    void setPlatformMeshTransparent(bool transparent) override { long v = rv("setPlatformMeshTransparent"); (void)v;  }
    void setManualSupportChanged(std::vector<std::shared_ptr<Model>>& models, bool changed) override { long v = rv("setManualSupportChanged"); (void)v;  }
    // The returned list is empty, and neither models nor indices is altered, so the caller sees no
    // model taken out.
    std::vector<std::shared_ptr<Model>> removeModelsWithManualSupportUnchanged( std::vector<std::shared_ptr<Model>>& models, std::vector<int>& indices) override { long v = rv("removeModelsWithManualSupportUnchanged"); (void)v; return {}; }
    bool isSlcModel(const std::shared_ptr<Model>& model) override { long v = rv("isSlcModel"); (void)v; return v != 0; }
};
// File side: loading, saving and the lists of models. Only loadModel and saveMesh can do real
// work, through the hooks reading and writeMesh; the other load and save calls touch no file, do
// not call the progress callback and just return their number.
class FakeModelManager : public ModelManager {
public:
    FakeLog* log = nullptr;
    // For the int methods a missing entry is 0, the very value on which loadModel hands out
    // models. A failed load thus has to be asked for, while a bool method answers false until it
    // is set.
    std::map<std::string, long> ret;
    // The first three are what their getters return; loadedModels is what a successful loadModel
    // gives its caller. Loading does not add to models, so a test that needs the loaded ones
    // listed puts them there itself.
    ModelList models, holeModels, fontModels, loadedModels;
    // Written without a dot and in lower case, and returned as they stand by the matching getters.
    QStringList meshExt{"stl", "obj", "3mf"}, slcExt{"slc"}, dlpExt{"svgx"};
    QString lastModelFile;
    // Grows by one entry per loadModel call, in call order, including loads that fail and repeats
    // of the same path.
    QStringList loadedPaths;
    bool savedWithSupports = false;
    LoadNote loadNote;
    // When set, saveMesh writes through it (a real writer) instead of only recording.
    std::function<int(const QString&, ProgressCallback, void*)> writeMesh;
    // Runs while a file is read, with the loader's progress callback; an
    // exception from it fails the load as the real manager's guard does.
    std::function<void(const QString& path, ProgressCallback, void*)> reading;
    long rv(const char* n) { logCall(log, n); auto it = ret.find(n); return it == ret.end() ? 0 : it->second; }
    // The outcome is settled in this order: 3 if reading throws, then an entry for this very path,
    // then the general "loadModel" entry, then 0. With ret["loadModel"] = 5 and
    // ret["loadModel:/tmp/a.stl"] = 0, a.stl loads and paths without an entry return 5. The error
    // flag is not written, so the caller's value stands.
    int loadModel(ModelList& models, bool& error, QString path, ProgressCallback callback, void* user) override {
        long v = rv("loadModel");
        loadedPaths << path;
        if (reading) {
            try {
                reading(path, callback, user);
            } catch (...) {
                // Leaves before models is assigned, so the caller's list stays as it was, and an
                // entry for this path is not looked up.
                return 3;
            }
        }
        // The literal and the path are joined as a QString and turned into the UTF-8 text that
        // keys the map. The path has to match character for character: "a.stl" does not find an
        // entry made for "/tmp/a.stl".
        auto f = ret.find(("loadModel:" + path).toStdString());
        if (f != ret.end())
            v = f->second;
        // Here models is the parameter, which hides the field of the same name: the caller's list
        // is replaced and getModels is unaffected. On a nonzero result the list is left alone.
        if (v == 0)
            models = loadedModels;
        return static_cast<int>(v);
    }
    // The id stays as the caller made it, whatever number comes back, and the path is not recorded
    // as loadModel records it.
    int loadGcode(GcodeId& id, QString path, QString name, ProgressCallback callback, void* user) override { long v = rv("loadGcode"); (void)v; return static_cast<int>(v); }
    // Of the arguments only withSupports is kept for the test; models and binary go nowhere.
    // Without a writer no file appears on disk, even when 0 is returned, so a test that opens the
    // result must set writeMesh.
    int saveMesh(QString path, ModelList models, bool withSupports, bool binary, ProgressCallback callback, void* user) override
    {
        savedWithSupports = withSupports;
        // Called in both cases, so the save is in the log also when a writer does the work.
        const long v = rv("saveMesh");
        // A writer's result wins over the number from ret. There is no try block here, so an
        // exception from the writer reaches the caller of saveMesh, unlike one from reading in
        // loadModel.
        return writeMesh ? writeMesh(path, callback, user) : static_cast<int>(v);
    }
    int saveSupport(QString path, ModelList models, bool binary, ProgressCallback callback, void* user) override { long v = rv("saveSupport"); (void)v; return static_cast<int>(v); }
    // Takes three paths but has the same name as the overload above: the log cannot tell them
    // apart, and one ret value sets the result of both.
    int saveSupport(QString bodyPath, QString tipPath, QString bottomTipPath, ModelList models, bool binary, ProgressCallback callback, void* user) override { long v = rv("saveSupport"); (void)v; return static_cast<int>(v); }
    int saveHole(QString path, ModelList models, bool binary, ProgressCallback callback, void* user) override { long v = rv("saveHole"); (void)v; return static_cast<int>(v); }
    int saveSlc(QString path, std::shared_ptr<Model> model, ProgressCallback callback, void* user) override { long v = rv("saveSlc"); (void)v; return static_cast<int>(v); }
    int removeMesh(std::shared_ptr<Model> model) override { long v = rv("removeMesh"); (void)v; return static_cast<int>(v); }
    // A copy of the field, so later changes to models do not reach a list already returned. A ret
    // entry for this name has no effect.
    ModelList getModels() override { long v = rv("getModels"); return models; }
    ModelList getHoleModels() override { long v = rv("getHoleModels"); return holeModels; }
    ModelList getSlcModel() override { long v = rv("getSlcModel"); (void)v; return {}; }
    int getGcodeLayerCount() override { long v = rv("getGcodeLayerCount"); (void)v; return static_cast<int>(v); }
    float getGcodeLayerHeight() override { long v = rv("getGcodeLayerHeight"); (void)v; return static_cast<float>(v); }
    QString getGcodeFilePath() override { long v = rv("getGcodeFilePath"); (void)v; return {}; }
    // A negative entry wraps round on the conversion: -1 becomes the largest unsigned value, so
    // keep the number at 0 or above.
    unsigned getGcodeCurrentLayer() override { long v = rv("getGcodeCurrentLayer"); (void)v; return static_cast<unsigned>(v); }
    void setGcodeCurrentLayer(unsigned layer) override { long v = rv("setGcodeCurrentLayer"); (void)v;  }
    uint64_t getGcodeUpperLayer() override { long v = rv("getGcodeUpperLayer"); (void)v; return static_cast<uint64_t>(v); }
    void setGcodeUpperLayer(int layer) override { long v = rv("setGcodeUpperLayer"); (void)v;  }
    uint64_t getGcodeLowerLayer() override { long v = rv("getGcodeLowerLayer"); (void)v; return static_cast<uint64_t>(v); }
    void setGcodeLowerLayer(int layer) override { long v = rv("setGcodeLowerLayer"); (void)v;  }
    float getGcodePrintTime(PrinterType type) override { long v = rv("getGcodePrintTime"); (void)v; return static_cast<float>(v); }
    float getGcodePrintMaterial() override { long v = rv("getGcodePrintMaterial"); (void)v; return static_cast<float>(v); }
    std::string getGcodeMaterialName() override { long v = rv("getGcodeMaterialName"); (void)v; return {}; }
    uint64_t getVagueLayer() override { long v = rv("getVagueLayer"); (void)v; return static_cast<uint64_t>(v); }
    void setVagueLayer(uint64_t layer) override { long v = rv("setVagueLayer"); (void)v;  }
    // The log entry carries the method's own spelling, so a check for this call has to look for
    // "getSupprotedMeshExt". The list itself comes from meshExt, not from ret.
    QStringList getSupprotedMeshExt() override { long v = rv("getSupprotedMeshExt"); return meshExt; }
    QStringList getSupprotedGcodeExt() override { long v = rv("getSupprotedGcodeExt"); (void)v; return {}; }
    QStringList getSupprotedGcodeExtEx() override { long v = rv("getSupprotedGcodeExtEx"); (void)v; return {}; }
    QStringList getSupprotedDlpExt() override { long v = rv("getSupprotedDlpExt"); return dlpExt; }
    QStringList getSupportedSlcExt() override { long v = rv("getSupportedSlcExt"); return slcExt; }
    QStringList getSupprotedX3GExt() override { long v = rv("getSupprotedX3GExt"); (void)v; return {}; }
    QString getLastModelFile() override { long v = rv("getLastModelFile"); return lastModelFile; }
    bool isMeshError(std::shared_ptr<Model> model) override { long v = rv("isMeshError"); (void)v; return v != 0; }
    int repairMesh(ModelList models, ProgressCallback callback, void* user) override { long v = rv("repairMesh"); (void)v; return static_cast<int>(v); }
    // Fixed and not logged, even after a repairMesh that was set to return an error number.
    RepairReason lastRepairReason() const override { return RepairReason::None; }
    bool updateMesh(ModelList models) override { long v = rv("updateMesh"); (void)v; return v != 0; }
    int getSupportCount(std::shared_ptr<Model> model) override { long v = rv("getSupportCount"); (void)v; return static_cast<int>(v); }
    void getSupportPartCount(int& tips, int& bottomTips, int& others, std::shared_ptr<Model> model) override { long v = rv("getSupportPartCount"); (void)v;  }
    int getModelType(std::shared_ptr<Model> model) override { long v = rv("getModelType"); (void)v; return static_cast<int>(v); }
    void removeUnrenderableModel() override { long v = rv("removeUnrenderableModel"); (void)v;  }
    int getHoleCount(std::shared_ptr<Model> model) override { long v = rv("getHoleCount"); (void)v; return static_cast<int>(v); }
    void getModelInfo(std::shared_ptr<Model> model, QString& name, bool& picked) override { long v = rv("getModelInfo"); (void)v;  }
    float getModelVolume() override { long v = rv("getModelVolume"); (void)v; return static_cast<float>(v); }
    float getModelPrintTime(PrinterType type, TimeParam param) override { long v = rv("getModelPrintTime"); (void)v; return static_cast<float>(v); }
    bool isModelFixed(std::shared_ptr<Model> model) override { long v = rv("isModelFixed"); (void)v; return v != 0; }
    // Neither adds to out nor clears it, so error models cannot be produced through this call,
    // although isMeshError can be set to true.
    void getErrorModels(ModelList& out, bool) override { long v = rv("getErrorModels"); (void)v;  }
    void getSliceModelInfo(std::shared_ptr<SliceModel> slice, PrinterType type, SliceModelInfo& info) override { long v = rv("getSliceModelInfo"); (void)v;  }
    int getSliceLayerCount(std::shared_ptr<SliceModel> slice) override { long v = rv("getSliceLayerCount"); (void)v; return static_cast<int>(v); }
    bool getSliceLayerImage(std::shared_ptr<SliceModel> slice, unsigned layer, SliceModelLayerData& data) override { long v = rv("getSliceLayerImage"); (void)v; return v != 0; }
    // Unlike getModelImage of the scene fake it makes no picture: image is untouched even when the
    // answer is true.
    bool getSlicePreviewImage(std::shared_ptr<SliceModel> slice, QImage& image) override { long v = rv("getSlicePreviewImage"); (void)v; return v != 0; }
    ModelList getFontModels() override { long v = rv("getFontModels"); return fontModels; }
    LoadNote lastLoadNote() const override { return loadNote; }
};
// Colour settings, none of which is stored: the setters ignore their components and the colour
// getters leave theirs unwritten, so setModelColor followed by getModelColor gives the caller back
// its own variables. A test can check which calls were made and choose what the bool setters
// answer.
class FakeMaterialManager : public MaterialManager {
public:
    FakeLog* log = nullptr;
    // Matters for the bool setters and getSupportBackAlpha; the colour getters return void, so a
    // number set for them is never seen.
    std::map<std::string, long> ret;
    long rv(const char* n) { logCall(log, n); auto it = ret.find(n); return it == ret.end() ? 0 : it->second; }
    bool setModelColor(float r, float g, float b, float a) override { long v = rv("setModelColor"); (void)v; return v != 0; }
    // Initialise the four variables before the call: they are not written here, and reading an
    // uninitialised float is undefined behaviour.
    void getModelColor(float& r, float& g, float& b, float& a) override { long v = rv("getModelColor"); (void)v;  }
    bool setPickedModelColor(float r, float g, float b, float a) override { long v = rv("setPickedModelColor"); (void)v; return v != 0; }
    void getPickedModelColor(float& r, float& g, float& b, float& a) override { long v = rv("getPickedModelColor"); (void)v;  }
    bool setModelHoverColor(float r, float g, float b, float a) override { long v = rv("setModelHoverColor"); (void)v; return v != 0; }
    void getModelHoverColor(float& r, float& g, float& b, float& a) override { long v = rv("getModelHoverColor"); (void)v;  }
    bool setPickedModelHoverColor(float r, float g, float b, float a) override { long v = rv("setPickedModelHoverColor"); (void)v; return v != 0; }
    void getPickedModelHoverColor(float& r, float& g, float& b, float& a) override { long v = rv("getPickedModelHoverColor"); (void)v;  }
    bool setModelOutlineColor(float r, float g, float b, float a) override { long v = rv("setModelOutlineColor"); (void)v; return v != 0; }
    void getModelOutlineColor(float& r, float& g, float& b, float& a) override { long v = rv("getModelOutlineColor"); (void)v;  }
    bool setSteepSurfaceColor(float r, float g, float b, float a) override { long v = rv("setSteepSurfaceColor"); (void)v; return v != 0; }
    void getSteepSurfaceColor(float& r, float& g, float& b, float& a) override { long v = rv("getSteepSurfaceColor"); (void)v;  }
    bool setTouchFloorSurfaceColor(float r, float g, float b, float a) override { long v = rv("setTouchFloorSurfaceColor"); (void)v; return v != 0; }
    void getTouchFloorSurfaceColor(float& r, float& g, float& b, float& a) override { long v = rv("getTouchFloorSurfaceColor"); (void)v;  }
    bool setGcodeModelColor(float r, float g, float b, float a) override { long v = rv("setGcodeModelColor"); (void)v; return v != 0; }
    void getGcodeModelColor(float& r, float& g, float& b, float& a) override { long v = rv("getGcodeModelColor"); (void)v;  }
    bool setGcodeSupportColor(float r, float g, float b, float a) override { long v = rv("setGcodeSupportColor"); (void)v; return v != 0; }
    void getGcodeSupportColor(float& r, float& g, float& b, float& a) override { long v = rv("getGcodeSupportColor"); (void)v;  }
    bool setModelErrorColor(float r, float g, float b, float a) override { long v = rv("setModelErrorColor"); (void)v; return v != 0; }
    bool setModelErrorHoverColor(float r, float g, float b, float a) override { long v = rv("setModelErrorHoverColor"); (void)v; return v != 0; }
    void getModelErrorColor(float& r, float& g, float& b, float& a) override { long v = rv("getModelErrorColor"); (void)v;  }
    bool setSupportColor(float r, float g, float b, float a) override { long v = rv("setSupportColor"); (void)v; return v != 0; }
    void getSupportColor(float& r, float& g, float& b, float& a) override { long v = rv("getSupportColor"); (void)v;  }
    bool setSupportBackAlpha(float alpha) override { long v = rv("setSupportBackAlpha"); (void)v; return v != 0; }
    // Answers from its own entry, not from the last setSupportBackAlpha. Since the table takes
    // whole numbers, only the two ends of the range from 0 to 1 can be set.
    float getSupportBackAlpha() override { long v = rv("getSupportBackAlpha"); (void)v; return static_cast<float>(v); }
    bool setPickedSupportColor(float r, float g, float b, float a) override { long v = rv("setPickedSupportColor"); (void)v; return v != 0; }
    void getPickedSupportColor(float& r, float& g, float& b, float& a) override { long v = rv("getPickedSupportColor"); (void)v;  }
    bool setSupportHoverColor(float r, float g, float b, float a) override { long v = rv("setSupportHoverColor"); (void)v; return v != 0; }
    void getSupportHoverColor(float& r, float& g, float& b, float& a) override { long v = rv("getSupportHoverColor"); (void)v;  }
    bool setPickedSupportHoverColor(float r, float g, float b, float a) override { long v = rv("setPickedSupportHoverColor"); (void)v; return v != 0; }
    void getPickedSupportHoverColor(float& r, float& g, float& b, float& a) override { long v = rv("getPickedSupportHoverColor"); (void)v;  }
    bool setSupportPreviewColor(float r, float g, float b, float a) override { long v = rv("setSupportPreviewColor"); (void)v; return v != 0; }
    void getSupportPreviewColor(float& r, float& g, float& b, float& a) override { long v = rv("getSupportPreviewColor"); (void)v;  }
    bool setSupportPreviewErrorColor(float r, float g, float b, float a) override { long v = rv("setSupportPreviewErrorColor"); (void)v; return v != 0; }
    void getSupportPreviewErrorColor(float& r, float& g, float& b, float& a) override { long v = rv("getSupportPreviewErrorColor"); (void)v;  }
    bool setRotationBallRadius(float radius) override { long v = rv("setRotationBallRadius"); (void)v; return v != 0; }
    bool setCutPlaneColor(float r, float g, float b, float a) override { long v = rv("setCutPlaneColor"); (void)v; return v != 0; }
    void getCutPlaneColor(float& r, float& g, float& b, float& a) override { long v = rv("getCutPlaneColor"); (void)v;  }
    bool setCutPlanePickedColor(float r, float g, float b, float a) override { long v = rv("setCutPlanePickedColor"); (void)v; return v != 0; }
    void getCutPlanePickedColor(float& r, float& g, float& b, float& a) override { long v = rv("getCutPlanePickedColor"); (void)v;  }
    // The layers are dropped; an empty list leaves the same single log entry as a long one.
    void setModelGraudalLayerColors(const std::vector<GradualLayer>& layers) override { long v = rv("setModelGraudalLayerColors"); (void)v;  }
    void setModelCurrentColor(float r, float g, float b, float a) override { long v = rv("setModelCurrentColor"); (void)v;  }
    void getModelCurrentColor(float& r, float& g, float& b, float& a) override { long v = rv("getModelCurrentColor"); (void)v;  }
    // This setter and the four after it return nothing, so the log is the only sign that they ran.
    void setBackgroudColor(float r, float g, float b, float a) override { long v = rv("setBackgroudColor"); (void)v;  }
    void setFrameFloorColor(float r, float g, float b, float a) override { long v = rv("setFrameFloorColor"); (void)v;  }
    void setFrameLineColor(float r, float g, float b, float a) override { long v = rv("setFrameLineColor"); (void)v;  }
    void setViewBoxColor(float r, float g, float b, float a) override { long v = rv("setViewBoxColor"); (void)v;  }
    void setViewBoxPickedColor(float r, float g, float b, float a) override { long v = rv("setViewBoxPickedColor"); (void)v;  }
};
// Editing side: undo, supports, holes, cuts, layout and erasing. No model is altered and no result
// list is filled, so code that goes on with the new models of an edit finds the lists just as it
// passed them in.
class FakeEditManager : public EditManager {
public:
    FakeLog* log = nullptr;
    // The key is the name alone, so overloads share an entry: platformModel, generateSupport,
    // addSupport, addCutPlane, makeLayout and layoutModels have two each.
    std::map<std::string, long> ret;
    // Public, so an override in a derived fake can call it to keep the log complete and still
    // honour ret.
    long rv(const char* n) { logCall(log, n); auto it = ret.find(n); return it == ret.end() ? 0 : it->second; }
    // FakeSceneManager logs "initialize" as well, so in a shared log a count of that name covers
    // both managers.
    bool initialize(const QString& path) override { long v = rv("initialize"); (void)v; return v != 0; }
    void uninitialize() override { long v = rv("uninitialize"); (void)v;  }
    bool addModel(const Models& models, bool pick) override { long v = rv("addModel"); (void)v; return v != 0; }
    bool deleteModel(const Models& models) override { long v = rv("deleteModel"); (void)v; return v != 0; }
    // Leaves the lists of FakeModelManager as they are; the entry in the log is what shows that
    // new models were handed over. The isCut flag is not recorded.
    bool replaceModel(const Models& newModels, const Models& oldModels, bool isCut) override { long v = rv("replaceModel"); (void)v; return v != 0; }
    bool replaceAndPlatformModel(const Models& newModels, const Models& oldModels, const std::vector<bvmesh::Vector3>& points, const std::vector<bvmesh::Vector3>& normals) override { long v = rv("replaceAndPlatformModel"); (void)v; return v != 0; }
    bool centerModel(const Models& models) override { long v = rv("centerModel"); (void)v; return v != 0; }
    bool centerAndPlatformModel(const Models& models) override { long v = rv("centerAndPlatformModel"); (void)v; return v != 0; }
    // Returns the number from ret, not count: with nothing set, a request for 5 copies answers 0.
    int duplicatePickedModel(int count) override { long v = rv("duplicatePickedModel"); (void)v; return static_cast<int>(v); }
    bool deletePickedModel() override { long v = rv("deletePickedModel"); (void)v; return v != 0; }
    bool translatePickedModel(float dx, float dy, float dz, bool record) override { long v = rv("translatePickedModel"); (void)v; return v != 0; }
    bool rotatePickedModel(float ax, float ay, float az, float degrees, bool toPlatform, bool record) override { long v = rv("rotatePickedModel"); (void)v; return v != 0; }
    bool platformPickedModel() override { long v = rv("platformPickedModel"); (void)v; return v != 0; }
    bool platformPickedModelInd() override { long v = rv("platformPickedModelInd"); (void)v; return v != 0; }
    bool platformModel(std::shared_ptr<Model>& model) override { long v = rv("platformModel"); (void)v; return v != 0; }
    bool platformModel(std::shared_ptr<Model>& model, bvmesh::Vector3& point, bvmesh::Vector3& normal) override { long v = rv("platformModel"); (void)v; return v != 0; }
    bool centerPickedModel() override { long v = rv("centerPickedModel"); (void)v; return v != 0; }
    bool maximizePickedModel(bool uniform, float margin) override { long v = rv("maximizePickedModel"); (void)v; return v != 0; }
    bool scalePickedModel(float sx, float sy, float sz, bool record) override { long v = rv("scalePickedModel"); (void)v; return v != 0; }
    bool resetPickedModelPosition() override { long v = rv("resetPickedModelPosition"); (void)v; return v != 0; }
    bool resetModelRotation(std::shared_ptr<Model>& model) override { long v = rv("resetModelRotation"); (void)v; return v != 0; }
    bool resetPickedModelRotation() override { long v = rv("resetPickedModelRotation"); (void)v; return v != 0; }
    bool resetPickedModelScale() override { long v = rv("resetPickedModelScale"); (void)v; return v != 0; }
    void setDraggingMode(const DraggingMode& mode) override { long v = rv("setDraggingMode"); (void)v;  }
    DraggingMode getDraggingMode() override { long v = rv("getDraggingMode"); (void)v; return static_cast<DraggingMode>(v); }
    // The begin, drag and end calls need no order here; a drag without a begin is logged like any
    // other. A test that cares about the order has to check it in the log.
    void beginDragPickedModel(int x, int y) override { long v = rv("beginDragPickedModel"); (void)v;  }
    void dragPickedModel(int x, int y, bool vertical, bool toPlatform) override { long v = rv("dragPickedModel"); (void)v;  }
    void getDragTextInfo(TextInfo& first, TextInfo& second, TextInfo& third) override { long v = rv("getDragTextInfo"); (void)v;  }
    void endDragPickedModel(bool commit) override { long v = rv("endDragPickedModel"); (void)v;  }
    // There is no command history behind this: edits do not make it true, and undo does not make
    // it false. Code that loops while canUndo holds would never stop on a fixed 1, so a test of
    // such a loop has to change ret on the way.
    bool canUndo() override { long v = rv("canUndo"); (void)v; return v != 0; }
    bool canRedo() override { long v = rv("canRedo"); (void)v; return v != 0; }
    bool undo() override { long v = rv("undo"); (void)v; return v != 0; }
    bool redo() override { long v = rv("redo"); (void)v; return v != 0; }
    // Separate from pickedModels in the scene fake; a test with a selection sets both so that they
    // agree.
    int getPickedModelCount() override { long v = rv("getPickedModelCount"); (void)v; return static_cast<int>(v); }
    int getPickedModelSize(float& x, float& y, float& z) override { long v = rv("getPickedModelSize"); (void)v; return static_cast<int>(v); }
    int getPickedModelPosition(float& x, float& y, float& z) override { long v = rv("getPickedModelPosition"); (void)v; return static_cast<int>(v); }
    int getPickedModelSupportCount() override { long v = rv("getPickedModelSupportCount"); (void)v; return static_cast<int>(v); }
    bool rotateModelByDrawingPin(bool record) override { long v = rv("rotateModelByDrawingPin"); (void)v; return v != 0; }
    int undoAllCutCommand() override { long v = rv("undoAllCutCommand"); (void)v; return static_cast<int>(v); }
    void markModelState() override { long v = rv("markModelState"); (void)v;  }
    void clearModelMarkState() override { long v = rv("clearModelMarkState"); (void)v;  }
    bool pushModelState(bool pickedOnly) override { long v = rv("pushModelState"); (void)v; return v != 0; }
    bool restoreModelState(bool pickedOnly) override { long v = rv("restoreModelState"); (void)v; return v != 0; }
    bool restoreModelLayout(bool record) override { long v = rv("restoreModelLayout"); (void)v; return v != 0; }
    void hideUnpickedModels() override { long v = rv("hideUnpickedModels"); (void)v;  }
    void getModelSupCtCnt(const Models& models, std::vector<int>& counts) override { long v = rv("getModelSupCtCnt"); (void)v;  }
    void cachePickedModelSupport() override { long v = rv("cachePickedModelSupport"); (void)v;  }
    void cachePickedModelSupportRemove(const Models& models) override { long v = rv("cachePickedModelSupportRemove"); (void)v;  }
    void showAllModels() override { long v = rv("showAllModels"); (void)v;  }
    bool isSelAxis() const override { return false; }
    // The progress function is not called, so code that moves a bar or takes an abort from that
    // callback sees no step.
    int prepareForSupport(const SupportParam& param, void (*progress)(int, void*), void* user) override { long v = rv("prepareForSupport"); (void)v; return static_cast<int>(v); }
    // The three lists stay as passed, so a result of 0 can come with no support at all. One number
    // serves both this overload for a single model and the next one for several.
    int generateSupport(std::vector<std::shared_ptr<Support>>& supports, std::vector<std::shared_ptr<SupportContact>>& contacts, std::vector<std::shared_ptr<SupportRaft>>& rafts, const std::shared_ptr<Model>& model, const SupportParam& param, void (*progress)(int, void*), void* user) override { long v = rv("generateSupport"); (void)v; return static_cast<int>(v); }
    int generateSupport(std::vector<std::shared_ptr<Support>>& supports, std::vector<std::shared_ptr<SupportContact>>& contacts, std::vector<std::shared_ptr<SupportRaft>>& rafts, const Models& models, const SupportParam& param, void (*progress)(int, void*), void* user) override { long v = rv("generateSupport"); (void)v; return static_cast<int>(v); }
    float supportModelRaiseUp() override { long v = rv("supportModelRaiseUp"); (void)v; return static_cast<float>(v); }
    int supportLeftContacts() override { long v = rv("supportLeftContacts"); (void)v; return static_cast<int>(v); }
    void enableSupportPreview() override { long v = rv("enableSupportPreview"); (void)v;  }
    void disableSupportPreview() override { long v = rv("disableSupportPreview"); (void)v;  }
    void resetPreviewedSupport() override { long v = rv("resetPreviewedSupport"); (void)v;  }
    bool mouseMoveForSupport(int x, int y, const SupportParam& param, bool showHeight, bool preview) override { long v = rv("mouseMoveForSupport"); (void)v; return v != 0; }
    bool beginAddSupport(int x, int y) override { long v = rv("beginAddSupport"); (void)v; return v != 0; }
    bool dragPreviewSupport(int x, int y, const SupportParam& param) override { long v = rv("dragPreviewSupport"); (void)v; return v != 0; }
    bool endAddSupport(int x, int y, const SupportParam& param) override { long v = rv("endAddSupport"); (void)v; return v != 0; }
    bool beginAddVerticalSupport(int x, int y) override { long v = rv("beginAddVerticalSupport"); (void)v; return v != 0; }
    bool dragPreviewVerticalSupport(int x, int y, const SupportParam& param) override { long v = rv("dragPreviewVerticalSupport"); (void)v; return v != 0; }
    bool endAddVerticalSupport(int x, int y, const SupportParam& param) override { long v = rv("endAddVerticalSupport"); (void)v; return v != 0; }
    bool addSupport(const std::vector<std::shared_ptr<Support>>& supports, const std::vector<std::shared_ptr<SupportContact>>& contacts, const std::vector<std::shared_ptr<SupportRaft>>& rafts) override { long v = rv("addSupport"); (void)v; return v != 0; }
    bool addSupport(int x, int y, const SupportParam& param, bool preview) override { long v = rv("addSupport"); (void)v; return v != 0; }
    bool removeSupport(int x, int y) override { long v = rv("removeSupport"); (void)v; return v != 0; }
    unsigned int getPickedSupportCount() override { long v = rv("getPickedSupportCount"); (void)v; return {}; }
    bool updatePickedSupport(const support::SupportStructureParam& shape) override { long v = rv("updatePickedSupport"); (void)v; return v != 0; }
    // With ret set to 1 it answers true and leaves mask and shape as they came in, so the caller
    // goes on with its own starting values.
    bool getPickedSupportParam(unsigned int& mask, support::SupportStructureParam& shape) override { long v = rv("getPickedSupportParam"); (void)v; return v != 0; }
    int getCurrentSupportType() override { long v = rv("getCurrentSupportType"); (void)v; return static_cast<int>(v); }
    bool hasSupportPicked() override { long v = rv("hasSupportPicked"); (void)v; return v != 0; }
    bool removePickedSupport() override { long v = rv("removePickedSupport"); (void)v; return v != 0; }
    bool removePickedModelSupport(bool undoable) override { long v = rv("removePickedModelSupport"); (void)v; return v != 0; }
    bool removeModelSupport(const Models& models, bool undoable) override { long v = rv("removeModelSupport"); (void)v; return v != 0; }
    void emptySupportEditCommand(const Models& models) override { long v = rv("emptySupportEditCommand"); (void)v;  }
    int addHole(int x, int y, const HoleParam& param, bool preview) override { long v = rv("addHole"); (void)v; return static_cast<int>(v); }
    int removeHole(int x, int y) override { long v = rv("removeHole"); (void)v; return static_cast<int>(v); }
    int removePickedHoles() override { long v = rv("removePickedHoles"); (void)v; return static_cast<int>(v); }
    int removeModelHoles(const Models& models, bool undoable) override { long v = rv("removeModelHoles"); (void)v; return static_cast<int>(v); }
    int updatePickedHole(const HoleParam& param) override { long v = rv("updatePickedHole"); (void)v; return static_cast<int>(v); }
    int getPickedHoleParam(HoleParam& param) override { long v = rv("getPickedHoleParam"); (void)v; return static_cast<int>(v); }
    bool hasHoldPicked() override { long v = rv("hasHoldPicked"); (void)v; return v != 0; }
    void resetPreviewHole() override { long v = rv("resetPreviewHole"); (void)v;  }
    int getPickedModelHoleCount() override { long v = rv("getPickedModelHoleCount"); (void)v; return static_cast<int>(v); }
    // No entry is added to parts, so code that indexes it by model cannot rely on this fake to
    // fill it.
    int splitModelHoles(const Models& models, std::vector<Models>& parts, void (*progress)(int, void*), void* user) override { long v = rv("splitModelHoles"); (void)v; return static_cast<int>(v); }
    void replaceSplitedHoleModels(const Models& models, const std::vector<Models>& parts) override { long v = rv("replaceSplitedHoleModels"); (void)v;  }
    bool addFontModel(int x, int y, const FontModelParam& param, bool preview) override { long v = rv("addFontModel"); (void)v; return v != 0; }
    int mergeFontModel(const Models& models, void (*progress)(int, void*), void* user) override { long v = rv("mergeFontModel"); (void)v; return static_cast<int>(v); }
    int removeFontModels(const Models& models) override { long v = rv("removeFontModels"); (void)v; return static_cast<int>(v); }
    bool validFontModel() override { long v = rv("validFontModel"); (void)v; return v != 0; }
    bool orientModel(float x, float y, bool& hasSupport) override { long v = rv("orientModel"); (void)v; return v != 0; }
    bool orientModelByHole() override { long v = rv("orientModelByHole"); (void)v; return v != 0; }
    int levelModel(const std::shared_ptr<Model>& model, bool undoable) override { long v = rv("levelModel"); (void)v; return static_cast<int>(v); }
    void clearCommandStack() override { long v = rv("clearCommandStack"); (void)v;  }
    // Both overloads log the same name, so the log does not tell a plane placed by coordinates
    // from one chosen by type.
    bool addCutPlane(float x1, float y1, float x2, float y2) override { long v = rv("addCutPlane"); (void)v; return v != 0; }
    bool addCutPlane(CutPlaneType type) override { long v = rv("addCutPlane"); (void)v; return v != 0; }
    // The cut assistant's tests count this name: 0 shows that a refused cut kept its plane, 1 that
    // a started one removed it. No plane is tracked, so the answer is the same with or without an
    // addCutPlane before it.
    bool removeCutPlane() override { long v = rv("removeCutPlane"); (void)v; return v != 0; }
    bool getCutPlaneInfo(float& x, float& y, float& z) override { long v = rv("getCutPlaneInfo"); (void)v; return v != 0; }
    bool translateCutPlane(float dx, float dy, float dz) override { long v = rv("translateCutPlane"); (void)v; return v != 0; }
    bool rotateCutPlane(float ax, float ay, float az, float degrees) override { long v = rv("rotateCutPlane"); (void)v; return v != 0; }
    bool beginDragCutPlane(float x, float y) override { long v = rv("beginDragCutPlane"); (void)v; return v != 0; }
    bool dragCutPlane(float x, float y, bool vertical) override { long v = rv("dragCutPlane"); (void)v; return v != 0; }
    bool endDragCutPlane() override { long v = rv("endDragCutPlane"); (void)v; return v != 0; }
    // Both output lists come back as passed, so a cut that returns 0 here has produced no pieces;
    // a derived fake has to add them. The three options have no effect and leave no trace in the
    // log, so a test that checks them needs an override too.
    int cutModel(Models& newModels, Models& cutModels, const Models& models, bool keepPartsPos, bool discardZLowerPart, bool moveToBaseAfterCut, bvmesh::ProgressCallback progress, void* user) override { long v = rv("cutModel"); (void)v; return static_cast<int>(v); }
    int layoutModel(const Models& models) override { long v = rv("layoutModel"); (void)v; return static_cast<int>(v); }
    bool layoutModels(float a, LayoutType type, float b) override { long v = rv("layoutModels"); (void)v; return v != 0; }
    // No pairs are put into result, and both overloads take their number from the same entry.
    int makeLayout(ModelMatrixPairs& result, LayoutParam param, bvmesh::ProgressCallback progress, void* user) override { long v = rv("makeLayout"); (void)v; return static_cast<int>(v); }
    int makeLayout(ModelMatrixPairs& result, LayoutType type, float a, float b, bvmesh::ProgressCallback progress, void* user) override { long v = rv("makeLayout"); (void)v; return static_cast<int>(v); }
    void layoutModels(const ModelMatrixPairs& result, LayoutType type) override { long v = rv("layoutModels"); (void)v;  }
    int mirrorPickedModel(AxisType axis) override { long v = rv("mirrorPickedModel"); (void)v; return static_cast<int>(v); }
    void beginDragEraser(int x, int y) override { long v = rv("beginDragEraser"); (void)v;  }
    void dragEraser(int x, int y, bool vertical) override { long v = rv("dragEraser"); (void)v;  }
    void endDragEraser() override { long v = rv("endDragEraser"); (void)v;  }
    int setEraser(int x, int y, bool vertical) override { long v = rv("setEraser"); (void)v; return static_cast<int>(v); }
    MeshInfo getEraserMeshInfo() override { long v = rv("getEraserMeshInfo"); (void)v; return {}; }
    // Does not give back what showEraser received; a test that needs the round trip has to
    // override both.
    EraserParam getEraserParam() override { long v = rv("getEraserParam"); (void)v; return {}; }
    void showEraser(const EraserParam& param) override { long v = rv("showEraser"); (void)v;  }
    void hideEraser() override { long v = rv("hideEraser"); (void)v;  }
    void resetEraserPosition() override { long v = rv("resetEraserPosition"); (void)v;  }
    int eraseModel(const Models& models, Models& newModels, Models& oldModels, const MeshInfo& eraser, const EraserParam& param, bvmesh::ProgressCallback progress, void* user) override { long v = rv("eraseModel"); (void)v; return static_cast<int>(v); }
    // Logged under its own name, so a finished erase does not add to the count of "replaceModel".
    bool eraserReplaceModel(const Models& newModels, const Models& oldModels) override { long v = rv("eraserReplaceModel"); (void)v; return v != 0; }
    // Five output lists, none of them written. Code that walks them side by side finds the lengths
    // it passed in, even when the number returned is 0.
    int generateBase(const Models& models, Models& oldModels, Models& newModels, std::vector<bvmesh::Vector3>& centres, std::vector<bvmesh::Vector3>& directions, std::vector<bool>& flags, const DentalBaseParam& param, bvmesh::ProgressCallback progress, void* user) override { long v = rv("generateBase"); (void)v; return static_cast<int>(v); }
    int extractShellModel(const Models& models, Models& results, const ::support::SimpleHollowParam& param, bvmesh::ProgressCallback progress, void* user) override { long v = rv("extractShellModel"); (void)v; return static_cast<int>(v); }
    void updateRotateCircle() override { long v = rv("updateRotateCircle"); (void)v;  }
    void resetHoverObject() override { long v = rv("resetHoverObject"); (void)v;  }
};
}  // namespace graph
