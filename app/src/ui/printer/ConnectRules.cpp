/*
 * Turns port text into a number and a printer model's link flags into the choices offered for
 * connecting.
 */
#include "ConnectRules.h"

#include "DataMgr.h"

unsigned short connectPort(const QString& text)
{
    bool ok = false;
    const unsigned short port = text.toUShort(&ok, 10);
    return ok ? port : 0;
}

QVector<ConnectModeItem> connectModes(const DatMachine& machine)
{
    QVector<ConnectModeItem> items;
    if (machine.usbLink)
        items.append({QStringLiteral("USB"), 0});
    if (machine.wifiLink)
        items.append({QStringLiteral("Wi-Fi"), 1});
    // Wi-Fi and Ethernet share mode 1, so the mode alone cannot tell them apart.
    if (machine.ethernetLink)
        items.append({QString(), 1});
    return items;
}
