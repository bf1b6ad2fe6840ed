#pragma once

#include <QString>

// A private home and temporary folder for one test program. The managers
// are process-wide and read HOME and TMPDIR when first used, so call this
// before touching any of them.
struct TestHome {
    QString root;
    QString home;   // HOME
    QString tmp;    // TMPDIR
};

const TestHome& useTemporaryHome();

// Writes text to path (creating parent folders); false on failure.
bool writeTextFile(const QString& path, const QByteArray& text);
QByteArray readFileBytes(const QString& path);
