/*
 * Registers the slice resource collection, through a helper outside any namespace.
 */
#include "SliceResources.h"

#include <QtGlobal>

static void initOnce() { Q_INIT_RESOURCE(slice); }

void initSliceResources() { initOnce(); }
