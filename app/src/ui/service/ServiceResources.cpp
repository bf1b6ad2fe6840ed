/*
 * Registers the compiled-in "service" resource collection with Qt.
 */
#include "ServiceResources.h"

#include <QtGlobal>

void initServiceResources()
{
    // The macro must be used outside any namespace.
    Q_INIT_RESOURCE(service);
}
