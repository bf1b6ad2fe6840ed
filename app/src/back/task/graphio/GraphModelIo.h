#pragma once

#include "engine/ModelIo.h"

namespace graph {
class ModelManager;
}

namespace engine {

// The engine driver's model writer over the scene library's model manager:
// each instance holds a model manager of its own from the scene library's
// factory and hands it back when it goes.
class GraphModelIo : public ModelIo {
public:
    GraphModelIo();
    ~GraphModelIo() override;
    GraphModelIo(const GraphModelIo&) = delete;
    GraphModelIo& operator=(const GraphModelIo&) = delete;

    int getModelType(const graph::ModelPtr& model) override;
    void getModelInfo(const graph::ModelPtr& model, QString& name, bool& flag) override;
    int saveMesh(const QString& path, const graph::ModelPtrs& models, bool withSupports, bool binary) override;
    int saveSlc(const QString& path, const graph::ModelPtr& model) override;
    void getSupportPartCount(int& tips, int& bottoms, int& others, const graph::ModelPtr& model) override;
    int saveSupport(const QString& bodiesPath, const QString& tipsPath, const QString& bottomsPath,
                    const graph::ModelPtrs& models) override;
    int getHoleCount(const graph::ModelPtr& model) override;
    int saveHole(const QString& path, const graph::ModelPtrs& models) override;

private:
    graph::ModelManager* m_manager;
};

// Makes every engine write its models through the scene library; called once
// when the scene library is set up.
void installGraphModelIo();

} // namespace engine
