#include "MainWindow.h"

#include "AuxModelWgt.h"
#include "CheckUpdateDlg.h"
#include "ClosingGate.h"
#include "CollisionCheck.h"
#include "CutDlgMgr.h"
#include "ComMgr.h"
#include "ConfigMgr.h"
#include "ConnectDlg.h"
#include "GraphMgr.h"
#include "GraphicsScene.h"
#include "HelpDlgs.h"
#include "LoadDlgMgr.h"
#include "MainRules.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "MultiComMgr.h"
#include "OverlayMenu.h"
#include "ManufacturerWgt.h"
#include "MaterialThickWgt.h"
#include "MaterialTypeWgt.h"
#include "RaftSettingDlg.h"
#include "SliceResources.h"
#include "SliceSettingWgt.h"
#include "SupportGenerationWgt.h"
#include "SupportSettingDlg.h"
#include "PathMgr.h"
#include "PrefDlg.h"
#include "ProfileUpdateDlg.h"
#include "ProfileUpdateMgr.h"
#include "ShutdownSequence.h"
#include "SliceDlgAid.h"
#include "TankMsgDlg.h"
#include "TaskAbortMgr.h"
#include "TaskBase.h"
#include "TaskMgr.h"
#include "TextMgr.h"
#include "ToolsResources.h"
#include "UiStateMgr.h"
#include "UrlMgr.h"
#include "Utils.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsProxyWidget>
#include <QDesktopServices>
#include <QScreen>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QStyle>
#include <QUrl>

namespace {
// How long the close waits for a running task (support generation, hollowing,
// a load) before it gives up on it; most of these cannot be interrupted.
constexpr int kTaskGraceMs = 1000;

// Sets the window pointer before any member is built.
QWidget* registerMainWindow(QWidget* w)
{
    MainWndPtr::s_ptr = w;
    return nullptr;
}
}

MainWindow::MainWindow()
    : MainDlg(registerMainWindow(this), Qt::Window)
    , m_modelInfo(nullptr)
    , m_statusBar(new StatusBar(this))
    , m_rangeSlider(new RangeSliderWgt(this))
    , m_extendBtn(nullptr)
    , m_checkUpdateDlg(new CheckUpdateDlg(this))
    , m_aboutDlg(new AboutDlg(this))
    , m_helpDlg(new HelpDlg(this))
    , m_changeLogsDlg(new ChangeLogsDlg(this))
    , m_connectDlg(new ConnectDlg(this))
    , m_prefDlg(new PrefDlg(this))
    , m_profileUpdateDlg(new ProfileUpdateDlg(this))
{
    // The view made the task thread and the scene; the assistants that load,
    // cut and slice talk to both.
    LoadDlgMgr::instance();
    CutDlgMgr::instance();
    SliceDlgAid::instance();
    m_view.installEventFilter(this);
    ConnectMgr::instance()->setConnectDlg(m_connectDlg);
    createActions();
    translate();
    setupLayout();
    setupOverlay();
    connectEvent();
    installCollaborators();
    connectPanels();
    const int fontLevel = UiStateMgr::instance()->m_fontSize;
    onFontSizeChanged(fontLevel);
    m_modelInfo.onFontSizeChanged(fontLevel);
    m_statusBar->onFontSizeChanged(fontLevel);
    m_rangeSlider->onFontSizeChanged(fontLevel);
    updateWidgetState();
    updateTitle();
    GraphMgr::instance()->setProjectionMode(graph::ProjectionMode(0));
    updateWidgetState();
    // A permission remembered from an earlier run shows the engineer button.
    UiStateMgr::instance()->setEngineerModeVisible(m_prefDlg->engineerModeState());
    const QRect rect = ConfigMgr::instance()->history.windowRect;
    if (rect.isValid())
        setGeometry(rect);
    m_menuBar.updateMaterialMenu();
    m_profileTimer.setInterval(86400000);
    m_profileTimer.start();
}

MainWindow::~MainWindow()
{
    // A window destroyed without its close sequence (an exception during
    // start-up) still closes its panels while the scene is there and stops
    // the workers before the dialogs owning them go.
    if (!m_shutdownDone)
        closePanels();
    stopWorkers();
    // The members go before the base class drops the window's connections:
    // from here on nothing the process-wide objects announce may reach it.
    for (QObject* shared : std::initializer_list<QObject*>{GraphMgr::instance(), UiStateMgr::instance(),
                                                           TaskMgr::instance(), MultiComMgr::instance(),
                                                           ProfileUpdateMgr::instance(), LoadDlgMgr::instance()})
        shared->disconnect(this);
    // The tool column and its panels go while the window they report to
    // (lock, menu bar, layer slider) is whole, not with the view's scene
    // after the menu bar is gone.
    delete m_overlayItem;
    m_overlayItem = nullptr;
    m_overlay = nullptr;
    m_supportPanel = nullptr;
    ConnectMgr::instance()->setConnectDlg(nullptr);
    if (MainWndPtr::s_ptr == this)
        MainWndPtr::s_ptr = nullptr;
}

void MainWindow::closePanels()
{
    if (m_overlay)
        m_overlay->hideButtonWidget();
    m_menuBar.hideButtonWidgets();
}

void MainWindow::createActions()
{
    for (int i = 0; i < ActionCount; ++i)
        m_actions[i] = new QAction(this);
    m_actions[NewProj]->setShortcut(QKeySequence("Ctrl+N"));
    m_actions[SaveProj]->setShortcut(QKeySequence("Ctrl+S"));
    m_actions[Quit]->setMenuRole(QAction::NoRole);
    m_actions[About]->setMenuRole(QAction::NoRole);
    addAction(m_actions[NewProj]);
    addAction(m_actions[SaveProj]);
    connect(m_actions[NewProj], &QAction::triggered, this, &MainWindow::onNewProj);
    connect(m_actions[SaveProj], &QAction::triggered, LoadDlgMgr::instance(), [] { LoadDlgMgr::instance()->saveProj(); });
    connect(m_actions[SaveAs], &QAction::triggered, LoadDlgMgr::instance(), &LoadDlgMgr::saveFileAs);
    connect(m_actions[Quit], &QAction::triggered, this, &QWidget::close);
    connect(m_actions[Help], &QAction::triggered, m_helpDlg, [this] { m_helpDlg->exec(); });
    connect(m_actions[UserManual], &QAction::triggered, this, &MainWindow::onHelp);
    connect(m_actions[ChangeLogs], &QAction::triggered, m_changeLogsDlg, [this] { m_changeLogsDlg->exec(); });
    connect(m_actions[About], &QAction::triggered, m_aboutDlg, [this] { m_aboutDlg->exec(); });
    for (int i : {NewProj, SaveProj, SaveAs, Quit})
        m_menuBar.addFileAction(m_actions[i]);
    for (int i : {Help, UserManual, ChangeLogs, About})
        m_menuBar.addHelpAction(m_actions[i]);
}

void MainWindow::translate()
{
    updateTitle();
    updateViewBox();
    m_modelInfo.translate();
    m_statusBar->translate();
    const std::pair<int, TextId> texts[] = {{NewProj, 31}, {SaveProj, 32}, {SaveAs, 33}, {Quit, 34},
                                            {Help, 24},    {UserManual, 38}, {ChangeLogs, 25}, {About, 7}};
    for (const auto& t : texts)
        m_actions[t.first]->setText(TextMgr::text(t.second));
}

void MainWindow::updateTitle()
{
    GraphMgr* g = GraphMgr::instance();
    setWindowTitle(mainWindowTitle(TextMgr::text(8), g->getProjectName(), g->isDirty()));
}

void MainWindow::updateViewBox()
{
    const QString cn = ConfigMgr::instance()->language == "zh_CN" ? "CN" : "";
    const char* faces[] = {"left", "right", "top", "bottom", "front", "back"};
    QImage images[6];
    QImage hover[6];
    for (int i = 0; i < 6; ++i) {
        const QString base = QString(":/view-%1%2").arg(faces[i], cn);
        images[i] = QImage(base).convertToFormat(QImage::Format_RGB888);
        hover[i] = QImage(base + "Hover").convertToFormat(QImage::Format_RGB888);
    }
    GraphMgr::instance()->updateViewBoxTexture(images, hover);
}

void MainWindow::setupLayout()
{
    setWindowIcon(QIcon(":/logo"));
    m_extendBtn.setFixedWidth(12);
    m_extendBtn.setExtended(true);
    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(&m_modelInfo);
    body->addWidget(&m_extendBtn, 0, Qt::AlignHCenter);
    body->addWidget(&m_view, 1);
    frameLayout()->addWidget(&m_menuBar);
    frameLayout()->addLayout(body, 1);
    // Children of the window rather than of the view, so the abort button
    // stays usable while a running task disables the view.
    m_statusBar->raise();
    m_rangeSlider->raise();
    // They float over the view's OpenGL window, through which nothing shows
    // without a compositor: an empty background would be black there.
    for (QWidget* w : {static_cast<QWidget*>(m_statusBar), static_cast<QWidget*>(m_rangeSlider)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, QColor(248, 248, 248));
        w->setPalette(p);
        w->setAutoFillBackground(true);
    }
}

void MainWindow::setupOverlay()
{
    // The tool column lies over the whole view as an item of its scene, so
    // clicks on its empty parts still reach the view's picking.
    initToolsResources();
    m_overlay = new OverlayMenu();
    m_overlayItem = m_view.graphicsScene()->addWidget(m_overlay);
    // Kept as a picture between its own changes: the view redraws the
    // column with every 3D frame, and drawing its widgets each time through
    // OpenGL costs a software renderer several milliseconds a frame.
    m_overlayItem->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    m_overlay->setRangeSlider(m_rangeSlider);
    connect(m_overlay, &OverlayMenu::lockInterface, this, &MainWindow::onLockInterface);
    connect(m_overlay, &OverlayMenu::buttonClicked, &m_menuBar, &MainMenuBar::hideButtonWidgets);
    connect(UiStateMgr::instance(), &UiStateMgr::engineerModeChanged, m_overlay,
            &OverlayMenu::setEngineerModeBtnVisible);
    m_auxModelWgt = new AuxModelWgt(this);
    m_menuBar.setDemoPartWidget(m_auxModelWgt);

    initSliceResources();
    mountMaterialPopups(m_menuBar, new ManufacturerWgt(this), new MaterialTypeWgt(this), new MaterialThickWgt(this));

    // The support tool: its panel locks the other tools from the start of a
    // run or of the edit mode to their end.
    m_supportPanel = new SupportGenerationWgt(nullptr);
    m_overlay->setPanel(TbSupport, m_supportPanel);
    connect(m_supportPanel, &SupportGenerationWgt::beginGenSupport, m_overlay, &OverlayMenu::onLockUI);
    connect(m_supportPanel, &SupportGenerationWgt::editSupport, m_overlay, &OverlayMenu::onLockUI);
    connect(m_supportPanel, &SupportGenerationWgt::endGenSupport, m_overlay, &OverlayMenu::onUnlockUI);
    m_overlay->setDialogHook(TbSupportSettings, [this] {
        SupportSettingDlg dlg(this);
        connect(&dlg, &SupportSettingDlg::typeListChanged, m_supportPanel, &SupportGenerationWgt::onTypeListChanged);
        dlg.exec();
    });
    m_overlay->setDialogHook(TbRaftSettings, [this] {
        RaftSettingDlg dlg(this);
        dlg.exec();
    });
    // One slicing dialog for the whole run: a job outlives its dialog's run.
    m_overlay->setDialogHook(TbSliceSettings, [this] {
        if (!m_sliceDlg)
            m_sliceDlg = new SliceSettingWgt(this);
        m_sliceDlg->initSlice();
        m_sliceDlg->exec();
    });
}

void MainWindow::placeViewOverlays()
{
    if (m_overlay)
        m_overlay->setGeometry(0, 0, m_view.width(), m_view.height());
    const QRect v(m_view.mapTo(this, QPoint(0, 0)), m_view.size());
    const QSize bar = m_statusBar->size();
    m_statusBar->move(v.center().x() - bar.width() / 2, v.bottom() + 1 - bar.height() - 20);
    const int sliderHeight = qMax(0, qMin(v.height() - 160, 600));
    m_rangeSlider->resize(m_rangeSlider->width(), sliderHeight);
    m_rangeSlider->move(v.right() + 1 - m_rangeSlider->width() - 20, v.top() + (v.height() - sliderHeight) / 2);
    placeViewCube();
}

void MainWindow::placeViewCube()
{
    // The orientation cube sits in the view's upper right corner, left of the
    // layer slider; the scene measures its position from the view's centre
    // with y up.
    const float f = Utils::fontScaleFactor(UiStateMgr::instance()->m_fontSize);
    const int space = static_cast<int>(120 * f);
    const int right = m_rangeSlider->width() + 20;
    GraphMgr* g = GraphMgr::instance();
    g->setViewBoxSize(32 * f);
    g->setViewBoxPosition(m_view.width() / 2 - space / 2 - 25 - right, m_view.height() / 2 - space / 2 - 60);
}

void MainWindow::connectEvent()
{
    GraphMgr* g = GraphMgr::instance();
    UiStateMgr* s = UiStateMgr::instance();
    TaskMgr* t = TaskMgr::instance();
    connect(&m_extendBtn, &QAbstractButton::clicked, this, &MainWindow::onExtendClicked);
    connect(&m_menuBar, &MainMenuBar::importClicked, this, &MainWindow::onImport);
    connect(&m_menuBar, &MainMenuBar::saveClicked, LoadDlgMgr::instance(), [] { LoadDlgMgr::instance()->saveProj(); });
    connect(&m_menuBar, &MainMenuBar::undoClicked, this, &MainWindow::onUndo);
    connect(&m_menuBar, &MainMenuBar::redoClicked, g, &GraphMgr::redoEdit);
    connect(&m_menuBar, &MainMenuBar::settingClicked, m_prefDlg, [this] { m_prefDlg->exec(); });
    connect(g, &GraphMgr::pickedModelChanged, this, &MainWindow::updateWidgetState);
    connect(g, &GraphMgr::pickedSupportChanged, this, &MainWindow::updateWidgetState);
    connect(g, &GraphMgr::projStateUpdated, this, &MainWindow::onProjStateUpdated);
    connect(t, &TaskMgr::taskStarted, this, &MainWindow::updateWidgetState);
    connect(t, &TaskMgr::taskStoped, this, &MainWindow::updateWidgetState);
    connect(s, &UiStateMgr::uiModeChanged, this, &MainWindow::updateWidgetState);
    connect(s, &UiStateMgr::fontSizeChanged, this, &MainWindow::onFontSizeChanged);
    connect(s, &UiStateMgr::machineIdChanged, this, &MainWindow::updateWidgetState);
    connect(s, &UiStateMgr::materialTypeChanged, this, &MainWindow::updateWidgetState);
    connect(MultiComMgr::instance(), &MultiComMgr::datPopupUpdated, this, &MainWindow::onPopupUpdated);
    connect(ProfileUpdateMgr::instance(), &ProfileUpdateMgr::emitUpdateProfile, &m_menuBar,
            &MainMenuBar::updateMaterial);
    connect(&m_profileTimer, &QTimer::timeout, this, &MainWindow::onProfileUpdateTimer);
}

void MainWindow::updateWidgetState()
{
    if (m_locked)
        return;
    MainState state;
    state.typed = !UiStateMgr::instance()->m_materialType.isEmpty();
    state.busy = TaskMgr::instance()->isBusy();
    state.renderMode = int(GraphMgr::instance()->renderMode());
    const MainEnables e = mainEnables(state);
    m_view.setEnabled(e.panels);
    m_modelInfo.setEnabled(e.panels);
    m_rangeSlider->setEnabled(e.panels);
    m_extendBtn.setEnabled(e.panels);
    m_menuBar.setEnabled(e.panels);
    m_actions[NewProj]->setEnabled(e.newProj);
    m_actions[SaveProj]->setEnabled(e.save);
    m_actions[SaveAs]->setEnabled(e.save);
    m_actions[Quit]->setEnabled(e.quit);
    for (int i : {Help, UserManual, ChangeLogs, About})
        m_actions[i]->setEnabled(e.help);
    m_menuBar.updateWidgetStatus();
}

void MainWindow::onFontSizeChanged(int level)
{
    // The floating status bar and slider resized themselves already.
    placeViewOverlays();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const int t = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const QSize minimum = mainMinimumSize(level, available, t);
    setMinimumSize(minimum);
    if (isMaximized())
        return;
    move(keepOnScreen(frameGeometry(), minimum, available, t));
}

void MainWindow::onProfileUpdateTimer()
{
    if (m_profileTimer.isActive()) {
        m_profileTimer.stop();
        ProfileUpdateMgr::instance()->doProcess(m_profileUpdateDlg, false);
    }
    m_profileTimer.start();
}

void MainWindow::onNewProj()
{
    m_overlay->hideButtonWidget();
    if (LoadDlgMgr::instance()->questionSaveAndWait(QString()))
        GraphMgr::instance()->newProj();
}

void MainWindow::onHelp()
{
    if (sender() != m_actions[UserManual])
        return;
    const QString path = Utils::matchLanFile(PathMgr::instance()->m_docDir, "Solvandrel-UserGuide-",
                                             ConfigMgr::instance()->language, ".pdf");
    if (!path.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return;
    MsgDlg::warning(this, TextMgr::text(22), TextMgr::text(451).arg("PDF"));
}

void MainWindow::onImport()
{
    m_overlay->hideButtonWidget();
    LoadDlgMgr::instance()->loadFile();
}

void MainWindow::onUndo()
{
    // An open panel closes first, which records its own undo step; the
    // click then takes back the last step, as the user asked, rather than
    // being spent on closing the panel.
    if (m_overlay->isButtonExtended())
        m_overlay->hideButtonWidget();
    GraphMgr::instance()->undoEdit();
}

void MainWindow::onExtendClicked()
{
    m_extendBtn.setExtended(!m_extendBtn.isExtended());
    m_modelInfo.setVisible(!m_modelInfo.isVisible());
}

void MainWindow::onLockInterface(bool lock)
{
    m_menuBar.setAllEnabled(!lock);
    m_modelInfo.setEnabled(!lock);
    m_locked = lock;
}

void MainWindow::onPopupUpdated(int id)
{
    TankMsgDlg::showTankMsgDlg(id);
}

void MainWindow::onProjStateUpdated()
{
    updateWidgetState();
    updateTitle();
}

void MainWindow::loadArgFile()
{
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    const QStringList accepted = LoadDlgMgr::getAcceptedFileList(args);
    if (!accepted.isEmpty())
        LoadDlgMgr::instance()->loadFile(accepted);
}

bool MainWindow::eventFilter(QObject* obj, QEvent* e)
{
    if (obj == &m_view && (e->type() == QEvent::Resize || e->type() == QEvent::Move || e->type() == QEvent::Show))
        placeViewOverlays();
    return MainDlg::eventFilter(obj, e);
}

void MainWindow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape)
        return;
    if (e->key() == Qt::Key_V && e->modifiers() == Qt::ControlModifier
        && GraphMgr::instance()->getPickedModelCnt() > 0)
        GraphMgr::instance()->duplicatePickedModel(1);
    MainDlg::keyPressEvent(e);
}

void MainWindow::moveEvent(QMoveEvent* e)
{
    m_menuBar.updateButtonWidgetPos();
    MainDlg::moveEvent(e);
}

void MainWindow::showEvent(QShowEvent* e)
{
    MainDlg::showEvent(e);
    if (m_firstShow && ConfigMgr::instance()->autoCheckParamUpdate)
        QMetaObject::invokeMethod(ProfileUpdateMgr::instance(), "doProcess", Qt::QueuedConnection,
                                  Q_ARG(ProfileUpdateAsker*, m_profileUpdateDlg));
    m_firstShow = false;
}

void MainWindow::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::LanguageChange)
        translate();
    MainDlg::changeEvent(e);
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    if (!m_shutdownDone && !askToClose()) {
        e->ignore();
        return;
    }
    finishClose();
    QDialog::closeEvent(e);
}

bool MainWindow::askToClose()
{
    return TaskAbortMgr::instance()->abortAll() && LoadDlgMgr::instance()->questionSaveAndWait(QString());
}

void MainWindow::closeWithoutAsking()
{
    if (m_shutdownDone)
        return;
    // Nobody is left to answer: the work ends as after "Yes" to abandon it,
    // unsaved changes as after "No" to saving them.
    finishClose();
    closeDialogs();
    hide();
}

void MainWindow::closeDialogs()
{
    // Each modal dialog ends as if its close button was pressed; popups and
    // the other windows go too. A window embedded in the 3D view is a part
    // of this one.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == this || !top->isVisible() || top->graphicsProxyWidget())
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(top))
            dialog->reject();
        else
            top->close();
    }
}

void MainWindow::finishClose()
{
    if (m_shutdownDone)
        return;
    // The close is decided. Whatever still runs may end during the teardown
    // or after it: its results and messages go nowhere from now on, and the
    // task thread is asked to stop what can be stopped.
    closinggate::begin();
    TaskMgr::instance()->abortTask();
    // An open tool panel closes now, so that its hide handling (the edit
    // mode given back, its undo step) runs on a whole window and a scene
    // that is still there, not during teardown.
    closePanels();
    if (m_profileTimer.isActive())
        m_profileTimer.stop();
    stopWorkers();
    if (!isMaximized())
        ConfigMgr::instance()->history.windowRect = geometry();
    ConfigMgr::syncHistory();
}

void MainWindow::stopWorkers()
{
    if (m_shutdownDone)
        return;
    m_shutdownDone = true;
    ShutdownSequence seq;
    TaskMgr* tasks = TaskMgr::instance();
    // A task that does not end within the grace keeps the scene: it is not
    // released under it, and the program ends without waiting for the task
    // (runProgram leaves such a thread behind).
    seq.taskGraceMs = kTaskGraceMs;
    seq.taskRunning = [tasks] { return tasks->isRunning(); };
    seq.waitTask = [tasks](int ms) { tasks->wait(unsigned(ms)); };
    seq.add("printers", 50, [](int ms) { MultiComMgr::instance()->exit(ms); });
    seq.add("printer", 100, [](int ms) { ComMgr::instance()->exit(ms); });
    seq.add("tasks", 100, [tasks](int ms) { tasks->exit(ms); });
    seq.add("parameter update", 100, [](int ms) { ProfileUpdateMgr::instance()->exit(ms); });
    seq.add("scene", 1000, [](int) { GraphMgr::instance()->uninitialize(); }, true);
    seq.add("update check", 100, [this](int ms) { m_checkUpdateDlg->exitThread(ms); });
    seq.add("collision", 100, [](int ms) { CollisionCheck::instance()->exit(ms); });
    seq.add("address probes", 100, [](int ms) { UrlMgr::exit(ms); });
    const QStringList ran = seq.run();
    std::printf("shutdown: %s\n", ran.join(", ").toUtf8().constData());
}
