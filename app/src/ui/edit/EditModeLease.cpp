#include "EditModeLease.h"

#include "UiStateMgr.h"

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
