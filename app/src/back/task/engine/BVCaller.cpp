/*
 * Turns one slicing job into a parameter file and starts the engine on it. start keeps the
 * profile, refuses unsuitable paths, has getDlpCommandParameter build the command text and write
 * the configuration files, and launches the process only once the text is on file. The text is
 * assembled as bytes because paths and names use different encodings. While the engine runs, its
 * output lines go through parseProgress, which updates the progress value and logs how long each
 * stage took.
 */
#include "BVCaller.h"

#include "EngineUtils.h"
#include "TempFileMgr.h"

#include "bvcommon/VirtualFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace engine {

namespace {

// " --name value"; quoted values are wrapped in double quotes.
void appendOption(QByteArray& text, const char* name, const QByteArray& value, bool quoted)
{
    // The leading space separates the option from whatever precedes it, so callers append in any
    // number without adding separators. Nothing is escaped here: a quoted value must not itself
    // contain a double quote.
    text += ' ';
    text += name;
    text += ' ';
    if (quoted)
        text += '"' + value + '"';
    else
        text += value;
}

QByteArray pathBytes(const QString& path)
{
    return path.toLocal8Bit();
}

QByteArray nameBytes(const QString& name)
{
    // Names are written as UTF-8, while paths use the local 8-bit encoding.
    return Utils::paramSafeName(name).toUtf8();
}

// The engine drops empty arguments, so an empty name would make the option
// take the next option as its value: an empty name is left out (the engine's
// default is empty anyway).
void appendName(QByteArray& text, const char* option, const QString& name)
{
    const QByteArray value = nameBytes(name);
    if (!value.isEmpty())
        appendOption(text, option, value, true);
}

QString nativeWorkFile(const QString& name)
{
    return QDir::toNativeSeparators(TempFileMgr::instance()->getTempFile(name));
}

} // namespace

BVCaller::BVCaller() = default;
BVCaller::~BVCaller() = default;

int BVCaller::start(const QString& engineOutput, const QString& paramFile, const QVector<BVModel>& models,
                    const SliceProfile& profile, const QString& smallThumbPath, const QString& normalThumbPath)
{
    // Stored first, because the path check and getDlpCommandParameter below read the member and
    // not the argument.
    m_profile = profile;
    qDebug() << "exe path: " << m_profile.enginePath;
    qDebug() << "env path: " << m_profile.extraSearchPath;
    qDebug() << "profile path: " << paramFile;

    // Every path goes into the file inside double quotes; one that holds a
    // quote or a control character would change the command line.
    QStringList paths{m_profile.enginePath, m_profile.configPath, engineOutput, smallThumbPath, normalThumbPath,
                      TempFileMgr::instance()->path()};
    for (const BVModel& m : models)
        paths << m.file << m.nameFile;
    for (const QString& p : paths) {
        // Checked before the parameter file is opened, so a refused job does not truncate an
        // existing one.
        if (!Utils::isParamSafePath(p)) {
            std::printf("path not allowed in the parameter file: %s\n", p.toLocal8Bit().constData());
            return -1;
        }
    }

    QFile file(paramFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::printf("open file (%s) fail\n", paramFile.toLocal8Bit().constData());
        return -1;
    }
    QByteArray text;
    getDlpCommandParameter(text, models, engineOutput, smallThumbPath, normalThumbPath);
    // A short write counts as a failure too, since the engine would otherwise start with a
    // truncated command line.
    const bool written = file.write(text) == text.size();
    file.close();
    if (!written) {
        std::printf("open file (%s) fail\n", paramFile.toLocal8Bit().constData());
        return -1;
    }
    return startProcess(getCommandParameter(paramFile));
}

void BVCaller::getDlpCommandParameter(QByteArray& text, const QVector<BVModel>& models, const QString& engineOutput,
                                      const QString& smallThumbPath, const QString& normalThumbPath)
{
    text += '"' + pathBytes(m_profile.enginePath) + '"';

    // Without exposure sections the configuration is saved to the profile's own configPath,
    // replacing what was there. With sections, both parts go to work files and configPath is left
    // alone.
    if (m_profile.ref.sections.empty()) {
        bvslicer::ConfigParser parser;
        // Opened by the same bytes the parameter file names: Linux file names
        // are bytes, a decomposed (NFD) form would name another file.
        bvslicer::DiskFile cfg(QFile::encodeName(m_profile.configPath).toStdString());
        parser.save(&cfg, m_profile.config);
        cfg.close();
        appendOption(text, "--config", pathBytes(m_profile.configPath), true);
    } else {
        const QString cfgPath = nativeWorkFile(QStringLiteral("BVTempConf.cfg"));
        const QString refPath = nativeWorkFile(QStringLiteral("BVTempRef.json"));
        {
            bvslicer::DiskFile cfg(QFile::encodeName(cfgPath).toStdString());
            bvslicer::ConfigParser().save_encrypted(&cfg, m_profile.config);
            // Both files are closed before start launches the engine, which has to find their full
            // content.
            cfg.close();
            bvslicer::DiskFile ref(QFile::encodeName(refPath).toStdString());
            bvslicer::RefParser().save_encrypted(&ref, m_profile.ref);
            ref.close();
        }
        appendOption(text, "--config", pathBytes(cfgPath), true);
        appendOption(text, "--ref", pathBytes(refPath), true);
        // Writes --encrypt "" with an empty value; as the engine drops empty arguments, the option
        // stands as a bare flag.
        appendOption(text, "--encrypt", QByteArray(), true);
        appendName(text, "--task-name", m_profile.taskName);
    }
    appendName(text, "--material-name", m_profile.materialName);

    // Lower case makes the choice independent of how the user typed the ending: "job.DQZ" gives
    // "dqz" and so --dqz. Any other ending, or none, selects --svg, and the thumbnails are then
    // not passed.
    const QString suffix = QFileInfo(engineOutput).suffix().toLower();
    if (suffix == QLatin1String("dqs") || suffix == QLatin1String("dqz")) {
        if (!smallThumbPath.isEmpty())
            appendOption(text, "--small-thumb", pathBytes(smallThumbPath), true);
        if (!normalThumbPath.isEmpty())
            appendOption(text, "--normal-thumb", pathBytes(normalThumbPath), true);
        appendOption(text, suffix == QLatin1String("dqs") ? "--dqs" : "--dqz", pathBytes(engineOutput), true);
    } else {
        appendOption(text, "--svg", pathBytes(engineOutput), true);
    }

    if (!m_profile.platHoles.empty())
        appendOption(text, "--plat-holes", platHolesText(m_profile.platHoles), false);

    for (const BVModel& m : models) {
        if (m.file.isEmpty())
            continue;
        // The value carries its own quotes around the paths, hence the unquoted append below. A
        // MakeHole model in /t/a.bvm without a name file becomes --model
        // file:"/t/a.bvm"*type:make-hole*format:bvm.
        QString value = QStringLiteral("file:\"") + m.file + QStringLiteral("\"*type:")
            + QLatin1String(typeWord(m.type)) + QStringLiteral("*format:") + QLatin1String(formatWord(m.type));
        if (!m.nameFile.isEmpty())
            value += QStringLiteral("*name:\"") + m.nameFile + QLatin1Char('"');
        appendOption(text, "--model", value.toLocal8Bit(), false);
    }
}

void BVCaller::beginParseProgress()
{
    Caller::beginParseProgress();
    // Started here so that the first "finished" line measures from the start of parsing; elapsed()
    // needs a started timer.
    m_stageTimer.start();
}

void BVCaller::parseProgress(const QByteArray& line)
{
    if (line.isEmpty())
        return;
    if (line.startsWith("progress:")) {
        const QList<QByteArray> fields = line.split(':');
        bool ok = false;
        // The last field counts, so "progress:42" and "progress:x:42" both give 42. Text that is
        // not a number sets the progress back to 0.
        const float value = fields.last().trimmed().toFloat(&ok);
        m_progress = ok ? value : 0.0f;
    }
    // Tested on progress lines as well. For "load finished" the log shows "load " with the
    // milliseconds since the previous such line, and the restart begins the next stage.
    const int at = line.indexOf("finished");
    if (at >= 0) {
        qDebug().noquote() << QString::fromLocal8Bit(line.left(at)) + QLatin1Char(':')
                << m_stageTimer.elapsed();
        m_stageTimer.restart();
    }
}

const char* BVCaller::typeWord(BVModelType type)
{
    switch (type) {
    case PostSupport: return "post-support";
    case PostSupportTip: return "post-support-tip";
    case PostSupportBottom: return "post-support-bottom";
    case MakeHole: return "make-hole";
    // Slc shares the word of General; only formatWord tells the two apart.
    case General:
    case Slc:
    default: return "general";
    }
}

const char* BVCaller::formatWord(BVModelType type)
{
    switch (type) {
    case General:
    case PostSupport:
    case PostSupportTip:
    case PostSupportBottom:
    case MakeHole: return "bvm";
    case Slc:
    default: return "slc";
    }
}

QByteArray BVCaller::platHolesText(const std::vector<PlatHole>& holes)
{
    // %g with six significant digits, independent of the user's locale.
    auto number = [](float v) { return QByteArray::number(static_cast<double>(v), 'g', 6); };
    QByteArray text;
    // Every hole ends with a semicolon, the last one included: x 1.5, y 20, radius 0.25 gives
    // "1.5,20,0.25;". The result holds no spaces, so it can go unquoted.
    for (const PlatHole& h : holes)
        text += number(h.x) + ',' + number(h.y) + ',' + number(h.radius) + ';';
    return text;
}

} // namespace engine
