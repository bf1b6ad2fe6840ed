#include "EditModeLease.h"

#include "GraphMgr.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "TextMgr.h"
#include "UiStateMgr.h"

#include <QAbstractButton>
#include <QShortcut>
#include <QWidget>

#include <utility>

void EditModeLease::take(QObject *panel)
{
    UiStateMgr *state = UiStateMgr::instance();
    m_saved = state->m_modelEditMode;
    state->setModelEditMode(5, panel);
}

void EditModeLease::giveBack(QObject *panel) const
{
    UiStateMgr::instance()->setModelEditMode(m_saved, panel);
}

void beginPlacement(int renderMode)
{
    GraphMgr *g = GraphMgr::instance();
    const int picked = g->getPickedModelCnt();
    if (picked > 0 && picked < g->getModelCnt())
        g->hideUnpickedModels();
    g->setRenderMode(graph::RenderMode(renderMode));
}

PlacementSteps::PlacementSteps(QWidget &add, QAbstractButton &cancel, QWidget &apply, std::function<void()> ended)
    : m_add(add), m_cancel(cancel), m_apply(apply), m_ended(std::move(ended))
{
    // The tool column and the menus are locked while placing; Escape then
    // works wherever the focus is in the window.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), &m_cancel);
    m_escape->setContext(Qt::WindowShortcut);
    m_escape->setEnabled(false);
    QObject::connect(m_escape, &QShortcut::activated, &m_cancel, [this] {
        if (m_placing && m_cancel.isEnabled())
            m_cancel.click();
    });
}

PlacementSteps::~PlacementSteps() = default;

void PlacementSteps::setPlacing(bool placing)
{
    m_placing = placing;
    m_escape->setEnabled(placing);
}

void PlacementSteps::shown(QObject *panel)
{
    m_lease.take(panel);
    m_cancel.setEnabled(m_placing);
    m_apply.setEnabled(false);
    m_add.setEnabled(!m_placing);
}

void PlacementSteps::hidden(QObject *panel)
{
    if (!m_applying)
        m_lease.giveBack(panel);
}

void PlacementSteps::start(int renderMode)
{
    beginPlacement(renderMode);
    m_add.setEnabled(false);
    m_cancel.setEnabled(true);
    setPlacing(true);
}

void PlacementSteps::placedCountChanged(bool any)
{
    m_cancel.setEnabled(any || m_placing);
    m_apply.setEnabled(any);
}

void PlacementSteps::cancelled()
{
    setPlacing(false);
    m_cancel.setEnabled(false);
    m_apply.setEnabled(false);
    m_add.setEnabled(true);
    GraphMgr *g = GraphMgr::instance();
    g->showAllModels();
    g->setRenderMode(graph::RenderMode(0));
    m_ended();
}

bool PlacementSteps::applied(QWidget *panel, bool started)
{
    setPlacing(false);
    m_cancel.setEnabled(false);
    m_apply.setEnabled(false);
    if (!started) {
        // Another task holds the thread: end the placement now instead of
        // waiting for a task that never comes; what was placed stays.
        m_add.setEnabled(true);
        panel->close();
        m_ended();
        MsgDlg::information(MainWndPtr::s_ptr, TextMgr::text(14), TextMgr::text(471));
        return false;
    }
    m_applying = true;
    panel->close();
    return true;
}

void PlacementSteps::taskEnded(QObject *panel)
{
    // A task of the same kind started elsewhere ends a placement too; the
    // edit mode is only handed back when this panel took it.
    if (m_applying)
        m_lease.giveBack(panel);
    m_applying = false;
    setPlacing(false);
    m_add.setEnabled(true);
    m_ended();
}
