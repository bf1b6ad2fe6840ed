/*
 * Both functions go from printer to manufacturer, type and thickness, and a level counts only when
 * those before it hold. Neither keeps state; what is on offer comes through the caller's
 * callbacks.
 */
#include "MaterialCascade.h"

CascadeEnables cascadeEnables(bool printerChosen, bool hasMaterials, bool manufacturerChosen, bool typeChosen)
{
    CascadeEnables e;
    e.manufacturer = printerChosen && hasMaterials;
    e.material = e.manufacturer && manufacturerChosen;
    e.thickness = e.material && typeChosen;
    return e;
}

int matchedLevels(const RememberedChoice& h, int currentPrinterId, const MaterialOffer& offer)
{
    // An unset printer is ruled out first, since -1 would equal a remembered -1.
    if (currentPrinterId == -1 || h.printerId != currentPrinterId || h.manufacturerId == -1 || h.manufacturer.isEmpty())
        return 0;
    if (!offer.manufacturers(h.manufacturerId).contains(h.manufacturer))
        return 0;
    if (!offer.types(h.manufacturerId, h.manufacturer).contains(h.type))
        return 1;
    if (!offer.thicknesses(h.manufacturerId, h.manufacturer, h.type).contains(h.thickness))
        return 2;
    return 3;
}
