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

void TaskGenSupport::run()
{
    progress(0, this);
    const ModelPtrs models = m_models;
    const int result = GraphMgr::instance()->generateSupport(models, supportParam(m_pref), m_prepared,
                                                             &ModelListTask::progress, this);
    GraphMgr::instance()->setRegenerateSupportFlag(models, false);
    m_models.clear();
    if (result != 0) {
        emitFailed(4, TextMgr::text(421));
        return;
    }
    // The supports that could be made are in the scene; the user learns which
    // overhangs still need a hand before printing.
    const int left = GraphMgr::instance()->supportLeftContacts();
    if (left > 0)
        emitFailed(4, TextMgr::text(506).arg(left));
}
