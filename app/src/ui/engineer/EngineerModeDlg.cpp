/*
 * Edits the exposure profiles of a printer's materials: size settings per material and a table of
 * layer-range sections. exec() shows the dialog and initialize() loads the materials, whose list
 * index is also the index into m_profiles; m_curMaterial and m_selectedPair pick the profile and
 * section being edited. Size editors write into the profile at once, while the motion editors
 * reach it through Add and Modify, which pack a section, check it, store it and redraw the sorted
 * table. Handlers of linked editors adjust each other's limits, so loading a section suspends
 * their signals.
 */
#include "EngineerModeDlg.h"

#include "ComboBox.h"
#include "ConfigMgr.h"
#include "EngineerTexts.h"
#include "FontLevel.h"
#include "MsgDlg.h"
#include "ParamTblWgt.h"
#include "SketchMap.h"
#include "Style.h"
#include "TextMgr.h"
#include "Utils.h"

#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include "NumberBox.h"
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using bvslicer::ref_config_t;
using bvslicer::ref_dlp_section_t;
using bvslicer::ref_section_t;
using namespace EngineerText;

namespace {

// Values read from a profile file may be anything: each is brought into its
// editor's range before any conversion (a value that is not a number takes
// the minimum), so a huge or broken value never reaches an int cast.
double fitted(double value, double lo, double hi)
{
    // clamp would hand a NaN straight back, because both of its comparisons come out false, hence
    // the separate test. Infinities need none: they land on lo or hi.
    return std::isnan(value) ? lo : std::clamp(value, lo, hi);
}

// The limits come from the box itself, so its range has to be set before a value is loaded.
void setFitted(QDoubleSpinBox *box, double value)
{
    box->setValue(fitted(value, box->minimum(), box->maximum()));
}

void setFitted(QSpinBox *box, double value)
{
    // Clamping comes before the cast, since converting a double outside int's range is undefined.
    // The cast drops the fraction: 7500.9 is shown as 7500.
    box->setValue(static_cast<int>(fitted(value, box->minimum(), box->maximum())));
}


// A section takes two table rows below the header, so section i starts at row 3 + 2 * i. The
// header filling and mergeDataItem both rely on this layout and on columns 0 to 10.
constexpr int kHeaderRows = 3;
constexpr int kColumns = 11;

QString tx(TextId id)
{
    return TextMgr::text(id);
}

QString cellUnit(const char *unit)
{
    return QString::fromLatin1(unit);
}

// The widgets made by these helpers have no parent yet. They get one, and with it their deletion,
// when setupLayout puts them into the content's layout.
QDoubleSpinBox *newDoubleBox(const char *name)
{
    auto *box = new NumberBox;
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QSpinBox *newIntBox(const char *name)
{
    auto *box = new QSpinBox;
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QPushButton *newButton(const char *name)
{
    auto *button = new QPushButton;
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

ComboBox *newCombo(const char *name)
{
    auto *combo = new ComboBox(QStringLiteral("#000000"), QStringLiteral("#00a3ec"));
    combo->setObjectName(QString::fromLatin1(name));
    return combo;
}

void setupDoubleBox(QDoubleSpinBox *box, double min, double max, double value, int decimals, double step,
                    const QString &suffix)
{
    // Decimals go first because a double spin box rounds its limits and value to the decimals in
    // force: under Qt's default of two, a maximum of 4.999 would turn into 5.00. The range
    // precedes the value so that the old range cannot clamp it.
    box->setDecimals(decimals);
    box->setSingleStep(step);
    box->setSuffix(suffix);
    box->setRange(min, max);
    box->setValue(value);
}

// A column of the motion row: title on top, then the given rows.
QVBoxLayout *titledColumn(QWidget *title)
{
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(title);
    return column;
}

// A null label leaves the box alone in its row. The stretch at the end keeps label and box
// together at the left when the column is wider than they are.
void addLabeledBox(QVBoxLayout *column, QLabel *label, QWidget *box)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    if (label)
        row->addWidget(label);
    row->addWidget(box);
    row->addStretch();
    column->addLayout(row);
}

// The catalogue keeps sizes as floats; widened to double they would show
// their binary tails (198.14 as 198.13999938964844).
QString volumeText(const DatPlatformSize &p)
{
    // Seven significant digits round the binary tail away, and the 'g' format drops trailing
    // zeros, so 192.0 reads as 192.
    const auto mm = [](float v) { return QString::number(static_cast<double>(v), 'g', 7); };
    return QStringLiteral("X: %1    Y: %2    Z: %3").arg(mm(p.frameX), mm(p.frameY), mm(p.frameZ));
}

DlgScreen primaryScreen()
{
    DlgScreen s;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        s.screen = screen->size();
        s.available = screen->availableGeometry();
    }
    return s;
}

} // namespace

// The parent passed in is not used: the base gets nullptr, so no parent will delete this dialog.
// The build steps depend on their order, since the layout needs the widgets and the texts and
// sizes need the layout's scroll area. The machine id source reads the settings when it is called,
// not now.
EngineerModeDlg::EngineerModeDlg(QWidget *)
    : TitleDlg(nullptr, 10, 10, Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
    , m_machineIdSource([] { return ConfigMgr::instance()->history.machineId; })
    , m_screenSource(primaryScreen)
{
    setObjectName(QStringLiteral("EngineerModeDlg"));
    initWidget();
    setupLayout();
    translate();
    onFontSizeChanged(currentFontLevel());
    intValue();
    initPrintModeValue(true);
    // Connected last, so filling the editors with their defaults above runs none of the handlers.
    connectEvent();
}

EngineerModeDlg::~EngineerModeDlg() = default;

// ---------------------------------------------------------------- building

void EngineerModeDlg::initWidget()
{
    m_materialLabel = new QLabel;
    m_materialList = newCombo("materialList");
    m_addMaterialBtn = newButton("materialAdd");
    m_modifyMaterialBtn = newButton("materialModify");
    m_removeMaterialBtn = newButton("materialRemove");
    m_saveMaterialBtn = newButton("materialSave");
    m_importBtn = newButton("materialImport");
    m_exportBtn = newButton("materialExport");
    m_printerLabel = new QLabel;
    m_printerList = newCombo("printerList");
    m_resolutionLabel = new QLabel;
    m_resolutionValue = new QLabel;
    m_resolutionValue->setObjectName(QStringLiteral("resolutionValue"));
    m_volumeLabel = new QLabel;
    m_volumeValue = new QLabel;
    m_volumeValue->setObjectName(QStringLiteral("buildVolumeValue"));

    m_calibrationTitle = new QLabel;
    m_xCalLabel = new QLabel;
    m_xCal = newDoubleBox("xCalibration");
    m_yCalLabel = new QLabel;
    m_yCal = newDoubleBox("yCalibration");
    m_imageCompTitle = new QLabel;
    m_antiAliasing = new QCheckBox;
    m_antiAliasing->setObjectName(QStringLiteral("antiAliasing"));
    m_zCompTitle = new QLabel;
    m_contourTitle = new QLabel;
    m_contourLabel = new QLabel;
    m_contourLabel->setWordWrap(true);
    m_contour = newDoubleBox("contourCompensation");

    m_picLabel = new QLabel;
    m_picLabel->setObjectName(QStringLiteral("sketchPicture"));
    m_printModeLabel = new QLabel;
    m_printModeLabel->setWordWrap(true);
    m_printModeList = newCombo("printModeList");
    m_startLayerLabel = new QLabel;
    m_startLayer = newIntBox("startLayer");
    m_endLayerLabel = new QLabel;
    m_endLayer = newIntBox("endLayer");
    m_toTheEndBtn = newButton("toTheEnd");
    m_thicknessLabel = new QLabel;
    m_thicknessLabel->setWordWrap(true);
    m_thicknessList = newCombo("thicknessList");

    m_waitBeforeLiftTitle = new QLabel;
    m_waitBeforeLift = newDoubleBox("waitBeforeLift");
    m_firstLiftTitle = new QLabel;
    m_firstLiftDistLabel = new QLabel;
    m_firstLiftDist = newDoubleBox("firstLiftDistance");
    m_firstLiftSpeedLabel = new QLabel;
    m_firstLiftSpeed = newDoubleBox("firstLiftSpeed");
    m_secondLiftTitle = new QLabel;
    m_secondLiftDistLabel = new QLabel;
    m_secondLiftDist = newDoubleBox("secondLiftDistance");
    m_secondLiftSpeedLabel = new QLabel;
    m_secondLiftSpeed = newDoubleBox("secondLiftSpeed");
    m_waitAfterLiftTitle = new QLabel;
    m_waitAfterLift = newDoubleBox("waitAfterLift");
    m_firstDescentTitle = new QLabel;
    m_firstDescentDistLabel = new QLabel;
    m_firstDescentDist = newDoubleBox("firstDescentDistance");
    m_firstDescentSpeedLabel = new QLabel;
    m_firstDescentSpeed = newDoubleBox("firstDescentSpeed");
    m_secondDescentTitle = new QLabel;
    m_secondDescentHint = new QLabel;
    m_secondDescentHint->setObjectName(QStringLiteral("secondDescentHint"));
    m_secondDescentDistLabel = new QLabel;
    m_secondDescentDist = newDoubleBox("secondDescentDistance");
    m_secondDescentSpeedLabel = new QLabel;
    m_secondDescentSpeed = newDoubleBox("secondDescentSpeed");
    m_waitAfterDescentTitle = new QLabel;
    m_waitAfterDescentTitle->setWordWrap(true);
    m_waitAfterDescent = newDoubleBox("waitAfterDescent");
    m_projectionTitle = new QLabel;
    m_projectionTitle->setWordWrap(true);
    m_projectionTimeLabel = new QLabel;
    m_projectionTime = newDoubleBox("projectionTime");
    m_strengthLabel = new QLabel;
    m_strength = newIntBox("projectionStrength");
    // setupLayout takes arrows 0 and 1 for the lift and 2 and 3 for the descent, so the order in
    // this list decides which way each pair points.
    for (int i = 0; i < 4; ++i) {
        auto *arrow = new QLabel(i < 2 ? QStringLiteral("<") : QStringLiteral(">"));
        arrow->setFixedWidth(12);
        m_arrows.append(arrow);
    }

    m_rowAdd = newButton("rowAdd");
    m_rowModify = newButton("rowModify");
    m_rowRemove = newButton("rowRemove");
    m_table = new ParamTblWgt;
    m_table->setObjectName(QStringLiteral("paramTable"));
    createTable();

    batchSetStyleSheet(Style::buttonStyle(32),
                       {m_addMaterialBtn, m_modifyMaterialBtn, m_removeMaterialBtn, m_saveMaterialBtn, m_importBtn,
                        m_exportBtn, m_rowAdd, m_rowModify, m_rowRemove});
    m_toTheEndBtn->setCheckable(true);
    m_toTheEndBtn->setAutoExclusive(true);
    // Alone among its siblings an auto-exclusive button can still be
    // unchecked by a click; an exclusive group of one keeps it checked.
    m_toTheEndGroup = new QButtonGroup(this);
    m_toTheEndGroup->addButton(m_toTheEndBtn);
    m_toTheEndBtn->setStyleSheet(QStringLiteral(
        "QPushButton{color: #464646;background-color: #ffffff;padding-left: 16px;padding-right: 16px;"
        "text-align: center;border-radius: 4px;border: 1px solid #CCCCCC;}"
        "QPushButton:pressed, QPushButton:checked{background-color: #3664ae;}"));
    m_materialList->setMaximumHeight(50);
    m_printerList->setMaximumHeight(50);
    // This distance is calculated by onQDoubleSpinBoxValueChanged from the other distances and the
    // layer thickness, so it is shown but cannot be typed.
    m_secondDescentDist->setEnabled(false);

    // Needs the resolution and volume labels made above. The list's signals are not connected yet,
    // so filling it loads no materials.
    fillPrinterList();
}

void EngineerModeDlg::fillPrinterList()
{
    const QList<DatMachine> &machines = DataMgr::instance()->m_machines;
    for (const DatMachine &m : machines) {
        // The printer of the older slice-settings dialog has no exposure
        // profiles to edit.
        if (m.id == 21)
            continue;
        // The id travels as item data. List positions do not match positions in m_machines once a
        // printer has been left out, so later lookups go by this id.
        m_printerList->addItem(m.name, m.id);
    }
    // Texts for the first printer stand in until initialize() selects the real one; the volume
    // here is that of the normal platform, whereas onPlatformSizeChanged uses the configured one.
    if (m_printerList->count() > 0) {
        m_printerList->setCurrentIndex(0);
        const DatMachine &first = DataMgr::machine(m_printerList->itemData(0).toInt());
        m_resolutionValue->setText(
            QStringLiteral("X: %1    Y: %2").arg(first.resolution[0]).arg(first.resolution[1]));
        m_volumeValue->setText(volumeText(first.platform(PlatformNormal)));
    } else {
        m_resolutionValue->setText(QStringLiteral("X:    Y: "));
        m_volumeValue->setText(QStringLiteral("X:    Y:    Z:  "));
    }
}

void EngineerModeDlg::createTable()
{
    m_table->setRowCount(kHeaderRows);
    m_table->setColumnCount(kColumns);
    const int wide = chineseUi() ? 130 : 160;
    m_table->setColumnWidth(8, wide);
    m_table->setColumnWidth(10, wide);
    m_table->setMinimumHeight(352);
    m_table->horizontalHeader()->setVisible(false);
    m_table->verticalHeader()->setVisible(false);
    // Runs after the rows and columns exist, because it spans and fills their cells and then
    // widens columns from the widths set above.
    initTableHeader();
}

// Columns in the first list hold one title over all three header rows. Those in the second list
// hold a title and two sub-titles, in the same order as the two value rows mergeDataItem writes
// below them: distance over speed, or time over strength. translate() runs this again; the cells
// are then reused and just get new texts.
void EngineerModeDlg::initTableHeader()
{
    const TextId spanned[][2] = {
        {0, kStartLayer}, {1, kEndLayer}, {2, kLayerThickness}, {3, kWaitBeforeLift}, {6, kWaitAfterLift},
        {9, kWaitAfterDescent},
    };
    for (const auto &c : spanned)
        spanColTitle(0, c[0], 3, 1, tx(c[1]));
    const TextId split[][4] = {
        {4, kFirstLift, kDistance, kSpeed},     {5, kSecondLift, kDistance, kSpeed},
        {7, kFirstDescent, kDistance, kSpeed},  {8, kSecondDescent, kDistance, kSpeed},
        {10, kProjection, kTime, kStrength},
    };
    for (const auto &c : split) {
        spanColTitle(0, c[0], 1, 1, tx(c[1]));
        spanColTitle(1, c[0], 1, 1, tx(c[2]));
        spanColTitle(2, c[0], 1, 1, tx(c[3]));
    }
    fitColumnsToTexts();
}

// Widens a column whose texts would be cut off at the current font: a cell
// over several rows wraps between words, so its widest word must fit; a
// one-row cell must fit whole. Columns never shrink below their set width.
void EngineerModeDlg::fitColumnsToTexts()
{
    const QFontMetrics metrics(m_table->font());
    // Room for the item margin on both sides plus 4 spare pixels. With a style margin of 2 this
    // gives 2 * (2 + 1) + 4 = 10.
    const int padding = 2 * (m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1) + 4;
    for (int column = 0; column < m_table->columnCount(); ++column) {
        int needed = 0;
        for (int row = 0; row < m_table->rowCount(); ++row) {
            const QTableWidgetItem *it = m_table->item(row, column);
            // A cell spanning several columns is skipped, since its text does not have to fit into
            // this one.
            if (!it || m_table->columnSpan(row, column) != 1)
                continue;
            if (m_table->rowSpan(row, column) > 1) {
                for (const QString &word : it->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    needed = std::max(needed, metrics.horizontalAdvance(word));
            } else {
                needed = std::max(needed, metrics.horizontalAdvance(it->text()));
            }
        }
        // The comparison works one way, so a column widened for a large font keeps that width
        // until onFontSizeChanged sets its base width again.
        if (needed > 0 && needed + padding > m_table->columnWidth(column))
            m_table->setColumnWidth(column, needed + padding);
    }
}

void EngineerModeDlg::setupLayout()
{
    // The whole form is built inside m_content, top to bottom, and placed in a scroll area at the
    // end, so a dialog cut down to a small screen can still reach all of it.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("engineerContent"));
    auto *v = new QVBoxLayout(m_content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Material and printer rows.
    auto *materialRow = new QHBoxLayout;
    materialRow->setSpacing(8);
    materialRow->addWidget(m_materialLabel);
    materialRow->addWidget(m_materialList);
    for (QPushButton *b : {m_addMaterialBtn, m_modifyMaterialBtn, m_removeMaterialBtn, m_saveMaterialBtn,
                           m_importBtn, m_exportBtn})
        materialRow->addWidget(b);
    materialRow->addStretch();
    v->addLayout(materialRow);
    v->addSpacing(20);
    auto *printerRow = new QHBoxLayout;
    printerRow->setSpacing(8);
    printerRow->addWidget(m_printerLabel);
    printerRow->addWidget(m_printerList);
    printerRow->addSpacing(40);
    printerRow->addWidget(m_resolutionLabel);
    printerRow->addWidget(m_resolutionValue);
    printerRow->addSpacing(40);
    printerRow->addWidget(m_volumeLabel);
    printerRow->addWidget(m_volumeValue);
    printerRow->addStretch();
    v->addLayout(printerRow);
    v->addSpacing(18);
    v->addWidget(createLineWidget(1400, 3));
    v->addSpacing(19);

    // Size settings: four columns.
    auto *sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(0);
    auto *calCol = titledColumn(m_calibrationTitle);
    addLabeledBox(calCol, m_xCalLabel, m_xCal);
    addLabeledBox(calCol, m_yCalLabel, m_yCal);
    calCol->addStretch();
    auto *imgCol = titledColumn(m_imageCompTitle);
    imgCol->addWidget(m_antiAliasing);
    imgCol->addStretch();
    auto *zCol = titledColumn(m_zCompTitle);
    zCol->addStretch();
    auto *contourCol = titledColumn(m_contourTitle);
    addLabeledBox(contourCol, m_contourLabel, m_contour);
    contourCol->addStretch();
    sizeRow->addLayout(calCol);
    sizeRow->addSpacing(106);
    sizeRow->addLayout(imgCol);
    sizeRow->addSpacing(227);
    sizeRow->addLayout(zCol);
    sizeRow->addSpacing(269);
    sizeRow->addLayout(contourCol);
    sizeRow->addStretch();
    v->addLayout(sizeRow);
    v->addSpacing(18);
    v->addWidget(createLineWidget(1400, 3));
    v->addSpacing(19);

    // Print-mode settings.
    v->addWidget(m_picLabel);
    v->addSpacing(29);
    auto *boxRow = new QHBoxLayout;
    boxRow->setSpacing(8);
    boxRow->addWidget(m_printModeLabel);
    boxRow->addWidget(m_printModeList);
    boxRow->addSpacing(20);
    boxRow->addWidget(m_startLayerLabel);
    boxRow->addWidget(m_startLayer);
    boxRow->addSpacing(20);
    boxRow->addWidget(m_endLayerLabel);
    boxRow->addWidget(m_endLayer);
    boxRow->addWidget(m_toTheEndBtn);
    boxRow->addSpacing(20);
    boxRow->addWidget(m_thicknessLabel);
    boxRow->addWidget(m_thicknessList);
    boxRow->addStretch();
    v->addLayout(boxRow);
    v->addSpacing(32);

    auto *motionRow = new QHBoxLayout;
    motionRow->setContentsMargins(53, 0, 0, 0);
    motionRow->setSpacing(0);
    // Takes the gap to the next column along with the column, and a gap of 0 adds no spacing item,
    // as for the last one.
    auto addColumn = [motionRow](QLayout *column, int gapAfter) {
        motionRow->addLayout(column);
        if (gapAfter > 0)
            motionRow->addSpacing(gapAfter);
    };
    auto *waitBefore = titledColumn(m_waitBeforeLiftTitle);
    waitBefore->addWidget(m_waitBeforeLift);
    waitBefore->addStretch();
    addColumn(waitBefore, 28);
    auto *firstLift = titledColumn(m_firstLiftTitle);
    addLabeledBox(firstLift, m_firstLiftDistLabel, m_firstLiftDist);
    addLabeledBox(firstLift, m_firstLiftSpeedLabel, m_firstLiftSpeed);
    firstLift->addStretch();
    addColumn(firstLift, 18);
    // The empty label stands where the neighbouring columns have their title, which brings the
    // arrows down to the height of the distance and speed rows.
    auto *liftArrows = titledColumn(new QLabel);
    liftArrows->addWidget(m_arrows[0]);
    liftArrows->addWidget(m_arrows[1]);
    liftArrows->addStretch();
    addColumn(liftArrows, 18);
    auto *secondLift = titledColumn(m_secondLiftTitle);
    addLabeledBox(secondLift, m_secondLiftDistLabel, m_secondLiftDist);
    addLabeledBox(secondLift, m_secondLiftSpeedLabel, m_secondLiftSpeed);
    secondLift->addStretch();
    addColumn(secondLift, 28);
    auto *waitAfterLift = titledColumn(m_waitAfterLiftTitle);
    waitAfterLift->addWidget(m_waitAfterLift);
    waitAfterLift->addStretch();
    addColumn(waitAfterLift, 28);
    auto *firstDescent = titledColumn(m_firstDescentTitle);
    addLabeledBox(firstDescent, m_firstDescentDistLabel, m_firstDescentDist);
    addLabeledBox(firstDescent, m_firstDescentSpeedLabel, m_firstDescentSpeed);
    firstDescent->addStretch();
    addColumn(firstDescent, 18);
    auto *descentArrows = titledColumn(new QLabel);
    descentArrows->addWidget(m_arrows[2]);
    descentArrows->addWidget(m_arrows[3]);
    descentArrows->addStretch();
    addColumn(descentArrows, 18);
    // titledColumn takes a single widget as its title, so title and hint icon are wrapped into
    // one.
    auto *secondDescentTitle = new QWidget;
    auto *sdt = new QHBoxLayout(secondDescentTitle);
    sdt->setContentsMargins(0, 0, 0, 0);
    sdt->setSpacing(4);
    sdt->addWidget(m_secondDescentTitle);
    sdt->addWidget(m_secondDescentHint);
    sdt->addStretch();
    auto *secondDescent = titledColumn(secondDescentTitle);
    addLabeledBox(secondDescent, m_secondDescentDistLabel, m_secondDescentDist);
    addLabeledBox(secondDescent, m_secondDescentSpeedLabel, m_secondDescentSpeed);
    secondDescent->addStretch();
    addColumn(secondDescent, 29);
    auto *waitAfterDescent = titledColumn(m_waitAfterDescentTitle);
    waitAfterDescent->addWidget(m_waitAfterDescent);
    waitAfterDescent->addStretch();
    addColumn(waitAfterDescent, 29);
    auto *projection = titledColumn(m_projectionTitle);
    addLabeledBox(projection, m_projectionTimeLabel, m_projectionTime);
    addLabeledBox(projection, m_strengthLabel, m_strength);
    projection->addStretch();
    addColumn(projection, 0);
    motionRow->addStretch();
    v->addLayout(motionRow);
    v->addSpacing(32);

    auto *rowButtons = new QHBoxLayout;
    rowButtons->setSpacing(8);
    rowButtons->addWidget(m_rowAdd);
    rowButtons->addWidget(m_rowModify);
    rowButtons->addWidget(m_rowRemove);
    rowButtons->addSpacing(20);
    rowButtons->addWidget(createLineWidget(1124, 3), 0, Qt::AlignVCenter);
    rowButtons->addStretch();
    v->addLayout(rowButtons);
    v->addSpacing(20);
    v->addWidget(m_table);
    v->addStretch();

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("engineerScroll"));
    // Lets the content follow the viewport's width instead of staying at its own size hint.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content must have its layout before it is handed over, as Qt requires of setWidget. The
    // scroll area owns it from here on.
    m_scroll->setWidget(m_content);
    mainLayout()->setContentsMargins(40, 20, 40, 20);
    mainLayout()->addWidget(m_scroll);
}

void EngineerModeDlg::connectEvent()
{
    // The printer list has two handlers, which run in the order they are connected: this one
    // reloads the materials and the volume text, the later one the resolution text.
    connect(m_printerList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &EngineerModeDlg::onDeviceChanged);
    connect(m_materialList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &EngineerModeDlg::onCurrentMaterialChanged);
    connect(m_rowAdd, &QPushButton::clicked, this, &EngineerModeDlg::onAddRowData);
    connect(m_table, &ParamTblWgt::pressRowMsg, this, &EngineerModeDlg::onPressTblRow);
    connect(m_rowRemove, &QPushButton::clicked, this, &EngineerModeDlg::onRemoveTblItemBtnClicked);
    connect(m_rowModify, &QPushButton::clicked, this, &EngineerModeDlg::onModifyRowData);
    connect(m_addMaterialBtn, &QPushButton::clicked, this, &EngineerModeDlg::onAddMaterialBtnClicked);
    connect(m_removeMaterialBtn, &QPushButton::clicked, this, &EngineerModeDlg::onRemoveMaterialBtnClicked);
    connect(m_modifyMaterialBtn, &QPushButton::clicked, this, &EngineerModeDlg::onModifyMaterialBtnClicked);
    connect(m_saveMaterialBtn, &QPushButton::clicked, this, &EngineerModeDlg::onSaveMaterialBtnClicked);
    connect(m_exportBtn, &QPushButton::clicked, this, &EngineerModeDlg::exportFile);
    connect(m_importBtn, &QPushButton::clicked, this, &EngineerModeDlg::importFile);
    connect(m_printerList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &EngineerModeDlg::onCurrentDeviceChanged);
    for (QDoubleSpinBox *box : {m_xCal, m_yCal, m_contour})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &EngineerModeDlg::syncModifySizeLayoutData);
    connect(m_antiAliasing, &QCheckBox::stateChanged, this, &EngineerModeDlg::onCheckBoxStateChanged);
    for (QDoubleSpinBox *box : {m_firstLiftDist, m_secondLiftDist, m_firstDescentDist})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &EngineerModeDlg::onQDoubleSpinBoxValueChanged);
    connect(m_thicknessList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &EngineerModeDlg::onThicknessValueChanged);
    // Each distance or speed moves the limits of its partner, in both directions. The three
    // distances connected above also recompute the second descent; as that connection was made
    // first, the recalculation runs before the partner's limit moves.
    const auto changed = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    connect(m_secondLiftDist, changed, this, &EngineerModeDlg::onLimitFirstLiftDistance);
    connect(m_firstLiftDist, changed, this, &EngineerModeDlg::onLimitSecondLiftDistance);
    connect(m_secondDescentDist, changed, this, &EngineerModeDlg::onLimitFirstDecDistance);
    connect(m_firstDescentDist, changed, this, &EngineerModeDlg::onLimitSecondDecDistance);
    connect(m_secondLiftSpeed, changed, this, &EngineerModeDlg::onLimitFirstLiftSpeed);
    connect(m_firstLiftSpeed, changed, this, &EngineerModeDlg::onLimitSecondLiftSpeed);
    connect(m_secondDescentSpeed, changed, this, &EngineerModeDlg::onLimitFirstDecSpeed);
    connect(m_firstDescentSpeed, changed, this, &EngineerModeDlg::onLimitSecondDecSpeed);
    connect(m_toTheEndBtn, &QPushButton::clicked, this, &EngineerModeDlg::onToTheEndBtnClicked);
    // The shared user-interface state's fontSizeChanged and
    // platformSizeChanged reach onFontSizeChanged and onPlatformSizeChanged
    // through the dialog's owner.
}

QFrame *EngineerModeDlg::createLineWidget(double width, double height)
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    // A rule is at most the given width and shrinks with the dialog, so it
    // never makes the content wider than the controls need.
    line->setFixedHeight(static_cast<int>(height));
    line->setMaximumWidth(static_cast<int>(width));
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->setStyleSheet(QStringLiteral("QFrame{border: 0px;background: #f1f1f1;}"));
    return line;
}

void EngineerModeDlg::batchSetStyleSheet(const QString &styleSheet, const QList<QPushButton *> &buttons)
{
    for (QPushButton *b : buttons)
        b->setStyleSheet(styleSheet);
}

// ---------------------------------------------------------------- texts, sizes

bool EngineerModeDlg::chineseUi() const
{
    // An exact match: any other language code, zh_TW included, gets the Latin layout with its
    // fixed button sizes and wider table columns.
    return ConfigMgr::instance()->language == QLatin1String("zh_CN");
}

void EngineerModeDlg::translate()
{
    initTableHeader();
    setPicPix(1);
    setWindowTitle(tx(kEngineerMode));

    m_materialLabel->setText(tx(kMaterialName));
    m_addMaterialBtn->setText(tx(kAdd));
    m_modifyMaterialBtn->setText(tx(kModify));
    m_removeMaterialBtn->setText(tx(kRemove));
    m_saveMaterialBtn->setText(tx(kSave));
    m_importBtn->setText(tx(kImport));
    m_exportBtn->setText(tx(kExport));
    m_printerLabel->setText(tx(kPrinterName));
    m_resolutionLabel->setText(tx(kResolutionRatio));
    m_volumeLabel->setText(tx(kBuildVolume));

    m_calibrationTitle->setText(tx(kDimensionalCalibration));
    m_xCalLabel->setText(tx(kXCalibration));
    m_yCalLabel->setText(tx(kYCalibration));
    m_imageCompTitle->setText(tx(kImageCompensation));
    m_antiAliasing->setText(tx(kAntiAliasing));
    m_zCompTitle->setText(tx(kZAxisCompensation));
    m_contourTitle->setText(tx(kContourCompensation));
    m_contourLabel->setText(tx(kContourCompensation));

    m_printModeLabel->setText(tx(kPrintingSpeedMode));
    m_startLayerLabel->setText(tx(kStartLayer));
    m_endLayerLabel->setText(tx(kEndLayer));
    m_toTheEndBtn->setText(tx(kToTheEnd));
    m_thicknessLabel->setText(tx(kSlicingThickness));

    m_waitBeforeLiftTitle->setText(tx(kWaitBeforeLift));
    m_firstLiftTitle->setText(tx(kFirstLift));
    m_secondLiftTitle->setText(tx(kSecondLift));
    m_waitAfterLiftTitle->setText(tx(kWaitAfterLift));
    m_firstDescentTitle->setText(tx(kFirstDescent));
    m_secondDescentTitle->setText(tx(kSecondDescent));
    m_waitAfterDescentTitle->setText(tx(kWaitAfterDescent));
    m_projectionTitle->setText(tx(kProjection));
    for (QLabel *l : {m_firstLiftDistLabel, m_secondLiftDistLabel, m_firstDescentDistLabel,
                      m_secondDescentDistLabel})
        l->setText(tx(kDistance));
    for (QLabel *l : {m_firstLiftSpeedLabel, m_secondLiftSpeedLabel, m_firstDescentSpeedLabel,
                      m_secondDescentSpeedLabel})
        l->setText(tx(kSpeed));
    m_projectionTimeLabel->setText(tx(kTime));
    m_strengthLabel->setText(tx(kStrength));
    m_rowAdd->setText(tx(kAdd));
    m_rowModify->setText(tx(kModify));
    m_rowRemove->setText(tx(kRemove));

    m_secondDescentHint->setPixmap(
        QPixmap(QStringLiteral(":/msg-question")).scaled(14, 14, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The seven texts go in with one arg call, which replaces them in a single pass, so a
    // translated text containing something like %2 is not substituted again. The formula read with
    // the starting values is (3 + 5) - (5 + 0.1) = 2.9.
    m_secondDescentHint->setToolTip(QStringLiteral("%1 :\n %2 = ( %3 + %4 ) \n - ( %5 + %6 ),\n %7")
                                        .arg(tx(kAutoInfill), tx(kSecondDescent), tx(kFirstLift), tx(kSecondLift),
                                             tx(kFirstDescent), tx(kLayerThickness), tx(kAutoInfillHint)));
    // Comes after the texts, because column widths and the content's minimum width are measured
    // from them. It also redoes the picture, set for the middle level above, at the current level.
    onFontSizeChanged(currentFontLevel());
}

void EngineerModeDlg::setPicPix(int level)
{
    QPixmap pix(chineseUi() ? QStringLiteral(":/engineerMode-SketchMap")
                            : QStringLiteral(":/engineerMode-SketchMap-en"));
    // Without the picture resource a drawn one takes its place, so the label is not left empty.
    if (pix.isNull())
        pix = drawSketchMap();
    // The aspect ratio is kept, so at the large level the doubled height is what limits the size:
    // a 400 x 100 picture in a 3200 x 200 box becomes 800 x 200. At the other levels it keeps its
    // own size.
    const QSize box = level == 2 ? QSize(pix.width() * 8, pix.height() * 2) : pix.size();
    const QPixmap scaled = pix.scaled(box, Qt::KeepAspectRatio, Qt::FastTransformation);
    if (!scaled.isNull()) {
        m_picLabel->setPixmap(scaled);
        // The label is fixed to the picture, so the layout neither stretches nor crops it.
        m_picLabel->setFixedSize(scaled.size());
    }
}

// Applies a font level (0 small, 1 middle, 2 large) to everything that depends on it. The order
// matters: base column widths and control sizes, then the style sheet with the font, then the
// measuring of texts, and the dialog's own size last, as it depends on what the content needs by
// then.
void EngineerModeDlg::onFontSizeChanged(int level)
{
    const double s = Utils::fontScaleFactor(level);
    setPicPix(level);
    const bool zh = chineseUi();
    // The factor for button sizes. The Latin layout keeps 1.5 at each level, giving a height of 28
    // * 1.5 = 42 and a width of int(85 * 1.5) = 127; the Chinese layout replaces it with the
    // level's own factor.
    double f = 1.5;
    if (!zh) {
        m_materialList->setFixedSize(200, 32);
        m_printerList->setFixedSize(200, 32);
        m_xCal->setFixedWidth(static_cast<int>(100 * s));
        m_yCal->setFixedWidth(static_cast<int>(100 * s));
        m_contourLabel->setFixedWidth(static_cast<int>(170 * s));
        m_contour->setFixedWidth(static_cast<int>(93 * s));
        // Setting the widths anew also takes back what fitColumnsToTexts added to these columns
        // for another font; it widens them again below where the texts need it.
        if (level != 2) {
            m_table->setColumnWidth(8, 160);
            m_table->setColumnWidth(10, 160);
        } else {
            m_table->setColumnWidth(7, 190);
            m_table->setColumnWidth(8, 190);
            m_table->setColumnWidth(10, 220);
        }
    } else {
        m_materialList->setFixedSize(static_cast<int>(240 * s), static_cast<int>(32 * s));
        m_printerList->setFixedSize(static_cast<int>(240 * s), static_cast<int>(32 * s));
        m_contour->setFixedWidth(static_cast<int>(90 * s));
        m_table->setColumnWidth(7, 130);
        m_table->setColumnWidth(8, 130);
        m_table->setColumnWidth(10, 140);
        f = s;
    }
    const int h = static_cast<int>(28 * f);
    m_materialLabel->setFixedHeight(h);
    m_printerLabel->setFixedHeight(h);
    m_addMaterialBtn->setFixedSize(static_cast<int>(85 * f), h);
    m_modifyMaterialBtn->setFixedSize(static_cast<int>(85 * f), h);
    for (QPushButton *b : {m_removeMaterialBtn, m_saveMaterialBtn, m_importBtn, m_exportBtn, m_rowAdd, m_rowModify,
                           m_rowRemove}) {
        b->setFixedHeight(h);
        b->setMinimumWidth(static_cast<int>(80 * f));
    }

    // The content's text follows the level's font size (12, 16 or 21 px);
    // a style sheet, because the controls' own style sheets would not take
    // a font set on their parent.
    static const int kFontPx[] = {12, 16, 21};
    // The clamp keeps a level outside 0 to 2 from reading past the table of font sizes.
    m_content->setStyleSheet(QStringLiteral("QWidget{background: #ffffff;font-size: %1px;}")
                                 .arg(kFontPx[std::clamp(level, 0, 2)]));
    m_content->ensurePolished();
    // Measures with the table's font, so it has to follow the style sheet change and the polishing
    // that applies it.
    fitColumnsToTexts();

    // The Latin layout's buttons keep their middle-level size, so at the
    // small level the content can need more than the level's width: widen
    // to it (within the screen) rather than cut off the last buttons. The
    // height stays the level's; the content scrolls vertically.
    const DlgScreen screen = m_screenSource();
    QSize size = engineerDlgSize(level, zh, screen);
    m_content->ensurePolished();
    const QMargins margins = mainLayout()->contentsMargins();
    // What the dialog needs beside the content: its side margins and room for the vertical scroll
    // bar, counted whether or not the bar is showing.
    const int chrome = margins.left() + margins.right() + m_scroll->verticalScrollBar()->sizeHint().width();
    const int contentWidth = m_content->minimumSizeHint().width() + chrome;
    // For example, 1400 of content with margins of 40 + 40 and a 17 pixel bar needs 1497, more
    // than the middle level's 1326. The dialog becomes 1497 wide, or 1366 if that is all the
    // screen offers. The outer max keeps a narrow screen from making it smaller than the level's
    // size.
    if (contentWidth > size.width())
        size.setWidth(std::max(size.width(), std::min(contentWidth, screen.available.width())));
    setFixedSize(size.width(), size.height());
    Utils::needAdjustSize(this);
}

void EngineerModeDlg::adjustSize()
{
    TitleDlg::adjustSize();
}

void EngineerModeDlg::showEvent(QShowEvent *event)
{
    // The level may have changed while the dialog was hidden, so sizes are applied again before it
    // appears.
    onFontSizeChanged(currentFontLevel());
    TitleDlg::showEvent(event);
}

void EngineerModeDlg::setWndPos()
{
    // Centres by the dialog's present width and height, so the size has to be final when this is
    // called.
    const QPoint pos = engineerDlgPos(QSize(width(), height()), m_screenSource().available);
    move(pos.x(), pos.y());
}

// ---------------------------------------------------------------- opening, closing

void EngineerModeDlg::setMachineIdSource(std::function<DMachineId()> source)
{
    // An empty source is allowed: initialize() then falls back to machine id 20.
    m_machineIdSource = std::move(source);
}

void EngineerModeDlg::setScreenSource(std::function<DlgScreen()> source)
{
    // An empty source brings back the real screen, because the sizing and placing code calls
    // m_screenSource without testing it.
    m_screenSource = source ? std::move(source) : std::function<DlgScreen()>(primaryScreen);
}

void EngineerModeDlg::setMaterialSource(MaterialSource source)
{
    m_materialSource = std::move(source);
}

int EngineerModeDlg::exec()
{
    // Shown before the modal loop starts, so it must be modal from the
    // first show: QDialog::exec does not make a visible dialog modal.
    setModal(true);
    // Clears a minimised or maximised state left from an earlier run, so the dialog opens at its
    // fixed size.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    showNormal();
    // Follows the show because showEvent sets the size that centring uses. The materials are
    // loaded after that and before the modal loop begins.
    setWndPos();
    initialize();
    return TitleDlg::exec();
}

void EngineerModeDlg::initialize()
{
    // Restarts the dialog for the configured machine. Names recorded as modified and profiles
    // edited in an earlier run are dropped here, so each opening begins with freshly loaded data.
    const DMachineId id = m_machineIdSource ? m_machineIdSource() : 20;
    {
        // Selecting the printer here must not load its materials twice: they
        // are loaded once below.
        QSignalBlocker block(m_printerList);
        // findData gives -1 for a machine that is not in the list, such as id 21, which
        // fillPrinterList leaves out. Nothing is selected then and the two label updates below
        // return early, but the materials are still requested for id.
        m_printerList->setCurrentIndex(m_printerList->findData(id));
    }
    // With the list's signals blocked its handlers did not run, so the resolution and volume texts
    // are refreshed by hand.
    onCurrentDeviceChanged(m_printerList->currentIndex());
    onPlatformSizeChanged();
    m_nameTable.clear();
    m_profiles.clear();
    m_modifiedNames.clear();
    m_selectedPair = -1;
    reloadMaterials(id);
    setBtnState();
}

void EngineerModeDlg::reloadMaterials(DMachineId id)
{
    QStringList names;
    RefProfiles profiles;
    // Without an installed source updateMaterialCmb does the loading. An installed one fills both
    // lists, and entry i of names must belong to entry i of profiles, because a list index is used
    // directly as a profile index.
    if (!m_materialSource) {
        updateMaterialCmb(id);
        return;
    }
    m_materialSource(id, names, profiles);
    setMaterials(names, std::move(profiles));
}

void EngineerModeDlg::setMaterials(const QStringList &names, RefProfiles profiles)
{
    // The profiles are replaced before anything is displayed, as the loading below reads them
    // through m_curMaterial.
    m_profiles = std::move(profiles);
    {
        // Clearing and refilling would otherwise fire onCurrentMaterialChanged midway, with an
        // index of -1 and again for the first name added.
        QSignalBlocker block(m_materialList);
        m_materialList->clear();
        m_materialList->addItems(names);
    }
    m_curMaterial = 0;
    m_selectedPair = -1;
    m_table->clearAllBackgroundColor();
    if (m_materialList->count() > 0) {
        // Adding names to the empty list already made the first one current, so this emits no
        // signal. The handler is therefore called directly, which loads the material once.
        m_materialList->setCurrentIndex(0);
        onCurrentMaterialChanged(0);
    } else {
        // No material: the editors show their defaults and the table only
        // its header.
        reloadShowData(0);
    }
    setBtnState();
}

// Notes the shown material as having unsaved sections, each name once. A list that is not empty is
// what makes confirmDiscard ask.
void EngineerModeDlg::recordMaterialModify()
{
    const QString name = m_materialList->currentText();
    if (!name.isEmpty() && !m_modifiedNames.contains(name))
        m_modifiedNames.append(name);
}

// True means closing may go on: nothing is unsaved, or the question was answered with button 0,
// Yes.
bool EngineerModeDlg::confirmDiscard()
{
    if (m_modifiedNames.isEmpty())
        return true;
    return MsgDlg::question(this, tx(kError), tx(kNotSavedQuit)) == 0;
}

void EngineerModeDlg::closeEvent(QCloseEvent *event)
{
    if (!confirmDiscard()) {
        event->ignore();
        return;
    }
    // QDialog's close handling calls reject(), which would ask the same question a second time;
    // the flag lets it through. It is lowered again afterwards, so a later Escape asks anew.
    m_closeConfirmed = true;
    TitleDlg::closeEvent(event);
    m_closeConfirmed = false;
}

void EngineerModeDlg::reject()
{
    // Escape and the title bar's close button end the dialog through reject
    // without a close event; they ask about unsaved sections too.
    if (m_closeConfirmed || confirmDiscard())
        TitleDlg::reject();
}

bool EngineerModeDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Wheel events on the boxes this filter is installed on go no further, so scrolling through
    // the form with the pointer over an editor does not change its value.
    if (event->type() == QEvent::Wheel
        && (qobject_cast<QAbstractSpinBox *>(watched) || qobject_cast<QComboBox *>(watched)))
        return true;
    return TitleDlg::eventFilter(watched, event);
}

// Reads the material list and the table's row count, so it must run after either of them changes.
// Add stays available for a material without sections, while Modify and Remove need at least one
// row below the header.
void EngineerModeDlg::setBtnState()
{
    const bool hasMaterial = m_materialList->count() > 0;
    m_addMaterialBtn->setEnabled(true);
    m_importBtn->setEnabled(true);
    for (QPushButton *b : {m_modifyMaterialBtn, m_removeMaterialBtn, m_saveMaterialBtn, m_exportBtn, m_rowAdd})
        b->setEnabled(hasMaterial);
    const bool hasRows = hasMaterial && m_table->rowCount() > kHeaderRows;
    m_rowModify->setEnabled(hasRows);
    m_rowRemove->setEnabled(hasRows);
}

// ---------------------------------------------------------------- printer

DMachineId EngineerModeDlg::currentPrinterId(bool *ok) const
{
    // With nothing selected ok is false and the returned 0 is no id, so callers test ok before
    // using it.
    const int index = m_printerList->currentIndex();
    *ok = index >= 0;
    return *ok ? m_printerList->itemData(index).toInt() : 0;
}

// Looks the machine up by the shown name, the first match winning, and returns a
// default-constructed machine if none has it.
DatMachine EngineerModeDlg::getCurSelectMachineInfo() const
{
    const QString name = m_printerList->currentText();
    for (const DatMachine &m : DataMgr::instance()->m_machines) {
        if (m.name == name)
            return m;
    }
    return DatMachine();
}

void EngineerModeDlg::onDeviceChanged(int)
{
    bool ok = false;
    const DMachineId id = currentPrinterId(&ok);
    // Updates the volume before the materials are loaded. Without a selected printer the old
    // materials stay as they are.
    onPlatformSizeChanged();
    if (ok)
        reloadMaterials(id);
}

void EngineerModeDlg::onCurrentDeviceChanged(int)
{
    bool ok = false;
    const DMachineId id = currentPrinterId(&ok);
    if (!ok)
        return;
    const DatMachine &m = DataMgr::machine(id);
    m_resolutionValue->setText(QStringLiteral("X: %1    Y: %2").arg(m.resolution[0]).arg(m.resolution[1]));
}

void EngineerModeDlg::onPlatformSizeChanged()
{
    bool ok = false;
    const DMachineId id = currentPrinterId(&ok);
    if (!ok)
        return;
    const DatMachine &m = DataMgr::machine(id);
    // The platform size comes from the settings for this machine, so the text has to be refreshed
    // when that setting changes as well as on a change of printer.
    m_volumeValue->setText(volumeText(m.platform(ConfigMgr::platformSize(id))));
}

// ---------------------------------------------------------------- material and size settings

ref_config_t *EngineerModeDlg::currentProfile() const
{
    // Null covers both an index outside the list and an entry without a profile, so callers need
    // one test. The pointer stays owned by m_profiles and must not be kept past the next
    // setMaterials or initialize.
    if (m_curMaterial < 0 || m_curMaterial >= static_cast<int>(m_profiles.size()))
        return nullptr;
    return m_profiles[m_curMaterial].get();
}

void EngineerModeDlg::onCurrentMaterialChanged(int index)
{
    // An index of -1 means the list has no current item. The index goes back to 0 and the editors
    // keep what they show.
    if (index < 0) {
        m_curMaterial = 0;
        return;
    }
    // Set before the reload, because the table and section code find the profile through
    // m_curMaterial and not through the index passed along.
    m_curMaterial = index;
    reloadShowData(index);
}

void EngineerModeDlg::reloadShowData(int index)
{
    // With no profiles at all, the editors go back to their defaults and the table to its header.
    if (index == 0 && m_profiles.empty()) {
        intValue();
        initPrintModeValue(false);
        m_table->setRowCount(kHeaderRows);
        setBtnState();
        return;
    }
    if (m_profiles.empty() || index < 0 || index >= static_cast<int>(m_profiles.size()) || !m_profiles[index])
        return;
    reloadSizeLayoutData(m_profiles[index]->image);
    // The table comes first because building it sorts the sections; row 0 below then means the
    // first section in sorted order, which is loaded into the editors.
    reloadPrintModeLayout();
    onPressTblRow(0);
    // Row buttons follow the shown table, so an empty one offers no Modify
    // or Remove.
    setBtnState();
}

void EngineerModeDlg::reloadSizeLayoutData(const bvslicer::ref_image_t &image)
{
    // The image passed in belongs to the profile being shown. Unblocked, setting the first box
    // would run syncModifySizeLayoutData, which writes all three boxes, and the previous
    // material's Y and contour values would overwrite this one's before they are read.
    const QSignalBlocker b1(m_xCal), b2(m_yCal), b3(m_contour), b4(m_antiAliasing);
    setFitted(m_xCal, image.adjustX);
    setFitted(m_yCal, image.adjustY);
    m_antiAliasing->setChecked(image.xyAliasing);
    setFitted(m_contour, image.outlineOffset);
}

void EngineerModeDlg::syncModifySizeLayoutData(double)
{
    ref_config_t *profile = currentProfile();
    if (!profile)
        return;
    // Writes all three values whichever box changed, straight into the loaded profile and without
    // a button press. They are therefore right only while the boxes show the current profile.
    profile->image.adjustX = m_xCal->value();
    profile->image.adjustY = m_yCal->value();
    profile->image.outlineOffset = m_contour->value();
}

void EngineerModeDlg::onCheckBoxStateChanged(int state)
{
    ref_config_t *profile = currentProfile();
    if (!profile)
        return;
    // A partially checked state would count as on.
    profile->image.xyAliasing = state != Qt::Unchecked;
}

void EngineerModeDlg::intValue()
{
    {
        // Blocked so that putting the defaults into the boxes does not write them into the current
        // profile.
        const QSignalBlocker b1(m_xCal), b2(m_yCal), b3(m_contour), b4(m_antiAliasing);
        setupDoubleBox(m_xCal, 1, 200, 100, 2, 1, QStringLiteral("%"));
        setupDoubleBox(m_yCal, 1, 200, 100, 2, 1, QStringLiteral("%"));
        m_antiAliasing->setChecked(true);
        setupDoubleBox(m_contour, -10, 10, 0, 2, 1, QStringLiteral("mm"));
    }
    for (QDoubleSpinBox *box : {m_xCal, m_yCal, m_contour})
        box->installEventFilter(this);
}

// fill is true for the constructor's call, which adds the list items; later calls reset values
// alone, since adding again would duplicate the entries. Those later calls run with the handlers
// connected.
void EngineerModeDlg::initPrintModeValue(bool fill)
{
    if (fill) {
        m_printModeList->addItem(QStringLiteral("DLP"));
        m_printModeList->setCurrentIndex(0);
        m_printModeList->installEventFilter(this);
    }
    for (QSpinBox *box : {m_startLayer, m_endLayer}) {
        box->setRange(1, 99999);
        box->setValue(1);
        box->installEventFilter(this);
    }
    if (fill) {
        const QStringList &texts = layerThicknessTexts();
        // The item data is the position in the list, not a thickness; readers of the thickness
        // parse the item's text.
        for (int i = 0; i < texts.size(); ++i)
            m_thicknessList->addItem(QStringLiteral("%1mm").arg(texts[i]), i);
    }
    m_thicknessList->setCurrentIndex(4);
    // Installing the same filter again does not add a second one, so this is fine on repeated
    // calls.
    m_thicknessList->installEventFilter(this);

    const QString s = QStringLiteral("s"), mm = QStringLiteral("mm"), mms = QStringLiteral("mm/s");
    // The suffix is a reference, which works because the three strings above outlive the array.
    struct Init {
        QDoubleSpinBox *box;
        double min, max, value;
        int decimals;
        double step;
        const QString &suffix;
    } const inits[] = {
        {m_waitBeforeLift, 0.4, 10, 0.4, 2, 0.1, s},
        {m_firstLiftDist, 3, 4.999, 3, 3, 0.1, mm},
        {m_firstLiftSpeed, 1, 1.5, 1.5, 2, 0.1, mms},
        {m_secondLiftDist, 5, 10, 5, 3, 0.1, mm},
        {m_secondLiftSpeed, 1.51, 4, 4, 2, 0.1, mms},
        {m_waitAfterLift, 0.1, 10, 0.1, 2, 0.1, s},
        {m_firstDescentDist, 5, 10, 5, 3, 0.1, mm},
        {m_firstDescentSpeed, 1.51, 4, 4, 2, 0.1, mms},
        {m_secondDescentDist, 0.001, 4.999, 2.9, 3, 1, mm},
        {m_secondDescentSpeed, 1, 1.5, 1.5, 2, 0.1, mms},
        {m_waitAfterDescent, 1, 10, 1, 2, 0.1, s},
        {m_projectionTime, 1, 50, 2, 2, 0.1, s},
    };
    // The starting ranges already respect the links between editors: the first lift ends at 4.999
    // mm where the second begins at 5, and the slow moves end at 1.5 mm/s where the fast ones
    // begin at 1.51. The second descent's 2.9 mm is (3 + 5) - (5 + 0.1), the hint's formula for a
    // 0.1 mm layer.
    for (const Init &i : inits) {
        setupDoubleBox(i.box, i.min, i.max, i.value, i.decimals, i.step, i.suffix);
        i.box->installEventFilter(this);
    }
    m_strength->setRange(100, 12000);
    m_strength->setValue(7500);
    m_strength->setSuffix(QStringLiteral("uw/cm2"));
    m_strength->installEventFilter(this);
    // Shown but not editable: the strength comes from this default or from a loaded section, and
    // is stored with each section all the same.
    m_strength->setEnabled(false);
}

// ---------------------------------------------------------------- sections

void EngineerModeDlg::packageTableData(ref_dlp_section_t *section) const
{
    const auto motion = [](bvslicer::ref_dlp_motion_t &m, const QDoubleSpinBox *dist, const QDoubleSpinBox *speed) {
        m.dist = dist->value();
        m.speed = speed->value();
        m.accDecTime = kMotionAccDecTime;
    };
    // The editors are named by order, the fields by speed. Lifting starts slow and descending
    // starts fast, so the first lift is slowLift but the first descent is fastDrop; backFillData
    // has to use the same pairing.
    motion(section->slowLift, m_firstLiftDist, m_firstLiftSpeed);
    motion(section->fastLift, m_secondLiftDist, m_secondLiftSpeed);
    motion(section->fastDrop, m_firstDescentDist, m_firstDescentSpeed);
    motion(section->slowDrop, m_secondDescentDist, m_secondDescentSpeed);
    section->projector.releaseTime = m_waitBeforeLift->value();
    section->projector.breatheTime = m_waitAfterLift->value();
    section->projector.settleTime = m_waitAfterDescent->value();
    section->projector.baseTime = m_projectionTime->value();
    section->projector.lightIntensity = static_cast<double>(m_strength->value());
    // Layers count from 1 in the editors and from 0 in the section, so 1 to 10 is stored as 0 to
    // 9. With the to-the-end button checked, the marker is stored and the end editor's number is
    // ignored.
    section->general.firstLayer = m_startLayer->value() - 1;
    section->general.lastLayer = m_toTheEndBtn->isChecked() ? kLayerToTheEnd : m_endLayer->value() - 1;
    // Parsed from the entry's text, because its item data is a list position.
    section->general.layerHeight = removeUnit(m_thicknessList->currentText());
    section->general.printMode = bvslicer::refDlp;
}

void EngineerModeDlg::backFillData(const ref_section_t &section)
{
    // A section of another type gives null. Its motion values are not loaded then, while the
    // projector, layer and thickness values below still are.
    const auto *dlp = dynamic_cast<const ref_dlp_section_t *>(&section);
    QDoubleSpinBox *const linked[] = {m_firstLiftDist, m_firstLiftSpeed, m_secondLiftDist, m_secondLiftSpeed,
                                      m_firstDescentDist, m_firstDescentSpeed, m_secondDescentDist,
                                      m_secondDescentSpeed};
    {
        // The limits linking the motion editors were set from the section
        // shown before; loading this one against them would clamp its valid
        // values (a slow first descent under the previous second descent's
        // speed, say). So every linked editor first gets the widest range its
        // limits can give, the values go in, and the limits follow from the
        // loaded values afterwards. Values outside even those ranges are
        // clamped into them.
        std::vector<std::unique_ptr<QSignalBlocker>> blockers;
        // Blocked together, so a value going in neither moves a partner's limit nor starts the
        // calculation of the second descent while the set is half loaded.
        for (QDoubleSpinBox *box : linked)
            blockers.push_back(std::make_unique<QSignalBlocker>(box));
        m_firstLiftDist->setRange(3, 9.999);
        m_firstLiftSpeed->setRange(1, 1.5);
        m_secondLiftDist->setRange(5, 10);
        m_secondLiftSpeed->setRange(1.01, 4);
        m_firstDescentDist->setRange(5, 10);
        m_firstDescentSpeed->setRange(1.01, 4);
        m_secondDescentDist->setRange(0.001, 9.999);
        m_secondDescentSpeed->setRange(1, 1.5);
        if (dlp) {
            setFitted(m_firstLiftDist, dlp->slowLift.dist);
            setFitted(m_firstLiftSpeed, dlp->slowLift.speed);
            setFitted(m_secondLiftDist, dlp->fastLift.dist);
            setFitted(m_secondLiftSpeed, dlp->fastLift.speed);
            setFitted(m_firstDescentDist, dlp->fastDrop.dist);
            setFitted(m_firstDescentSpeed, dlp->fastDrop.speed);
            setFitted(m_secondDescentDist, dlp->slowDrop.dist);
            setFitted(m_secondDescentSpeed, dlp->slowDrop.speed);
        }
    }
    // Runs after the block above has ended, so the handlers work again and a limit that changes a
    // value passes the change on.
    applyLinkedLimits();

    setFitted(m_waitBeforeLift, section.projector.releaseTime);
    setFitted(m_waitAfterLift, section.projector.breatheTime);
    setFitted(m_waitAfterDescent, section.projector.settleTime);
    setFitted(m_projectionTime, section.projector.baseTime);
    setFitted(m_strength, section.projector.lightIntensity);
    m_startLayer->setValue(section.general.firstLayer + 1);
    // setChecked does not emit clicked, so onToTheEndBtnClicked does not run and the end editor is
    // enabled or disabled here by hand.
    if (section.general.lastLayer == kLayerToTheEnd) {
        m_toTheEndBtn->setChecked(true);
        m_endLayer->setEnabled(false);
    } else {
        // Back to counting from 1: a stored last layer of 9 is shown as 10.
        m_endLayer->setValue(section.general.lastLayer + 1);
        // The checked button of an exclusive group cannot be unchecked
        // directly.
        m_toTheEndGroup->setExclusive(false);
        m_toTheEndBtn->setChecked(false);
        m_toTheEndGroup->setExclusive(true);
        m_endLayer->setEnabled(true);
    }
    const int thickness = layerThicknessIndex(section.general.layerHeight);
    // A combo box signals real changes only, so for an unchanged thickness the handler is called
    // directly. Either way the second descent distance ends up calculated from the values now
    // shown, replacing the one loaded above.
    if (thickness != m_thicknessList->currentIndex())
        m_thicknessList->setCurrentIndex(thickness);
    else
        onThicknessValueChanged(thickness);
}

// Derives the limits from the values now in the editors. The handlers share valueChanged's
// signature but ignore the argument, hence the zeros. Each reads its partner's current value, so a
// later call sees what an earlier one may have clamped.
void EngineerModeDlg::applyLinkedLimits()
{
    onLimitFirstLiftDistance(0);
    onLimitSecondLiftDistance(0);
    onLimitFirstDecDistance(0);
    onLimitSecondDecDistance(0);
    onLimitFirstLiftSpeed(0);
    onLimitSecondLiftSpeed(0);
    onLimitFirstDecSpeed(0);
    onLimitSecondDecSpeed(0);
}

void EngineerModeDlg::reloadPrintModeLayout()
{
    ref_config_t *profile = currentProfile();
    if (m_profiles.empty() || !profile)
        return;
    const int n = static_cast<int>(profile->sections.size());
    // Three sections give 3 + 2 * 3 = 9 rows. This also shrinks the table when the new material
    // has fewer sections, which mergeDataItem does not do for a count above zero.
    m_table->setRowCount(kHeaderRows + 2 * n);
    mergeDataItem(n);
}

void EngineerModeDlg::mergeDataItem(const int &count)
{
    if (count < 1 || m_profiles.empty()) {
        m_table->setRowCount(kHeaderRows);
        return;
    }
    ref_config_t *profile = currentProfile();
    if (!profile)
        return;
    // The sort changes the profile itself, so that row pair i always shows sections[i]. Selecting,
    // modifying and removing find their section by halving the row and depend on this.
    sortSections(profile->sections);
    // Bounded by the sections that exist, so a count that is too large cannot index past them.
    const int n = std::min(count, static_cast<int>(profile->sections.size()));
    if (m_table->rowCount() < kHeaderRows + 2 * n)
        m_table->setRowCount(kHeaderRows + 2 * n);
    const QString mm = cellUnit("mm"), s = cellUnit("s"), mms = cellUnit("mm/s"), uw = cellUnit("uw/cm2");
    for (int i = 0; i < n; ++i) {
        const ref_section_t &sec = *profile->sections[i];
        // The upper row of the pair: section 2 starts at row 7 and its speeds and strength go into
        // row 8.
        const int r = kHeaderRows + 2 * i;
        spanColTitle(r, 0, 2, 1, QString::number(sec.general.firstLayer + 1));
        spanColTitle(r, 1, 2, 1,
                     sec.general.lastLayer == kLayerToTheEnd ? QStringLiteral("the End")
                                                            : QString::number(sec.general.lastLayer + 1));
        spanColTitle(r, 2, 2, 1, cellNumber(sec.general.layerHeight, mm));
        spanColTitle(r, 3, 2, 1, cellNumber(sec.projector.releaseTime, s));
        spanColTitle(r, 6, 2, 1, cellNumber(sec.projector.breatheTime, s));
        spanColTitle(r, 9, 2, 1, cellNumber(sec.projector.settleTime, s));
        const auto *dlp = dynamic_cast<const ref_dlp_section_t *>(&sec);
        // Writes distance over speed into a column's two rows, or empties both for a section
        // without motion data, so texts of the section shown there before do not remain. Spans of
        // 0 leave the cells unmerged.
        const auto motion = [&](int column, const bvslicer::ref_dlp_motion_t *m) {
            spanColTitle(r, column, 0, 0, m ? cellNumber(m->dist, mm) : QString());
            spanColTitle(r + 1, column, 0, 0, m ? cellNumber(m->speed, mms) : QString());
        };
        motion(4, dlp ? &dlp->slowLift : nullptr);
        motion(5, dlp ? &dlp->fastLift : nullptr);
        motion(7, dlp ? &dlp->fastDrop : nullptr);
        motion(8, dlp ? &dlp->slowDrop : nullptr);
        spanColTitle(r, 10, 0, 0, cellNumber(sec.projector.baseTime, s));
        spanColTitle(r + 1, 10, 0, 0, cellNumber(sec.projector.lightIntensity, uw));
    }
}

void EngineerModeDlg::spanColTitle(int row, int column, int rowSpan, int columnSpan, const QString &text)
{
    // A span of 0 means the cell's span is left alone. A 1 x 1 span is passed on just where the
    // cell is merged at present, to split it; on a plain cell Qt would have nothing to do and
    // would warn.
    if (rowSpan != 0 && columnSpan != 0 && (rowSpan > 1 || columnSpan > 1
                                           || m_table->rowSpan(row, column) > 1
                                           || m_table->columnSpan(row, column) > 1))
        m_table->setSpan(row, column, rowSpan, columnSpan);
    // An existing item is reused, which keeps repeated filling cheap. A new one belongs to the
    // table once set, and without flags it can be neither edited nor selected; row choice arrives
    // through the table's pressRowMsg instead.
    QTableWidgetItem *it = m_table->item(row, column);
    if (!it) {
        it = new QTableWidgetItem;
        it->setTextAlignment(Qt::AlignCenter);
        it->setFlags(Qt::NoItemFlags);
        m_table->setItem(row, column, it);
    }
    it->setText(text);
}

double EngineerModeDlg::removeUnit(const QString &text)
{
    // The leading :: picks the free function; without it this method would call itself without
    // end.
    return ::removeUnit(text);
}

void EngineerModeDlg::onPressTblRow(int row)
{
    // Holds a table row counted from below the header, not a pair number, so it is halved wherever
    // a section is needed: rows 4 and 5 both mean section 2. -1 means no selection.
    m_selectedPair = row;
    ref_config_t *profile = currentProfile();
    if (row == -1 || m_profiles.empty() || !profile)
        return;
    const int index = row / 2;
    // A row without a section, such as row 0 of an empty profile, puts the default values into the
    // editors.
    if (index < 0 || index >= static_cast<int>(profile->sections.size()) || !profile->sections[index]) {
        initPrintModeValue(false);
        return;
    }
    backFillData(*profile->sections[index]);
}

void EngineerModeDlg::onAddRowData()
{
    ref_config_t *profile = currentProfile();
    if (m_profiles.empty() || !profile)
        return;
    auto section = std::make_shared<ref_dlp_section_t>();
    // The section is built and checked apart from the profile, so a rejected one leaves the
    // profile and the table untouched.
    packageTableData(section.get());
    if (!verifyDataLegality(section.get(), false))
        return;
    profile->sections.push_back(section);
    const int n = static_cast<int>(profile->sections.size());
    m_table->setRowCount(kHeaderRows + 2 * n);
    // Sorts the new section from the end of the list to its place and redraws the rows, for which
    // the table has just been enlarged.
    mergeDataItem(n);
    setBtnState();
    recordMaterialModify();
}

void EngineerModeDlg::onModifyRowData()
{
    if (m_selectedPair == -1 || m_profiles.empty())
        return;
    // Asked before the editors are read; any answer but button 0 leaves everything as it was.
    if (MsgDlg::question(this, tx(kConfirmModification), tx(kConfirmModificationText)) != 0)
        return;
    auto section = std::make_shared<ref_dlp_section_t>();
    packageTableData(section.get());
    // The true tells the check to leave out the section being replaced. Otherwise changing layers
    // 1-10 to 1-12 would be refused for overlapping its own old range.
    if (!verifyDataLegality(section.get(), true))
        return;
    ref_config_t *profile = currentProfile();
    const int index = m_selectedPair / 2;
    if (!profile || index < 0 || index >= static_cast<int>(profile->sections.size()))
        return;
    // A new object takes the slot, so the old section stays whole up to this point. The table is
    // then sorted and redrawn, as the layer range may have changed.
    profile->sections[index] = section;
    mergeDataItem(static_cast<int>(profile->sections.size()));
    recordMaterialModify();
}

void EngineerModeDlg::onRemoveTblItemBtnClicked()
{
    if (m_selectedPair == -1 || m_profiles.empty())
        return;
    ref_config_t *profile = currentProfile();
    if (!profile)
        return;
    const int index = m_selectedPair / 2;
    if (index >= 0 && index < static_cast<int>(profile->sections.size())) {
        profile->sections.erase(profile->sections.begin() + index);
        // Counted after the erase, so the table loses the pair's two rows. With no section left
        // mergeDataItem cuts it down to the header.
        const int n = static_cast<int>(profile->sections.size());
        m_table->setRowCount(kHeaderRows + 2 * n);
        mergeDataItem(n);
        // The row now belongs to the next section or to none, so the selection is dropped; another
        // Remove does nothing until a row is pressed.
        m_selectedPair = -1;
        m_table->clearAllBackgroundColor();
    }
    setBtnState();
    recordMaterialModify();
}

void EngineerModeDlg::onToTheEndBtnClicked(bool clicked)
{
    m_toTheEndBtn->setChecked(clicked);
    // The end layer has no meaning while the section runs to the end. As the button's exclusive
    // group keeps it checked on a second click, releasing it takes lifting the exclusivity, as
    // backFillData does.
    m_endLayer->setEnabled(!clicked);
}

void EngineerModeDlg::onQDoubleSpinBoxValueChanged(double)
{
    // Follows the formula in the hint: lifts of 3 and 5, a first descent of 5 and a 0.1 layer give
    // 3 + 5 - (5 + 0.1) = 2.9. setValue clamps the result to the box's present range, and a
    // changed value moves the first descent's limits in turn.
    m_secondDescentDist->setValue(autoSecondDescentDistance(m_firstLiftDist->value(), m_secondLiftDist->value(),
                                                            m_firstDescentDist->value(),
                                                            removeUnit(m_thicknessList->currentText())));
}

void EngineerModeDlg::onThicknessValueChanged(int)
{
    onQDoubleSpinBoxValueChanged(0);
}

// One of eight handlers that keep a pair of editors consistent: each takes the partner's value and
// sets this editor's range from it. A range that clamps the value makes the box signal, which runs
// the partner's handler; since a box signals real changes only, the exchange stops once both
// values hold.
void EngineerModeDlg::onLimitFirstLiftDistance(double)
{
    const EditorRange r = firstLiftDistanceRange(m_secondLiftDist->value());
    m_firstLiftDist->setRange(r.min, r.max);
}

void EngineerModeDlg::onLimitSecondLiftDistance(double)
{
    const EditorRange r = secondLiftDistanceRange(m_firstLiftDist->value());
    m_secondLiftDist->setRange(r.min, r.max);
}

void EngineerModeDlg::onLimitFirstDecDistance(double)
{
    const EditorRange r = firstDescentDistanceRange(m_secondDescentDist->value());
    m_firstDescentDist->setRange(r.min, r.max);
}

void EngineerModeDlg::onLimitSecondDecDistance(double)
{
    // The maximum alone moves with the first descent; the minimum stays at the 0.001 set when the
    // editors were initialised.
    m_secondDescentDist->setMaximum(secondDescentDistanceMax(m_firstDescentDist->value()));
}

// Speeds are linked like the distances but separately from them, so changing a speed does not
// recalculate the second descent distance.
void EngineerModeDlg::onLimitFirstLiftSpeed(double)
{
    const EditorRange r = firstLiftSpeedRange(m_secondLiftSpeed->value());
    m_firstLiftSpeed->setRange(r.min, r.max);
}

void EngineerModeDlg::onLimitSecondLiftSpeed(double)
{
    const EditorRange r = secondLiftSpeedRange(m_firstLiftSpeed->value());
    m_secondLiftSpeed->setRange(r.min, r.max);
}

// For the descent the first move is the fast one, with a starting range of 1.51 to 4 mm/s against
// 1 to 1.5 for the second, the reverse of the lift. The range functions are therefore not
// interchangeable between lift and descent.
void EngineerModeDlg::onLimitFirstDecSpeed(double)
{
    const EditorRange r = firstDescentSpeedRange(m_secondDescentSpeed->value());
    m_firstDescentSpeed->setRange(r.min, r.max);
}

void EngineerModeDlg::onLimitSecondDecSpeed(double)
{
    const EditorRange r = secondDescentSpeedRange(m_firstDescentSpeed->value());
    m_secondDescentSpeed->setRange(r.min, r.max);
}

bool EngineerModeDlg::verifyDataLegality(ref_dlp_section_t *section, bool isModify)
{
    const ref_config_t *profile = currentProfile();
    static const RefSections kNone;
    // Without a profile the section is still checked, against an empty list.
    const RefSections &sections = profile ? profile->sections : kNone;
    // The selected row is halved to a section index, so row 5 leaves out section 2; -1 leaves out
    // none, as when adding.
    const int skip = (isModify && m_selectedPair >= 0) ? m_selectedPair / 2 : -1;
    const SectionFault fault = checkSection(*section, sections, skip);
    if (fault == SectionFault::None)
        return true;
    // The user is told here, so callers just stop when the result is false.
    MsgDlg::warning(this, tx(kError), sectionFaultText(fault, *section));
    return false;
}

bool EngineerModeDlg::judgeLayerRepeat(int first, int last, bool isModify) const
{
    const ref_config_t *profile = currentProfile();
    // With no profile there is nothing to overlap.
    if (!profile)
        return false;
    const int skip = (isModify && m_selectedPair >= 0) ? m_selectedPair / 2 : -1;
    return rangeOverlapsAny(first, last, profile->sections, skip);
}

bool EngineerModeDlg::verifyIntervalContinuity() const
{
    // Checks the material selected in the list and reads its index directly rather than through
    // m_curMaterial. No selection or a missing profile counts as continuous, so neither is
    // reported as a gap.
    const int index = m_materialList->currentIndex();
    if (index < 0 || index >= static_cast<int>(m_profiles.size()) || !m_profiles[index])
        return true;
    return sectionsContinuous(m_profiles[index]->sections);
}

// Takes the sections as an argument, so a set that is not in m_profiles can be checked by the same
// rule.
bool EngineerModeDlg::verifyIntervalContinuity(const RefSections &sections)
{
    return sectionsContinuous(sections);
}

bool EngineerModeDlg::verifyFirstLayerLegality(const RefSections &sections)
{
    return firstLayerValid(sections);
}
