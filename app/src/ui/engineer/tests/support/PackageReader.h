#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Reads a material package with outside programs only (openssl for the
// envelopes, unzip for the archive), so that the writer and this reader
// cannot share a mistake.
struct PackageContents {
    bool ok = false;
    QStringList names;                 // archive entries in archive order
    QMap<QString, QByteArray> plain;   // entry -> its content, envelope opened where it has one
    QByteArray rawInfo;                // info.json as stored
};
PackageContents readPackage(const QString &path);

// Text files for tests.
bool writeText(const QString &path, const QByteArray &bytes);
