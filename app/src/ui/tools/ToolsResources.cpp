/*
 * Registers the compiled-in tools resource with Qt at the caller's request.
 */
#include "ToolsResources.h"

#include <QtGlobal>

static void initOnce()
{
    Q_INIT_RESOURCE(tools);
}

void initToolsResources()
{
    initOnce();
}
