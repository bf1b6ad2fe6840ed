/*
 * Registers the toolkit resources from a function outside any namespace, as Q_INIT_RESOURCE
 * requires.
 */
#include "ToolkitResources.h"

#include <QtGlobal>

void initToolkitResources()
{
    Q_INIT_RESOURCE(toolkit);
}
