// The façade's support operations: automatic generation on the task thread
// with its hand-off to the GUI thread, and the manual editing of the
// support mode.
#include "GraphMgr.h"

#include "SupportPref.h"
#include "graph/EditManager.h"
#include "graph/Model.h"
#include "graph/ModelManager.h"
#include "graph/SceneManager.h"

#include <QMetaType>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

// The model keeps the preferences in the packed little-endian layout of the
// project file: the eighteen fields in order, no gaps.
constexpr size_t kPackedPrefSize = 105;

// Appends the raw bytes of the value in the machine's own byte order, so the packed form is
// little-endian only on a little-endian machine. T must be trivially copyable. Callers name T
// explicitly, which fixes the stored width whatever type the field has.
template <typename T>
void put(std::vector<char>& out, T value)
{
    const char* bytes = reinterpret_cast<const char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Reads one value and moves the caller's cursor past it, as the pointer is taken by reference.
// There is no bounds check here; unpack checks the total size before the first read.
template <typename T>
T take(const char*& in)
{
    T value;
    // Copying bytes avoids a misaligned read: after three doubles and three one-byte flags,
    // tipSize starts at offset 27.
    std::memcpy(&value, in, sizeof(T));
    in += sizeof(T);
    return value;
}

std::vector<char> pack(const SupportPref& p)
{
    std::vector<char> out;
    // Twelve doubles (96 bytes), five flags (5) and one 32-bit integer (4) make the 105 bytes. A
    // field added or resized here must change the constant too, or unpack will reject the data.
    out.reserve(kPackedPrefSize);
    put<double>(out, p.overhagThresh);
    put<double>(out, p.space);
    put<double>(out, p.raiseHeight);
    put<uint8_t>(out, p.linkPosts ? 1 : 0);
    put<uint8_t>(out, p.yConnection ? 1 : 0);
    put<uint8_t>(out, p.exteriorSupport ? 1 : 0);
    put<double>(out, p.tipSize);
    put<double>(out, p.tipAngle);
    put<double>(out, p.postSize);
    put<double>(out, p.baseSize);
    put<double>(out, p.baseHeight);
    put<uint8_t>(out, p.tipBall ? 1 : 0);
    put<double>(out, p.tipBallSize);
    put<uint8_t>(out, p.bottomSupport ? 1 : 0);
    put<double>(out, p.bottomThickness);
    put<int32_t>(out, p.raftType);
    put<double>(out, p.raftOffset);
    put<double>(out, p.raftHeight);
    return out;
}

SupportPref unpack(const std::vector<char>& bytes)
{
    SupportPref p;
    // Data of any other length, including none at all, yields a default-constructed SupportPref.
    // This check also keeps the reads below inside the buffer.
    if (bytes.size() != kPackedPrefSize)
        return p;
    const char* in = bytes.data();
    // The reads must follow the order and widths in pack exactly. Two swapped doubles would still
    // total 105 bytes and pass the size check, so the mistake would go unnoticed.
    p.overhagThresh = take<double>(in);
    p.space = take<double>(in);
    p.raiseHeight = take<double>(in);
    p.linkPosts = take<uint8_t>(in) != 0;
    p.yConnection = take<uint8_t>(in) != 0;
    p.exteriorSupport = take<uint8_t>(in) != 0;
    p.tipSize = take<double>(in);
    p.tipAngle = take<double>(in);
    p.postSize = take<double>(in);
    p.baseSize = take<double>(in);
    p.baseHeight = take<double>(in);
    p.tipBall = take<uint8_t>(in) != 0;
    p.tipBallSize = take<double>(in);
    p.bottomSupport = take<uint8_t>(in) != 0;
    p.bottomThickness = take<double>(in);
    p.raftType = take<int32_t>(in);
    p.raftOffset = take<double>(in);
    p.raftHeight = take<double>(in);
    return p;
}

}  // namespace

// ---- automatic generation ------------------------------------------------------

int GraphMgr::generateSupport(const ModelPtrs& models, const graph::SupportParam& param, bool prepared,
                              ProcessCB callback, void* data)
{
    // The result crosses to the GUI thread by a queued signal; its types and
    // the connection are set up once, whichever thread comes first.
    static std::once_flag registered;
    std::call_once(registered, [] {
        // Qt needs these types registered by name to copy the arguments into a queued event.
        qRegisterMetaType<SupportPtrs>("SupportPtrs");
        qRegisterMetaType<SupportContactPtrs>("SupportContactPtrs");
        qRegisterMetaType<SupportRaftPtrs>("SupportRaftPtrs");
    });
    // This line runs on every generation; the unique flag stops a second connection, which would
    // make the slot add the same supports twice. The connection type stays automatic, so an emit
    // from another thread is queued to the thread the façade lives in.
    connect(this, &GraphMgr::_supportGenerated, this, &GraphMgr::onSupportGenerated, Qt::UniqueConnection);

    m_scene->initSupportCache();
    // A caller that already ran prepareSupport passes true to skip this step. A nonzero code from
    // here or from the generation goes straight back to the caller, and the scene gets nothing.
    if (!prepared) {
        const int code = m_edit->prepareForSupport(param, callback, data);
        if (code != 0)
            return code;
    }
    SupportPtrs supports;
    SupportContactPtrs contacts;
    SupportRaftPtrs rafts;
    const int code = m_edit->generateSupport(supports, contacts, rafts, models, param, callback, data);
    if (code != 0)
        return code;
    // The last argument becomes cleanCache: a call that prepared for itself has the cache cleaned
    // in the slot, while a caller that prepared beforehand keeps it. With a queued hand-off, 0 can
    // be returned before the supports are in the scene.
    emit _supportGenerated(supports, contacts, rafts, !prepared);
    return 0;
}

int GraphMgr::supportLeftContacts()
{
    return m_edit->supportLeftContacts();
}

int GraphMgr::prepareSupport(ProcessCB callback, void* data, const graph::SupportParam& param)
{
    return m_edit->prepareForSupport(param, callback, data);
}

void GraphMgr::onSupportGenerated(SupportPtrs idList, SupportContactPtrs supCts, SupportRaftPtrs rafts,
                                  bool cleanCache)
{
    // The supports join the scene before the cache is cleaned and before any signal, so listeners
    // already see the new supports.
    m_edit->addSupport(idList, supCts, rafts);
    if (cleanCache)
        m_scene->cleanSupportCache();
    emit projStateUpdated();
    emit sceneUpdated();
    emit projEdited();
    emit sceneModelChanged();
}

// ---- manual editing ------------------------------------------------------------

void GraphMgr::addSupport(int x, int y, const graph::SupportParam& param, bool preview)
{
    if (!m_edit->addSupport(x, y, param, preview))
        return;
    // A preview skips the project and model signals and only redraws.
    if (!preview) {
        emit projEdited();
        emit projStateUpdated();
        emit sceneModelChanged();
    }
    emit sceneUpdated();
}

bool GraphMgr::beginAddSupport(int x, int y) { return m_edit->beginAddSupport(x, y); }

void GraphMgr::dragPreviewSupport(int x, int y, const graph::SupportParam& param)
{
    // False means there is nothing new to draw, so the view is left alone.
    if (m_edit->dragPreviewSupport(x, y, param))
        emit sceneUpdated();
}

void GraphMgr::endAddSupport(int x, int y, const graph::SupportParam& param)
{
    if (!m_edit->endAddSupport(x, y, param))
        return;
    emit projStateUpdated();
    emit projEdited();
    emit sceneUpdated();
    emit sceneModelChanged();
}

void GraphMgr::mouseMoveForSupport(int x, int y, const graph::SupportParam& param, bool showHeight, bool preview)
{
    if (!m_edit->mouseMoveForSupport(x, y, param, showHeight, preview))
        return;
    emit projEdited();
    emit sceneUpdated();
    emit sceneModelChanged();
}

bool GraphMgr::deleteSupport(int x, int y)
{
    // The return value tells the caller whether a support was removed at this point; on false
    // nothing is announced.
    if (!m_edit->removeSupport(x, y))
        return false;
    emit projStateUpdated();
    emit projEdited();
    emit sceneUpdated();
    emit sceneModelChanged();
    return true;
}

void GraphMgr::updateSupportParam(const graph::support::SupportStructureParam& shape)
{
    if (!m_edit->updatePickedSupport(shape))
        return;
    emit projEdited();
    emit projStateUpdated();
    emit sceneUpdated();
    emit sceneModelChanged();
}

void GraphMgr::resetPreviewedSupport()
{
    m_edit->resetPreviewedSupport();
    emit sceneUpdated();
}

// Shares the path for given models, which also sends the signals, so none are emitted here.
void GraphMgr::removeModelSupport(bool undoable) { removeSpecifiedModelSupport(m_model->getModels(), undoable); }

void GraphMgr::removeSpecifiedModelSupport(const ModelPtrs& models, bool undoable)
{
    m_edit->removeModelSupport(models, undoable);
    emit projStateUpdated();
    emit projEdited();
    emit sceneUpdated();
    emit sceneModelChanged();
}

void GraphMgr::removePickedModelSupport(bool undoable)
{
    m_edit->removePickedModelSupport(undoable);
    emit projStateUpdated();
    emit projEdited();
    emit sceneUpdated();
    emit sceneModelChanged();
}

int GraphMgr::getPickedSupportCnt() { return static_cast<int>(m_edit->getPickedSupportCount()); }

void GraphMgr::getPickedSupportParam(graph::support::SupportStructureParam& shape, unsigned int& mask)
{
    // The edit manager takes the mask first, the reverse of this method's parameter order.
    m_edit->getPickedSupportParam(mask, shape);
}

bool GraphMgr::hasSupportPicked() { return m_edit->hasSupportPicked(); }

void GraphMgr::emptySupportEditCommand(const ModelPtrs& models) { m_edit->emptySupportEditCommand(models); }

// ---- preferences kept with the models ------------------------------------------

void GraphMgr::saveSupportPrefToModel(const ModelPtrs& models, const SupportPref& pref)
{
    // Packed once; each model then gets its own copy of the bytes. Null entries in the list are
    // skipped.
    const std::vector<char> bytes = pack(pref);
    for (const ModelPtr& m : models) {
        if (!m)
            continue;
        m->m_supportPref.data = bytes;
        // Set together with the data, because getSupportPrefFromModel returns this flag to say
        // whether preferences were saved.
        m->m_hasSupportPref = true;
    }
}

bool GraphMgr::getSupportPrefFromModel(SupportPref& pref, const ModelPtr& model)
{
    if (!model)
        return false;
    // The output is overwritten before the flag is returned, so a false result may still have
    // replaced the caller's values. Only a null model leaves them untouched.
    pref = unpack(model->m_supportPref.data);
    return model->m_hasSupportPref;
}
