#pragma once

#include "EngineTypes.h"

#include <QImage>
#include <QString>

#include <map>
#include <memory>

namespace engine {

class Engine;

// Runs slicing jobs, one engine per job, and stops the one in progress.
class Slicer {
public:
    virtual ~Slicer() = default;
    virtual int slice(const QString& target, const graph::ModelPtrs& models, const SliceProfile& profile,
                      const QImage* smallThumb, const QImage* normalThumb, ProgressCallback callback,
                      void* userData) = 0;
    virtual int stopSlice() = 0;
    virtual QString getErrorString(int code) = 0;
    // The file the last job needed and did not find; empty when none.
    virtual QString missingFile() const { return QString(); }
    // The signal that ended the last job's engine program; 0 when none did.
    virtual int endSignal() const { return 0; }
};

class SlicerImpl : public Slicer {
public:
    SlicerImpl();
    ~SlicerImpl() override;

    int slice(const QString& target, const graph::ModelPtrs& models, const SliceProfile& profile,
              const QImage* smallThumb, const QImage* normalThumb, ProgressCallback callback,
              void* userData) override;
    // Stops the current job (from any thread); 0.
    int stopSlice() override;
    QString getErrorString(int code) override;
    QString missingFile() const override { return m_missingFile; }
    int endSignal() const override { return m_endSignal; }

    static void initErrorMap();
    static std::map<int, QString> errorMap;

private:
    // Replaced on the job's thread, read by stop requests from another one;
    // a stop always reaches a live engine because it holds its own reference.
    std::shared_ptr<Engine> m_engine;
    QString m_missingFile;
    int m_endSignal = 0;
};

class EngineFactory {
public:
    // A new slicer, or null when it cannot be made.
    std::unique_ptr<Slicer> createSlicer();
};

} // namespace engine
