#pragma once
// Rules of the device panel and the printer dialogs, apart from the widgets:
// row texts by printer state, the busy rule, print-time text, platform size
// text, demo-image rows and the remembered-printer file.
#include <QByteArray>
#include <QString>

#include <map>

// A text of the text table found by its English source text, in the current
// language; the text itself when the table has no such row.
QString uiText(const char* english);

// The connection state of a row of the device panel.
enum MachineStatus { Unconnected = 0, Connected = 1, Occupied = 2 };

// English source of the status text of a printer status code: the device
// table reads an unknown code as "Busy", the found-printer list as "Idle".
const char* deviceStatusSource(int code);
const char* machineStatusSource(int code);
// Busy, homing, paused, preheating, printing or receiving a file.
bool isBusyStatus(int code);
// Status text of the send-to-printers rows: "Printing", "Sending" or "Idle".
const char* sendRowStatusSource(int code);

// Whole hours of a time in seconds ("0h" for a negative time).
QString printHoursText(float seconds);

// "X*Y*Zmm", each in the %g form (6 significant digits).
QString platformSizeText(float x, float y, float z);

// Demo-image page of n pictures: rows of up to three, and its minimum height.
int demoImageRows(int n);
int demoPageMinHeight(int n);
// Caption of picture number (1-based): "model-01" … "model-09", "model-10" …
QString demoCaption(int number);

// One remembered printer.
struct ConnectedMacInfo {
    QString macName;
    int machineId = 0;
    QString bindUser;
    QString printTime;
    QString firmware;
    bool operator==(const ConnectedMacInfo& o) const
    {
        return macName == o.macName && machineId == o.machineId && bindUser == o.bindUser
               && printTime == o.printTime && firmware == o.firmware;
    }
};
using MacInfoMap = std::map<QString, ConnectedMacInfo>; // by serial number

// Reads the remembered-printer document: an array of {"macSN", "macInfo"};
// anything else gives nothing. Elements whose machine id isValidMachine
// refuses are dropped; a repeated serial number keeps the later element.
MacInfoMap parseMacInfo(const QByteArray& json, bool (*isValidMachine)(int));
// Writes the document: 4-space indent, keys in ascending order, a final
// line break; no printers give "[]".
QByteArray serializeMacInfo(const MacInfoMap& infos);
// The same through the file: load gives nothing for a missing or broken file;
// save replaces the file atomically and keeps the old one when it fails.
MacInfoMap loadMacInfoFile(const QString& path, bool (*isValidMachine)(int));
bool saveMacInfoFile(const QString& path, const MacInfoMap& infos);
// True for a catalogue machine id.
bool isCatalogueMachine(int machineId);

// Plain-text form of text that came from a printer or a file, for labels
// and tooltips that might otherwise read it as rich text.
QString plainForTooltip(const QString& text);
// The same for a message whose label reads rich text when it looks like it.
QString plainForMessage(const QString& text);
