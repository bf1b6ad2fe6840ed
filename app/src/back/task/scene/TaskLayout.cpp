/*
 * Stores the layout parameters, then run() passes them to layoutModel and reports any nonzero
 * result as failure 17.
 */
#include "TaskLayout.h"

#include "GraphMgr.h"
#include "TaskMgr.h"
#include "TextMgr.h"

TaskLayout::TaskLayout()
{
    moveToThread(TaskMgr::instance());
}

void TaskLayout::setArgs(graph::LayoutType type, float spacing, const float offsets[4])
{
    // The array parameter is really a pointer, so the caller must supply at least four floats.
    m_param.type = type;
    m_param.space = spacing;
    m_param.a = offsets[0];
    m_param.b = offsets[1];
    m_param.c = offsets[2];
    m_param.d = offsets[3];
}

QString TaskLayout::description()
{
    return TextMgr::text(115);
}

void TaskLayout::progress(int percent, void* task)
{
    // The untyped pointer must be the TaskLayout that run() passed as this.
    auto* t = static_cast<TaskLayout*>(task);
    t->emitUpdated(TaskStatus{percent, t->description()});
}

void TaskLayout::run()
{
    progress(0, this);
    if (GraphMgr::instance()->layoutModel(m_param, &TaskLayout::progress, this) != 0)
        emitFailed(17, TextMgr::text(477));
}
