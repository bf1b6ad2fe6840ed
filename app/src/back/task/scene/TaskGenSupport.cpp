#include "TaskGenSupport.h"

#include "GraphMgr.h"
#include "TextMgr.h"

void TaskGenSupport::setArgs(const ModelPtrs& models, const SupportPref& pref, bool prepared)
{
    m_models = models;
    m_pref = pref;
    m_prepared = prepared;
}

QString TaskGenSupport::description()
{
    return TextMgr::text(106);
}

graph::SupportParam TaskGenSupport::supportParam(const SupportPref& pref)
{
    graph::SupportParam p;
    // The preferences count 1 for the projection raft and 2 for the block;
    // the scene counts the other way round.
    p.raftType = pref.raftType == 1 ? graph::RaftProjection : pref.raftType == 2 ? graph::RaftRectangle
                                                                                   : graph::RaftNone;
    const float raftHeight = p.raftType != graph::RaftNone ? static_cast<float>(pref.raftHeight) : 0.0f;
    p.raftThickness = raftHeight;
    p.raftMargin = static_cast<float>(pref.raftOffset);
    auto& s = p.param;
    s.type = 2;
    s.angle = static_cast<float>(pref.overhagThresh);
    s.density = static_cast<float>(pref.space);
    s.minLength = 0.1f;
    s.flag0 = false;
    s.flag1 = pref.exteriorSupport;
    s.flag2 = pref.linkPosts;
    s.flag3 = pref.bottomSupport;
    s.flag4 = pref.yConnection;
    s.gap = static_cast<float>(pref.bottomThickness);
    s.raiseHeight = static_cast<float>(pref.raiseHeight);
    s.value0 = 1.5f;
    s.value1 = raftHeight;
    auto& shape = s.structure;
    shape.tipType = pref.tipBall ? 1 : 2;
    shape.postDiameter = static_cast<float>(pref.postSize);
    shape.tipDiameter = static_cast<float>(pref.tipSize);
    shape.tipAngle = static_cast<float>(pref.tipAngle);
    shape.tipBallDiameter = static_cast<float>(pref.tipBallSize);
    shape.baseDiameter = static_cast<float>(pref.baseSize);
    shape.baseHeight = static_cast<float>(pref.baseHeight);
    return p;
}

GenSupportReport TaskGenSupport::report(int result, int madeSupports, int leftContacts)
{
    GenSupportReport r;
    if (result != 0) {
        r.failed = true;
        r.text = TextMgr::text(421);
    } else if (leftContacts > 0) {
        // The supports that were made are in the scene and the run stands;
        // the user learns which overhangs still need a hand before printing.
        // A run that made none has nothing to stand on.
        r.failed = madeSupports == 0;
        r.text = TextMgr::text(506).arg(leftContacts);
    }
    return r;
}

QString TaskGenSupport::finishMessage(const QString& notice)
{
    const QString done = TextMgr::text(470);
    return notice.isEmpty() ? done : done + QLatin1Char('\n') + notice;
}

void TaskGenSupport::run()
{
    progress(0, this);
    m_notice.clear();
    const ModelPtrs models = m_models;
    GraphMgr* graph = GraphMgr::instance();
    // The made supports go to the scene by a queued signal; they are counted
    // here, on the task thread, as they leave.
    int made = 0;
    struct Counting {
        QMetaObject::Connection connection;
        ~Counting() { QObject::disconnect(connection); }
    } counting{connect(
        graph, &GraphMgr::_supportGenerated, this,
        [&made](GraphMgr::SupportPtrs supports, GraphMgr::SupportContactPtrs, GraphMgr::SupportRaftPtrs, bool) {
            made += static_cast<int>(supports.size());
        },
        Qt::DirectConnection)};
    const int result = graph->generateSupport(models, supportParam(m_pref), m_prepared, &ModelListTask::progress, this);
    graph->setRegenerateSupportFlag(models, false);
    m_models.clear();
    const GenSupportReport r = report(result, made, result == 0 ? graph->supportLeftContacts() : 0);
    if (r.failed)
        emitFailed(4, r.text);
    else
        m_notice = r.text;
}
