#include "MessageLog.h"

#include "PathMgr.h"
#include "Utils.h"

#include <QFile>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {
// Set once standard output goes to the log: from then on every message is
// written there too.
std::atomic<bool> g_logging{false};

// One write per line, so lines from different threads never mix and nothing
// waits in a buffer that an abort would drop.
void writeLine(int fd, const QByteArray& line)
{
    const char* p = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n <= 0)
            return;
        p += n;
        left -= n;
    }
}
}

bool isDroppedMessage(const QString& text)
{
    static const QString prefix = QStringLiteral("QGLShader::link: \"No errors.");
    return text.startsWith(prefix);
}

void onShowMsg(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (isDroppedMessage(text))
        return;
    const QByteArray line = text.toUtf8() + '\n';
    writeLine(STDERR_FILENO, line);
    if (g_logging.load())
        writeLine(fileno(stdout), line);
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
    g_logging = true;
    return true;
}

bool reopenPrintf()
{
    return reopenPrintf(logFilePath());
}
