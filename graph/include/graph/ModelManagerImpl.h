/*
 * Implements the ModelManager interface, answering the extension lists, the remembered results and
 * a few fixed queries right here and declaring the rest. A load or repair answers with a code,
 * while its details stay in the private last-result fields; callers read them through the getters
 * before the next load or repair. Repair progress takes a side path: the repair library calls a
 * free function with the manager as its opaque pointer, and the public progress fields tell it
 * where to report.
 */
#pragma once

#include "graph/ModelManager.h"

namespace graph {

class ModelManagerImpl : public ModelManager {
public:
    ModelManagerImpl();

    int loadModel(ModelList& models, bool& error, QString path, ProgressCallback callback, void* user) override;
    int loadGcode(GcodeId& id, QString path, QString name, ProgressCallback callback, void* user) override;
    int saveMesh(QString path, ModelList models, bool withSupports, bool binary, ProgressCallback callback,
                 void* user) override;
    int saveSupport(QString path, ModelList models, bool binary, ProgressCallback callback, void* user) override;
    int saveSupport(QString bodyPath, QString tipPath, QString bottomTipPath, ModelList models, bool binary,
                    ProgressCallback callback, void* user) override;
    int saveHole(QString path, ModelList models, bool binary, ProgressCallback callback, void* user) override;
    int saveSlc(QString path, std::shared_ptr<Model> model, ProgressCallback callback, void* user) override;
    int removeMesh(std::shared_ptr<Model> model) override;
    ModelList getModels() override;
    ModelList getHoleModels() override;
    ModelList getSlcModel() override;
    int getGcodeLayerCount() override;
    float getGcodeLayerHeight() override;
    QString getGcodeFilePath() override;
    // The setter below drops its argument, so this answer is the same before and after any set:
    // the largest 32-bit value, 4294967295, which must not be used as a layer index.
    unsigned getGcodeCurrentLayer() override { return 0xFFFFFFFFu; }
    void setGcodeCurrentLayer(unsigned) override {}
    uint64_t getGcodeUpperLayer() override;
    void setGcodeUpperLayer(int layer) override;
    uint64_t getGcodeLowerLayer() override;
    void setGcodeLowerLayer(int layer) override;
    float getGcodePrintTime(PrinterType type) override;
    float getGcodePrintMaterial() override;
    std::string getGcodeMaterialName() override;
    uint64_t getVagueLayer() override;
    void setVagueLayer(uint64_t layer) override;
    // Extensions are lower case and carry no dot, here and in the lists below, so a caller
    // matching ".STL" has to strip the dot and ignore case.
    QStringList getSupprotedMeshExt() override { return {"stl", "obj", "3mf"}; }
    QStringList getSupprotedGcodeExt() override { return {"g"}; }
    QStringList getSupprotedGcodeExtEx() override { return {"gx"}; }
    QStringList getSupprotedDlpExt() override { return {"svgx"}; }
    QStringList getSupportedSlcExt() override { return {"slc"}; }
    QStringList getSupprotedX3GExt() override { return {"x3g"}; }
    QString getLastModelFile() override { return m_lastModelFile; }
    bool isMeshError(std::shared_ptr<Model> model) override;
    // Reachable only through this class, not through the interface. A bare nullptr fits both
    // overloads equally well and does not compile, so pass a typed pointer.
    bool isMeshError(const std::shared_ptr<bvmesh::Mesh>& mesh);
    int repairMesh(ModelList models, ProgressCallback callback, void* user) override;
    RepairReason lastRepairReason() const override { return m_lastRepairReason; }
    bool updateMesh(ModelList) override { return true; }
    int getSupportCount(std::shared_ptr<Model> model) override;
    void getSupportPartCount(int& tips, int& bottomTips, int& others, std::shared_ptr<Model> model) override;
    int getModelType(std::shared_ptr<Model> model) override;
    void removeUnrenderableModel() override;
    int getHoleCount(std::shared_ptr<Model> model) override;
    void getModelInfo(std::shared_ptr<Model> model, QString& name, bool& picked) override;
    float getModelVolume() override;
    float getModelPrintTime(PrinterType type, TimeParam param) override;
    bool isModelFixed(std::shared_ptr<Model> model) override;
    void getErrorModels(ModelList& out, bool) override;
    void getSliceModelInfo(std::shared_ptr<SliceModel> slice, PrinterType type, SliceModelInfo& info) override;
    int getSliceLayerCount(std::shared_ptr<SliceModel> slice) override;
    bool getSliceLayerImage(std::shared_ptr<SliceModel> slice, unsigned layer, SliceModelLayerData& data) override;
    bool getSlicePreviewImage(std::shared_ptr<SliceModel> slice, QImage& image) override;
    ModelList getFontModels() override;
    // Returns a copy, so a note already fetched does not change when another file is loaded.
    LoadNote lastLoadNote() const override { return m_lastLoadNote; }

    // The mesh-list save: the writer is chosen by the path's extension.
    int saveMesh(QString path, const MeshList& meshes, bool binary, ProgressCallback callback, void* user);
    // Takes the models themselves instead of a mesh list, and no binary flag, because a 3MF file
    // is always a ZIP package.
    int save3mf(QString path, ModelList models, bool withSupports, ProgressCallback callback, void* user);
    // One mesh of all entries with their matrices baked in; mirrored entries
    // have their winding reversed so the result stays outward-facing.
    std::shared_ptr<bvmesh::Mesh> mergeMeshes(const MeshList& meshes);

    // Repair progress: the range the current step maps into.
    int m_progressBegin = 0;
    int m_progressEnd = 0;
    // Public, like the other progress fields, because repairCallback is a free function and no
    // friend. The user pointer below belongs to the caller and must stay valid while progress is
    // reported.
    ProgressCallback m_progressCallback = nullptr;
    void* m_progressUserData = nullptr;

private:
    QString m_lastModelFile;
    // Before the first load both triangle counts are 0, and 0 < 0 is false, so isCutShort()
    // answers false.
    LoadNote m_lastLoadNote;
    // None is also the value before any repair has run, so it does not prove that one succeeded.
    RepairReason m_lastRepairReason = RepairReason::None;
};

// Maps the repair library's percent of one step into the manager's range.
void repairCallback(int percent, void* manager);

}  // namespace graph
