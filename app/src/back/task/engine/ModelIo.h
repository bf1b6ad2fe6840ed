#pragma once

// What the engine driver needs of the scene library's model manager to write
// the models of a job: their kind and name, and writers for meshes, contour
// stacks, supports and drain-hole bodies. The scene library installs a
// factory for it; every engine makes its own instance.

#include "EngineTypes.h"

#include <QString>

#include <functional>
#include <memory>

namespace engine {

class ModelIo {
public:
    virtual ~ModelIo() = default;

    // 1 for a contour-stack model, 0 for any other model.
    virtual int getModelType(const graph::ModelPtr& model) = 0;
    // The model's name, as the model list shows it.
    virtual void getModelInfo(const graph::ModelPtr& model, QString& name, bool& flag) = 0;
    // The meshes of models, placement applied; 0 on success.
    virtual int saveMesh(const QString& path, const graph::ModelPtrs& models, bool withSupports,
                         bool binary) = 0;
    // A contour-stack model as an SLC file; 0 on success.
    virtual int saveSlc(const QString& path, const graph::ModelPtr& model) = 0;
    virtual void getSupportPartCount(int& tips, int& bottoms, int& others, const graph::ModelPtr& model) = 0;
    // Support parts of all models by kind; an empty path skips that kind.
    virtual int saveSupport(const QString& bodiesPath, const QString& tipsPath, const QString& bottomsPath,
                            const graph::ModelPtrs& models) = 0;
    virtual int getHoleCount(const graph::ModelPtr& model) = 0;
    virtual int saveHole(const QString& path, const graph::ModelPtrs& models) = 0;
};

using ModelIoFactory = std::function<std::unique_ptr<ModelIo>()>;

// Process-wide; set once before the first job (the scene library does it when
// it is initialised, tests install their own).
void setModelIoFactory(ModelIoFactory factory);
// A new instance from the installed factory, or null when none is installed.
std::unique_ptr<ModelIo> createModelIo();

} // namespace engine
