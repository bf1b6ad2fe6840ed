#pragma once

#include "EngineTypes.h"
#include "ModelIo.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>

namespace engine {

// One slicing job: prepares the engine's inputs, runs it and turns its
// output into the target file. Only the stop request (terminal) may come from
// another thread than the one running slice.
class Engine {
public:
    Engine();
    virtual ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // 0 success, 1 stopped, otherwise a failure code (2, 3, 4, -1).
    virtual int slice(const QString& target, const graph::ModelPtrs& models, const SliceProfile& profile,
                      const QImage* smallThumb, const QImage* normalThumb) = 0;
    virtual int terminal();
    virtual int pause();
    virtual int resume();
    virtual void setUserData(void* userData);
    virtual void setCallback(ProgressCallback callback);
    virtual void initModelManager();
    virtual bool isTerminal();
    // The file the last job needed and did not find (the engine program);
    // empty when nothing was missing.
    const QString& missingFile() const { return m_missingFile; }
    // The signal that ended the engine program of the last job; 0 when it
    // ended by itself (or did not run).
    int endSignal() const { return m_endSignal; }

protected:
    QString m_missingFile;
    int m_endSignal = 0;
    std::atomic<bool> m_terminal{false};
    bool m_paused = false;
    ProgressCallback m_callback = nullptr;
    void* m_userData = nullptr;
    std::unique_ptr<ModelIo> m_modelManager;
};

} // namespace engine
