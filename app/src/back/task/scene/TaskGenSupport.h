#pragma once

#include "ModelListTask.h"
#include "SupportPref.h"

#include "graph/DataCache.h"

// What a generation run tells the user: a failure with its text, or a
// success with a notice to show with the success message (empty: none).
struct GenSupportReport {
    bool failed = false;
    QString text;
};

// Generates supports for models with the support preferences; code 4 on
// failure. The models' regenerate flag is switched off after the call,
// whatever its result. Contacts left without a support do not fail a run that
// made supports: they are its notice.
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

    // The outcome of a run from the generator's result code, the supports it
    // made and the contacts it left without one.
    static GenSupportReport report(int result, int madeSupports, int leftContacts);

    // The notice of the last run that ended normally (empty: none). Read on
    // the GUI thread once the run has finished.
    const QString& notice() const { return m_notice; }

    // The one message a Generate run ends with: "Supports added." and, on a
    // line of its own under it, the notice when there is one.
    static QString finishMessage(const QString& notice);

private:
    bool m_prepared = false;
    SupportPref m_pref;
    bool m_showFinishDlg = false;
    QString m_notice;
};
