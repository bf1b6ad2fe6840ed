/*
 * Lists the current printer's support profiles, loads the chosen one into the editors and stores
 * changes in the config records and profile files. Choosing an item runs onTypeIndexChanged, which
 * points the printer's config at it, fills the editors and then copies the record to m_savedPref
 * and m_editPref. Edits go to m_editPref, and a difference from m_savedPref counts as unsaved. To
 * save, updateCurPref first moves the edits into the live record, then a saveConfig overload
 * writes it out. m_lastTypeData names the profile those edits belong to and is empty when no
 * question about them should be asked.
 */
#include "SupportSettingDlg.h"

#include "ConfigMgr.h"
#include "CustomSupSlnMgr.h"
#include "DataMgr.h"
#include "GraphMgr.h"
#include "InputDlg.h"
#include "MsgDlg.h"
#include "ShadowDlg.h"
#include "SliceTexts.h"
#include "SupportSlnAid.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <exception>

namespace {

// Both sources are shared by all dialogs, as their setters are static. They start as empty
// functions, and calling an empty std::function throws std::bad_function_call.
SupportSettingDlg::ExportPathSource g_exportPath;
SupportSettingDlg::ImportPathSource g_importPath;

DMachineId currentMachine() { return UiStateMgr::instance()->m_machineId; }

// An exception from the machine lookup gives an empty list, so the type list can still be filled
// with the user profiles alone.
QList<DatSupportSln> builtIns(DMachineId m)
{
    try {
        return DataMgr::machine(m).solution.supportSlns;
    } catch (const std::exception&) {
        return {};
    }
}

// The identity of a list item: id -1 and the stored name for a user profile, the solution id and
// the untranslated name for a built-in. The shown text may be elided, translated or marked with "
// *", so code that needs the name reads it from here.
QVariantList typeData(int id, const QString& name) { return QVariantList{id, name}; }

}  // namespace

// Covers 1 to 11, the numbers translate() asks for. The lookup there uses at(), which throws for a
// number that is not in the map, so a further numbered label needs an entry here first.
const std::map<int, QString> SupportSettingDlg::circleDigits = {
    {1, QString::fromUtf8("\u2460")}, {2, QString::fromUtf8("\u2461")}, {3, QString::fromUtf8("\u2462")},
    {4, QString::fromUtf8("\u2463")}, {5, QString::fromUtf8("\u2464")}, {6, QString::fromUtf8("\u2465")},
    {7, QString::fromUtf8("\u2466")}, {8, QString::fromUtf8("\u2467")}, {9, QString::fromUtf8("\u2468")},
    {10, QString::fromUtf8("\u2469")}, {11, QString::fromUtf8("\u246a")}};

void SupportSettingDlg::setExportPathSource(ExportPathSource source) { g_exportPath = std::move(source); }
void SupportSettingDlg::setImportPathSource(ImportPathSource source) { g_importPath = std::move(source); }
SupportSettingDlg::ExportPathSource SupportSettingDlg::exportPathSource() { return g_exportPath; }
SupportSettingDlg::ImportPathSource SupportSettingDlg::importPathSource() { return g_importPath; }

// The order matters. The style items must exist before translate() names them, and ranges are set
// before connectEvent() so they cause no edits. The font size comes before the list is filled
// because updateProfile elides names to the combo's width. The last call fills the list through
// the connected index signal; its arguments have no effect, as m_lastTypeData is still empty.
SupportSettingDlg::SupportSettingDlg(QWidget* parent)
    : TitleDlg(parent, 5, 10, Qt::WindowCloseButtonHint),
      m_typeCombo("#000000", "#00a3ec"),
      m_styleCombo("#000000", "#00a3ec")
{
    initWidget();
    translate();
    setupLayout();
    connectEvent();
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
    onMachineIdChanged(0, -1);
}

// The array follows the order of the Button enum, which serves as the index, so a new button has
// to be put at the same place in both.
QPushButton* SupportSettingDlg::button(Button b)
{
    QPushButton* buttons[7] = {&m_newBtn,    &m_renameBtn, &m_saveBtn,     &m_deleteBtn,
                               &m_importBtn, &m_exportBtn, &m_exportAllBtn};
    return buttons[b];
}

// Blocking signals, enabling and sizing all go through this list. An editor left out of it would
// report edits while updateConfig fills it and would stay editable for built-in profiles.
QList<QWidget*> SupportSettingDlg::editors()
{
    return {&m_overhang,    &m_tipSize,   &m_tipAngle,    &m_space,      &m_postSize,   &m_baseHeight,
            &m_baseSize,    &m_tipBall,   &m_tipBallSize, &m_linkPosts,  &m_yConnection, &m_styleCombo};
}

void SupportSettingDlg::initWidget()
{
    // Index 0 is default, 1 exterior and 2 bottom. The items of m_styleCombo, the flags set in
    // connectEvent and the choice made in updateConfig rely on the same order.
    m_stylePictures[0] = QPixmap(QStringLiteral(":/support_default"));
    m_stylePictures[1] = QPixmap(QStringLiteral(":/support_exterior"));
    m_stylePictures[2] = QPixmap(QStringLiteral(":/support_bottom"));
    m_illustration.setPixmap(QPixmap(QStringLiteral(":/support_illustration")));
    m_stylePicture.setPixmap(m_stylePictures[0]);
    const QString degree = sliceText("°");
    const QString mm = QStringLiteral("mm");
    // Decimals are set before the range because QDoubleSpinBox rounds its limits to the decimals
    // in force.
    auto setup = [](QDoubleSpinBox& box, supportProfile::Range r, double step, int decimals, const QString& suffix) {
        box.setDecimals(decimals);
        box.setRange(r.min, r.max);
        box.setSingleStep(step);
        box.setSuffix(suffix);
    };
    setup(m_overhang, supportProfile::kOverhang, 5, 0, degree);
    setup(m_tipSize, supportProfile::kTipSize, 0.05, 2, mm);
    // The tip angle is a whole-number QSpinBox, which the helper for QDoubleSpinBox cannot take,
    // so its limits are cast to int: 1 to 60.
    m_tipAngle.setRange(int(supportProfile::kTipAngle.min), int(supportProfile::kTipAngle.max));
    m_tipAngle.setSingleStep(5);
    m_tipAngle.setSuffix(degree);
    setup(m_space, supportProfile::kSpace, 0.5, 1, mm);
    setup(m_postSize, supportProfile::kPostSize, 0.25, 2, mm);
    setup(m_baseHeight, supportProfile::kBaseHeight, 0.5, 1, mm);
    setup(m_baseSize, supportProfile::kBaseSize, 0.25, 2, mm);
    setup(m_tipBallSize, supportProfile::kTipBallSize, 0.05, 2, mm);
    // The texts stay empty here; translate() fills them in by index, at start and again on a
    // language change.
    for (int i = 0; i < 3; ++i)
        m_styleCombo.addItem(QString(), i);
}

void SupportSettingDlg::translate()
{
    setWindowTitle(sliceText("Support Settings"));
    m_typeLabel.setText(sliceText("Support Type"));
    auto digit = [](int n) { return circleDigits.at(n); };
    m_overhangLabel.setText(digit(1) + sliceText("Overhang Threshold"));
    m_tipSizeLabel.setText(digit(2) + sliceText("Support Point Size"));
    m_tipAngleLabel.setText(digit(3) + sliceText("Tip Angle"));
    m_spaceLabel.setText(digit(4) + sliceText("Density"));
    m_postSizeLabel.setText(digit(5) + sliceText("Pillar Diameter"));
    m_baseHeightLabel.setText(digit(6) + sliceText("Base Height"));
    m_baseSizeLabel.setText(digit(7) + sliceText("Base Diameter"));
    // This row carries no circled number, so the count goes from 7 for the base diameter to 8 for
    // the tip ball diameter.
    m_tipBallLabel.setText(sliceText("Enable Tip Ball"));
    m_tipBallSizeLabel.setText(digit(8) + sliceText("Tip Ball Diameter"));
    m_linkPostsLabel.setText(digit(9) + sliceText("Cross Connection"));
    m_yConnectionLabel.setText(digit(10) + sliceText("Y-shaped Connection"));
    m_styleLabel.setText(digit(11) + sliceText("Support Style"));
    m_styleCombo.setItemText(0, sliceText("Default"));
    m_styleCombo.setItemText(1, sliceText("Exterior"));
    m_styleCombo.setItemText(2, sliceText("Bottom"));
    m_newBtn.setText(sliceText("New"));
    m_renameBtn.setText(sliceText("Rename"));
    m_saveBtn.setText(sliceText("Save"));
    m_deleteBtn.setText(sliceText("Delete"));
    m_importBtn.setText(sliceText("Import"));
    m_exportBtn.setText(sliceText("Export"));
    m_exportAllBtn.setText(sliceText("Export All"));
    translateProfile();
    Utils::needAdjustSize(this);
}

// The widgets are members, and installing the layouts makes this dialog their parent. That causes
// no double deletion, since members are destroyed, and leave their parent, before the QWidget base
// deletes its remaining children.
void SupportSettingDlg::setupLayout()
{
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(&m_typeLabel);
    typeRow->addWidget(&m_typeCombo);
    typeRow->addStretch(1);

    auto* pictures = new QVBoxLayout;
    pictures->addWidget(&m_illustration);
    pictures->addWidget(&m_stylePicture);
    pictures->addStretch(1);

    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(4);
    // The position in this array is the grid row, with the label in column 0 and its editor in
    // column 1. The loop below uses the same count of 12.
    const std::pair<QLabel*, QWidget*> rows[12] = {
        {&m_overhangLabel, &m_overhang},       {&m_tipSizeLabel, &m_tipSize},
        {&m_tipAngleLabel, &m_tipAngle},       {&m_spaceLabel, &m_space},
        {&m_postSizeLabel, &m_postSize},       {&m_baseHeightLabel, &m_baseHeight},
        {&m_baseSizeLabel, &m_baseSize},       {&m_tipBallLabel, &m_tipBall},
        {&m_tipBallSizeLabel, &m_tipBallSize}, {&m_linkPostsLabel, &m_linkPosts},
        {&m_yConnectionLabel, &m_yConnection}, {&m_styleLabel, &m_styleCombo}};
    for (int i = 0; i < 12; ++i) {
        grid->addWidget(rows[i].first, i, 0, Qt::AlignVCenter);
        grid->addWidget(rows[i].second, i, 1);
    }

    auto* body = new QHBoxLayout;
    body->setSpacing(20);
    body->addLayout(pictures);
    body->addLayout(grid);

    auto* left = new QVBoxLayout;
    left->setSpacing(20);
    left->addLayout(typeRow);
    left->addLayout(body);

    auto* buttons = new QVBoxLayout;
    buttons->setAlignment(Qt::AlignTop);
    buttons->setSpacing(10);
    for (QPushButton* b : {&m_newBtn, &m_renameBtn, &m_saveBtn, &m_deleteBtn, &m_importBtn, &m_exportBtn,
                           &m_exportAllBtn})
        buttons->addWidget(b);

    auto* all = new QHBoxLayout;
    all->setSpacing(20);
    all->addLayout(left);
    all->addLayout(buttons);
    mainLayout()->setContentsMargins(20, 20, 20, 20);
    mainLayout()->setSpacing(20);
    mainLayout()->addLayout(all);
}

void SupportSettingDlg::connectEvent()
{
    connect(&m_newBtn, &QPushButton::clicked, this, [this] { onNewBtnClicked(); });
    connect(&m_renameBtn, &QPushButton::clicked, this, [this] { onRenameBtnClicked(); });
    connect(&m_saveBtn, &QPushButton::clicked, this, [this] { onSaveBtnClicked(); });
    connect(&m_deleteBtn, &QPushButton::clicked, this, [this] { onDeleteBtnClicked(); });
    connect(&m_importBtn, &QPushButton::clicked, this, [this] { onImportBtnClicked(); });
    connect(&m_exportBtn, &QPushButton::clicked, this, [this] { onExportBtnClicked(); });
    connect(&m_exportAllBtn, &QPushButton::clicked, this, [this] { onExportAllBtnClicked(); });
    connect(&m_typeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { onTypeIndexChanged(); });

    // Wraps a field setter into a slot that stores the value first and then refreshes the Save
    // button, which compares m_editPref with m_savedPref. The generic parameter lets one wrapper
    // serve double, int and bool signals.
    auto edited = [this](auto setField) {
        return [this, setField](auto value) {
            setField(value);
            onEdited();
        };
    };
    using DSB = QDoubleSpinBox;
    connect(&m_overhang, QOverload<double>::of(&DSB::valueChanged), this,
            edited([this](double v) { m_editPref.overhagThresh = v; }));
    // applyLimits runs inside the setter, so a tip ball size it has to raise is already in
    // m_editPref when onEdited compares the records.
    connect(&m_tipSize, QOverload<double>::of(&DSB::valueChanged), this, edited([this](double v) {
                m_editPref.tipSize = v;
                applyLimits();
            }));
    connect(&m_tipAngle, QOverload<int>::of(&QSpinBox::valueChanged), this,
            edited([this](int v) { m_editPref.tipAngle = v; }));
    connect(&m_space, QOverload<double>::of(&DSB::valueChanged), this,
            edited([this](double v) { m_editPref.space = v; }));
    connect(&m_postSize, QOverload<double>::of(&DSB::valueChanged), this, edited([this](double v) {
                m_editPref.postSize = v;
                applyLimits();
            }));
    connect(&m_baseHeight, QOverload<double>::of(&DSB::valueChanged), this,
            edited([this](double v) { m_editPref.baseHeight = v; }));
    connect(&m_baseSize, QOverload<double>::of(&DSB::valueChanged), this,
            edited([this](double v) { m_editPref.baseSize = v; }));
    connect(&m_tipBall, &QCheckBox::toggled, this, edited([this](bool v) { m_editPref.tipBall = v; }));
    connect(&m_tipBallSize, QOverload<double>::of(&DSB::valueChanged), this,
            edited([this](double v) { m_editPref.tipBallSize = v; }));
    connect(&m_linkPosts, &QCheckBox::toggled, this, edited([this](bool v) { m_editPref.linkPosts = v; }));
    connect(&m_yConnection, &QCheckBox::toggled, this, edited([this](bool v) { m_editPref.yConnection = v; }));
    // At most one of the two flags is set: index 1 gives exterior, 2 gives bottom, and 0 clears
    // both for the default style.
    connect(&m_styleCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, edited([this](int i) {
                showStylePicture(i);
                m_editPref.exteriorSupport = i == 1;
                m_editPref.bottomSupport = i == 2;
            }));

    UiStateMgr* s = UiStateMgr::instance();
    // UiStateMgr is a shared instance; passing this dialog as context makes Qt drop the
    // connections when the dialog is destroyed.
    connect(s, &UiStateMgr::machineIdChanged, this,
            [this](DMachineId newId, DMachineId oldId, QObject*) { onMachineIdChanged(newId, oldId); });
    connect(s, &UiStateMgr::fontSizeChanged, this, [this](int level, QObject*) { onFontSizeChanged(level); });
}

// Sizes grow from a base of 32 by 120 pixels. With a factor of 1.5, h is 48 and w is 180, so the
// type combo is 440 wide and the dialog at least 540 by 774.
void SupportSettingDlg::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    const int h = int(32 * s);
    const int w = int(120 * s);
    m_typeLabel.setFixedHeight(h);
    m_typeLabel.setMinimumWidth(w);
    m_typeCombo.setFixedSize(2 * w + 80, h);
    for (QWidget* e : editors()) {
        // setFixedHeight is not virtual in QWidget, so the combo is called through its own type
        // rather than through the QWidget pointer.
        if (e == &m_styleCombo)
            m_styleCombo.setFixedHeight(h);
        else
            e->setFixedHeight(h);
        e->setMinimumWidth(w);
    }
    for (QPushButton* b : {&m_newBtn, &m_renameBtn, &m_saveBtn, &m_deleteBtn, &m_importBtn, &m_exportBtn,
                           &m_exportAllBtn}) {
        b->setFixedHeight(h);
        b->setMinimumWidth(w);
    }
    ShadowDlg::setMinimumSize(3 * w, 13 * h + 150);
    Utils::needAdjustSize(this);
}

QString SupportSettingDlg::itemName(int index) const
{
    const QVariantList d = m_typeCombo.itemData(index, Qt::UserRole).toList();
    return d.size() == 2 ? d[1].toString() : QString();
}

// Returns -1 for an item without data as well as for a user profile. Rename and Delete therefore
// check for a negative index before they look at the id.
int SupportSettingDlg::itemId(int index) const
{
    const QVariantList d = m_typeCombo.itemData(index, Qt::UserRole).toList();
    return d.size() == 2 ? d[0].toInt() : -1;
}

// Refills the list for the current printer and selects the given profile, or the first item when
// that profile is not listed. The selection runs onTypeIndexChanged, which loads the editors.
void SupportSettingDlg::updateProfile(SupportSlnId id, const QString& name)
{
    const DMachineId m = currentMachine();
    m_typeCombo.hidePopup();
    // Without the block, clearing and refilling would run onTypeIndexChanged for items nobody
    // chose and overwrite the printer's stored choice.
    m_typeCombo.blockSignals(true);
    m_typeCombo.clear();
    const QFontMetrics fm(m_typeCombo.font());
    const QMap<QString, SupportPref>& users = CustomSupSlnMgr::slnMap(m);
    // User profiles come first, in the key order of the map. Only the shown text is shortened to
    // the combo's width; the full name stays in the item data.
    for (auto it = users.constBegin(); it != users.constEnd(); ++it)
        m_typeCombo.addItem(fm.elidedText(it.key() + QStringLiteral(" *"), Qt::ElideMiddle, m_typeCombo.width()),
                            typeData(-1, it.key()));
    for (const DatSupportSln& b : builtIns(m))
        m_typeCombo.addItem(TextMgr::ts("resolution", b.name), typeData(b.id, b.name));
    // Adding the first item to an empty combo selects it silently here. Going back to -1 makes the
    // selection below a real change even for index 0, so its signal is sent and the editors get
    // loaded.
    m_typeCombo.setCurrentIndex(-1);
    m_typeCombo.blockSignals(false);
    const int at = m_typeCombo.findData(typeData(id, name), Qt::UserRole, Qt::MatchExactly);
    m_typeCombo.setCurrentIndex(at >= 0 ? at : 0);
    rebuildProfileMap();
}

void SupportSettingDlg::translateProfile()
{
    for (int i = 0; i < m_typeCombo.count(); ++i)
        if (itemId(i) != -1)
            m_typeCombo.setItemText(i, TextMgr::ts("resolution", itemName(i)));
}

// Counts names as the user sees them, so a suffix also keeps clear of translated built-in names.
// It has to run after items are added, renamed or removed.
void SupportSettingDlg::rebuildProfileMap()
{
    QStringList names;
    for (int i = 0; i < m_typeCombo.count(); ++i)
        names << (itemId(i) == -1 ? itemName(i) : TextMgr::ts("resolution", itemName(i)));
    m_counters.rebuild(names);
}

void SupportSettingDlg::blockWidgetSignals(bool block)
{
    for (QWidget* e : editors())
        e->blockSignals(block);
}

void SupportSettingDlg::setParamEditEnabled(bool enabled)
{
    for (QWidget* e : editors())
        e->setEnabled(enabled);
}

void SupportSettingDlg::updateConfig(const SupportPref& pref)
{
    // Always with the editors quiet: the records are set by the callers, so
    // a value shown clamped never turns into an edit by itself.
    const bool wasBlocked = m_overhang.signalsBlocked();
    // m_overhang stands for all editors in the saved state, because blockWidgetSignals switches
    // them together. Restoring that state keeps an outer block in force.
    blockWidgetSignals(true);
    // The limits left by the previous profile have to go first. If its pillar was 0.5, the support
    // point could not exceed 0.5, and a new profile with point 0.8 and pillar 1.0 would be shown
    // with 0.5.
    m_tipBallSize.setMinimum(pref.tipSize);
    m_tipSize.setMaximum(pref.postSize);
    m_overhang.setValue(pref.overhagThresh);
    m_space.setValue(pref.space);
    m_linkPosts.setChecked(pref.linkPosts);
    m_yConnection.setChecked(pref.yConnection);
    m_tipSize.setValue(pref.tipSize);
    m_postSize.setValue(pref.postSize);
    // The editor takes whole degrees, so 12.7 is shown as 12 while the record keeps its fraction.
    m_tipAngle.setValue(int(pref.tipAngle));
    m_baseSize.setValue(pref.baseSize);
    m_baseHeight.setValue(pref.baseHeight);
    m_tipBall.setChecked(pref.tipBall);
    m_tipBallSize.setValue(pref.tipBallSize);
    // The limits are set again from the shown values, which may have been rounded or clamped and
    // so differ from those in pref.
    m_tipSize.setMaximum(m_postSize.value());
    m_tipBallSize.setMinimum(m_tipSize.value());
    // Bottom wins if a record has both flags set. The picture is updated by hand below, as the
    // combo's signal is blocked.
    m_styleCombo.setCurrentIndex(pref.bottomSupport ? 2 : (pref.exteriorSupport ? 1 : 0));
    showStylePicture(m_styleCombo.currentIndex());
    blockWidgetSignals(wasBlocked);
}

// Works in a chain: the pillar limits the support point, and the resulting point limits the ball.
// With point 0.8 and ball 1.0, lowering the pillar to 0.5 pulls the point down to 0.5 and leaves
// the ball alone; raising the point to 1.2 under a wider pillar lifts the ball to 1.2.
void SupportSettingDlg::applyLimits()
{
    const double tip = m_tipSize.value();
    const double ball = m_tipBallSize.value();
    const bool wasBlocked = m_overhang.signalsBlocked();
    blockWidgetSignals(true);
    m_tipSize.setMaximum(m_postSize.value());
    m_tipBallSize.setMinimum(m_tipSize.value());
    blockWidgetSignals(wasBlocked);
    // The editors were quiet while their limits moved, so a value that got clamped has to be
    // copied to m_editPref here, or the record would differ from what is shown.
    if (m_tipSize.value() != tip)
        m_editPref.tipSize = m_tipSize.value();
    if (m_tipBallSize.value() != ball)
        m_editPref.tipBallSize = m_tipBallSize.value();
}

void SupportSettingDlg::showStylePicture(int index)
{
    if (index >= 0 && index < 3)
        m_stylePicture.setPixmap(m_stylePictures[index]);
}

void SupportSettingDlg::onEdited() { updateSaveBtnState(); }

// The Enter key follows the state: Save is the default button while there are unsaved edits, New
// otherwise.
void SupportSettingDlg::updateSaveBtnState()
{
    const bool changed = m_editPref != m_savedPref;
    m_saveBtn.setEnabled(changed);
    m_saveBtn.setDefault(changed);
    m_newBtn.setDefault(!changed);
}

// Takes both records from the current profile, which discards pending edits. If the lookup throws,
// the edited values become the saved ones, so nothing counts as changed.
void SupportSettingDlg::copyCurPref()
{
    try {
        m_savedPref = m_editPref = SupportSlnAid::currentSupportExpertSln();
    } catch (const std::exception&) {
        m_savedPref = m_editPref;
    }
    updateSaveBtnState();
}

// Changes records in memory only; writing them out is left to the saveConfig overloads. Until this
// runs, the edits exist in m_editPref alone, which is why they can be discarded by copying
// m_savedPref back.
void SupportSettingDlg::updateCurPref()
{
    try {
        SupportSlnAid::currentSupportExpertSln() = m_editPref;
    } catch (const std::exception&) {
    }
    m_savedPref = m_editPref;
}

// Runs when the list index changes, by the user or by code. Pending edits are settled first, while
// m_lastTypeData and the config still name the profile they were made for; only then is the config
// pointed at the new item.
void SupportSettingDlg::onTypeIndexChanged()
{
    const DMachineId m = currentMachine();
    if (!m_lastTypeData.isEmpty() && m_editPref != m_savedPref) {
        const int answer = MsgDlg::warning2(this, sliceText("Tips"),
                                            sliceText("Support config changed. Do you want to save?"));
        // Answer 0 means save; any other answer drops the edits. A failed save is reported, but
        // the switch to the new profile still goes on.
        if (answer == 0) {
            updateCurPref();
            if (!saveConfig(m, m_lastTypeData[0].toInt(), m_lastTypeData[1].toString()))
                MsgDlg::warning(this, sliceText("Error"), sliceText("Failed to save file."));
        } else {
            updateConfig(m_savedPref);
            m_editPref = m_savedPref;
        }
    }
    const int index = m_typeCombo.currentIndex();
    if (index < 0)
        return;
    const int id = itemId(index);
    const QString name = itemName(index);
    // A reference to the live record, so these assignments change the printer's stored choice at
    // once, in memory.
    CfgSupportDLPSln& cfg = SupportSlnAid::currentSupportSlnCfg();
    cfg.slnId = id;
    cfg.slnName = name;
    const QMap<QString, SupportPref>& users = CustomSupSlnMgr::slnMap(m);
    const bool found = users.contains(name);
    if (found)
        updateConfig(users.value(name));
    else
        updateConfig(ConfigMgr::solutionSupport(m, id));
    // Only a name found among the user profiles can be edited, deleted or renamed; the editors are
    // locked for built-ins.
    setParamEditEnabled(found);
    // Comes after the config names the new profile, since it reads the current profile's record.
    copyCurPref();
    m_deleteBtn.setEnabled(found);
    m_renameBtn.setEnabled(found);
    // Set last, so that the next change of index asks about this profile and not the one before
    // it.
    m_lastTypeData = m_typeCombo.itemData(index, Qt::UserRole).toList();
}

// Used where the selection stays the same, before New and on hiding. With no pending edits it
// returns without a question.
void SupportSettingDlg::saveOrNotIfChanged()
{
    if (m_editPref == m_savedPref)
        return;
    const int answer =
        MsgDlg::warning2(this, sliceText("Tips"), sliceText("Support config changed. Do you want to save?"));
    if (answer == 0) {
        if (!saveConfig(false))
            MsgDlg::warning(this, sliceText("Error"), sliceText("Failed to save file."));
    } else {
        updateConfig(m_savedPref);
        m_editPref = m_savedPref;
    }
    updateSaveBtnState();
}

// Takes the edits over into the live record, then writes the choice and the profile. A user
// profile (id -1) goes to its own file, a built-in to the solution settings.
bool SupportSettingDlg::saveConfig(bool showMessage)
{
    updateCurPref();
    const DMachineId m = currentMachine();
    const CfgSupportDLPSln& r = SupportSlnAid::currentSupportSlnCfg();
    bool ok = ConfigMgr::syncSupportDLP();
    if (r.slnId == -1) {
        try {
            // saveSln stands before the && so the profile file is written even if the config sync
            // has already failed.
            ok = CustomSupSlnMgr::saveSln(m, r.slnName) && ok;
        } catch (const std::exception&) {
            ok = false;
        }
    } else {
        ConfigMgr::syncSolutionSupport(m, r.slnId);
    }
    if (showMessage) {
        if (ok)
            MsgDlg::complete(this, sliceText("Tips"), sliceText("Support config saved!"));
        else
            MsgDlg::warning(this, sliceText("Error"), sliceText("Failed to save file."));
    }
    return ok;
}

// Reads the id and name from the item data, so after a rename it must run once the item carries
// the new name.
bool SupportSettingDlg::saveConfig(DMachineId machine)
{
    const int index = m_typeCombo.currentIndex();
    return saveConfig(machine, itemId(index), itemName(index));
}

// Stores the given choice for any printer, not just the current one. Unlike the bool overload it
// does not take over m_editPref, so a caller with pending edits calls updateCurPref first.
bool SupportSettingDlg::saveConfig(DMachineId machine, SupportSlnId id, const QString& name)
{
    CfgSupportDLPSln& cfg = ConfigMgr::supportSln(machine);
    cfg.slnId = id;
    cfg.slnName = name;
    bool ok = ConfigMgr::syncSupportDLP();
    if (id == -1) {
        try {
            ok = CustomSupSlnMgr::saveSln(machine, name) && ok;
        } catch (const std::exception&) {
            ok = false;
        }
    } else {
        ConfigMgr::syncSolutionSupport(machine, id);
    }
    return ok;
}

void SupportSettingDlg::onSaveBtnClicked()
{
    saveConfig(true);
    m_savedPref = m_editPref;
    updateSaveBtnState();
}

// The result is trimmed, so a name of spaces comes back empty and the callers refuse it. It is
// meaningful only when accepted is true.
QString SupportSettingDlg::askProfileName(const QString& title, const QString& initial, bool* accepted)
{
    InputDlg dlg(title, sliceText("Please Enter a New Profile Name:"), initial, QString(), false, this, 30);
    *accepted = dlg.exec() == 1;
    return dlg.value().trimmed();
}

// Returns the index of the new item, which goes on top regardless of name order; the next
// updateProfile lists it in key order again.
int SupportSettingDlg::insertUserItem(const QString& name)
{
    m_typeCombo.insertItem(0, name + QStringLiteral(" *"), typeData(-1, name));
    return 0;
}

// Pending edits are settled before the name is asked for, so the new profile starts from settled
// values. It is saved before its item is added, because onTypeIndexChanged looks the name up among
// the user profiles to enable the editors.
void SupportSettingDlg::onNewBtnClicked()
{
    saveOrNotIfChanged();
    bool accepted = false;
    const QString name = askProfileName(sliceText("New Support Type"), QStringLiteral("new_config"), &accepted);
    if (!accepted)
        return;
    const DMachineId m = currentMachine();
    if (name.isEmpty()) {
        MsgDlg::warning(this, sliceText("Warning"), sliceText("Invalid profile name."));
        return;
    }
    if (DataMgr::findSolutionSupport(m, name) || CustomSupSlnMgr::slnMap(m).contains(name)) {
        MsgDlg::warning(this, sliceText("Warning"), sliceText("A profile with this name already exists."));
        return;
    }
    // m_savedPref serves as the starting values if the current record cannot be read.
    SupportPref start = m_savedPref;
    try {
        start = SupportSlnAid::currentSupportExpertSln();
    } catch (const std::exception&) {
    }
    if (!CustomSupSlnMgr::saveNewSln(m, name, start)) {
        // The profile is not kept when its file could not be written.
        CustomSupSlnMgr::removeSln(m, name);
        MsgDlg::warning(this, sliceText("Error"), sliceText("Failed to save file."));
        return;
    }
    copyCurPref();
    m_typeCombo.setCurrentIndex(insertUserItem(name));
    rebuildProfileMap();
    emit typeListChanged();
}

// Stores a copy under the new name, removes the old profile and then relabels the list item in
// place, so its position and the selection stay. Built-ins are left alone.
void SupportSettingDlg::onRenameBtnClicked()
{
    const int index = m_typeCombo.currentIndex();
    if (index < 0 || itemId(index) != -1)
        return;
    const QString old = itemName(index);
    const DMachineId m = currentMachine();
    QString name;
    while (true) {
        bool accepted = false;
        name = askProfileName(sliceText("Save New Profile"), old, &accepted);
        // Cancelling and confirming the unchanged name both end quietly. An empty or taken name
        // asks again, with the old name filled in.
        if (!accepted || name == old)
            return;
        if (name.isEmpty()) {
            MsgDlg::warning(this, sliceText("Warning"), sliceText("Invalid profile name."));
            continue;
        }
        if (DataMgr::findSolutionSupport(m, name) || CustomSupSlnMgr::slnMap(m).contains(name)) {
            MsgDlg::warning(this, sliceText("Warning"), sliceText("A profile with this name already exists."));
            continue;
        }
        break;
    }
    // The name is free as typed, but its base may already be counted, so the final name can carry
    // a suffix the user did not enter.
    name = m_counters.claimForRename(name);
    SupportPref copy;
    try {
        copy = CustomSupSlnMgr::sln(m, old);
    } catch (const std::exception&) {
        return;
    }
    // The new file first: when it cannot be written, the old profile stays
    // exactly as it was.
    if (!CustomSupSlnMgr::saveNewSln(m, name, copy)) {
        CustomSupSlnMgr::removeSln(m, name);
        // Recounts from the unchanged list, so the name claimed above does not stay counted after
        // the failure.
        rebuildProfileMap();
        MsgDlg::warning(this, sliceText("Error"), sliceText("Failed to save file."));
        return;
    }
    // The file name is fetched before the removal, because the check further down needs it once
    // the old profile is gone.
    const QString oldFile = CustomSupSlnMgr::instance()->getSlnFileName(m, old);
    CustomSupSlnMgr::removeSln(m, old);
    m_typeCombo.blockSignals(true);
    m_typeCombo.setItemText(index, name + QStringLiteral(" *"));
    m_typeCombo.setItemData(index, typeData(-1, name), Qt::UserRole);
    m_typeCombo.blockSignals(false);
    rebuildProfileMap();
    // Reads the new name from the item data set above and makes it the printer's stored choice,
    // which still named the old profile.
    const bool stored = saveConfig(m);
    // Edits made before the rename are still pending, and a later question about them must save
    // under the new name.
    m_lastTypeData = typeData(-1, name);
    // The removal gives no result here, so a file still on disk is what shows that it failed.
    if (QFileInfo::exists(oldFile) || !stored)
        MsgDlg::warning(this, sliceText("Error"), sliceText("Failed to save file."));
    emit typeListChanged();
}

// The profile is removed before its list item, since removing the item selects another one and
// runs onTypeIndexChanged, which reads the user profiles again.
void SupportSettingDlg::onDeleteBtnClicked()
{
    const int index = m_typeCombo.currentIndex();
    if (index < 0 || itemId(index) != -1)
        return;
    const QString name = itemName(index);
    const QString text = sliceText("Are you sure you want to delete the support profile \"%1\"?").arg(name);
    if (MsgDlg::question(this, sliceText("Confirm Deletion"), text) != 0)
        return;
    // Cleared so the change of selection below does not offer to save edits for the profile being
    // deleted, which would write it back.
    m_lastTypeData.clear();
    CustomSupSlnMgr::removeSln(currentMachine(), name);
    m_typeCombo.removeItem(index);
    rebuildProfileMap();
    emit typeListChanged();
}

void SupportSettingDlg::onMachineIdChanged(int newId, int oldId)
{
    if (!m_lastTypeData.isEmpty()) {
        // The choice shown belongs to the printer that was current: it is
        // stored in that printer's record, so each printer keeps its own.
        saveConfig(oldId, m_lastTypeData[0].toInt(), m_lastTypeData[1].toString());
        // Cleared before the refill, or onTypeIndexChanged could save the old printer's profile
        // name under the new printer.
        m_lastTypeData.clear();
    }
    Q_UNUSED(newId);
    // A copy on purpose: selecting an item in updateProfile writes to the live record while its id
    // and name are still passed by reference.
    const CfgSupportDLPSln cfg = SupportSlnAid::currentSupportSlnCfg();
    updateProfile(cfg.slnId, cfg.slnName);
    copyCurPref();
    GraphMgr::instance()->resetPreviewedSupport();
}

// The record may have changed while the dialog was hidden, so the comparison for unsaved edits
// starts from its present values.
void SupportSettingDlg::showEvent(QShowEvent* e)
{
    copyCurPref();
    TitleDlg::showEvent(e);
}

// Closing the dialog hides it, so the question about unsaved edits is asked here, whichever way it
// is closed.
void SupportSettingDlg::hideEvent(QHideEvent* e)
{
    saveOrNotIfChanged();
    TitleDlg::hideEvent(e);
}
