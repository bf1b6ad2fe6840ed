/*
 * Makes the images compiled from printer_images reachable under Qt's ":/" paths, even from a
 * static library.
 */
#include "PrinterUiResources.h"

#include <QtGlobal>

void initPrinterUiResources()
{
    Q_INIT_RESOURCE(printer_images);
}
