#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

// Makes the process's QApplication and points HOME at a private temporary
// folder before the first settings access. Only the first call acts.
void taskTestSetup();

// Readable texts in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// A stand-in for the engine program: a shell script at dir/bvslicer-dlp
// whose body runs with the parameter-file path as $1. Returns its path.
QString writeFakeEngine(const QString& dir, const QString& body);

// The arguments the engine program reads from a parameter file: split at
// space, tab and line feed, a double quote toggles quoting and is dropped,
// empty arguments are dropped, the first one (the program) is skipped.
QStringList engineArguments(const QByteArray& paramText);

// Runs until pred() holds or ms pass, processing events; the result of pred().
bool waitFor(const std::function<bool()>& pred, int ms = 10000);
