#pragma once
// The rules that turn printer replies into what the program shows, kept out
// of the command classes so they can be checked alone.
#include <QByteArray>
#include <QList>
#include <string>

struct DatMachine;

// The machine state (0..6) of a reported machine status and move mode.
int machineState(const std::string& machineStatus, const std::string& moveMode);

// done of total in whole percent, 0 when total is not positive.
int progressPercent(int done, int total);

// The catalogue id whose full model name equals the reported type exactly
// (the last equal record wins), or -1.
int machineIdOfType(const QList<DatMachine>& catalogue, const std::string& machineType);
