/*
 * Runs each slicing job on a fresh engine and keeps what the job leaves behind, the missing file
 * and the end signal, for later questions. A stop request from another thread reaches the running
 * job through the shared engine pointer.
 */
#include "Slicer.h"

#include "BVEngine.h"

#include <cstdio>

namespace engine {

std::map<int, QString> SlicerImpl::errorMap;

SlicerImpl::SlicerImpl()
{
    initErrorMap();
}

SlicerImpl::~SlicerImpl() = default;

void SlicerImpl::initErrorMap()
{
    errorMap[0] = QString();
    errorMap[2] = QStringLiteral("Gcode Converter Fail");
    errorMap[3] = QStringLiteral("File Operation Fail");
    errorMap[4] = QStringLiteral("Process Operation Fail");
    errorMap[5] = QStringLiteral("Parse Config File Fail");
    errorMap[-1] = QStringLiteral("Unknown Fail");
}

int SlicerImpl::slice(const QString& target, const graph::ModelPtrs& models, const SliceProfile& profile,
                      const QImage* smallThumb, const QImage* normalThumb, ProgressCallback callback,
                      void* userData)
{
    auto engine = std::make_shared<BVEngine>();
    engine->setUserData(userData);
    engine->setCallback(callback);
    // Published before slice blocks, so stopSlice can find the running engine. The pointer stays
    // after the job, when a stop merely marks an engine that has finished.
    std::atomic_store(&m_engine, std::shared_ptr<Engine>(engine));
    const int result = engine->slice(target, models, profile, smallThumb, normalThumb);
    m_missingFile = engine->missingFile();
    m_endSignal = engine->endSignal();
    return result;
}

int SlicerImpl::stopSlice()
{
    if (std::shared_ptr<Engine> engine = std::atomic_load(&m_engine))
        engine->terminal();
    return 0;
}

QString SlicerImpl::getErrorString(int code)
{
    const auto it = errorMap.find(code);
    // Code 1, a stopped job, has no entry and so gives an empty text, like 0.
    return it == errorMap.end() ? QString() : it->second;
}

std::unique_ptr<Slicer> EngineFactory::createSlicer()
{
    try {
        return std::make_unique<SlicerImpl>();
    } catch (...) {
        std::printf("Fail To Create Slicer Instance!\n");
        return nullptr;
    }
}

} // namespace engine
