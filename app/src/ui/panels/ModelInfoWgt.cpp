/*
 * Shows the list of models with its select-all and remove buttons, and below it the machine,
 * material, print size, layer thickness, print time and volume. Signals of GraphMgr, UiStateMgr
 * and TaskMgr lead to handlers that read the current values again and rewrite rows, labels or
 * button states. Selection runs both ways: a row's change goes to GraphMgr::setModelPicked(), and
 * pickedModelChanged makes the rows update themselves. An origin pointer and blocked signals keep
 * the panel's own changes from coming back to it.
 */
#include "ModelInfoWgt.h"

#include "ConfigMgr.h"
#include "DataMgr.h"
#include "FontLevel.h"
#include "GraphMgr.h"
#include "ImgPushBtn.h"
#include "KeyText.h"
#include "ModelItemWgt.h"
#include "ModelListTexts.h"
#include "Style.h"
#include "TaskBase.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "TimeConsume.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>
#include <QVector3D>

#include <algorithm>

ModelInfoWgt::ModelInfoWgt(QWidget *parent)
    : QWidget(parent),
      m_listLabel(new QLabel),
      m_selectAllBtn(new ImgPushBtn(28, 43, ":/model-select", ":/model-selectPress", ":/model-selectHover",
                                    ":/model-selectDisable")),
      m_removeBtn(new ImgPushBtn(28, 43, ":/model-remove", ":/model-removePress", ":/model-removeHover",
                                 ":/model-removeDisable")),
      m_modelList(new QListWidget),
      m_infoLabel(new QLabel),
      m_machineLabel(new QLabel),
      m_materialLabel(new QLabel),
      m_printSizeLabel(new QLabel),
      m_thicknessLabel(new QLabel),
      m_timeLabel(new QLabel),
      m_volumeLabel(new QLabel)
{
    // Each row widget carries its own selected state, so the list's built-in selection is turned
    // off and there is only one to keep in step with the scene.
    m_modelList->setSelectionMode(QAbstractItemView::NoSelection);
    const char *icons[6] = {":/model-device", ":/model-material", ":/model-printSize",
                            ":/model-layer",  ":/model-time",     ":/model-materialUsage"};
    // The order must match icons[], since entry i of both lands in grid row i. The width
    // calculations further down also count on index 1 being the material icon and index 3 the
    // thickness icon.
    QLabel *values[6] = {m_machineLabel, m_materialLabel, m_printSizeLabel,
                         m_thicknessLabel, m_timeLabel, m_volumeLabel};
    for (int i = 0; i < 6; ++i) {
        m_icons[i] = new QLabel;
        Utils::setLabelImage(*m_icons[i], icons[i]);
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 2, 10, 60);
    outer->setSpacing(10);
    auto *listBlock = new QVBoxLayout;
    listBlock->setContentsMargins(0, 0, 0, 0);
    listBlock->setSpacing(2);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    bar->addWidget(m_listLabel);
    bar->addStretch();
    bar->addWidget(m_selectAllBtn);
    bar->addWidget(m_removeBtn);
    listBlock->addLayout(bar);
    listBlock->addWidget(Utils::createHLineWidget());
    listBlock->addWidget(m_modelList);
    outer->addLayout(listBlock);
    outer->addWidget(Utils::createHLineWidget());
    outer->addWidget(m_infoLabel);
    outer->addWidget(Utils::createHLineWidget());
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < 6; ++i) {
        grid->addWidget(m_icons[i], i, 0);
        grid->addWidget(values[i], i, 1);
    }
    outer->addLayout(grid);

    GraphMgr *graph = GraphMgr::instance();
    UiStateMgr *state = UiStateMgr::instance();
    TaskMgr *tasks = TaskMgr::instance();
    connect(m_selectAllBtn, &QAbstractButton::clicked, this, &ModelInfoWgt::onSelectAll);
    connect(m_removeBtn, &QAbstractButton::clicked, this, &ModelInfoWgt::onDelete);
    connect(graph, &GraphMgr::modelCntChanged, this, &ModelInfoWgt::onModelCountChanged);
    connect(graph, &GraphMgr::undoRedoEdit, this, &ModelInfoWgt::syncFiles);
    connect(graph, &GraphMgr::extractShellFinished, this, &ModelInfoWgt::syncFiles);
    connect(graph, &GraphMgr::dentalBaseGenerated, this, [this] { syncFiles(); });
    connect(graph, &GraphMgr::pickedModelChanged, this, &ModelInfoWgt::onPickedModelChanged);
    connect(graph, &GraphMgr::sceneModelChanged, this, &ModelInfoWgt::updateVolume);
    connect(graph, &GraphMgr::extractShellFinished, this, &ModelInfoWgt::updateVolume);
    connect(graph, &GraphMgr::fontModelApplied, this, &ModelInfoWgt::updateVolume);
    connect(state, &UiStateMgr::fontSizeChanged, this, [this](int level, QObject *) { onFontSizeChanged(level); });
    connect(state, &UiStateMgr::machineIdChanged, this, [this](DMachineId id) { onMachineIdChanged(id); });
    connect(state, &UiStateMgr::platformSizeChanged, this, [this](DMachineId id) { onPlatformSizeChanged(id); });
    connect(state, &UiStateMgr::materialTypeChanged, this, [this] { onMaterialTypeChanged(); });
    connect(state, &UiStateMgr::materialThicknessChanged, this, &ModelInfoWgt::onMaterialThicknessChanged);
    connect(tasks, &TaskMgr::taskStarted, this, [this] { updateWidgetState(); });
    connect(tasks, &TaskMgr::taskStoped, this, [this] { updateWidgetState(); });
    connect(graph, &GraphMgr::sceneModelChanged, this, &ModelInfoWgt::updatePrintTime);

    // The signals report later changes only, so the first contents come from calling the same
    // handlers once.
    translate();
    syncFiles();
    updateVolume();
    updateWidgetState();
    onFontSizeChanged(currentFontLevel());
    onMachineIdChanged(state->m_machineId);
    onMaterialTypeChanged();
}

// The index must be below the list's count: callers use the result without testing it for null.
ModelItemWgt *ModelInfoWgt::row(int i) const
{
    return qobject_cast<ModelItemWgt *>(m_modelList->itemWidget(m_modelList->item(i)));
}

// QWidget::setEnabled() is not virtual, so a call through a QWidget pointer goes past this version
// and leaves the labels' own flags and the button states as they were.
void ModelInfoWgt::setEnabled(bool enabled)
{
    for (QLabel *label : {m_listLabel, m_infoLabel, m_machineLabel, m_materialLabel, m_volumeLabel})
        label->setEnabled(enabled);
    updateWidgetState();
    QWidget::setEnabled(enabled);
}

void ModelInfoWgt::translate()
{
    m_infoLabel->setText(TextMgr::text(81));
    m_selectAllBtn->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_A));
    m_removeBtn->setShortcut(QKeySequence(Qt::Key_Delete));
    // The tooltip reads the shortcut back from the button, so the shortcut has to be set before
    // it.
    m_selectAllBtn->setToolTip(shortcutToolTip(TextMgr::text(299), m_selectAllBtn->shortcut()));
    m_removeBtn->setToolTip(TextMgr::text(339));
    updateListLabel(GraphMgr::instance()->getModelCnt());
    updateVolume();
    onMachineIdChanged(UiStateMgr::instance()->m_machineId);
}

// Works as a toggle. With three rows of which one is selected, the first click picks the other
// two, and the next click finds all selected and unpicks all three. An empty list passes through
// both loops without effect.
void ModelInfoWgt::onSelectAll()
{
    GraphMgr *graph = GraphMgr::instance();
    bool all = true;
    for (int i = 0; i < m_modelList->count(); ++i)
        all = all && row(i)->isSelected();
    for (int i = 0; i < m_modelList->count(); ++i) {
        ModelItemWgt *r = row(i);
        if (!all && r->isSelected())
            continue;
        graph->setModelPicked(r->model(), !all);
        // The scene already knows of the change from the call above. With the row's signals
        // blocked, selectionChanged does not reach onItemSelectionChanged() and pick the model a
        // second time.
        QSignalBlocker block(r);
        r->setSelected(!all, this);
    }
}

void ModelInfoWgt::onDelete()
{
    GraphMgr::instance()->deletePickedModel();
}

void ModelInfoWgt::onModelCountChanged()
{
    syncFiles();
    updateWidgetState();
}

void ModelInfoWgt::onPickedModelChanged()
{
    for (int i = 0; i < m_modelList->count(); ++i)
        row(i)->updateModelInfo();
    updateWidgetState();
}

// Changes that name this panel as their origin are ignored. The row is found through sender(), so
// this works only as a slot connected to a ModelItemWgt; with another sender nothing happens.
void ModelInfoWgt::onItemSelectionChanged(bool selected, QObject *origin)
{
    if (origin == this)
        return;
    auto *r = qobject_cast<ModelItemWgt *>(sender());
    if (r)
        GraphMgr::instance()->setModelPicked(r->model(), selected);
}

// Rebuilds the list from scratch. The old row widgets go with clear(), so no pointer to a row may
// be kept across this call.
void ModelInfoWgt::syncFiles()
{
    ModelPtrs models;
    GraphMgr::instance()->getModelList(models);
    {
        QSignalBlocker block(m_modelList);
        m_modelList->clear();
        for (const ModelPtr &model : models) {
            auto *r = new ModelItemWgt(model, this);
            auto *item = new QListWidgetItem;
            connect(r, &ModelItemWgt::selectionChanged, this, &ModelInfoWgt::onItemSelectionChanged);
            m_modelList->addItem(item);
            // A list item does not take its size from the widget set on it; without the hint the
            // row would not get the height it needs.
            item->setSizeHint(r->size());
            m_modelList->setItemWidget(item, r);
        }
    }
    updateListLabel(int(models.size()));
}

void ModelInfoWgt::updateVolume()
{
    m_volumeLabel->setText(modelListTexts::volume(GraphMgr::instance()->getPrintVolume(), TextMgr::text(93)));
}

// The time stays 0 while there is no model or no thickness is chosen. Machine id 21 gets its time
// from GraphMgr with the whole slicing configuration, the others from the profile and the height
// of the models.
void ModelInfoWgt::updatePrintTime()
{
    uint64_t t = 0;
    GraphMgr *graph = GraphMgr::instance();
    UiStateMgr *state = UiStateMgr::instance();
    if (graph->getModelCnt() > 0 && !state->m_thickness.isEmpty()) {
        const engine::SliceProfile profile = state->m_sliceProfile;
        if (state->m_machineId == 21) {
            t = uint64_t(graph->getPrintTime(Utils::cfgToPref(profile.config)));
        } else {
            QVector3D min, max;
            graph->getModelAabb(min, max, true);
            // Only the part above z = 0 counts: a range from -2 to 30 gives 30, and one from -5 to
            // -1 gives 0.
            const float height = std::max(max.z(), 0.0f) - std::max(min.z(), 0.0f);
            t = TimeConsume().getPrintTime(profile.ref, height);
        }
    }
    m_timeLabel->setText(modelListTexts::printTime(t));
}

// Selecting stays possible while a task runs, but removing does not. Both need a chosen material.
void ModelInfoWgt::updateWidgetState()
{
    GraphMgr *graph = GraphMgr::instance();
    const bool material = !UiStateMgr::instance()->m_materialType.isEmpty();
    m_selectAllBtn->setEnabled(graph->getModelCnt() > 0 && material);
    m_removeBtn->setEnabled(material && graph->getPickedModelCnt() > 0 && !TaskMgr::instance()->isBusy());
}

void ModelInfoWgt::onFontSizeChanged(int level)
{
    m_selectAllBtn->setFixedSize(scaledPx(28, level), scaledPx(40, level));
    m_removeBtn->setFixedSize(scaledPx(28, level), scaledPx(40, level));
    for (QLabel *icon : m_icons)
        icon->setFixedSize(scaledPx(28, level), scaledPx(28, level));
    UiStateMgr *state = UiStateMgr::instance();
    // The clamp keeps the index within 0 to 2 whatever the stored font size is. The values are set
    // 2 px smaller than the chosen font: 16 gives 14.
    const int px = state->m_fontPixelSizes[std::clamp(int(state->m_fontSize), 0, 2)] - 2;
    for (QLabel *value : {m_machineLabel, m_materialLabel, m_printSizeLabel, m_thicknessLabel, m_timeLabel,
                          m_volumeLabel})
        value->setStyleSheet(Style::labelStyleWithFontSize(px));
    setFixedWidth(scaledPx(218, level));
    Utils::needAdjustSize(this);
    // Queued, so that the material name is shortened again after this resize has been dealt with.
    // It is called by name and must therefore stay a slot or invokable.
    QMetaObject::invokeMethod(this, "onMaterialTypeChanged", Qt::QueuedConnection);
}

void ModelInfoWgt::onMachineIdChanged(DMachineId id)
{
    // An id of -1 stands for no machine. It must not reach DataMgr::machine(), so the labels are
    // emptied instead.
    if (id == -1) {
        m_machineLabel->clear();
        m_printSizeLabel->clear();
        return;
    }
    m_machineLabel->setText(DataMgr::machine(id).name);
    showPrintSize(id);
}

void ModelInfoWgt::onPlatformSizeChanged(DMachineId id)
{
    if (id == -1) {
        m_printSizeLabel->clear();
        return;
    }
    showPrintSize(id);
}

void ModelInfoWgt::showPrintSize(DMachineId id)
{
    const DatMachine &record = DataMgr::machine(id);
    // A platform size of 1 selects the second entry and any other value the first, so the index
    // cannot leave the two.
    const DatPlatformSize &set = record.platforms[ConfigMgr::platformSize(record.id) == 1 ? 1 : 0];
    m_printSizeLabel->setText(modelListTexts::printSize(set.frameX, set.frameY, set.frameZ, TextMgr::text(94)));
}

void ModelInfoWgt::onMaterialTypeChanged()
{
    // The 35 covers the side margins (10 + 10) and the column gap (10) and leaves 5 spare: a panel
    // 218 wide with an icon of 28 has 155 left for the text.
    const int w = width() - m_icons[1]->width() - 35;
    m_materialLabel->setText(
        Utils::elidedText(UiStateMgr::instance()->m_materialType, w, m_materialLabel->fontMetrics()));
}

void ModelInfoWgt::onMaterialThicknessChanged()
{
    const int w = width() - m_icons[3]->width() - 35;
    m_thicknessLabel->setText(
        Utils::elidedText(UiStateMgr::instance()->m_thickness, w, m_thicknessLabel->fontMetrics()));
    // The time depends on the slicing profile and on a thickness being set, so it is worked out
    // again along with it.
    updatePrintTime();
}

void ModelInfoWgt::updateListLabel(int count)
{
    m_listLabel->setText(modelListTexts::listTitle(TextMgr::text(80), count));
}

void ModelInfoWgt::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        translate();
}

void ModelInfoWgt::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The colour is asked for at every paint, so a changed style shows at the next repaint.
    painter.fillRect(rect(), QColor(Style::windowTitleBGColor()));
}
