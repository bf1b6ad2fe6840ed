#pragma once

#include "SupportPref.h"
#include "TaskBase.h"

#include "graph/DataCache.h"

// Prepares the scene's models for support generation; code 8 on failure.
class TaskPrepareSupport : public TaskBase {
    Q_OBJECT
public:
    void setConfig(const SupportPref& pref) { m_pref = pref; }
    QString description() override;
    void run() override;

    // The support part of the parameters; the preparation reads no raft.
    static graph::SupportParam supportParam(const SupportPref& pref);

private:
    SupportPref m_pref;
};
