/*
 * Registers the config_images resource from outside any namespace, as Q_INIT_RESOURCE requires.
 */
#include "ConfigResources.h"

#include <QtGlobal>

void initConfigResources()
{
    Q_INIT_RESOURCE(config_images);
}
