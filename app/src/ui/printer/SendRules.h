#pragma once
// Rules of the send-to-printers dialog, apart from the widgets.
#include <QString>

#include <map>
#include <vector>

// One stored slice task offered for sending.
struct TaskParams {
    QString fileName; // task name, a dot and "dqz" (or "svgx" for model code 271)
    QString filePath; // full local path of that file
    int machinePid = 0;
};

// A printer as it was when a send began.
struct SentPrinter {
    int id = -1;
    QString name;
    QString address; // empty for USB
};

// Failure table of a one-task send: printer → file name, one row per failed
// printer; printers sharing a name are told apart by their address (or id).
std::map<QString, QString> failedPrinterRows(const std::vector<SentPrinter>& failed, const QString& fileName);

// Name reported for a sent task: the file name up to its first dot.
QString taskBaseName(const QString& fileName);
