/*
 * Makes the linker keep main_images, then registers it at run time.
 */
#include "MainResources.h"

#include <QtGlobal>

static void initMainImages()
{
    Q_INIT_RESOURCE(main_images);
}

void initMainResources()
{
    initMainImages();
}
