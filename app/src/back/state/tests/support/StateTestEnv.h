#pragma once
// The process of a state test: a QApplication, and HOME and TMPDIR in a
// private temporary folder before the settings are first read.

#include <QByteArray>
#include <QString>

#include <ostream>

void stateTestSetup();

// The folder that TMPDIR names.
QString stateTestTempRoot();

QByteArray readBytes(const QString& path);

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
