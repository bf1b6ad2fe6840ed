/*
 * Registers the edit resource once, on the first initEditResources call.
 */
#include "EditResources.h"

#include <QtGlobal>

static void initOnce()
{
    Q_INIT_RESOURCE(edit);
}

void initEditResources()
{
    static const bool done = (initOnce(), true);
    (void)done;
}
