#pragma once

#include "engine/EngineTypes.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

namespace engine {
class Slicer;
}

// The entry to the engine driver for the slicing task: runs one job on the
// task thread; abortSlice may come from the GUI thread.
class SliceMgr : public QObject {
    Q_OBJECT
public:
    SliceMgr();
    ~SliceMgr() override;

    static SliceMgr* instance();

    // 0 success, 1 stopped, otherwise a failure code; target is not changed.
    int slice(const graph::ModelPtrs& models, const engine::SliceProfile& profile, const QImage& smallThumb,
              const QImage& normalThumb, QString& target, engine::ProgressCallback callback, void* userData);
    int abortSlice();
    // The text of the last failure; empty after a success or a stop.
    QString errorString() const { return m_lastError; }
    // The file the last job needed and did not find; empty when none.
    QString missingFile() const { return m_missingFile; }
    // The signal that ended the last job's engine program; 0 when none did.
    int endSignal() const { return m_endSignal; }

private:
    std::unique_ptr<engine::Slicer> m_slicer;
    QString m_lastError;
    QString m_missingFile;
    int m_endSignal = 0;
};
