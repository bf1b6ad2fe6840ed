/*
 * Passes one job to the slicer and copies its missing file, end signal and error text into
 * members, so the caller can read them after slice returns.
 */
#include "SliceMgr.h"

#include "engine/Slicer.h"

#include "Singleton.h"

SliceMgr::SliceMgr()
    : m_slicer(engine::EngineFactory().createSlicer())
{
}

SliceMgr::~SliceMgr() = default;

SliceMgr* SliceMgr::instance()
{
    return Singleton<SliceMgr>::instance();
}

int SliceMgr::slice(const graph::ModelPtrs& models, const engine::SliceProfile& profile, const QImage& smallThumb,
                    const QImage& normalThumb, QString& target, engine::ProgressCallback callback, void* userData)
{
    if (!m_slicer) {
        m_lastError = QStringLiteral("Unknown Fail");
        return -1;
    }
    const int result = m_slicer->slice(target, models, profile, &smallThumb, &normalThumb, callback, userData);
    m_missingFile = m_slicer->missingFile();
    m_endSignal = m_slicer->endSignal();
    // The unsigned cast folds negative codes into the failures: -1 becomes 4294967295, while 0 and
    // 1 clear the text.
    if (static_cast<unsigned>(result) > 1)
        m_lastError = m_slicer->getErrorString(result);
    else
        m_lastError.clear();
    return result;
}

int SliceMgr::abortSlice()
{
    return m_slicer ? m_slicer->stopSlice() : 0;
}
