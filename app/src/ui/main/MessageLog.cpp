#include "MessageLog.h"

#include "PathMgr.h"
#include "Utils.h"

#include <QFile>

#include <cstdio>

bool isDroppedMessage(const QString& text)
{
    static const QString prefix = QStringLiteral("QGLShader::link: \"No errors.");
    return text.startsWith(prefix);
}

void onShowMsg(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (isDroppedMessage(text))
        return;
    std::puts(text.toUtf8().constData());
}

QString logFilePath()
{
    return Utils::joinPath(PathMgr::instance()->m_tempDir, "ui.log");
}

bool reopenPrintf(const QString& path)
{
    std::printf("ui log path: %s\n", path.toUtf8().constData());
    std::fflush(stdout);
    // freopen would lose standard output for good when the file cannot be
    // opened, so the file is tried first.
    std::FILE* probe = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!probe)
        return false;
    std::fclose(probe);
    if (!std::freopen(QFile::encodeName(path).constData(), "w", stdout))
        return false;
    std::setbuf(stdout, nullptr);
    std::printf("Solvandrel version %s\n", kProgramVersion);
    return true;
}

bool reopenPrintf()
{
    return reopenPrintf(logFilePath());
}
