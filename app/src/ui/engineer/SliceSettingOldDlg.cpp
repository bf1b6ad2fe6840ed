/*
 * Lets the user edit, save, import, export and remove the slice settings of custom materials for
 * one fixed printer. Each show reloads the stored packages into m_thickTable (settings per
 * material and label) and m_nameTable (what the store needs to know of them), and the two lists
 * select from these tables. A selection copies its record into m_current and the fields; edits
 * return to the table only through packageData, which saving and exporting share. Code that
 * changes the lists blocks their signals and then calls the slot itself or sets the remaining
 * state by hand, so the slots don't see half-built lists.
 */
#include "SliceSettingOldDlg.h"

#include "AddMaterial2Dlg.h"
#include "ComboBox.h"
#include "DataMgr.h"
#include "EngineerTexts.h"
#include "FontLevel.h"
#include "MaterialNames.h"
#include "MaterialPackage.h"
#include "MsgDlg.h"
#include "TextMgr.h"
#include "ThicknessLabels.h"
#include "Utils.h"

#include <bvcommon/ConfigParser.h>
#include <bvcommon/VirtualFile.h>

#include "NumberBox.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>

using namespace EngineerText;
namespace Labels = ThicknessLabels;

namespace {

// The one machine this dialog serves: its resolution, platform, default settings and pid are
// looked up by this id.
constexpr DMachineId kMachine = 21;
const QString kSvssFilter = QStringLiteral("*.svss");

QString tx(TextId id)
{
    return TextMgr::text(id);
}

QLabel *newLabel()
{
    return new QLabel;
}

QPushButton *newButton(const char *name, QWidget *parent = nullptr)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

ComboBox *newCombo(const char *name)
{
    auto *c = new ComboBox(QStringLiteral("#000000"), QStringLiteral("#00a3ec"));
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

// The decimals are set before the range because QDoubleSpinBox rounds the limits to the precision
// in force when they are set.
QDoubleSpinBox *newBox(const char *name, double min, double max, double step, int decimals, const char *suffix)
{
    auto *b = new NumberBox;
    b->setObjectName(QString::fromLatin1(name));
    b->setDecimals(decimals);
    b->setRange(min, max);
    b->setSingleStep(step);
    b->setSuffix(QString::fromLatin1(suffix));
    return b;
}

void notFound()
{
    // Flushed at once so that the line appears even when stdout is buffered, as it is when
    // redirected to a file.
    std::printf("onLayerHeightChanged find param failed!\n");
    std::fflush(stdout);
}

QStringList itemTexts(const ComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// Gives -1 when the text is not listed. Case counts, so two names that differ only in case remain
// two entries.
int exactIndex(const ComboBox *list, const QString &text)
{
    return list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

} // namespace

// Most widgets start without a parent and get one when setupLayout places them. The thickness
// "Add" button sits in no layout, so it needs the dialog as its parent from the start. The order
// of the calls below matters: initWidget creates the boxes that setupLayout places and
// onFontSizeChanged resizes, and the signals are connected after the first fill, so that filling
// the lists doesn't run the slots.
SliceSettingOldDlg::SliceSettingOldDlg(QWidget *parent)
    : TitleDlg(parent, 5, 10, Qt::WindowCloseButtonHint)
{
    m_printerLabel = newLabel();
    m_printerList = newCombo("printerList");
    m_materialLabel = newLabel();
    m_materialList = newCombo("materialList");
    m_thicknessLabel = newLabel();
    m_thicknessList = newCombo("thicknessList");
    m_addBtn = newButton("add");
    m_removeBtn = newButton("remove");
    m_saveBtn = newButton("save");
    m_importBtn = newButton("import");
    m_exportBtn = newButton("export");
    m_addThickBtn = newButton("addThickness", this);
    m_resolutionLabel = newLabel();
    m_resolutionValue = newLabel();
    m_resolutionValue->setObjectName(QStringLiteral("resolutionValue"));
    m_sizeLabel = newLabel();
    m_sizeValue = newLabel();
    m_sizeValue->setObjectName(QStringLiteral("sizeValue"));
    m_exposureTitle = newLabel();
    m_normalLabel = newLabel();
    m_baseLabel = newLabel();
    m_gradientLabel = newLabel();
    m_sizeTitle = newLabel();
    m_xAdjustLabel = newLabel();
    m_yAdjustLabel = newLabel();
    m_outlineLabel = newLabel();
    m_infillTitle = newLabel();
    m_gridLabel = newLabel();
    m_grid = newCombo("bottomGrid");
    m_densityLabel = newLabel();
    m_lineWidthLabel = newLabel();
    m_bottomLabel = newLabel();

    initWidget();
    setupLayout();
    translate();
    connectEvent();
    onFontSizeChanged(currentFontLevel());
}

SliceSettingOldDlg::~SliceSettingOldDlg() = default;

const DatMachine &SliceSettingOldDlg::machine() const
{
    return DataMgr::machine(kMachine);
}

void SliceSettingOldDlg::setCustomMaterialStore(std::shared_ptr<CustomMaterialStore> store)
{
    // A null argument is replaced by a new store, because the other methods use m_store without
    // testing it.
    m_store = store ? std::move(store) : std::make_shared<CustomMaterialStore>();
}

// ---------------------------------------------------------------- building

void SliceSettingOldDlg::initWidget()
{
    const DatMachine &m = machine();
    m_printerList->addItem(m.name, kMachine);
    // The list has a single entry, so it only displays the printer's name.
    m_printerList->setEnabled(false);
    m_resolutionValue->setText(QStringLiteral("X:%1  Y:%2").arg(m.resolution[0]).arg(m.resolution[1]));
    const DatPlatformSize &p = m.platform(0);
    m_sizeValue->setText(QStringLiteral("X:%1  Y:%2  Z:%3").arg(p.frameX).arg(p.frameY).arg(p.frameZ));
    // The first ready-made record becomes m_default, the starting point of new labels and of each
    // reload. With no such record, m_default keeps the values it already has.
    const QVector<SlicePrefDLP> &solution = DataMgr::solutionDLP(kMachine, -1);
    if (!solution.isEmpty())
        m_default = solution.first();
    m_current = m_default;
    initEditValue();
}

// These ranges also act on loaded values, since QDoubleSpinBox clamps what it is given: a density
// of 2 % shows as 5, and saving then writes 5.
void SliceSettingOldDlg::initEditValue()
{
    m_normal = newBox("normalExposure", 0.1, 60, 1, 1, "s");
    m_base = newBox("baseExposure", 0.1, 300, 1, 1, "s");
    m_gradient = newBox("timeGradientLayers", 1, 15, 1, 0, "");
    m_xAdjust = newBox("xAdjust", 50, 150, 0.1, 2, "%");
    m_yAdjust = newBox("yAdjust", 50, 150, 0.1, 2, "%");
    m_outline = newBox("outlineCompensation", -5, 5, 0.01, 3, "mm");
    m_density = newBox("density", 5, 100, 1, 2, "%");
    m_lineWidth = newBox("lineWidth", 0.5, 2, 0.1, 2, "mm");
    m_bottom = newBox("bottomThickness", 1, 3, 0.1, 2, "mm");
    // The bool stored with each entry is what updateEditValue and editValues work with, so the
    // shown words can change with the language.
    m_grid->addItem(tx(kYes), true);
    m_grid->addItem(tx(kNo), false);
    // Comes last because it writes to each box and looks up the grid entries added just above.
    updateEditValue(m_default);
}

void SliceSettingOldDlg::setupLayout()
{
    auto *selection = new QGridLayout;
    selection->setSpacing(20);
    const std::pair<QLabel *, ComboBox *> rows[] = {
        {m_printerLabel, m_printerList}, {m_materialLabel, m_materialList}, {m_thicknessLabel, m_thicknessList}};
    for (int r = 0; r < 3; ++r) {
        selection->addWidget(rows[r].first, r, 0, Qt::AlignLeft);
        selection->addWidget(rows[r].second, r, 1);
    }

    auto *actions = new QHBoxLayout;
    actions->setSpacing(20);
    actions->addStretch(1);
    for (QPushButton *b : {m_addBtn, m_removeBtn, m_saveBtn, m_importBtn, m_exportBtn})
        actions->addWidget(b);
    actions->addStretch(1);
    auto *information = new QHBoxLayout;
    information->setSpacing(20);
    information->addStretch(1);
    for (QLabel *l : {m_resolutionLabel, m_resolutionValue, m_sizeLabel, m_sizeValue})
        information->addWidget(l);
    information->addStretch(1);
    auto *rowsBox = new QVBoxLayout;
    rowsBox->setSpacing(20);
    rowsBox->addLayout(actions);
    rowsBox->addLayout(information);
    rowsBox->addStretch(1);

    auto *top = new QHBoxLayout;
    top->setSpacing(40);
    // The right part takes three times the share of extra width that the lists get.
    top->addLayout(selection, 1);
    top->addLayout(rowsBox, 3);

    // Builds one titled block: the title spans both columns of row 0 and the fields follow from
    // row 1, label on the left.
    auto group = [](QLabel *title, const std::vector<std::pair<QLabel *, QWidget *>> &fields) {
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(30);
        grid->setVerticalSpacing(20);
        grid->addWidget(title, 0, 0, 1, 2);
        int r = 1;
        for (const auto &f : fields) {
            grid->addWidget(f.first, r, 0);
            grid->addWidget(f.second, r, 1);
            ++r;
        }
        return grid;
    };
    // The first two blocks have three fields and the infill block has four. The stretch below the
    // shorter ones takes up the spare height, so their rows stay at the top instead of spreading
    // out.
    auto withStretch = [](QLayout *inner) {
        auto *box = new QVBoxLayout;
        box->addLayout(inner);
        box->addStretch(1);
        return box;
    };
    auto *params = new QHBoxLayout;
    params->setSpacing(40);
    params->addLayout(withStretch(group(m_exposureTitle, {{m_normalLabel, m_normal},
                                                          {m_baseLabel, m_base},
                                                          {m_gradientLabel, m_gradient}})));
    params->addLayout(withStretch(group(m_sizeTitle, {{m_xAdjustLabel, m_xAdjust},
                                                      {m_yAdjustLabel, m_yAdjust},
                                                      {m_outlineLabel, m_outline}})));
    params->addLayout(group(m_infillTitle, {{m_gridLabel, m_grid},
                                            {m_densityLabel, m_density},
                                            {m_lineWidthLabel, m_lineWidth},
                                            {m_bottomLabel, m_bottom}}));

    QVBoxLayout *content = mainLayout();
    content->setContentsMargins(20, 30, 20, 30);
    content->setSpacing(30);
    content->addLayout(top);
    content->addWidget(Utils::createHLineWidget());
    content->addLayout(params);
}

void SliceSettingOldDlg::translate()
{
    setWindowTitle(tx(kParameterSetting));
    m_printerLabel->setText(tx(kPrinterName));
    m_materialLabel->setText(tx(kMaterialName));
    m_thicknessLabel->setText(tx(kLayerThicknessShort));
    m_addBtn->setText(tx(kAdd));
    m_removeBtn->setText(tx(kRemove));
    m_saveBtn->setText(tx(kSave));
    m_importBtn->setText(tx(kImport));
    m_exportBtn->setText(tx(kExport));
    m_addThickBtn->setText(tx(kAdd));
    m_resolutionLabel->setText(tx(kResolution));
    m_sizeLabel->setText(tx(kPrintingSize));
    m_exposureTitle->setText(tx(kExposure));
    m_normalLabel->setText(tx(kNormalExposure));
    m_baseLabel->setText(tx(kBaseExposure));
    m_gradientLabel->setText(tx(kTimeGradientLayers));
    m_sizeTitle->setText(tx(kSizeAdjust));
    m_xAdjustLabel->setText(tx(kXAdjust));
    m_yAdjustLabel->setText(tx(kYAdjust));
    m_outlineLabel->setText(tx(kOutlineCompensation));
    m_infillTitle->setText(tx(kInfill));
    m_gridLabel->setText(tx(kBottomGrid));
    m_densityLabel->setText(tx(kDensity));
    m_lineWidthLabel->setText(tx(kLineWidth));
    m_bottomLabel->setText(tx(kBottomThickness));
    // The texts are replaced in place, which keeps the selection and the stored bools. The count
    // is tested so that nothing is renamed unless both entries exist.
    if (m_grid->count() == 2) {
        m_grid->setItemText(0, tx(kYes));
        m_grid->setItemText(1, tx(kNo));
    }
}

// QComboBox emits currentIndexChanged for changes made by code as well as by the user, and also
// when the first item enters an empty list. That is why the methods below put a QSignalBlocker
// around their list updates.
void SliceSettingOldDlg::connectEvent()
{
    connect(m_printerList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SliceSettingOldDlg::onDeviceNameChanged);
    connect(m_materialList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SliceSettingOldDlg::onMaterialNameChanged);
    connect(m_thicknessList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SliceSettingOldDlg::onLayerHeightChanged);
    connect(m_addBtn, &QPushButton::clicked, this, &SliceSettingOldDlg::onAdd);
    connect(m_removeBtn, &QPushButton::clicked, this, &SliceSettingOldDlg::onRemove);
    connect(m_saveBtn, &QPushButton::clicked, this, &SliceSettingOldDlg::onSave);
    connect(m_importBtn, &QPushButton::clicked, this, &SliceSettingOldDlg::onImport);
    connect(m_exportBtn, &QPushButton::clicked, this, &SliceSettingOldDlg::onExport);
    connect(m_addThickBtn, &QPushButton::clicked, this, &SliceSettingOldDlg::onAddLayerHeight);
}

void SliceSettingOldDlg::onFontSizeChanged(int level)
{
    // The base widths are multiplied by the font scale: at a factor of 1.5 the lists are at least
    // 360 wide and the edit boxes 180.
    const double s = Utils::fontScaleFactor(level);
    for (ComboBox *c : {m_printerList, m_materialList, m_thicknessList})
        c->setMinimumWidth(int(240 * s));
    for (QWidget *w : std::initializer_list<QWidget *>{m_normal, m_base, m_gradient, m_xAdjust, m_yAdjust, m_outline,
                                                      m_density, m_lineWidth, m_bottom, m_grid})
        w->setMinimumWidth(int(120 * s));
    for (QPushButton *b : {m_addBtn, m_removeBtn, m_saveBtn, m_importBtn, m_exportBtn, m_addThickBtn})
        b->setMinimumWidth(int(100 * s));
    m_addThickBtn->setFixedHeight(int(32 * s));
}

void SliceSettingOldDlg::showEvent(QShowEvent *event)
{
    // The lists are rebuilt at each show, so materials and values that were added or edited but
    // not saved are gone after reopening.
    updateMaterialCmb(kMachine);
    TitleDlg::showEvent(event);
    // The floating "Add" stands below the action row's "Add", level with the
    // thickness list.
    const QPoint x = m_addBtn->mapTo(this, QPoint(0, 0));
    // Both positions are mapped into the dialog's own coordinates, because the button is a direct
    // child of the dialog. x comes from the "Add" button and y from the thickness list. This runs
    // at each show and not on a resize.
    const QPoint y = m_thicknessList->mapTo(this, QPoint(0, 0));
    m_addThickBtn->move(x.x(), y.y());
    // The button lies over the area of the layout, so it has to be in front of its sibling widgets
    // to be seen and clicked.
    m_addThickBtn->raise();
}

// ---------------------------------------------------------------- fields

void SliceSettingOldDlg::paramEditState(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_normal, m_base, m_gradient, m_xAdjust, m_yAdjust, m_outline,
                                                      m_density, m_lineWidth, m_bottom, m_grid})
        w->setEnabled(enabled);
}

// Shows a record without touching the tables. Values outside a box's range are clamped and extra
// decimals are rounded, so editValues may read back something slightly different from what was set
// here.
void SliceSettingOldDlg::updateEditValue(const SlicePrefDLP &pref)
{
    const SliceEditValues v = prefToEditValues(pref);
    m_normal->setValue(v.normalExposure);
    m_base->setValue(v.baseExposure);
    m_gradient->setValue(v.gradientLayers);
    m_xAdjust->setValue(v.xAdjust);
    m_yAdjust->setValue(v.yAdjust);
    m_outline->setValue(v.outline);
    // Selected by the stored bool and not by position or text, so neither the order nor the
    // language of the entries matters.
    m_grid->setCurrentIndex(m_grid->findData(v.bottomGrid));
    m_density->setValue(v.density);
    m_lineWidth->setValue(v.lineWidth);
    m_bottom->setValue(v.bottomThickness);
}

SliceEditValues SliceSettingOldDlg::editValues() const
{
    SliceEditValues v;
    v.normalExposure = m_normal->value();
    v.baseExposure = m_base->value();
    v.gradientLayers = m_gradient->value();
    v.xAdjust = m_xAdjust->value();
    v.yAdjust = m_yAdjust->value();
    v.outline = m_outline->value();
    // Without a selected entry the data is an invalid QVariant, which reads as false.
    v.bottomGrid = m_grid->currentData().toBool();
    v.density = m_density->value();
    v.lineWidth = m_lineWidth->value();
    v.bottomThickness = m_bottom->value();
    return v;
}

SlicePrefDLP SliceSettingOldDlg::inputDataToPref() const
{
    // The leading :: is needed: the member of the same name hides the free function, which takes
    // the field values and the label text. The list's text may end in "*", a form the free
    // function accepts.
    return ::inputDataToPref(editValues(), m_thicknessList->currentText());
}

void SliceSettingOldDlg::cfgToPref(const bvslicer::slicer_config_t &config)
{
    ::cfgToPref(config, m_current);
}

void SliceSettingOldDlg::savePrefToCfg(bvslicer::slicer_config_t &config, const SlicePrefDLP &pref) const
{
    ::savePrefToCfg(config, pref, m_supportTip ? m_supportTip() : 0.0f);
}

void SliceSettingOldDlg::setBtnState()
{
    // Adding and importing must work on an empty list, as they are the ways to get a first
    // material. The other four act on the selected material and need one.
    const bool any = m_materialList->count() > 0;
    m_addBtn->setEnabled(true);
    m_importBtn->setEnabled(true);
    for (QPushButton *b : {m_removeBtn, m_saveBtn, m_exportBtn, m_addThickBtn})
        b->setEnabled(any);
}

// ---------------------------------------------------------------- lists

void SliceSettingOldDlg::updateMaterialCmb(DMachineId id)
{
    const MaterialParams params = m_store->params();
    const int pid = DataMgr::machine(id).pid;
    const QString factory = Utils::getCustomManufacturerName();
    // Two lists of names come back: those of the first are shown as they are, those of the second
    // with a "*" appended.
    QVector<QStringList> lists(2);
    Utils::getMaterialRealTypes(pid, factory, params, lists, true);

    m_materialList->setCurrentIndex(-1);
    {
        // Both lists stay blocked for the whole rebuild: clearing them and adding the first item
        // would otherwise run the slots while the tables are empty or half filled.
        const QSignalBlocker b1(m_materialList), b2(m_thicknessList);
        m_materialList->clear();
        m_thicknessList->clear();
        m_thickTable.clear();
        m_nameTable.clear();
        // Back to the defaults first, so that fields which cfgToPref doesn't fill start from
        // m_default and not from the record selected before the reload.
        m_current = m_default;
        updateEditValue(m_default);
        for (int l = 0; l < 2; ++l) {
            for (const QString &name : lists[l]) {
                if (name.isEmpty())
                    continue;
                const QString shown = l == 0 ? name : name + QLatin1Char('*');
                MaterialInfos infos;
                Utils::getNewestMaterisls(pid, factory, shown, params, infos, true);
                bool loaded = false;
                // The load call stands before "|| loaded" on purpose. The other way round, the
                // first success would short-circuit the rest and the material's remaining
                // thicknesses would not be read.
                for (auto it = infos.infos.cbegin(); it != infos.infos.cend(); ++it)
                    loaded = loadSingleSvssFile2(it.value().path, it.key()) || loaded;
                // A material whose packages all fail to load is left out, so the list doesn't
                // offer a name without any settings.
                if (loaded)
                    m_materialList->addItem(shown);
            }
        }
    }
    if (m_materialList->count() > 0) {
        m_materialList->setEnabled(true);
        m_thicknessList->setEnabled(true);
        {
            // The index is usually 0 already, since the first item added becomes current, and
            // setting it again would emit nothing. So the signal is blocked and the slot called
            // directly, which runs it exactly once.
            const QSignalBlocker block(m_materialList);
            m_materialList->setCurrentIndex(0);
        }
        onMaterialNameChanged(0);
    } else {
        // Without a material there is nothing to choose or edit: both lists lose their selection
        // and are disabled along with the fields.
        m_materialList->setEnabled(false);
        m_thicknessList->setEnabled(false);
        const QSignalBlocker b1(m_materialList), b2(m_thicknessList);
        m_materialList->setCurrentIndex(-1);
        m_thicknessList->setCurrentIndex(-1);
        paramEditState(false);
    }
    setBtnState();
}

// Refills the thickness list from the table's keys. The items are display forms, which may end in
// "*", while the keys don't, so a selected text must pass through stripStar before it is looked
// up.
void SliceSettingOldDlg::refreshThicknessList(const QString &material)
{
    const QSignalBlocker block(m_thicknessList);
    m_thicknessList->clear();
    m_thicknessList->addItems(Labels::sortedDisplay(m_thickTable.value(material).keys()));
}

// Nothing depends on the selection here, as the list holds one fixed printer and is disabled.
void SliceSettingOldDlg::onDeviceNameChanged(int) {}

// The index argument is ignored and the current text read instead, so other methods can call this
// with 0 after changing the list. It shows the material's thicknesses, selects the first and loads
// its record.
void SliceSettingOldDlg::onMaterialNameChanged(int)
{
    const QString material = m_materialList->currentText();
    // contains comes first because operator[] on the non-const table would insert an empty entry
    // for an unknown material. In both cases the thickness list is left as it was.
    if (!m_thickTable.contains(material) || m_thickTable[material].isEmpty())
        return;
    refreshThicknessList(material);
    {
        const QSignalBlocker block(m_thicknessList);
        m_thicknessList->setCurrentIndex(0);
    }
    onLayerHeightChanged(0);
}

// Loads the record of the selected material and label into m_current and the fields. Edits to the
// previous thickness that were neither saved nor exported are overwritten, since the fields don't
// write to the table themselves.
void SliceSettingOldDlg::onLayerHeightChanged(int)
{
    const QString material = m_materialList->currentText();
    const QString shown = m_thicknessList->currentText();
    // The text is not found when the list is empty or has no selection; the fields then fall back
    // to the defaults.
    if (exactIndex(m_thicknessList, shown) < 0) {
        m_current = m_default;
        updateEditValue(m_current);
        notFound();
        return;
    }
    // The table is keyed without the star: an item "50um-2*" is looked up as "50um-2".
    const QString label = Labels::stripStar(shown);
    const auto material_ = m_thickTable.constFind(material);
    if (material_ == m_thickTable.cend() || !material_->contains(label)) {
        notFound();
        return;
    }
    m_current = material_->value(label);
    updateEditValue(m_current);
    // The fields open for editing only after a record was found, so that edits have an entry to
    // belong to.
    paramEditState(true);
}

// ---------------------------------------------------------------- materials

bool SliceSettingOldDlg::existMaterialName(const QString &name) const
{
    return MaterialNames::existMaterialName(name, itemTexts(m_materialList));
}

void SliceSettingOldDlg::onAdd()
{
    addMaterial(true, QString());
    setBtnState();
    // Also runs after a cancelled dialog, so the state is taken from the current selection and not
    // from the outcome.
    paramEditState(m_thicknessList->currentIndex() >= 0);
}

// Asks until the name is accepted or the dialog is cancelled, then adds the material with a single
// thickness that holds the default settings. Nothing is written to the store; the entry exists
// only in the dialog until onSave.
void SliceSettingOldDlg::addMaterial(bool isNew, QString name)
{
    QString text = isNew ? tx(kCustomMaterial) : name;
    int thickness = 0;
    for (;;) {
        // The result packs two values: the low 32 bits are 0 when the user confirmed, and the high
        // 32 bits hold the thickness. A confirmed 50 comes back as 50 * 2^32 = 214748364800.
        const std::int64_t r = AddMaterial2Dlg::showMsg(this, tx(kAddMaterial), tx(kEnterMaterialName), text,
                                                        tx(kOk), false);
        if (int(r & 0xffffffff) != 0)
            return;
        thickness = int(r >> 32);
        // A negative id means that the name is accepted. Otherwise the id names the message to
        // show, and the loop asks again with the same text.
        const TextId refusal = MaterialNames::refusal(text, itemTexts(m_materialList));
        if (refusal < 0)
            break;
        MsgDlg::warning(this, tx(kError), tx(refusal));
    }
    const QString label = QStringLiteral("%1um").arg(thickness);
    m_thickTable[text][label] = m_default;
    m_current = m_default;
    {
        // The table already has the record, so the lists are set by hand. With signals on, addItem
        // and setCurrentIndex could run the slots before both lists agree.
        const QSignalBlocker b1(m_materialList), b2(m_thicknessList);
        m_materialList->addItem(text);
        m_thicknessList->clear();
        m_thicknessList->addItem(label);
        m_materialList->setCurrentIndex(exactIndex(m_materialList, text));
        m_thicknessList->setCurrentIndex(0);
    }
    m_materialList->setEnabled(true);
    m_thicknessList->setEnabled(true);
    updateEditValue(m_current);
    // onSave marks the entry as saved later. onRemoveMaterial relies on that mark to decide
    // whether the store has to be asked.
    MaterialNameInfo entry;
    entry.name = text;
    m_nameTable[text][label] = entry;
}

// Adds a thickness with default settings to the selected material. A label that is already listed
// gets a warning and the question is repeated; cancelling leaves everything unchanged.
void SliceSettingOldDlg::onAddLayerHeight()
{
    const QString material = m_materialList->currentText();
    if (material.isEmpty())
        return;
    for (;;) {
        QString name = material;
        const std::int64_t r =
            AddMaterial2Dlg::showMsg(this, tx(kAddMaterial), tx(kEnterMaterialName), name, tx(kOk), true);
        if (int(r & 0xffffffff) != 0)
            return;
        const QString label = QStringLiteral("%1um").arg(int(r >> 32));
        if (exactIndex(m_thicknessList, label) >= 0) {
            MsgDlg::warning(this, tx(kError), tx(kThicknessExists));
            continue;
        }
        m_thickTable[material][label] = m_default;
        // Rebuilds the list from the table, which puts the new label in its sorted place but
        // selects the first item.
        onMaterialNameChanged(0);
        m_thicknessList->setCurrentIndex(exactIndex(m_thicknessList, label));
        // Needed when the new label sorts to the top: index 0 is then already current,
        // setCurrentIndex emits nothing, and only this call loads the record. In the other cases
        // it just repeats the load.
        onLayerHeightChanged(0);
        setBtnState();
        return;
    }
}

// Removes the selected thickness after a question, and the material too once its last thickness is
// gone. The store, the tables and the lists are updated in turn, then the first remaining material
// is selected.
void SliceSettingOldDlg::onRemove()
{
    // Both names are copied before anything changes, because the lists' current texts move on
    // during the removal.
    const QString m = m_materialList->currentText();
    const QString t = Labels::stripStar(m_thicknessList->currentText());
    if (m.isEmpty() || t.isEmpty())
        return;
    // Any answer other than 0 cancels. For material "A" and thickness "50um" the question ends in
    // "A-50um"?.
    if (MsgDlg::question(this, tx(kTips), QStringLiteral("%1 \"%2-%3\"?").arg(tx(kConfirmRemoveMaterial), m, t))
        != 0)
        return;
    onRemoveMaterial(m, t);
    if (m_thickTable.contains(m)) {
        m_thickTable[m].remove(t);
        if (m_thickTable[m].isEmpty())
            m_thickTable.remove(m);
    }
    {
        const QSignalBlocker b1(m_materialList), b2(m_thicknessList);
        // One item left means that the material's last thickness was chosen, so the material
        // leaves its list as well, in step with the table above.
        if (m_thicknessList->count() == 1) {
            m_thicknessList->removeItem(0);
            m_materialList->removeItem(m_materialList->currentIndex());
        } else if (m_thicknessList->count() > 1) {
            m_thicknessList->removeItem(m_thicknessList->currentIndex());
        }
    }
    if (m_materialList->count() > 0) {
        {
            const QSignalBlocker block(m_materialList);
            m_materialList->setCurrentIndex(0);
        }
        // Called directly because the index may have been 0 before, in which case no signal would
        // come; it also refills the thickness list for the material now selected.
        onMaterialNameChanged(0);
    } else {
        const QSignalBlocker b1(m_materialList), b2(m_thicknessList);
        m_materialList->setCurrentIndex(-1);
        m_thicknessList->setCurrentIndex(-1);
        m_materialList->setEnabled(false);
        m_thicknessList->setEnabled(false);
    }
    setBtnState();
    paramEditState(m_thicknessList->currentIndex() >= 0);
}

// Takes one thickness out of the store and out of m_nameTable. The store is asked only for entries
// marked as saved, since the others exist just in the dialog.
void SliceSettingOldDlg::onRemoveMaterial(const QString &material, const QString &thickness)
{
    // A copy, so it stays valid when the entry is removed below. operator[] creates an empty entry
    // if there was none, and the same removal clears it away again.
    const MaterialNameInfo info = m_nameTable[material][thickness];
    if (!info.name.isEmpty() && info.saved)
        m_store->removeCustomMaterial_6K(machine().pid, machine().name, material, thickness, info);
    // The label is gone from the dialog: its entry goes too, and the
    // material's once it has none left.
    m_nameTable[material].remove(thickness);
    if (m_nameTable[material].isEmpty())
        m_nameTable.remove(material);
}

// Builds the package in a temporary directory and hands it to the store. Only after the store
// reports success is the entry marked as saved, so a failed attempt doesn't change the mark.
void SliceSettingOldDlg::onSave()
{
    const QString material = m_materialList->currentText();
    if (material.isEmpty())
        return;
    // The directory and the package in it are deleted when this method returns, so the store has
    // to take over the file during its call.
    QTemporaryDir dir;
    const QString target = Utils::joinPath(
        dir.path(), QStringLiteral("%1.%2").arg(MaterialNames::withoutStar(material), QStringLiteral("svss")));
    // A directory that could not be created gives an empty result and so ends in the same warning
    // as a failed packageData.
    const QString result = dir.isValid() ? packageData(target) : QString();
    if (result.isEmpty()) {
        MsgDlg::warning(this, tx(kTips), tx(kFileSavingFailed));
        return;
    }
    const QString label = Labels::stripStar(m_thicknessList->currentText());
    // A reference, so the marks set below land in the table. The entry is created here if the
    // label had none.
    MaterialNameInfo &info = m_nameTable[material][label];
    if (!m_store->saveCustomMaterial_6K(machine().pid, machine().name, material, label, result, info)) {
        MsgDlg::warning(this, tx(kError), tx(kFileSavingFailed));
        return;
    }
    info.name = material;
    info.saved = true;
    MsgDlg::complete(this, tx(kTips), tx(kFileSavingSucceeded));
}

void SliceSettingOldDlg::onImport()
{
    const QString path = m_fileAsk.open(this, tx(kImportSvssCaption), QString(), kSvssFilter);
    if (path.isEmpty())
        return;
    // No message for a failure here, because loadSingleSvssFile reports what went wrong itself.
    // The states below are refreshed in both cases.
    if (loadSingleSvssFile(path, false))
        MsgDlg::complete(this, tx(kTips), tx(kFileImportSucceeded));
    setBtnState();
    paramEditState(m_thicknessList->currentIndex() >= 0);
}

void SliceSettingOldDlg::onExport()
{
    // The current material's name is offered as the file name. Cancelling gives an empty path.
    const QString path = m_fileAsk.save(this, tx(kExportSvssCaption), m_materialList->currentText(), kSvssFilter);
    if (path.isEmpty())
        return;
    if (!packageData(path).isEmpty())
        MsgDlg::complete(this, tx(kTips), tx(kFileExportSucceeded));
    else
        MsgDlg::warning(this, tx(kError), tx(kFileExportFailed));
}

// ---------------------------------------------------------------- packages

QString SliceSettingOldDlg::packageData(const QString &target)
{
    const QString material = m_materialList->currentText();
    const QString label = Labels::stripStar(m_thicknessList->currentText());
    // Without a thickness there is no layer height to convert with.
    if (material.isEmpty() || !Labels::isValid(label))
        return QString();
    // The fields are the source, not m_current. They become the table's record before any file is
    // written, so the edits survive a change of selection even if packing fails.
    const SlicePrefDLP values = inputDataToPref();
    m_thickTable[material][label] = values;
    // The parts are collected in a directory of their own, which is removed on return, so
    // compressDir has to run before that.
    QTemporaryDir dir;
    if (!dir.isValid())
        return QString();
    // Evaluated from left to right: the first part that fails stops the rest and no package is
    // made.
    if (!saveRefData(dir.path()) || !saveInfoData(dir.path()) || !saveCfgData(dir.path(), values))
        return QString();
    return MaterialPackage::compressDir(target, dir.path()) ? target : QString();
}

bool SliceSettingOldDlg::saveRefData(const QString &folder)
{
    return MaterialPackage::saveRefData(folder, nullptr);
}

bool SliceSettingOldDlg::saveInfoData(const QString &folder)
{
    // The label is recorded as the tables keep it, without the list's "*".
    return MaterialPackage::saveInfoData(
        folder, MaterialPackage::packageInfo(machine().name, machine().pid, m_materialList->currentText(),
                                             Labels::stripStar(m_thicknessList->currentText())));
}

bool SliceSettingOldDlg::saveCfgData(const QString &folder, const SlicePrefDLP &pref)
{
    // The lambda puts the dialog's values into the configuration it is given, through the member
    // savePrefToCfg, so the scene's support tip is included. It captures pref by reference.
    return MaterialPackage::saveCfgData(
        folder, [&](bvslicer::slicer_config_t &config) { savePrefToCfg(config, pref); }, kMachine);
}

namespace {

// Unpacks a package and reads its engine configuration; false (after a
// warning) when that fails or the package is for another model than
// requiredModel (0: any). Empty configuration: false, no message.
bool readPackage(QWidget *parent, const QString &path, SliceCfgInfo &info, bvslicer::slicer_config_t &config,
                 int requiredModel)
{
    // The unpacked files exist only until this function returns; what the caller needs is copied
    // into info and config before then.
    QTemporaryDir dir;
    if (!dir.isValid() || !MaterialPackage::unCompressToSpecifiedDir(path, dir.path(), info)) {
        MsgDlg::warning(parent, tx(kError), QStringLiteral("%1_%2").arg(path, tx(kDecompressionFailed)));
        return false;
    }
    // Checked before the configuration is read, so that a package of the
    // other dialog is named as such.
    if (requiredModel != 0 && info.id != requiredModel) {
        MsgDlg::warning(parent, tx(kError), tx(kMachineTypeMismatch));
        return false;
    }
    QByteArray bytes;
    Utils::decryptFileToBytes(bytes, Utils::joinPath(dir.path(), QStringLiteral("default-dlp.cfg")), false);
    if (bytes.isEmpty())
        return false;
    try {
        // The parser reads from memory, so the decrypted text is not written to disk here. bytes
        // has to outlive mem, which is given a pointer into it.
        bvslicer::MemFile mem(bytes.constData(), bytes.size());
        bvslicer::ConfigParser().load(&mem, config);
    } catch (const std::exception &) {
        MsgDlg::warning(parent, tx(kError), QStringLiteral("%1_%2").arg(info.materialType, tx(kDataParseFailed)));
        return false;
    }
    return true;
}

} // namespace

// Loads a package chosen by the user, and unlike loadSingleSvssFile2 it requires the dialog's own
// printer model and reports an unusable name or label. Both checks come before the tables change,
// so a rejected package leaves them as they were.
bool SliceSettingOldDlg::loadSingleSvssFile(const QString &path, bool fromStore)
{
    SliceCfgInfo info;
    bvslicer::slicer_config_t config;
    if (!readPackage(this, path, info, config, machine().pid))
        return false;
    const QString material = info.materialType;
    QString label = Labels::stripStar(info.cfgName);
    // The name becomes a stored file name and the label's thickness divides
    // in the conversion: both must be sound before anything is listed.
    if (!MaterialNames::usablePackageName(material)) {
        MsgDlg::warning(this, tx(kError), tx(kInvalidMaterialName));
        return false;
    }
    if (!Labels::isValid(label)) {
        MsgDlg::warning(this, tx(kError), QStringLiteral("%1_%2").arg(material, tx(kDataParseFailed)));
        return false;
    }
    // The material already has thicknesses, so the label is settled against the existing ones
    // before the record is stored under it.
    if (m_thickTable.contains(material))
        label = Labels::importLabel(m_thickTable[material].keys(), label);

    // Overwrites the edited values in m_current; its other fields stay as they are and go into the
    // table with the rest.
    cfgToPref(config);
    m_thickTable[material][label] = m_current;
    updateEditValue(m_current);

    if (!fromStore) {
        {
            const QSignalBlocker b1(m_materialList), b2(m_thicknessList);
            // Importing a further thickness of a listed material must not list its name twice.
            if (exactIndex(m_materialList, material) < 0)
                m_materialList->addItem(material);
            m_materialList->setCurrentIndex(exactIndex(m_materialList, material));
        }
        // Has to follow the table update, as the list is built from the table's keys; only then
        // can the new label be selected.
        refreshThicknessList(material);
        {
            const QSignalBlocker block(m_thicknessList);
            // The list holds display forms, so the key is converted with display before the
            // search.
            m_thicknessList->setCurrentIndex(exactIndex(m_thicknessList, Labels::display(label)));
        }
    }
    m_materialList->setEnabled(true);
    m_thicknessList->setEnabled(true);
    paramEditState(true);

    MaterialNameInfo entry;
    entry.name = material;
    // A "-" in the label marks a copy: "50um-2" is one, "50um" is not.
    entry.isCopy = label.contains(QLatin1Char('-'));
    // An import from a file is not yet in the store, so removing it before onSave leaves the store
    // alone.
    entry.saved = fromStore;
    m_nameTable[material][label] = entry;
    return true;
}

// Loads one stored package while updateMaterialCmb rebuilds the lists. It fills the tables but
// adds no list items; the caller does that when this returns true. The label comes from the caller
// and not from the package's own name for it.
bool SliceSettingOldDlg::loadSingleSvssFile2(const QString &path, const QString &thickness)
{
    SliceCfgInfo info;
    bvslicer::slicer_config_t config;
    // The 0 switches off the model check.
    if (!readPackage(this, path, info, config, 0))
        return false;
    const QString label = Labels::stripStar(thickness);
    // An unusable name or label is skipped without a message, and the caller goes on with the next
    // package.
    if (!MaterialNames::usablePackageName(info.materialType) || !Labels::isValid(label))
        return false;
    cfgToPref(config);
    m_thickTable[info.materialType][label] = m_current;
    // The fields show each package briefly as it loads; the selection at the end of
    // updateMaterialCmb replaces them with the first material's record.
    updateEditValue(m_current);
    m_materialList->setEnabled(true);
    m_thicknessList->setEnabled(true);
    paramEditState(true);
    MaterialNameInfo entry;
    entry.name = info.materialType;
    entry.isCopy = label.contains(QLatin1Char('-'));
    // Marked as saved because the package came from the store, so onRemoveMaterial will ask the
    // store to delete it.
    entry.saved = true;
    m_nameTable[info.materialType][label] = entry;
    return true;
}
