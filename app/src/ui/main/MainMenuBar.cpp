#include "MainMenuBar.h"

#include "ConfigMgr.h"
#include "DataMgr.h"
#include "GraphMgr.h"
#include "ImgPushBtn.h"
#include "LoadDlgMgr.h"
#include "MainRules.h"
#include "MainWndPtr.h"
#include "MaterialCascade.h"
#include "Style.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QAction>
#include <algorithm>
#include <QFrame>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr TextId kFile = 27, kHelp = 30, kLayout = 46, kSupport = 47, kDevice = 48, kManufacturer = 49,
                 kMaterial = 50, kSliceParameter = 51, kSlice = 53, kUndo = 68, kRedo = 69, kEdit = 75,
                 kSettings = 178, kSave = 203, kImport = 204, kCustomResin = 419;

ImgPushBtn* iconButton(const QString& base)
{
    return new ImgPushBtn(32, 32, base, base + "Press", base + "Hover", base + "Disable");
}
}

MainMenuBar::MainMenuBar(QWidget* parent)
    : QWidget(parent)
    , m_fileMenu(MainWndPtr::s_ptr)
    , m_helpMenu(MainWndPtr::s_ptr)
    , m_import(iconButton(":/menubar-import"))
    , m_save(iconButton(":/menubar-save"))
    , m_undo(iconButton(":/menubar-undo"))
    , m_redo(iconButton(":/menubar-redo"))
{
    for (int i = 0; i < 4; ++i) {
        m_modes[i] = new QPushButton(this);
        m_modes[i]->setCheckable(true);
        m_modeGroup.addButton(m_modes[i]);
    }
    m_import->setShortcut(QKeySequence("Ctrl+O"));
    m_undo->setShortcut(QKeySequence("Ctrl+Z"));
    m_redo->setShortcut(QKeySequence("Ctrl+Y"));
    for (QPushButton* b : {&m_file, &m_setting, &m_help})
        b->setStyleSheet(Style::menuButtonStyle(32));
    m_file.setMenu(&m_fileMenu);
    m_help.setMenu(&m_helpMenu);

    auto* row1 = new QHBoxLayout();
    row1->setContentsMargins(0, 0, 0, 0);
    row1->setSpacing(19);
    auto* menus = new QHBoxLayout();
    menus->setSpacing(0);
    menus->addWidget(&m_file);
    menus->addWidget(&m_setting);
    menus->addWidget(&m_help);
    row1->addLayout(menus);
    auto* line = new QHBoxLayout();
    line->setContentsMargins(0, 8, 0, 8);
    line->addWidget(Utils::createVLineWidget());
    row1->addLayout(line);
    auto* icons = new QHBoxLayout();
    icons->setSpacing(16);
    for (ImgPushBtn* b : {m_import, m_save, m_undo, m_redo})
        icons->addWidget(b);
    row1->addLayout(icons);
    row1->addStretch(1);

    auto* row2 = new QHBoxLayout();
    row2->setContentsMargins(8, 0, 8, 0);
    row2->setSpacing(2);
    for (QPushButton* b : {&m_device, &m_manufacturer, &m_material, &m_thickness})
        row2->addWidget(b);
    row2->addStretch(1);
    for (QPushButton* b : m_modes)
        row2->addWidget(b);
    row2->addSpacing(12);

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 1, 0, 5);
    rows->setSpacing(4);
    rows->addLayout(row1);
    rows->addLayout(row2);

    connect(&m_setting, &QPushButton::clicked, this, &MainMenuBar::settingClicked);
    connect(m_import, &QAbstractButton::clicked, this, &MainMenuBar::importClicked);
    connect(m_save, &QAbstractButton::clicked, this, &MainMenuBar::saveClicked);
    connect(m_undo, &QAbstractButton::clicked, this, &MainMenuBar::undoClicked);
    connect(m_redo, &QAbstractButton::clicked, this, &MainMenuBar::redoClicked);
    connect(&m_modeGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &MainMenuBar::onEditGroup);
    UiStateMgr* state = UiStateMgr::instance();
    connect(state, &UiStateMgr::fontSizeChanged, this, &MainMenuBar::onFontSizeChanged);
    connect(state, &UiStateMgr::machineIdChanged, this, &MainMenuBar::onMachineIdChanged);
    connect(state, &UiStateMgr::manufacturerChanged, this, &MainMenuBar::onManufacturerChanged);
    connect(state, &UiStateMgr::materialTypeChanged, this, &MainMenuBar::onMaterialTypeChanged);
    connect(state, &UiStateMgr::materialThicknessChanged, this, &MainMenuBar::onMaterialThickChanged);
    connect(LoadDlgMgr::instance(), &LoadDlgMgr::customMaterialLoaded, this, &MainMenuBar::onCustomMaterialLoaded);
    translate();
    onEditGroup(m_modes[0]);
    onFontSizeChanged(state->m_fontSize);
}

void MainMenuBar::addFileAction(QAction* action)
{
    action->setShortcutVisibleInContextMenu(true);
    m_fileMenu.addAction(action);
}

void MainMenuBar::addHelpAction(QAction* action)
{
    action->setShortcutVisibleInContextMenu(true);
    m_helpMenu.addAction(action);
}

void MainMenuBar::setEnabled(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(m_save), static_cast<QWidget*>(m_undo), static_cast<QWidget*>(m_redo)})
        w->setEnabled(enabled);
    for (QPushButton* b : m_modes)
        b->setEnabled(enabled);
}

void MainMenuBar::setAllEnabled(bool enabled)
{
    setEnabled(enabled);
    m_file.setEnabled(enabled);
    m_import->setEnabled(enabled);
    for (QPushButton* b : {&m_device, &m_manufacturer, &m_material, &m_thickness})
        b->setEnabled(enabled);
}

void MainMenuBar::updateWidgetStatus()
{
    GraphMgr* g = GraphMgr::instance();
    const MenuBarEnables e = menuBarEnables(TaskMgr::instance()->isBusy(),
                                            !UiStateMgr::instance()->m_materialType.isEmpty(), g->canUndoEdit(),
                                            g->canRedoEdit(), false);
    m_import->setEnabled(e.import);
    m_save->setEnabled(e.save);
    m_undo->setEnabled(e.undo);
    m_redo->setEnabled(e.redo);
    for (QPushButton* b : m_modes)
        b->setEnabled(e.modes);
}

void MainMenuBar::translate()
{
    m_file.setText(TextMgr::text(kFile));
    m_setting.setText(TextMgr::text(kSettings));
    m_help.setText(TextMgr::text(kHelp));
    const TextId modes[] = {kLayout, kEdit, kSupport, kSlice};
    for (int i = 0; i < 4; ++i)
        m_modes[i]->setText(TextMgr::text(modes[i]));
    m_import->setToolTip(QString("%1 (Cmd+O)").arg(TextMgr::text(kImport)));
    m_save->setToolTip(QString("%1 (Cmd+S)").arg(TextMgr::text(kSave)));
    m_undo->setToolTip(QString("%1 (Cmd+Z)").arg(TextMgr::text(kUndo)));
    m_redo->setToolTip(QString("%1 (Cmd+Y)").arg(TextMgr::text(kRedo)));
    {
        UiStateMgr* s = UiStateMgr::instance();
        m_device.setText(s->m_machineId == -1 || !s->m_machine ? TextMgr::text(kDevice) : s->m_machine->name);
    }
    updateMaterial(true);
    onManufacturerChanged();
    onMaterialTypeChanged();
}

bool MainMenuBar::hasMaterials() const
{
    UiStateMgr* s = UiStateMgr::instance();
    if (s->m_machineId == -1 || !s->m_machine)
        return false;
    const auto& cat = ConfigMgr::instance()->machineMaterials;
    const int pid = s->m_machine->pid;
    for (int id : {0, 1})
        if (cat.contains(id) && !cat.value(id).params.value(pid).isEmpty())
            return true;
    return false;
}

void MainMenuBar::applyCascade()
{
    UiStateMgr* s = UiStateMgr::instance();
    const CascadeEnables e = cascadeEnables(s->m_machineId != -1, hasMaterials(),
                                            s->m_manufacturer.id != -1 && !s->m_manufacturer.name.isEmpty(),
                                            !s->m_materialType.isEmpty());
    m_device.setEnabled(e.device);
    m_manufacturer.setEnabled(e.manufacturer);
    m_material.setEnabled(e.material);
    m_thickness.setEnabled(e.thickness);
}

void MainMenuBar::updateMaterial(bool fromTranslate)
{
    UiStateMgr* s = UiStateMgr::instance();
    applyCascade();
    if (s->m_machineId == -1 || !s->m_machine)
        return;
    MaterialParams params;
    Utils::getMaterialParams(s->m_machine->pid, params);
    ConfigMgr::instance()->machineMaterials[1] = params;
    applyCascade();
    if (hasMaterials())
        updateParamHistory(!fromTranslate);
}

void MainMenuBar::onCustomMaterialLoaded()
{
    updateMaterial(false);
}

void MainMenuBar::clearMaterialMenu()
{
    UiStateMgr* s = UiStateMgr::instance();
    s->setManufacturer(ManufacturerInfo(), false);
    s->setMaterialType(QString(), false);
    s->setMaterialThickness(QString(), false);
}

void MainMenuBar::updateParamHistory(bool clearIfUnmatched)
{
    UiStateMgr* s = UiStateMgr::instance();
    const CfgHistory& h = ConfigMgr::instance()->history;
    const int pid = s->m_machine ? s->m_machine->pid : 0;
    const auto& catalogue = ConfigMgr::instance()->machineMaterials;
    MaterialOffer offer;
    offer.manufacturers = [&](int id) {
        QStringList names;
        const MaterialParams params = catalogue.value(id);
        if (params.params.value(pid).isEmpty())
            return names;
        if (id == 1)
            Utils::getFactorys(pid, params, names);
        else if (id == 0)
            names << Utils::getCustomManufacturerName();
        return names;
    };
    offer.types = [&](int id, const QString& name) {
        QVector<QStringList> lists;
        Utils::getMaterialRealTypes(pid, name, catalogue.value(id), lists, id == 0);
        QStringList all;
        for (const QStringList& l : lists)
            all << l;
        return all;
    };
    offer.thicknesses = [&](int id, const QString& name, const QString& type) {
        MaterialInfos infos;
        Utils::getNewestMaterisls(pid, name, type, catalogue.value(id), infos, id == 0);
        return QStringList(infos.infos.keys());
    };
    RememberedChoice remembered{h.machineId, h.matId, h.manufacturer, h.materialType, h.thickness};
    const int level = matchedLevels(remembered, s->m_machineId, offer);
    if (level == 0) {
        if (clearIfUnmatched)
            clearMaterialMenu();
        return;
    }
    ManufacturerInfo m;
    m.id = remembered.manufacturerId;
    m.name = remembered.manufacturer;
    s->setManufacturer(m, true);
    if (level == 1) {
        if (clearIfUnmatched) {
            s->setMaterialType(QString(), false);
            s->setMaterialThickness(QString(), false);
        }
        return;
    }
    s->setMaterialType(remembered.type, true);
    if (level == 3)
        s->setMaterialThickness(remembered.thickness, true);
    else if (clearIfUnmatched)
        s->setMaterialThickness(QString(), false);
}

void MainMenuBar::onMachineIdChanged()
{
    UiStateMgr* s = UiStateMgr::instance();
    m_device.setText(s->m_machineId == -1 || !s->m_machine ? TextMgr::text(kDevice) : s->m_machine->name);
    s->setManufacturer(ManufacturerInfo(), false);
    s->setMaterialType(QString(), false);
    s->setMaterialThickness(QString(), false);
    updateMaterial(false);
}

void MainMenuBar::onManufacturerChanged()
{
    const ManufacturerInfo m = UiStateMgr::instance()->m_manufacturer;
    if (!m.name.isEmpty() && m.id != -1)
        m_manufacturer.setText(m.name == Utils::getCustomManufacturerName() ? TextMgr::text(kCustomResin) : m.name);
    else
        m_manufacturer.setText(TextMgr::text(kManufacturer));
    m_material.setChecked(false);
    m_material.setText(TextMgr::text(kMaterial));
    m_thickness.setText(TextMgr::text(kSliceParameter));
    applyCascade();
    m_thickness.setEnabled(false);
}

void MainMenuBar::onMaterialTypeChanged()
{
    const QString type = UiStateMgr::instance()->m_materialType;
    m_material.setText(type.isEmpty() ? TextMgr::text(kMaterial)
                                      : Utils::elidedText(type, m_material.width() - 12, m_material.fontMetrics()));
    m_thickness.setText(TextMgr::text(kSliceParameter));
    applyCascade();
}

void MainMenuBar::onMaterialThickChanged()
{
    const QString t = UiStateMgr::instance()->m_thickness;
    m_thickness.setText(t.isEmpty() ? TextMgr::text(kSliceParameter)
                                    : Utils::elidedText(t, m_thickness.width() - 12, m_thickness.fontMetrics()));
}

void MainMenuBar::onFontSizeChanged(int level)
{
    const float f = float(Utils::fontScaleFactor(level));
    for (QPushButton* b : {&m_file, &m_setting, &m_help})
        b->setFixedHeight(int(32 * f));
    for (QPushButton* b : {&m_device, &m_manufacturer, &m_material, &m_thickness}) {
        b->setFixedHeight(int(40 * f));
        b->setMinimumWidth(int(150 * f));
    }
    // Wide enough for the label when no icon stands above it.
    for (QPushButton* b : m_modes)
        b->setFixedSize(std::max(int(80 * f), b->fontMetrics().horizontalAdvance(b->text()) * 3 / 2 + 24), int(40 * f));
    setFixedHeight(int(80 * f) + 8);
}

void MainMenuBar::onEditGroup(QAbstractButton* button)
{
    int mode = 0;
    for (int i = 0; i < 4; ++i)
        if (m_modes[i] == button)
            mode = i;
    m_modes[mode]->setChecked(true);
    UiStateMgr::instance()->setUiMode(mode);
}

void MainMenuBar::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(Style::mainBGColor()));
    p.setPen(QColor(Style::titleLineColor()));
    p.drawLine(0, 0, width(), 0);
    p.drawLine(0, height() - 1, width(), height() - 1);
    QWidget::paintEvent(e);
}

void MainMenuBar::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange)
        translate();
    QWidget::changeEvent(e);
}
