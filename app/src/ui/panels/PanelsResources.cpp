/*
 * References the panels resource, whose registration the linker could otherwise drop.
 */
#include "PanelsResources.h"

#include <QtGlobal>

static void initOnce()
{
    Q_INIT_RESOURCE(panels);
}

void initPanelsResources()
{
    initOnce();
}
