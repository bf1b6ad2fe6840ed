/*
 * Shows the settings on three tab pages, one label and one combo box per row, and writes them to
 * ConfigMgr when the user confirms. The items carry the values and translate() only sets their
 * texts, so a language change leaves the selections alone. Choices live in the boxes until onOk()
 * stores them and emits the signals; after a cancel, the next showing loads the stored values
 * again. Engineer mode differs: choosing it asks for the password at once, a remembered permission
 * is read during construction, and m_engineerMode keeps the last confirmed state as a box index.
 */
#include "PrefDlg.h"

#include "ComboBox.h"
#include "ConfigMgr.h"
#include "DataMgr.h"
#include "EngineerModeAccess.h"
#include "AddMaterialDlg.h"
#include "FontLevel.h"
#include "MsgDlg.h"
#include "TextMgr.h"
#include "Utils.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>

namespace {

// The text id of each row's label and the page it sits on.
struct RowDef {
    TextId label;
    // Index into m_pages and kPageTitles, 0 to 2.
    int page;
};
// Indexed by Row, in parallel with m_labels and m_combos, so a new row needs its entry at the
// matching position. Entry 5, {263, 1}, for example is the first one on the start-up page.
const RowDef kRows[PrefDlg::RowCount] = {
    {267, 0}, {266, 0}, {271, 0}, {274, 0}, {283, 0}, // general
    {263, 1}, {279, 1}, {282, 1}, {262, 1},           // start-up
    {281, 2}, {280, 2},                               // advanced
};
const TextId kPageTitles[3] = {181, 277, 278};

const QStringList kLanguageCodes = {QStringLiteral("en_US"), QStringLiteral("zh_CN")};

} // namespace

// An empty clock is replaced by the system time. The clock decides what "today" is when the stored
// permission is read and from when a new one runs.
PrefDlg::PrefDlg(QWidget* parent, Clock clock)
    : TitleDlg(parent, 10, 10, Qt::WindowCloseButtonHint)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    // The reference to the pointer is needed: a plain copy would leave the array's entries unset.
    for (QWidget*& page : m_pages)
        page = new QWidget;
    for (int r = 0; r < RowCount; ++r) {
        m_labels[r] = new QLabel;
        m_combos[r] = new ComboBox(QStringLiteral("#000000"), QStringLiteral("#00a3ec"));
    }

    // Items carry their values; texts come with translate().
    for (const QString& code : kLanguageCodes)
        m_combos[Language]->addItem(DataMgr::language(code).name, code);
    // translate() sets the texts by position, so the order in which items are added here has to
    // match the order of the text ids there.
    for (int level : {0, 1, 2})
        m_combos[FontSize]->addItem(QString(), level);
    for (int theme : {0, 1})
        m_combos[Theme]->addItem(QString(), theme);
    for (int type : {0, 1})
        m_combos[Platform]->addItem(QString(), type);
    m_combos[ModelCut]->addItem(QString(), true);
    m_combos[ModelCut]->addItem(QString(), false);
    for (Row r : {AutoCheckUpdate, AutoCheckParamUpdate, MaximumStartup, AutoLayout, RepairHints}) {
        m_combos[r]->addItem(QString(), true);
        m_combos[r]->addItem(QString(), false);
    }
    // The other on/off boxes start with true; this one starts with false. Index 1 therefore means
    // on, which m_engineerMode, onEngineerModeChanged() and onOk() rely on.
    m_combos[EngineerMode]->addItem(QString(), false);
    m_combos[EngineerMode]->addItem(QString(), true);
    for (QWidget* page : m_pages)
        m_tabs.addTab(page, QString());
    m_tabs.setStyleSheet(QStringLiteral("QTabBar::tab{min-width:90px}"));

    // The order matters: setCfgGeneral() selects whatever m_engineerMode holds, then
    // setCfgEngineerMode() may replace both according to the stored permission.
    setCfgGeneral();
    setCfgEngineerMode();
    translate();

    QGridLayout* grids[3];
    for (int p = 0; p < 3; ++p) {
        grids[p] = new QGridLayout(m_pages[p]);
        grids[p]->setContentsMargins(0, 0, 0, 0);
        grids[p]->setVerticalSpacing(8);
    }
    int rowOnPage[3] = {0, 0, 0};
    for (int r = 0; r < RowCount; ++r) {
        const int p = kRows[r].page;
        const Qt::Alignment align = p < 2 ? Qt::AlignVCenter : Qt::Alignment();
        grids[p]->addWidget(m_labels[r], rowOnPage[p], 0, align);
        grids[p]->addWidget(m_combos[r], rowOnPage[p], 1, align);
        ++rowOnPage[p];
    }
    // The empty line below the two advanced rows takes all the spare height and so keeps them at
    // the top.
    grids[2]->setRowStretch(rowOnPage[2], 1);

    QVBoxLayout* content = mainLayout();
    content->setContentsMargins(32, 22, 34, 20);
    content->addWidget(&m_tabs);
    content->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(4);
    buttons->addWidget(&m_cancelBtn);
    buttons->addWidget(&m_okBtn);
    content->addLayout(buttons);

    connect(&m_cancelBtn, &QPushButton::clicked, this, &PrefDlg::onClosed);
    connect(&m_okBtn, &QPushButton::clicked, this, &PrefDlg::onOk);
    // Connected last, so that filling and preselecting the box above cannot open the password
    // prompt.
    connect(m_combos[EngineerMode], QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PrefDlg::onEngineerModeChanged);
}

PrefDlg::~PrefDlg()
{
    // The pages own their labels and combo boxes; the tab widget owns the pages.
}

// Selects by the item's value, not its position. A value that no item carries gives index -1,
// which leaves nothing selected.
void PrefDlg::selectValue(ComboBox* box, const QVariant& value)
{
    box->setCurrentIndex(box->findData(value));
}

// Changes the box without running onEngineerModeChanged(), which would ask for the password. The
// earlier blocking state is put back, not simply cleared, so calls may nest.
void PrefDlg::selectBlocked(ComboBox* box, int index)
{
    const bool blocked = box->blockSignals(true);
    box->setCurrentIndex(index);
    box->blockSignals(blocked);
}

void PrefDlg::setCfgGeneral()
{
    ConfigMgr* c = ConfigMgr::instance();
    selectValue(m_combos[Language], c->language);
    selectValue(m_combos[FontSize], c->fontSize);
    selectValue(m_combos[Theme], c->themeMode);
    selectValue(m_combos[Platform], c->platformType);
    selectValue(m_combos[ModelCut], c->discardZLowerPart);
    selectValue(m_combos[AutoCheckUpdate], c->autoCheckUpdate);
    selectValue(m_combos[AutoCheckParamUpdate], c->autoCheckParamUpdate);
    selectValue(m_combos[MaximumStartup], c->maximumStartup);
    selectValue(m_combos[AutoLayout], c->autoLayout);
    selectValue(m_combos[RepairHints], c->repairHints);
    selectBlocked(m_combos[EngineerMode], m_engineerMode);
}

void PrefDlg::setCfgEngineerMode()
{
    using EngineerModeAccess::Expiry;
    // The stored day itself still counts: a permission granted on 31 January of a common year
    // holds through 28 February and is Passed on 1 March.
    switch (EngineerModeAccess::readStoredExpiry(m_clock().date())) {
    case Expiry::None:
        return;
    case Expiry::Invalid:
        ConfigMgr::syncEngineerModePasswordExpireTime(QString());
        return;
    case Expiry::Passed:
        selectBlocked(m_combos[EngineerMode], 0);
        m_engineerMode = 0;
        ConfigMgr::syncEngineerModePasswordExpireTime(QString());
        return;
    case Expiry::Valid:
        selectBlocked(m_combos[EngineerMode], 1);
        m_engineerMode = 1;
        return;
    }
}

// What is stored is the encoded last day of the permission, not the password. Each call starts a
// new month from the clock's present time.
void PrefDlg::saveEngineerModePassword()
{
    ConfigMgr::syncEngineerModePasswordExpireTime(EngineerModeAccess::expiryFor(m_clock()));
}

void PrefDlg::onEngineerModeChanged(int index)
{
    // The prompt comes back after a wrong password until it is right or
    // closed.
    for (;;) {
        // Cleared on every round, so a tick made with a wrong password, or before switching off
        // again, does not carry over to onOk().
        m_rememberPassword = false;
        if (index != 1)
            return;
        QString entered;
        const auto [result, remember] =
            AddMaterialDlg::showMsg(this, TextMgr::text(387), TextMgr::text(388), entered, TextMgr::text(73),
                                    TextMgr::text(392), /*password*/ true);
        if (result != 0) {
            // This emits the index signal and so enters this method again with 0; that inner call
            // clears m_rememberPassword and returns.
            m_combos[EngineerMode]->setCurrentIndex(0);
            return;
        }
        // After a wrong entry the box goes back to off while the warning shows, and the loop
        // prompts again without a new selection by the user.
        if (!EngineerModeAccess::matches(entered)) {
            entered.fill(QLatin1Char(' '));
            m_combos[EngineerMode]->setCurrentIndex(0);
            MsgDlg::warning(this, TextMgr::text(12), TextMgr::text(389));
            index = 1;
            continue;
        }
        entered.fill(QLatin1Char(' '));
        // After an earlier wrong attempt the box stands at 0. Setting it to 1 with signals on
        // would start another prompt.
        selectBlocked(m_combos[EngineerMode], 1);
        m_rememberPassword = remember;
        return;
    }
}

void PrefDlg::onOk()
{
    ConfigMgr* c = ConfigMgr::instance();
    const QString language = m_combos[Language]->currentData().toString();
    if (language != c->language) {
        // Stored before retranslate(), so code that reads the setting while the texts are renewed,
        // such as ChangeLogsDlg::getChangeLogs(), finds the new language.
        c->language = language;
        TextMgr::retranslate();
    }
    const int level = m_combos[FontSize]->currentData().toInt();
    if (level != c->fontSize) {
        c->fontSize = level;
        // Sent only for a real change and after the new level is stored, so a receiver reading
        // ConfigMgr sees the same value. The platform type below follows the same rule.
        emit fontSizeChosen(level);
    }
    const int theme = m_combos[Theme]->currentData().toInt();
    if (theme != c->themeMode)
        c->themeMode = theme;
    const int platform = m_combos[Platform]->currentData().toInt();
    if (platform != c->platformType) {
        c->platformType = platform;
        emit platformTypeChosen(platform);
    }
    const bool engineer = m_combos[EngineerMode]->currentIndex() == 1;
    if (engineer) {
        // Unlike the signals above, this one is emitted at every confirmation, even if the mode
        // stays the same.
        emit engineerModeChosen(true);
        // Without the tick a stored expiry is left as it is: a permission remembered earlier keeps
        // its date when only other settings are confirmed.
        if (m_rememberPassword)
            saveEngineerModePassword();
    } else {
        emit engineerModeChosen(false);
        ConfigMgr::syncEngineerModePasswordExpireTime(QString());
    }
    // Only a confirmed choice is recorded; setCfgGeneral() returns the box to it at the next
    // showing.
    m_engineerMode = engineer ? 1 : 0;
    c->autoCheckUpdate = m_combos[AutoCheckUpdate]->currentData().toBool();
    c->autoCheckParamUpdate = m_combos[AutoCheckParamUpdate]->currentData().toBool();
    c->autoLayout = m_combos[AutoLayout]->currentData().toBool();
    c->repairHints = m_combos[RepairHints]->currentData().toBool();
    c->maximumStartup = m_combos[MaximumStartup]->currentData().toBool();
    c->discardZLowerPart = m_combos[ModelCut]->currentData().toBool();
    // Has to come after all the assignments above, so that this single call sees the complete set
    // of values.
    ConfigMgr::syncGeneral();
    accept();
}

void PrefDlg::onClosed()
{
    reject();
}

// Only texts change here, neither values nor selections. onOk() depends on that, as it renews the
// texts before it has read the remaining boxes.
void PrefDlg::translate()
{
    setWindowTitle(TextMgr::text(178));
    for (int p = 0; p < 3; ++p)
        m_tabs.setTabText(p, TextMgr::text(kPageTitles[p]));
    for (int r = 0; r < RowCount; ++r)
        m_labels[r]->setText(TextMgr::text(kRows[r].label));
    const TextId fontTexts[] = {270, 269, 268};
    for (int i = 0; i < 3; ++i)
        m_combos[FontSize]->setItemText(i, TextMgr::text(fontTexts[i]));
    m_combos[Theme]->setItemText(0, TextMgr::text(272));
    m_combos[Theme]->setItemText(1, TextMgr::text(273));
    m_combos[Platform]->setItemText(0, TextMgr::text(275));
    m_combos[Platform]->setItemText(1, TextMgr::text(276));
    m_combos[ModelCut]->setItemText(0, TextMgr::text(285));
    m_combos[ModelCut]->setItemText(1, TextMgr::text(284));
    for (Row r : {AutoCheckUpdate, AutoCheckParamUpdate, MaximumStartup, AutoLayout, RepairHints}) {
        m_combos[r]->setItemText(0, TextMgr::text(264));
        m_combos[r]->setItemText(1, TextMgr::text(265));
    }
    // The two texts are swapped against the loop above because this box holds false first.
    m_combos[EngineerMode]->setItemText(0, TextMgr::text(265));
    m_combos[EngineerMode]->setItemText(1, TextMgr::text(264));
    m_okBtn.setText(TextMgr::text(73));
    m_cancelBtn.setText(TextMgr::text(71));
    // Both boxes display the configured value but cannot be changed, so onOk() reads back what
    // setCfgGeneral() selected.
    m_combos[Theme]->setEnabled(false);
    m_combos[RepairHints]->setEnabled(false);
}

// showEvent() calls this by name through the meta-object system, so it must stay a slot or
// invokable. A rename would fail only at run time.
void PrefDlg::updateFontSize()
{
    const int level = currentFontLevel();
    const float f = float(Utils::fontScaleFactor(level));
    m_okBtn.setMinimumWidth(int(80 * f));
    m_cancelBtn.setMinimumWidth(int(80 * f));
    for (ComboBox* box : m_combos) {
        box->setFixedHeight(int(32 * f));
        box->setMinimumWidth(int(120 * f));
    }
    for (QWidget* page : m_pages)
        page->setMinimumWidth(int(280 * f));
    const int w = QFontMetrics(font()).horizontalAdvance(TextMgr::text(279));
    // The combo's own wanted width: its laid-out width follows the dialog's,
    // which would feed back into the dialog's width at every showing.
    ComboBox* box = m_combos[AutoCheckParamUpdate];
    // The width is the larger of what the row with text 279 needs and a scaled minimum. At factor
    // 1, with a text of 150 and a box of 120, a is 376 and b is 600, so 600 wins. The height is
    // 380 there and 428 at factor 1.25 (0.25 * 192 + 380).
    const int a = w + qMax(box->minimumWidth(), box->sizeHint().width()) + 106;
    const int b = w < 200 ? int(600 * f) : int(650 * f);
    setFixedSize(qMax(a, b), int((f - 1) * 32 * 6 + 380));
    TitleDlg::updateFontSize();
}

void PrefDlg::adjustSize()
{
    // From the inside out: the tab widget's size depends on its pages, and the dialog's on the tab
    // widget.
    for (QWidget* page : m_pages)
        page->adjustSize();
    m_tabs.adjustSize();
    TitleDlg::adjustSize();
}

void PrefDlg::showEvent(QShowEvent* e)
{
    // Drops choices left over from a cancelled showing.
    setCfgGeneral();
    // Queued, so the sizes are computed once control is back in the event loop, after this show
    // event has been handled.
    QMetaObject::invokeMethod(this, "updateFontSize", Qt::QueuedConnection);
    Utils::needAdjustSize(this);
    TitleDlg::showEvent(e);
}

void PrefDlg::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange) {
        translate();
        // Label and item widths differ between languages, so the size has to be worked out again.
        Utils::needAdjustSize(this);
    }
    TitleDlg::changeEvent(e);
}
