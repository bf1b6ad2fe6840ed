#include "SupportEditDlg.h"

#include "ConfigMgr.h"
#include "CustomSupSlnMgr.h"
#include "GraphMgr.h"
#include "SupportRules.h"
#include "SupportSlnAid.h"
#include "UiStateMgr.h"

#include <QGridLayout>
#include <QHBoxLayout>

using namespace supportRules;

namespace {

// Suffixes by field, without the marker.
const char *const kSuffix[EditFieldCount] = {"mm", "°", "mm", "mm", "mm", "mm"};

QString marker()
{
    return QObject::tr("<different values>");
}

}  // namespace

SupportEditDlg::SupportEditDlg(QWidget *parent)
    : TitleDlg(parent, 5, 10, Qt::WindowCloseButtonHint),
      m_spins{&m_tipSize, &m_tipAngle, &m_postSize, &m_baseSize, &m_baseHeight, &m_ballSize}
{
    setupLayout();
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
    const Range ranges[EditFieldCount] = {{0.25, 2, 0.25, 2}, {1, 60, 5, 0},  {0.25, 2, 0.25, 2},
                                          {0.25, 3, 0.25, 2}, {0, 5, 0.5, 1}, {0.25, 3, 0.25, 2}};
    for (int f = 0; f < EditFieldCount; ++f) {
        QDoubleSpinBox *s = m_spins[f];
        s->setRange(ranges[f].min, ranges[f].max);
        s->setSingleStep(ranges[f].step);
        s->setDecimals(ranges[f].decimals);
        s->setSuffix(QString::fromUtf8(kSuffix[f]));
        s->setMinimumWidth(120);
    }
    m_ball.setTristate(true);
}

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
    connect(&m_ball, &QCheckBox::clicked, this, &SupportEditDlg::onChkClicked);
    connect(UiStateMgr::instance(), &UiStateMgr::fontSizeChanged, this,
            [this](int level, QObject *) { onFontSizeChanged(level); });
}

void SupportEditDlg::translate()
{
    setWindowTitle(tr("Edit Supports"));
    m_tabs.setTabText(0, tr("Pillar Size"));
    m_tabs.setTabText(1, tr("Others"));
    struct Text {
        const char *label;
        const char *tip;
    };
    const Text texts[EditFieldCount] = {
        {"Support Point Size",
         "The diameter of the contact area between the model and supports. As the tip diameter increases, the "
         "holding force of the support increases, which requires more efforts to remove."},
        {"Tip Angle", "The angle between the tip slope and the vertical direction. A smaller angle makes a longer tip."},
        {"Pillar Diameter",
         "The diameter of the support post. Increasing the diameter will strengthen the supports, but it will make "
         "the supports more difficult to be removed."},
        {"Base Diameter",
         "The diameter of the bottom post. The larger the base diameter, the better adhesion between supports and "
         "the build platform, and the more difficult it is to remove supports."},
        {"Base Height",
         "The height of the thickened section at the bottom of supports. As the base height increases, the bottom "
         "of the supports become stronger, but supports also become harder to be removed."},
        {"Tip Ball Diameter",
         "Increasing the tip diameter will strengthen the connection between the model and supports, but it will "
         "make the supports more difficult to be removed after printing."},
    };
    for (int f = 0; f < EditFieldCount; ++f) {
        m_labels[f].setText(tr(texts[f].label));
        m_labels[f].setToolTip(tr(texts[f].tip));
        m_spins[f]->setToolTip(tr(texts[f].tip));
    }
    m_ballLabel.setText(tr("Enable Tip Ball"));
    const QString ballTip =
        tr("Strengthen the connection between the model and supports by adding a ball, increasing the contact area.");
    m_ballLabel.setToolTip(ballTip);
    m_ball.setToolTip(ballTip);
    m_ok.setText(tr("OK"));
    m_cancel.setText(tr("Cancel"));
}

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
        const QSignalBlocker block(s);
        s->setValue(f.fields[i].value);
        const QString suffix = QString::fromUtf8(kSuffix[i]);
        s->setSuffix(f.fields[i].marked ? suffix + marker() : suffix);
        if (i != PostSize)
            s->setEnabled(f.othersEnabled);
    }
    m_ball.setCheckState(Qt::CheckState(f.ballState));
    m_ball.setEnabled(f.othersEnabled);
}

int SupportEditDlg::exec()
{
    fill();
    return TitleDlg::exec();
}

bool SupportEditDlg::isMarked(const QDoubleSpinBox *spin) const
{
    return spin->suffix().contains(marker());
}

void SupportEditDlg::onSpinValueChanged(double)
{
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
        marked[f] = isMarked(m_spins[f]);
    }
    GraphMgr::instance()->updateSupportParam(editDlgResult(values, marked, int(m_ball.checkState())));
    accept();
}

void SupportEditDlg::onFontSizeChanged(int level)
{
    setMinimumWidth(editDlgMinWidth(level));
    adjustSize();
}
