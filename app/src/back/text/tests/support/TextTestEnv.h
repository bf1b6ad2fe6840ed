#pragma once

#include <QString>

// Makes the process's QApplication and points HOME at a private temporary
// folder before the first settings access, so tests never touch the user's
// settings. Safe to call from every test; only the first call acts.
void textTestSetup();

// Switches the user-interface language the way the preferences dialog does:
// the settings' code, then TextMgr::retranslate().
void switchLanguage(const QString& code);

#include <ostream>

// Readable texts in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
