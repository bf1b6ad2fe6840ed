#pragma once

#include "TaskBase.h"
#include "engine/EngineTypes.h"

#include <QImage>

// One slicing job on the task thread: hands the models, the profile, the two
// thumbnails and the output path to SliceMgr. The only task that can abort.
class TaskSlice : public TaskBase {
    Q_OBJECT
public:
    TaskSlice();

    // The images are exchanged with the caller's, so no pixels are copied.
    void setArgs(const graph::ModelPtrs& models, const engine::SliceProfile& profile, const QString& outputPath,
                 QImage& thumbnail, QImage& secondThumbnail);

    void abort() override;
    bool canAbort() override { return true; }
    QString description() override;
    void run() override;

    const graph::ModelPtrs& models() const { return m_models; }
    const QString& outputPath() const { return m_outputPath; }

    static void progress(int percent, void* task);

private:
    graph::ModelPtrs m_models;
    engine::SliceProfile m_profile;
    QString m_outputPath;
    QImage m_thumbnail;
    QImage m_secondThumbnail;
};
