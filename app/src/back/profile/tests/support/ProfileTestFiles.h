#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable test failures for Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join("|").toStdString() << ']'; }

// The process of a profile test: HOME and TMPDIR in a private temporary
// folder kept for the program's life (the settings must not touch the
// user's files); call before the settings are first used.
void usePrivateHome();
// The application object, made on first call: a QApplication where widgets
// are used, else a QCoreApplication.
void ensureTestApp(bool widgets = false);

// Small helpers of the profile tests.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// A material package of the maker (svss) for the printer id and material,
// sealed from the sample configuration and exposure profile in `samples`.
// Its sources go to `work`/src-`name`, the package to `work`/`name`.svss.
QByteArray makerPackage(const QString& work, const QString& name, int id, const QString& material,
                        const QString& samples);

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs an outside program (unzip, zip, openssl) with a time limit.
ToolRun runTool(const QString& program, const QStringList& args, const QByteArray& input = QByteArray(),
                const QString& workDir = QString());

// The zip archive held in the zero-padded plaintext of an envelope: the
// bytes up to the end of its end-of-central-directory record.
QByteArray trimZipPadding(const QByteArray& padded);

// AES-128-ECB without padding by the openssl program, key = MD5 of the
// envelope passphrase.
QByteArray opensslEcbDecrypt(const QByteArray& cipher);
// Base64 middle of an envelope file, decoded.
QByteArray envelopeCipher(const QByteArray& file);
