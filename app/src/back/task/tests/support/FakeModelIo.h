#pragma once

#include "engine/ModelIo.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

// A scene model as the engine driver's tests see it: a record behind an
// opaque graph::ModelPtr (the driver never looks inside a model).
struct FakeModel {
    QString name;
    bool contourStack = false;
    float cubeMm = 10.0f; // mesh models are written as a cube of this edge
    int tips = 0;
    int bottoms = 0;
    int others = 0;
    int holes = 0;
    bool failSave = false;
};

// The handle shares ownership with the record.
graph::ModelPtr makeModel(const FakeModel& record);
FakeModel* record(const graph::ModelPtr& model);

// Writes mesh models as real bvm cubes and everything else as small marker
// files, and logs every call as text.
class FakeModelIo : public engine::ModelIo {
public:
    static std::vector<QString>& log();
    static void install(); // as the process-wide factory

    int getModelType(const graph::ModelPtr& model) override;
    void getModelInfo(const graph::ModelPtr& model, QString& name, bool& flag) override;
    int saveMesh(const QString& path, const graph::ModelPtrs& models, bool withSupports, bool binary) override;
    int saveSlc(const QString& path, const graph::ModelPtr& model) override;
    void getSupportPartCount(int& tips, int& bottoms, int& others, const graph::ModelPtr& model) override;
    int saveSupport(const QString& bodiesPath, const QString& tipsPath, const QString& bottomsPath,
                    const graph::ModelPtrs& models) override;
    int getHoleCount(const graph::ModelPtr& model) override;
    int saveHole(const QString& path, const graph::ModelPtrs& models) override;
};
