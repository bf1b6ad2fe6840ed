/*
 * Helpers for the engine driver's paths, parameter-file text and progress reports; both parameter
 * checks share one test for unsafe characters.
 */
#include "EngineUtils.h"

#include <QDir>

namespace engine {

std::string Utils::toNativeStdFilePath(const QString& path)
{
    return QDir::toNativeSeparators(path).normalized(QString::NormalizationForm_D).toUtf8().toStdString();
}

void Utils::calcPercent(int percent, ProgressCallback callback, void* userData, int from, int to)
{
    if (!callback || from == to)
        return;
    // Maps a step's own percent into its share of the whole job: 50 in a step that runs from 20 to
    // 60 gives 20 + 40 * 0.5 = 40.
    const float value = static_cast<float>(from) + static_cast<float>(to - from) * percent * 0.01f;
    callback(static_cast<int>(value), userData);
}

namespace {
bool isUnsafe(QChar c)
{
    return c == QLatin1Char('"') || c.category() == QChar::Other_Control
        || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}
} // namespace

QString Utils::paramSafeName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name)
        if (!isUnsafe(c))
            out.append(c);
    return out;
}

bool Utils::isParamSafePath(const QString& path)
{
    for (QChar c : path)
        if (isUnsafe(c))
            return false;
    return true;
}

} // namespace engine
