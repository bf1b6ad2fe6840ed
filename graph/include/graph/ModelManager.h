#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graph/SvgModel.h"
#include "graph/ThreeMfReaderStop.h"
#include "graph/TimeConsume.h"
#include "graph/Types.h"

namespace graph {

// A loaded slice package as the preview queries see it. Nothing creates one
// yet; the queries accept an empty pointer.
struct SliceModelInfo {
    float layerHeight = 0.0f;
    float exposureTime = 0.0f;
    float bottomExposureTime = 0.0f;
    int32_t layerCount = 0;
    int32_t bottomLayerCount = 0;
    int32_t transitionLayerCount = 0;
    int32_t printTime = 0;
};

struct SliceModelLayerData {
    QImage image;
};

class SliceModel {
public:
    virtual ~SliceModel() = default;
    virtual void getInfo(SliceModelInfo& info) = 0;
    virtual bool getPreviewImage(QImage& image) = 0;
    virtual bool getLayerData(unsigned layer, SliceModelLayerData& data) = 0;
};

typedef void (*ProgressCallback)(int percent, void* user);
using ModelList = std::vector<std::shared_ptr<Model>>;

// What loadModel noticed about the last file it read: a file cut short
// announces more triangles than it holds, and loads with those it holds; a
// 3MF file loads without the objects that hold no valid triangle.
struct LoadNote {
    uint64_t announcedTriangles = 0;
    uint64_t readTriangles = 0;
    uint64_t leftOutObjects = 0;
    // Why a 3MF load's reader gave nothing; None when it finished (or the
    // file is no 3MF package).
    ReaderStop readerStop = ReaderStop::None;
    // Why the load failed or the file was refused, in the reader's or the
    // loader's words (UTF-8): the limit passed and the number where one was,
    // the line of a broken file. Empty when the file loaded or the reader
    // gave no reason.
    std::string reason;
    bool isCutShort() const { return readTriangles < announcedTriangles; }
};

// repairMesh's answer when at least one model had nothing the repair could
// keep (every face would have gone): such a model keeps its mesh, stays in
// error and is not marked repaired.
constexpr int kRepairKeptModel = 6;

// Why the last repairMesh kept a model as it was (it answered
// kRepairKeptModel): what would have taken its faces. With several such
// models, the first one's reason; None after a repair that kept something of
// every model.
enum class RepairReason {
    None,
    Crowded,     // faces piled onto one another: beyond repair, left alone
    Degenerate,  // faces without area, or repeating a corner or another face
    Loose,       // single loose faces, or closed specks too small to print
    Open,        // small open patches
    Crossing,    // faces cutting through one another
    Worse,       // the repair would leave more open or crowded edges than it found
    Shrunk,      // the repair would keep much less than the model's main part
};

// What the program asks of the scene's models: loading, saving, queries,
// repair and the sliced-layer preview. File operations answer 0 success,
// 1 unreadable file or unknown failure, 2 out of memory, 3 runtime or other
// standard error, 4 unsupported file type, 5 a mesh file that holds no
// valid triangle or whose box is not finite; writer codes pass through.
// repairMesh answers 0, 1 to 3 as above, or kRepairKeptModel.
class ModelManager {
public:
    virtual ~ModelManager() = default;

    virtual int loadModel(ModelList& models, bool& error, QString path, ProgressCallback callback, void* user) = 0;
    virtual int loadGcode(GcodeId& id, QString path, QString name, ProgressCallback callback, void* user) = 0;
    virtual int saveMesh(QString path, ModelList models, bool withSupports, bool binary, ProgressCallback callback,
                         void* user) = 0;
    virtual int saveSupport(QString path, ModelList models, bool binary, ProgressCallback callback, void* user) = 0;
    virtual int saveSupport(QString bodyPath, QString tipPath, QString bottomTipPath, ModelList models, bool binary,
                            ProgressCallback callback, void* user) = 0;
    virtual int saveHole(QString path, ModelList models, bool binary, ProgressCallback callback, void* user) = 0;
    virtual int saveSlc(QString path, std::shared_ptr<Model> model, ProgressCallback callback, void* user) = 0;
    virtual int removeMesh(std::shared_ptr<Model> model) = 0;
    virtual ModelList getModels() = 0;
    virtual ModelList getHoleModels() = 0;
    virtual ModelList getSlcModel() = 0;
    virtual int getGcodeLayerCount() = 0;
    virtual float getGcodeLayerHeight() = 0;
    virtual QString getGcodeFilePath() = 0;
    virtual unsigned getGcodeCurrentLayer() = 0;
    virtual void setGcodeCurrentLayer(unsigned layer) = 0;
    virtual uint64_t getGcodeUpperLayer() = 0;
    virtual void setGcodeUpperLayer(int layer) = 0;
    virtual uint64_t getGcodeLowerLayer() = 0;
    virtual void setGcodeLowerLayer(int layer) = 0;
    virtual float getGcodePrintTime(PrinterType type) = 0;
    virtual float getGcodePrintMaterial() = 0;
    virtual std::string getGcodeMaterialName() = 0;
    virtual uint64_t getVagueLayer() = 0;
    virtual void setVagueLayer(uint64_t layer) = 0;
    virtual QStringList getSupprotedMeshExt() = 0;
    virtual QStringList getSupprotedGcodeExt() = 0;
    virtual QStringList getSupprotedGcodeExtEx() = 0;
    virtual QStringList getSupprotedDlpExt() = 0;
    virtual QStringList getSupportedSlcExt() = 0;
    virtual QStringList getSupprotedX3GExt() = 0;
    virtual QString getLastModelFile() = 0;
    virtual bool isMeshError(std::shared_ptr<Model> model) = 0;
    virtual int repairMesh(ModelList models, ProgressCallback callback, void* user) = 0;
    virtual RepairReason lastRepairReason() const = 0;
    virtual bool updateMesh(ModelList models) = 0;
    virtual int getSupportCount(std::shared_ptr<Model> model) = 0;
    virtual void getSupportPartCount(int& tips, int& bottomTips, int& others, std::shared_ptr<Model> model) = 0;
    virtual int getModelType(std::shared_ptr<Model> model) = 0;
    virtual void removeUnrenderableModel() = 0;
    virtual int getHoleCount(std::shared_ptr<Model> model) = 0;
    virtual void getModelInfo(std::shared_ptr<Model> model, QString& name, bool& picked) = 0;
    virtual float getModelVolume() = 0;
    virtual float getModelPrintTime(PrinterType type, TimeParam param) = 0;
    virtual bool isModelFixed(std::shared_ptr<Model> model) = 0;
    virtual void getErrorModels(ModelList& out, bool) = 0;
    virtual void getSliceModelInfo(std::shared_ptr<SliceModel> slice, PrinterType type, SliceModelInfo& info) = 0;
    virtual int getSliceLayerCount(std::shared_ptr<SliceModel> slice) = 0;
    virtual bool getSliceLayerImage(std::shared_ptr<SliceModel> slice, unsigned layer, SliceModelLayerData& data) = 0;
    virtual bool getSlicePreviewImage(std::shared_ptr<SliceModel> slice, QImage& image) = 0;
    virtual ModelList getFontModels() = 0;
    virtual LoadNote lastLoadNote() const = 0;
};

// Reads sliced-layer packages into previews.
class ModelLoader {
public:
    // A new preview, or null when the file cannot be read. The callback
    // must be given.
    static SvgModel* getSvgModel(const std::string& path, ProgressCallback callback, void* user);
};

// Creates the scene library's managers. The scene, material, project and
// edit managers belong to their own subsystems.
class SceneManager;
class MaterialManager;
class EditManager;
class ProjectManager;

class GraphFactory {
public:
    ModelManager* createModelManager();
    void deleteModelManager(ModelManager* manager);
    // A creation that throws prints "Exception When New <manager>!" and
    // rethrows. The scene manager needs a current OpenGL context only for
    // its initialize(), not for its construction.
    SceneManager* createSceneManager();
    void deleteSceneManager(SceneManager* manager);
    MaterialManager* createMaterialManager();
    void deleteMaterialManager(MaterialManager* manager);
    EditManager* createEditManager();
    void deleteEditManager(EditManager* manager);
    ProjectManager* createProjectManager();
    void deleteProjectManager(ProjectManager* manager);
};

}  // namespace graph

Q_DECLARE_METATYPE(graph::GcodeId)
