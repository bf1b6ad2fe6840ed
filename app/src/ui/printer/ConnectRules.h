#pragma once
// Rules of the connect dialog, apart from the widgets.
#include <QString>
#include <QVector>

struct DatMachine;

// The port of a port text: a decimal number 0..65535, else 0.
unsigned short connectPort(const QString& text);

// One way to reach a printer model: the item text (empty: the text table's
// "Ethernet", set by the dialog's translate) and the mode (0 USB, 1 network).
struct ConnectModeItem {
    QString text;
    int mode;
};
QVector<ConnectModeItem> connectModes(const DatMachine& machine);
