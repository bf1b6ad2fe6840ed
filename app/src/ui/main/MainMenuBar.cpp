/*
 * Builds the two-row tool bar and keeps its buttons in step with the choices held in UiStateMgr.
 * Change signals from that state lead to slots that rewrite selector texts and open or lock the
 * next selector: printer, then manufacturer, material type and thickness. A printer change empties
 * the later choices, then restores from the history record as many as the new printer's catalogues
 * still offer. Popups are kept per button in m_popups, where opening one closes the others and a
 * button's checked state follows its popup. Sizes settle in stages: font size first, then selector
 * widths, then positions, the later stages queued on the event loop.
 */
#include "MainMenuBar.h"

#include "Compositing.h"
#include "ConfigMgr.h"
#include "DataMgr.h"
#include "DeviceWgt.h"
#include "GraphMgr.h"
#include "ImgPushBtn.h"
#include "KeyText.h"
#include "LoadDlgMgr.h"
#include "MainMenuBtn.h"
#include "MainRules.h"
#include "MainWndPtr.h"
#include "MaterialCascade.h"
#include "MenuBarRules.h"
#include "Style.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr TextId kFile = 27, kHelp = 30, kLayout = 46, kSupport = 47, kDevice = 48, kManufacturer = 49,
                 kMaterial = 50, kSliceParameter = 51, kSlice = 53, kUndo = 68, kRedo = 69, kEdit = 75,
                 kSettings = 178, kSave = 203, kImport = 204, kCustomResin = 419, kDemoPart = 52;

// The four pictures share one base name: ":/menubar-save" also loads ":/menubar-savePress",
// ":/menubar-saveHover" and ":/menubar-saveDisable". The button has no parent until its row layout
// adopts it.
ImgPushBtn* iconButton(const QString& base)
{
    return new ImgPushBtn(32, 32, base, base + "Press", base + "Hover", base + "Disable");
}

void setIcons(MainMenuBtn* b, const QString& base)
{
    b->setIcon(base, base + "Press", base + "Hover", base + "Disable");
}

// Sets the check without emitting toggled. The earlier blocking state is put back, rather than
// plain false, so a caller that had already blocked the button keeps it blocked.
void setCheckedQuietly(MainMenuBtn* b, bool checked)
{
    const bool was = b->blockSignals(true);
    b->setChecked(checked);
    b->blockSignals(was);
}

QHBoxLayout* lineLayout()
{
    auto* line = new QHBoxLayout();
    line->setContentsMargins(0, 8, 0, 8);
    line->addWidget(Utils::createVLineWidget());
    return line;
}
}

// MainWndPtr::s_ptr is read in the initializers, so it has to be set before a bar is made. The
// order of the calls in the body matters: initWidget fills m_popups, setupLayout makes the rows
// that onFontSizeChanged measures, and the first mode is chosen by a direct call because no click
// has happened yet.
MainMenuBar::MainMenuBar(QWidget* parent)
    : QWidget(parent)
    , m_fileMenu(MainWndPtr::s_ptr)
    , m_helpMenu(MainWndPtr::s_ptr)
    , m_import(iconButton(":/menubar-import"))
    , m_save(iconButton(":/menubar-save"))
    , m_undo(iconButton(":/menubar-undo"))
    , m_redo(iconButton(":/menubar-redo"))
    , m_device(new MainMenuBtn(6, true))
    , m_manufacturer(new MainMenuBtn(6, true))
    , m_material(new MainMenuBtn(6, true))
    , m_demoPart(new MainMenuBtn(6, true))
    , m_thickness(new MainMenuBtn(6, true))
    , m_modeContainer(this)
    , m_deviceWgt(new DeviceWgt(MainWndPtr::s_ptr))
{
    // Children of the floating container, not of a row. They must exist before initWidget, which
    // groups them and gives them icons.
    for (MainMenuBtn*& b : m_modes)
        b = new MainMenuBtn(10, false, &m_modeContainer);
    m_fileMenu.installEventFilter(this);
    m_helpMenu.installEventFilter(this);
    initWidget();
    setupLayout();
    connectEvent();
    translate();
    onEditGroup(m_modes[0]);
    onFontSizeChanged(UiStateMgr::instance()->m_fontSize);
}

// Members are destroyed in reverse order, m_popups before m_deviceWgt. Without the filter removed,
// the printer panel hiding during its own destruction would reach eventFilter and walk a map that
// no longer exists.
MainMenuBar::~MainMenuBar()
{
    // A mounted popup owned elsewhere must not report to a bar that is gone.
    for (auto& entry : m_popups)
        if (entry.second.widget)
            entry.second.widget->removeEventFilter(this);
}

void MainMenuBar::initWidget()
{
    // The save button gets no key here: Ctrl+S is held by the main window, and a second holder
    // would make the shortcut ambiguous to Qt.
    m_import->setShortcut(QKeySequence("Ctrl+O"));
    m_undo->setShortcut(QKeySequence("Ctrl+Z"));
    m_redo->setShortcut(QKeySequence("Ctrl+Y"));
    for (MainMenuBtn* b : m_modes) {
        // A QButtonGroup is exclusive by default, so checking one mode unchecks the other three.
        m_modeGroup.addButton(b);
        b->setCheckable(true);
    }
    for (QPushButton* b : {&m_file, &m_setting, &m_help})
        b->setStyleSheet(Style::menuButtonStyle(32));
    m_file.setMenu(&m_fileMenu);
    m_help.setMenu(&m_helpMenu);
    for (QMenu* menu : {&m_fileMenu, &m_helpMenu}) {
        menu->setWindowFlags(menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        // Translucency needs a desktop compositor to blend the window, so it is asked for only
        // when there is one.
        if (windowsComposited())
            menu->setAttribute(Qt::WA_TranslucentBackground);
    }
    setIcons(m_device, ":/menubar-device");
    setIcons(m_manufacturer, ":/menubar-manufacturer");
    setIcons(m_material, ":/menubar-material");
    setIcons(m_thickness, ":/menubar-thickness");
    setIcons(m_demoPart, ":/menubar-auxModel");
    const char* modes[] = {":/menubar-layout", ":/menubar-edit", ":/menubar-support", ":/menubar-slice"};
    for (int i = 0; i < 4; ++i)
        setIcons(m_modes[i], modes[i]);
    // Locked until the choice before them is made: onMachineIdChanged opens the manufacturer,
    // onManufacturerChanged the material, onMaterialTypeChanged the thickness.
    for (MainMenuBtn* b : {m_manufacturer, m_material, m_thickness})
        b->setEnabled(false);

    // Only the printer panel exists now. The other entries are made with a null popup so that
    // loops over m_popups already reach their buttons; mountPopup fills them later. The demo-part
    // button stands at the right end of its row, so its popup lines up by the right edge.
    m_popups[m_device] = {true, m_deviceWgt.get()};
    m_popups[m_manufacturer] = {true, nullptr};
    m_popups[m_material] = {true, nullptr};
    m_popups[m_thickness] = {true, nullptr};
    m_popups[m_demoPart] = {false, nullptr};
    for (auto& entry : m_popups) {
        entry.first->setCheckable(true);
        if (entry.second.widget)
            entry.second.widget->installEventFilter(this);
    }
    hideButtonWidgets();
}

// Replaces the popup of a button; null just unmounts. The old popup loses the filter, so hiding it
// later cannot uncheck a button that now belongs to another one. It is neither hidden nor deleted
// here. The alignment set in initWidget stays.
void MainMenuBar::mountPopup(MainMenuBtn* button, ShadowDlg* popup)
{
    DlgInfo& info = m_popups[button];
    if (info.widget)
        info.widget->removeEventFilter(this);
    info.widget = popup;
    if (popup) {
        popup->hide();
        popup->installEventFilter(this);
    }
    setCheckedQuietly(button, false);
}

void MainMenuBar::setDemoPartWidget(ShadowDlg* popup)
{
    mountPopup(m_demoPart, popup);
}

// Keeps a copy of the set, callbacks included, so these must stay callable for as long as the set
// is mounted. A default-constructed set unmounts all three popups, and its empty callbacks are
// skipped.
void MainMenuBar::setMaterialPopups(const MaterialPopupSet& popups)
{
    m_materialPopups = popups;
    mountPopup(m_manufacturer, popups.manufacturer);
    mountPopup(m_material, popups.type);
    mountPopup(m_thickness, popups.thickness);
    // Built before the popups came: their lists follow the current choice.
    if (m_materialPopups.updateManufacturer)
        m_materialPopups.updateManufacturer(false);
    markTypeAndThickness(true, true);
}

// Re-marks the chosen entry in the lists, as opposed to only resizing them. Callers run it right
// after the matching setter on UiStateMgr, so that the mark is drawn from the new value. Before
// the popups are mounted the callbacks are empty and nothing happens.
void MainMenuBar::markTypeAndThickness(bool type, bool thickness)
{
    if (type && m_materialPopups.updateMaterialType)
        m_materialPopups.updateMaterialType(false);
    if (thickness && m_materialPopups.updateMaterialThickness)
        m_materialPopups.updateMaterialThickness(false);
}

void MainMenuBar::setupLayout()
{
    auto* row1 = m_row1 = new QWidget(this);
    auto* row1Layout = new QHBoxLayout(row1);
    row1Layout->setContentsMargins(0, 0, 0, 0);
    row1Layout->setSpacing(19);
    auto* menus = new QHBoxLayout();
    menus->setContentsMargins(0, 0, 0, 0);
    menus->setSpacing(0);
    for (QPushButton* b : {&m_file, &m_setting, &m_help})
        menus->addWidget(b);
    row1Layout->addLayout(menus);
    row1Layout->addLayout(lineLayout());
    auto* icons = new QHBoxLayout();
    icons->setContentsMargins(0, 0, 0, 0);
    icons->setSpacing(16);
    for (ImgPushBtn* b : {m_import, m_save, m_undo, m_redo})
        icons->addWidget(b);
    row1Layout->addLayout(icons);
    row1Layout->addStretch(1);

    auto* row2 = m_row2 = new QWidget(this);
    auto* row2Layout = new QHBoxLayout(row2);
    row2Layout->setContentsMargins(8, 0, 8, 0);
    row2Layout->setSpacing(2);
    row2Layout->addWidget(m_device);
    row2Layout->addLayout(lineLayout());
    row2Layout->addWidget(m_manufacturer);
    row2Layout->addLayout(lineLayout());
    row2Layout->addWidget(m_material);
    row2Layout->addLayout(lineLayout());
    row2Layout->addWidget(m_thickness);
    row2Layout->addStretch(1);
    // The stretch before it takes up the spare width and pushes this button to the right end.
    row2Layout->addWidget(m_demoPart);
    row2Layout->addSpacing(12);

    auto* rows = m_rows = new QVBoxLayout();
    rows->setContentsMargins(0, 0, 0, 4);
    rows->setSpacing(4);
    rows->addWidget(row1);
    rows->addWidget(row2);
    auto* bar = new QHBoxLayout(this);
    // One pixel above and below is left free for the lines that paintEvent draws.
    bar->setContentsMargins(0, 1, 0, 1);
    bar->setSpacing(20);
    bar->addLayout(rows);

    auto* modes = new QHBoxLayout(&m_modeContainer);
    modes->setContentsMargins(0, 0, 0, 0);
    modes->setSpacing(8);
    for (MainMenuBtn* b : m_modes)
        modes->addWidget(b);
    // The container was created before the rows, and later siblings are stacked on top, so without
    // this the rows would cover the mode buttons. No layout of the bar holds it; updateEditWgtPos
    // places it.
    m_modeContainer.raise();
    updateEditWgtPos();
}

void MainMenuBar::connectEvent()
{
    // Makes a handler that closes open popups first and then emits the given signal, so whatever
    // the listener opens does not appear beside a leftover popup.
    const auto closeThen = [this](void (MainMenuBar::*signal)()) {
        return [this, signal] {
            hideButtonWidgets();
            emit(this->*signal)();
        };
    };
    connect(&m_setting, &QPushButton::clicked, this, closeThen(&MainMenuBar::settingClicked));
    connect(m_save, &QAbstractButton::clicked, this, closeThen(&MainMenuBar::saveClicked));
    connect(m_undo, &QAbstractButton::clicked, this, closeThen(&MainMenuBar::undoClicked));
    connect(m_redo, &QAbstractButton::clicked, this, closeThen(&MainMenuBar::redoClicked));
    connect(m_import, &QAbstractButton::clicked, this, closeThen(&MainMenuBar::importClicked));
    for (MainMenuBtn* b : {m_device, m_manufacturer, m_material, m_thickness, m_demoPart})
        connect(b, &QAbstractButton::clicked, this, &MainMenuBar::onButtonClicked);
    // buttonClicked comes from user clicks, not from setChecked, so onEditGroup can check a button
    // itself without being called again.
    connect(&m_modeGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &MainMenuBar::onEditGroup);
    // Apart from the font size, these slots take no value and read the state afresh, which is why
    // translate and updateMaterial's callers can also run them or their helpers directly.
    UiStateMgr* state = UiStateMgr::instance();
    connect(state, &UiStateMgr::fontSizeChanged, this, &MainMenuBar::onFontSizeChanged);
    connect(state, &UiStateMgr::machineIdChanged, this, &MainMenuBar::onMachineIdChanged);
    connect(state, &UiStateMgr::manufacturerChanged, this, &MainMenuBar::onManufacturerChanged);
    connect(state, &UiStateMgr::materialTypeChanged, this, &MainMenuBar::onMaterialTypeChanged);
    connect(state, &UiStateMgr::materialThicknessChanged, this, &MainMenuBar::onMaterialThickChanged);
    connect(LoadDlgMgr::instance(), &LoadDlgMgr::customMaterialLoaded, this, &MainMenuBar::onCustomMaterialLoaded);
}

// QMenu does not take ownership of an action added this way; the caller keeps it alive.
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

// Hides QWidget::setEnabled, which is not virtual: a call through a QWidget pointer would switch
// the whole bar instead. This one leaves the menus, import and the four selectors as they are.
void MainMenuBar::setEnabled(bool enabled)
{
    for (ImgPushBtn* b : {m_save, m_undo, m_redo})
        b->setEnabled(enabled);
    m_demoPart->setEnabled(enabled);
    for (MainMenuBtn* b : m_modes)
        b->setEnabled(enabled);
}

// Sets every button by the one flag, without looking at running tasks, undo history or choices
// made. updateWidgetStatus works those out afresh for all but the menus and selectors.
void MainMenuBar::setAllEnabled(bool enabled)
{
    // The menu buttons stand in the title row, outside the bar's own area:
    // each is locked by itself.
    for (QPushButton* b : {&m_file, &m_setting, &m_help})
        b->setEnabled(enabled);
    m_import->setEnabled(enabled);
    for (MainMenuBtn* b : {m_device, m_manufacturer, m_material, m_thickness})
        b->setEnabled(enabled);
    setEnabled(enabled);
}

// Gathers five facts (task running, material type chosen, undo possible, redo possible, demo-part
// library visible) and lets menuBarEnables decide. connectEvent ties it to no signal, so it has to
// be called when one of them changes.
void MainMenuBar::updateWidgetStatus()
{
    GraphMgr* g = GraphMgr::instance();
    // Null when no library is mounted or it has been destroyed; both count as not visible.
    const ShadowDlg* library = m_popups[m_demoPart].widget.data();
    const MenuBarEnables e = menuBarEnables(TaskMgr::instance()->isBusy(),
                                            !UiStateMgr::instance()->m_materialType.isEmpty(), g->canUndoEdit(),
                                            g->canRedoEdit(), library && library->isVisible());
    m_import->setEnabled(e.import);
    m_save->setEnabled(e.save);
    m_undo->setEnabled(e.undo);
    m_redo->setEnabled(e.redo);
    m_demoPart->setEnabled(e.demoPart);
    for (MainMenuBtn* b : m_modes)
        b->setEnabled(e.modes);
}

// Passing true keeps the lists and marks and only fits the popups' sizes; markTypeAndThickness is
// the call that renews marks.
void MainMenuBar::updateMaterialMenu()
{
    if (m_materialPopups.updateManufacturer)
        m_materialPopups.updateManufacturer(true);
    if (m_materialPopups.updateMaterialType)
        m_materialPopups.updateMaterialType(true);
    if (m_materialPopups.updateMaterialThickness)
        m_materialPopups.updateMaterialThickness(true);
}

// Uses find, so asking about an unknown button adds no entry. Null means an unknown button, no
// popup mounted, or a popup already destroyed.
ShadowDlg* MainMenuBar::popupOf(MainMenuBtn* button) const
{
    const auto it = m_popups.find(button);
    return it == m_popups.end() ? nullptr : it->second.widget;
}

// Only for use through a signal, since the button is taken from sender(), which is null in a
// direct call.
void MainMenuBar::onButtonClicked()
{
    auto* button = static_cast<MainMenuBtn*>(sender());
    ShadowDlg* popup = popupOf(button);
    // Must be read before hideButtonWidgets, which hides this popup too. Clicking the button of an
    // open popup gives false here, so the popup is closed and stays closed.
    const bool opening = !popup || !popup->isVisible();
    hideButtonWidgets();
    if (popup && opening)
        popup->show();
    // The click has already toggled the button and hideButtonWidgets has unchecked it, so the
    // final state is set outright.
    setCheckedQuietly(button, opening);
    // Comes after show(), because hidden popups are skipped when positions are worked out.
    updateButtonWidgetPos();
}

// Hiding a popup already unchecks its button through eventFilter. The explicit uncheck also covers
// buttons that are checked while having no visible popup.
void MainMenuBar::hideButtonWidgets()
{
    for (auto& entry : m_popups) {
        if (entry.second.widget && entry.second.widget->isVisible())
            entry.second.widget->hide();
        setCheckedQuietly(entry.first, false);
    }
}

// Opening the File or Help menu closes the panels, and a popup hidden by any route, including by
// itself, unchecks its button. Events are only watched: the base call returns false, so they go on
// to their target.
bool MainMenuBar::eventFilter(QObject* obj, QEvent* e)
{
    if (e->type() == QEvent::Show && (obj == &m_fileMenu || obj == &m_helpMenu))
        hideButtonWidgets();
    if (e->type() == QEvent::Hide)
        for (auto& entry : m_popups)
            if (entry.second.widget == obj)
                setCheckedQuietly(entry.first, false);
    return QWidget::eventFilter(obj, e);
}

void MainMenuBar::translate()
{
    m_file.setText(TextMgr::text(kFile));
    m_setting.setText(TextMgr::text(kSettings));
    m_help.setText(TextMgr::text(kHelp));
    // With no manufacturer the caption is shown, and the custom one is stored under a fixed name
    // but shown translated. Any other name is a proper name and needs no new text.
    const ManufacturerInfo& m = UiStateMgr::instance()->m_manufacturer;
    if (m.id == -1 || m.name.isEmpty())
        m_manufacturer->setText(TextMgr::text(kManufacturer));
    else if (m.name == Utils::getCustomManufacturerName())
        m_manufacturer->setText(TextMgr::text(kCustomResin));
    m_demoPart->setText(TextMgr::text(kDemoPart));
    const TextId modes[] = {kLayout, kEdit, kSupport, kSlice};
    for (int i = 0; i < 4; ++i)
        m_modes[i]->setText(TextMgr::text(modes[i]));
    m_import->setToolTip(shortcutToolTip(TextMgr::text(kImport), m_import->shortcut()));
    // Saving is the main window's Ctrl+S, which saves the project.
    m_save->setToolTip(shortcutToolTip(TextMgr::text(kSave), QKeySequence(QStringLiteral("Ctrl+S"))));
    m_undo->setToolTip(shortcutToolTip(TextMgr::text(kUndo), m_undo->shortcut()));
    m_redo->setToolTip(shortcutToolTip(TextMgr::text(kRedo), m_redo->shortcut()));
    updateDeviceName();
    // May set the manufacturer again, which resets the material and thickness buttons;
    // onMaterialTypeChanged therefore follows to put the chosen type back.
    updateMaterial(true);
    onMaterialTypeChanged();
    m_thickness->setText(TextMgr::text(kSliceParameter));
    // Fits the widths to the new language and also restores the chosen thickness, which the
    // caption has just replaced. Called by name, so updateWidgetWidth has to remain a slot.
    QMetaObject::invokeMethod(this, "updateWidgetWidth", Qt::QueuedConnection);
}

void MainMenuBar::updateDeviceName()
{
    UiStateMgr* s = UiStateMgr::instance();
    m_device->setText(s->m_machineId == -1 || !s->m_machine ? TextMgr::text(kDevice) : s->m_machine->name);
}

// Looks in both catalogues, 1 for manufacturers' materials and 0 for custom ones, under the
// printer's pid. A missing catalogue or pid yields an empty value, so one filled catalogue is
// enough for true.
bool MainMenuBar::hasMaterials() const
{
    UiStateMgr* s = UiStateMgr::instance();
    if (s->m_machineId == -1 || !s->m_machine)
        return false;
    const auto& cat = ConfigMgr::instance()->machineMaterials;
    const int pid = s->m_machine->pid;
    for (int id : {0, 1})
        if (!cat.value(id).params.value(pid).isEmpty())
            return true;
    return false;
}

// Reloads catalogue 1 for the current printer, then offers the remembered choice again. Without a
// printer it changes nothing.
void MainMenuBar::updateMaterial(bool fromTranslate)
{
    UiStateMgr* s = UiStateMgr::instance();
    if (s->m_machineId == -1 || !s->m_machine)
        return;
    MaterialParams params;
    Utils::getMaterialParams(s->m_machine->pid, params);
    // Has to be stored before hasMaterials, which reads this map.
    ConfigMgr::instance()->machineMaterials[1] = params;
    if (!hasMaterials()) {
        m_manufacturer->setEnabled(false);
        m_material->setEnabled(false);
        return;
    }
    m_manufacturer->setEnabled(true);
    if (m_materialPopups.updateManufacturer)
        m_materialPopups.updateManufacturer(false);
    // A language change leaves an unmatched choice standing; a new printer or newly loaded custom
    // materials clear it.
    updateParamHistory(!fromTranslate);
}

void MainMenuBar::onCustomMaterialLoaded()
{
    updateMaterial(false);
}

// Empties the choices in selector order, because the slots for manufacturer and type reset the
// buttons after them. In this file the setters' second argument is false for an emptied value and
// true for a restored one.
void MainMenuBar::clearMaterialMenu()
{
    UiStateMgr* s = UiStateMgr::instance();
    s->setManufacturer(ManufacturerInfo(), false);
    s->setMaterialType(QString(), false);
    markTypeAndThickness(true, false);
    s->setMaterialThickness(QString(), false);
    markTypeAndThickness(false, true);
}

// Restores the remembered choice as deep as the catalogues still offer it. Level 0 is no match, 1
// the manufacturer, 2 also the type, 3 also the thickness. Say the manufacturer and type are still
// offered but the thickness is gone: level 2 sets the first two and empties the thickness only if
// clearIfUnmatched is true.
void MainMenuBar::updateParamHistory(bool clearIfUnmatched)
{
    UiStateMgr* s = UiStateMgr::instance();
    const CfgHistory& h = ConfigMgr::instance()->history;
    const int pid = s->m_machine ? s->m_machine->pid : 0;
    const auto& catalogue = ConfigMgr::instance()->machineMaterials;
    MaterialOffer offer;
    // The three lambdas capture locals by reference, so the offer must not outlive this call. A
    // catalogue with nothing for the pid offers no names; catalogue 0 offers just the custom one.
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
    // Types come back grouped in several lists and are joined into one for matching.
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
    // Copied: the setters below write the history record.
    const RememberedChoice remembered{h.machineId, h.matId, h.manufacturer, h.materialType, h.thickness};
    const int level = matchedLevels(remembered, s->m_machineId, offer);
    if (level == 0) {
        if (clearIfUnmatched)
            clearMaterialMenu();
        return;
    }
    ManufacturerInfo m;
    m.id = remembered.manufacturerId;
    m.name = remembered.manufacturer;
    // Goes first: onManufacturerChanged resets the type and thickness buttons, so a type set
    // earlier would lose its text.
    s->setManufacturer(m, true);
    if (level == 1) {
        if (clearIfUnmatched) {
            s->setMaterialType(QString(), false);
            markTypeAndThickness(true, false);
            s->setMaterialThickness(QString(), false);
            markTypeAndThickness(false, true);
        }
        return;
    }
    s->setMaterialType(remembered.type, true);
    markTypeAndThickness(true, false);
    if (level == 3) {
        s->setMaterialThickness(remembered.thickness, true);
        markTypeAndThickness(false, true);
    } else if (clearIfUnmatched) {
        s->setMaterialThickness(QString(), false);
        markTypeAndThickness(false, true);
    }
}

// Choices belong to a printer, so they are emptied before updateMaterial brings back what fits the
// new one. The manufacturer selector opened here is locked again there if the printer has no
// materials.
void MainMenuBar::onMachineIdChanged()
{
    UiStateMgr* s = UiStateMgr::instance();
    updateDeviceName();
    m_manufacturer->setEnabled(s->m_machineId != -1);
    m_material->setEnabled(false);
    m_thickness->setEnabled(false);
    s->setManufacturer(ManufacturerInfo(), false);
    s->setMaterialType(QString(), false);
    s->setMaterialThickness(QString(), false);
    updateMaterial(false);
}

// A new manufacturer makes the old type and thickness texts meaningless, so both go back to their
// captions. This slot touches only the buttons, not the type and thickness held in UiStateMgr.
void MainMenuBar::onManufacturerChanged()
{
    const ManufacturerInfo m = UiStateMgr::instance()->m_manufacturer;
    const bool chosen = !m.name.isEmpty() && m.id != -1;
    if (chosen) {
        m_manufacturer->setText(m.name == Utils::getCustomManufacturerName() ? TextMgr::text(kCustomResin) : m.name);
    } else {
        m_manufacturer->setText(TextMgr::text(kManufacturer));
        // With nothing chosen the selector stays open as long as there is something to choose
        // from.
        if (!hasMaterials())
            m_manufacturer->setEnabled(false);
    }
    m_material->setEnabled(chosen);
    m_material->setChecked(false);
    m_material->setText(TextMgr::text(kMaterial));
    m_thickness->setEnabled(false);
    m_thickness->setText(TextMgr::text(kSliceParameter));
}

// Cuts the text to the room beside the icon: a 160-pixel button with a 24-pixel icon leaves 160 -
// 24 - 12 = 124 pixels. The result holds only for the present width, so updateWidgetWidth cuts
// again after changing it.
QString MainMenuBar::elided(MainMenuBtn* button, const QString& text) const
{
    return Utils::elidedText(text, button->width() - button->iconWidth() - 12, button->fontMetrics());
}

// The thickness goes back to its caption because it depends on the type; onMaterialThickChanged
// writes the chosen one afterwards.
void MainMenuBar::onMaterialTypeChanged()
{
    const QString type = UiStateMgr::instance()->m_materialType;
    if (type.isEmpty()) {
        m_material->setText(TextMgr::text(kMaterial));
        m_thickness->setEnabled(false);
    } else {
        m_material->setText(elided(m_material, type));
        m_thickness->setEnabled(true);
    }
    m_thickness->setText(TextMgr::text(kSliceParameter));
}

void MainMenuBar::onMaterialThickChanged()
{
    const QString t = UiStateMgr::instance()->m_thickness;
    m_thickness->setText(t.isEmpty() ? TextMgr::text(kSliceParameter) : elided(m_thickness, t));
}

void MainMenuBar::onFontSizeChanged(int level)
{
    const MenuBarSizes s = menuBarSizes(level);
    for (QPushButton* b : {&m_file, &m_setting, &m_help})
        b->setFixedHeight(s.menuButtonHeight);
    for (MainMenuBtn* b : {m_device, m_manufacturer, m_material, m_thickness, m_demoPart}) {
        b->setIconSize(s.icon, s.icon);
        b->setFixedHeight(s.selectorHeight);
    }
    for (MainMenuBtn* b : m_modes) {
        b->setIconSize(s.icon, s.icon);
        b->setFixedSize(s.modeWidth, s.modeHeight);
    }
    // Icons were loaded at the old size; load them again at the new one.
    setIcons(m_device, ":/menubar-device");
    setIcons(m_manufacturer, ":/menubar-manufacturer");
    setIcons(m_material, ":/menubar-material");
    setIcons(m_thickness, ":/menubar-thickness");
    setIcons(m_demoPart, ":/menubar-auxModel");
    const char* modes[] = {":/menubar-layout", ":/menubar-edit", ":/menubar-support", ":/menubar-slice"};
    for (int i = 0; i < 4; ++i)
        setIcons(m_modes[i], modes[i]);
    // No layout sizes the container, so it is fitted by hand once its buttons have their new
    // sizes.
    m_modeContainer.resize(m_modeContainer.sizeHint());
    // Never lower than the two rows need, or the second row is clipped; the
    // rows measure their new contents at once.
    m_row1->updateGeometry();
    m_row2->updateGeometry();
    m_rows->invalidate();
    // If the table gives 90 and the rows need 96, the bar becomes 96 pixels high.
    setFixedHeight(std::max(s.barHeight, layout()->minimumSize().height()));
    QMetaObject::invokeMethod(this, "updateEditWgtPos", Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, "updateButtonWidgetPos", Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, "updateWidgetWidth", Qt::QueuedConnection);
}

// The printer selector is as wide as its printer's name, while the other three are measured by
// their captions. A long type or thickness is therefore shortened instead of widening the row.
void MainMenuBar::updateWidgetWidth()
{
    const MenuBarSizes s = menuBarSizes(UiStateMgr::instance()->m_fontSize);
    const QFontMetrics fm = fontMetrics();
    UiStateMgr* state = UiStateMgr::instance();
    const QString device =
        state->m_machineId == -1 || !state->m_machine ? TextMgr::text(kDevice) : state->m_machine->name;
    m_device->setFixedWidth(selectorWidth(fm.horizontalAdvance(device), m_device->iconWidth(), s.selectorMinWidth));
    m_manufacturer->setFixedWidth(selectorWidth(fm.horizontalAdvance(TextMgr::text(kManufacturer)),
                                                m_manufacturer->iconWidth(), s.selectorMinWidth));
    m_material->setFixedWidth(selectorWidth(fm.horizontalAdvance(TextMgr::text(kMaterial)),
                                            m_material->iconWidth(), s.selectorMinWidth));
    const QString type = state->m_materialType;
    m_material->setText(type.isEmpty() ? TextMgr::text(kMaterial) : elided(m_material, type));
    m_thickness->setFixedWidth(selectorWidth(fm.horizontalAdvance(TextMgr::text(kSliceParameter)),
                                             m_thickness->iconWidth(), s.selectorMinWidth));
    const QString thickness = state->m_thickness;
    m_thickness->setText(thickness.isEmpty() ? TextMgr::text(kSliceParameter) : elided(m_thickness, thickness));
    m_demoPart->resize(m_demoPart->sizeHint());
    // Queued again because positions queued earlier were worked out with the old widths.
    QMetaObject::invokeMethod(this, "updateEditWgtPos", Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, "updateButtonWidgetPos", Qt::QueuedConnection);
}

// Passes bare button widths, without the spacing between them, to modeContainerX. Vertically the
// modes are centred: a bar 100 high with buttons 60 high puts them at 20.
void MainMenuBar::updateEditWgtPos()
{
    int modes = 0;
    for (MainMenuBtn* b : m_modes)
        modes += b->width();
    int selectors = 0;
    for (MainMenuBtn* b : {m_device, m_manufacturer, m_material, m_thickness})
        selectors += b->width();
    m_modeContainer.move(modeContainerX(width(), modes, selectors), (height() - m_modes[0]->height()) / 2);
}

void MainMenuBar::updateButtonWidgetPos()
{
    for (auto& entry : m_popups) {
        MainMenuBtn* button = entry.first;
        ShadowDlg* popup = entry.second.widget.data();
        if (!popup || !popup->isVisible() || !button->parentWidget())
            continue;
        // Two offsets are enough because the button's parent is the second row, a direct child of
        // the bar. A row at (0, 50) with a button at (8, 4) gives (8, 54) in the bar; deeper
        // nesting would need more steps.
        const QPoint g = mapToGlobal(button->parentWidget()->pos() + button->pos());
        const QPoint at = popupPosition(g, button->width(), button->height(), popup->width(), entry.second.alignLeft);
        popup->move(at.x(), at.y());
    }
}

// An unknown button counts as index 0. The mode from uiModeOfButton also indexes m_modes, so it
// must lie in 0 to 3; checking that button moves the group's check there even if the click landed
// on another.
void MainMenuBar::onEditGroup(QAbstractButton* button)
{
    hideButtonWidgets();
    int index = 0;
    for (int i = 0; i < 4; ++i)
        if (m_modes[i] == button)
            index = i;
    const int mode = uiModeOfButton(index);
    m_modes[mode]->setChecked(true);
    UiStateMgr::instance()->setUiMode(mode);
}

void MainMenuBar::resizeEvent(QResizeEvent* e)
{
    updateEditWgtPos();
    updateButtonWidgetPos();
    QWidget::resizeEvent(e);
}

// Qt sends this when the bar moves within its parent, not when the whole window moves. For the
// latter, updateButtonWidgetPos has to be called from outside.
void MainMenuBar::moveEvent(QMoveEvent* e)
{
    updateEditWgtPos();
    updateButtonWidgetPos();
    QWidget::moveEvent(e);
}

void MainMenuBar::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(Style::mainBGColor()));
    p.setPen(QColor(Style::titleLineColor()));
    p.drawLine(0, 0, width(), 0);
    // The last pixel row is height() - 1: y = 99 for a bar 100 high.
    p.drawLine(0, height() - 1, width(), height() - 1);
    QWidget::paintEvent(e);
}

void MainMenuBar::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange)
        translate();
    QWidget::changeEvent(e);
}
