#pragma once

#include "graph/ModelLayout.h"
#include "graph/SceneManager.h"
#include "graph/Types.h"

#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"

#include <QImage>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace bvmesh {
class Mesh;
}

namespace graph {
class Model;
class Project;
}

// Shared value types passed through the scene façade.
using ModelPtr = std::shared_ptr<graph::Model>;
using ModelPtrs = std::vector<ModelPtr>;
using ModelPtrsList = std::vector<ModelPtrs>;
using ProjectPtr = std::shared_ptr<graph::Project>;
using ModelMatrixPairs = std::vector<std::pair<ModelPtr, bvmesh::Matrix4>>;
using ProcessCB = void (*)(int percent, void* data);
// The eraser body: a shared mesh with its placement.
using EraserBody = std::pair<std::shared_ptr<bvmesh::Mesh>, bvmesh::Matrix4>;

// Eraser parameters, copied whole by the trim task.
struct EraserParam {
    int method = 0;
    int shape = 0;
    float size = 0.0f;
    float height = 0.0f;
};

// Automatic-layout parameters: strategy, spacing and four offsets (mm).
struct LayoutParam {
    graph::LayoutType type = graph::LayoutType(0);
    float space = 0.0f;
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
};

// Hollowing parameters: slice step, then wall thickness (mm).
struct HollowParam {
    float step = 0.0f;
    float wall = 0.0f;
};

// What extractShellModel answers when the wall leaves no cavity in a model.
constexpr int kShellNoCavity = 4;

// Dental-base parameters: base height (mm), direction (0 automatic, 1 up,
// other down), optimise.
struct DentalBaseParam {
    float height = 0.0f;
    int direction = 0;
    bool optimise = false;
};

using Vector3s = std::vector<bvmesh::Vector3>;
using BoolList = std::vector<bool>;

Q_DECLARE_METATYPE(ModelPtr)
Q_DECLARE_METATYPE(Vector3s)
Q_DECLARE_METATYPE(BoolList)
Q_DECLARE_METATYPE(ModelPtrs)
Q_DECLARE_METATYPE(ModelPtrsList)
Q_DECLARE_METATYPE(ProjectPtr)
Q_DECLARE_METATYPE(ModelMatrixPairs)
Q_DECLARE_METATYPE(graph::LayoutType)
Q_DECLARE_METATYPE(graph::PrintableType)

// Project files as the façade needs them (GraphProjectPort puts the scene
// library's project manager behind it). The null port answers: a new, clean,
// unnamed project without readable or writable formats, whose open and save
// fail.
class SceneProjectPort {
public:
    virtual ~SceneProjectPort() = default;
    virtual void newProject() {}
    virtual void clearProject() {}
    virtual int openProject(ProjectPtr& project, const QString& path, ProcessCB callback, void* data) { return 1; }
    virtual void applyProject(const ProjectPtr& project) {}
    virtual int saveProject(const QString& path, const QImage& thumb, const QImage& second, ProcessCB callback,
                            void* data)
    {
        return 1;
    }
    virtual int saveProject(const QImage& thumb, const QImage& second, ProcessCB callback, void* data) { return 1; }
    virtual bool isNewProject() { return true; }
    virtual bool isDirty() { return false; }
    virtual QString getProjectName() { return QString(); }
    virtual QStringList getSupportedProjectExt() { return {}; }
    virtual QStringList getSupportedProjectExtR() { return {}; }
};

// The editing operations the façade needs that the scene library's edit
// manager does not offer yet (cutting, trimming, labels, drain holes,
// computed layouts). The null port fails every long operation with code 1
// and changes nothing.
class SceneEditPort {
public:
    virtual ~SceneEditPort() = default;
    virtual int cutModel(ModelPtrs& pieces, ModelPtrs& replaced, const ModelPtrs& models, bool keepPos,
                         bool discardLower, bool moveToBase, ProcessCB callback, void* data)
    {
        return 1;
    }
    virtual int eraseModel(const ModelPtrs& models, ModelPtrs& results, ModelPtrs& replaced, const EraserBody& body,
                           const EraserParam& param, ProcessCB callback, void* data)
    {
        return 1;
    }
    virtual int mergeFontModel(const ModelPtrs& models, ProcessCB callback, void* data) { return 1; }
    virtual int splitModelHoles(const ModelPtrs& models, ModelPtrsList& groups, ProcessCB callback, void* data)
    {
        return 1;
    }
    virtual void replaceSplitedHoleModels(const ModelPtrs& models, const ModelPtrsList& groups) {}
    virtual int removeModelHoles(const ModelPtrs& models, bool record) { return 1; }
    virtual int makeLayout(ModelMatrixPairs& pairs, const LayoutParam& param, ProcessCB callback, void* data)
    {
        return 1;
    }
    virtual void layoutModels(const ModelMatrixPairs& pairs, graph::LayoutType type) {}
    virtual int extractShellModel(const ModelPtrs& models, ModelPtrs& shells, const HollowParam& param,
                                  ProcessCB callback, void* data)
    {
        return 1;
    }
    virtual int generateBase(const ModelPtrs& models, ModelPtrs& oldModels, ModelPtrs& newModels, Vector3s& centers,
                             Vector3s& normals, BoolList& smallHoles, const DentalBaseParam& param,
                             ProcessCB callback, void* data)
    {
        return 1;
    }
    virtual int getCurrentSupportType() { return 0; }
    virtual int levelModel(const ModelPtr& model, bool record) { return 1; }
    virtual int layoutModel(const ModelPtrs& models) { return 1; }
    virtual int mirrorPickedModel(graph::AxisType axis) { return 1; }
    virtual void updateRotateCircle() {}
    virtual void removeCutPlane() {}
    virtual EraserBody getEraserMeshInfo() { return {}; }
    virtual EraserParam getEraserParam() { return {}; }
};

// What the façade and the assistants read of the shared user-interface
// state. The state installs its own source when it is made; the fallback
// reads the remembered choices from the settings.
class SceneUiState {
public:
    virtual ~SceneUiState() = default;
    virtual int machineId();
    virtual QString materialType();
    virtual int cutDirection() { return 0; }
    virtual bool cutKeepPartsPos() { return false; }
    virtual void setPrintableType(graph::PrintableType type) { m_printable = type; }
    graph::PrintableType printableType() const { return m_printable; }

    static SceneUiState* instance();
    // Not owned; null restores the fallback.
    static void install(SceneUiState* state);

private:
    graph::PrintableType m_printable = graph::Printable;
};
