#pragma once

#include "ModelListTask.h"
#include "SupportPref.h"

#include "graph/DataCache.h"

// Generates supports for models with the support preferences; code 4 on
// failure. The models' regenerate flag is switched off after the call,
// whatever its result.
class TaskGenSupport : public ModelListTask {
    Q_OBJECT
public:
    void setArgs(const ModelPtrs& models, const SupportPref& pref, bool prepared);
    void setShowFinishDlg(bool show) { m_showFinishDlg = show; }
    bool showFinishDlg() const { return m_showFinishDlg; }
    QString description() override;
    void run() override;

    // The parameters the generator gets from the preferences.
    static graph::SupportParam supportParam(const SupportPref& pref);

private:
    bool m_prepared = false;
    SupportPref m_pref;
    bool m_showFinishDlg = false;
};
