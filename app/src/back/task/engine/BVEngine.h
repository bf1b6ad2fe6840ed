#pragma once

#include "BVCaller.h"
#include "Engine.h"

#include <QVector>

namespace engine {

// The engine of one job with bvslicer-dlp: work files in the private work
// folder, the parameter file, the child process and the output conversion.
class BVEngine : public Engine {
public:
    BVEngine();
    ~BVEngine() override;

    int slice(const QString& target, const graph::ModelPtrs& models, const SliceProfile& profile,
              const QImage* smallThumb, const QImage* normalThumb) override;

    // Prepares the inputs and starts the program; throws Exception.
    void beginSlice(const QString& target, const graph::ModelPtrs& models, const SliceProfile& profile,
                    const QImage* smallThumb, const QImage* normalThumb);
    // Converts the output and removes the work files; throws Exception.
    void endSlice(const QString& target, const SliceProfile& profile, int from, int to);

    // Sets the work folder, makes the job's folder afresh and names the
    // job's files in it.
    void processTempFile(const QString& target, const SliceProfile& profile);
    // Writes every model, glyph, support and hole file and fills m_models.
    void saveTempModel(const graph::ModelPtrs& models, const SliceProfile& profile);
    void saveTempModel(const graph::ModelPtrs& meshModels, BVModelType type,
                       const bvslicer::config_raft_name_t& raftName);
    // One name-glyph file for the raft name text.
    void saveNamePoly(const QString& text, const QString& path, const bvslicer::config_raft_name_t& raftName);
    void removeTempFile();

    const QVector<BVModel>& models() const { return m_models; }
    const QString& outputTempPath() const { return m_outputTempPath; }
    const QString& paramFilePath() const { return m_paramFilePath; }
    qint64 processId() const { return m_caller.processId(); }

private:
    int runJob(const QString& target, const graph::ModelPtrs& models, const SliceProfile& profile,
               const QImage* smallThumb, const QImage* normalThumb);

    bool m_jobBegun = false;
    QString m_smallThumbPath;
    QString m_normalThumbPath;
    QString m_outputTempPath;
    QString m_configTempPath;
    QString m_paramFilePath;
    QString m_refTempPath;
    QVector<BVModel> m_models;
    BVCaller m_caller;
};

} // namespace engine
