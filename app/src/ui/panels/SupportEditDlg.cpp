/*
 * Edits the parameters of the picked supports in a modal dialog. exec() calls fill(), which reads
 * the scene's common parameters and the current support solution and lets editDlgFill() decide
 * each field's value, mark and enabled state. A mark lives only in the spin box's suffix: fill()
 * appends it, a changed value removes it, and onOk() reads it back. editDlgResult() then turns the
 * values, marks and tick state into the update for the scene. Arrays indexed by field, m_spins
 * among them, must keep the order of the field constants.
 */
#include "SupportEditDlg.h"

#include "ConfigMgr.h"
#include "CustomSupSlnMgr.h"
#include "GraphMgr.h"
#include "SupportRules.h"
#include "SupportSlnAid.h"
#include "TextMgr.h"
#include "UiStateMgr.h"

#include <QGridLayout>
#include <QHBoxLayout>

using namespace supportRules;

namespace {

// Suffixes by field, without the marker: "mm" and "°" of the text table.
const TextId kSuffix[EditFieldCount] = {94, 2, 94, 94, 94, 94};

QString suffixOf(int field)
{
    return TextMgr::text(kSuffix[field]);
}

QString marker()
{
    return TextMgr::text(196);
}

}  // namespace

SupportEditDlg::SupportEditDlg(QWidget *parent)
    : TitleDlg(parent, 5, 10, Qt::WindowCloseButtonHint),
      m_spins{&m_tipSize, &m_tipAngle, &m_postSize, &m_baseSize, &m_baseHeight, &m_ballSize}
{
    setupLayout();
    // The signals are connected before the ranges are set, so a range that moves a spin box off
    // its initial 0 already calls onSpinValueChanged(); no suffix is set by then, so there is no
    // mark to lose.
    connectEvent();
    initWidget();
    translate();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

void SupportEditDlg::initWidget()
{
    struct Range {
        double min, max, step;
        int decimals;
    };
    // One row per field in field order. The decimals must be enough for the step: 0.25 needs two,
    // since a spin box rounds its value to its decimals.
    const Range ranges[EditFieldCount] = {{0.25, 2, 0.25, 2}, {1, 60, 5, 0},  {0.25, 2, 0.25, 2},
                                          {0.25, 3, 0.25, 2}, {0, 5, 0.5, 1}, {0.25, 3, 0.25, 2}};
    for (int f = 0; f < EditFieldCount; ++f) {
        QDoubleSpinBox *s = m_spins[f];
        s->setRange(ranges[f].min, ranges[f].max);
        s->setSingleStep(ranges[f].step);
        s->setDecimals(ranges[f].decimals);
        s->setSuffix(suffixOf(f));
        s->setMinimumWidth(120);
    }
    m_ball.setTristate(true);
}

// The widgets are members, yet the layouts and tabs give them Qt parents, and a parent deletes its
// remaining children. Each member must therefore be declared after the one that becomes its
// parent, so that it is destroyed first.
void SupportEditDlg::setupLayout()
{
    auto *grid1 = new QGridLayout(&m_page1);
    const int page1[] = {TipSize, TipAngle, PostSize, BaseSize, BaseHeight};
    for (int row = 0; row < 5; ++row) {
        grid1->addWidget(&m_labels[page1[row]], row, 0);
        grid1->addWidget(m_spins[page1[row]], row, 1);
    }
    auto *grid2 = new QGridLayout(&m_page2);
    grid2->addWidget(&m_ballLabel, 0, 0);
    grid2->addWidget(&m_ball, 0, 1);
    grid2->addWidget(&m_labels[BallSize], 1, 0);
    grid2->addWidget(m_spins[BallSize], 1, 1);
    grid2->setRowStretch(2, 1);
    m_tabs.addTab(&m_page1, QString());
    m_tabs.addTab(&m_page2, QString());

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    buttons->addWidget(&m_ok);
    buttons->addWidget(&m_cancel);
    buttons->addStretch();
    QVBoxLayout *main = mainLayout();
    main->setContentsMargins(20, 20, 20, 20);
    main->setSpacing(20);
    main->addWidget(&m_tabs);
    main->addLayout(buttons);
}

void SupportEditDlg::connectEvent()
{
    connect(&m_ok, &QPushButton::clicked, this, &SupportEditDlg::onOk);
    connect(&m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QDoubleSpinBox *s : m_spins)
        connect(s, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &SupportEditDlg::onSpinValueChanged);
    // clicked comes from the user only, unlike a state change signal, so setting the tick state in
    // fill() does not run onChkClicked().
    connect(&m_ball, &QCheckBox::clicked, this, &SupportEditDlg::onChkClicked);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this,
            [this](int level, QObject *) { onFontSizeChanged(level); });
}

void SupportEditDlg::translate()
{
    setWindowTitle(TextMgr::text(11));
    m_tabs.setTabText(0, TextMgr::text(185));
    m_tabs.setTabText(1, TextMgr::text(162));
    // Label and explanation of each field; the explanations are the "tip"
    // rows of the table.
    struct Text {
        TextId label;
        TextId tip;
    };
    const Text texts[EditFieldCount] = {{186, 495}, {187, 496}, {188, 497}, {190, 498}, {191, 499}, {194, 501}};
    for (int f = 0; f < EditFieldCount; ++f) {
        m_labels[f].setText(TextMgr::text(texts[f].label));
        m_labels[f].setToolTip(TextMgr::text(texts[f].tip));
        m_spins[f]->setToolTip(TextMgr::text(texts[f].tip));
    }
    m_ballLabel.setText(TextMgr::text(192));
    m_ballLabel.setToolTip(TextMgr::text(500));
    m_ball.setToolTip(TextMgr::text(500));
    m_ok.setText(TextMgr::text(73));
    m_cancel.setText(TextMgr::text(71));
}

// A user solution is looked up by the chosen name first; only if the machine has none of that name
// does the chosen id select the solution from the configuration.
SupportPref SupportEditDlg::getSupportOpt()
{
    const DMachineId machine = SupportSlnAid::currentMachine();
    const CfgSupportDLPSln &choice = ConfigMgr::supportSln(machine);
    const QMap<QString, SupportPref> &user = CustomSupSlnMgr::slnMap(machine);
    const auto it = user.constFind(choice.slnName);
    if (it != user.constEnd())
        return *it;
    return ConfigMgr::solutionSupport(machine, choice.slnId);
}

void SupportEditDlg::fill()
{
    graph::support::SupportStructureParam common;
    unsigned flags = 0;
    GraphMgr::instance()->getPickedSupportParam(common, flags);
    const EditDlgFill f = editDlgFill(common, flags, getSupportOpt());
    for (int i = 0; i < EditFieldCount; ++i) {
        QDoubleSpinBox *s = m_spins[i];
        // Loading a value is not an edit, so onSpinValueChanged() must not run for it.
        const QSignalBlocker block(s);
        s->setValue(f.fields[i].value);
        const QString suffix = suffixOf(i);
        // The suffix is built anew from the unit, so a mark from an earlier opening does not stay
        // or double.
        s->setSuffix(f.fields[i].marked ? suffix + marker() : suffix);
        // The post size stays editable in every case; the other fields and the tick box follow
        // othersEnabled.
        if (i != PostSize)
            s->setEnabled(f.othersEnabled);
    }
    m_ball.setCheckState(Qt::CheckState(f.ballState));
    m_ball.setEnabled(f.othersEnabled);
}

int SupportEditDlg::exec()
{
    // Filled at every opening, as the picked supports may have changed since the last one.
    fill();
    return TitleDlg::exec();
}

bool SupportEditDlg::isMarked(const QDoubleSpinBox *spin) const
{
    return spin->suffix().contains(marker());
}

void SupportEditDlg::onSpinValueChanged(double)
{
    // sender() is set only while a signal is being delivered; a plain call finds null and does
    // nothing. Entering the number already shown emits no signal, so the mark then stays.
    auto *s = qobject_cast<QDoubleSpinBox *>(sender());
    if (s && isMarked(s))
        s->setSuffix(s->suffix().remove(marker()));
}

void SupportEditDlg::onChkClicked()
{
    // The user cycles between ticked and unticked; the partly ticked state
    // only shows that the picked supports differ.
    if (m_ball.checkState() == Qt::PartiallyChecked)
        m_ball.setCheckState(Qt::Checked);
}

void SupportEditDlg::onOk()
{
    double values[EditFieldCount];
    bool marked[EditFieldCount];
    for (int f = 0; f < EditFieldCount; ++f) {
        values[f] = m_spins[f]->value();
        // The marks travel with the values, since a marked field also holds a number and the
        // number alone would not tell the two cases apart.
        marked[f] = isMarked(m_spins[f]);
    }
    GraphMgr::instance()->updateSupportParam(editDlgResult(values, marked, int(m_ball.checkState())));
    accept();
}

void SupportEditDlg::onFontSizeChanged(int level)
{
    setMinimumWidth(editDlgMinWidth(level));
    // A smaller minimum width does not shrink a window by itself; adjustSize() fits the dialog to
    // its contents again after a step down in font size.
    adjustSize();
}
