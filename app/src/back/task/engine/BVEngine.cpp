/*
 * Runs one slicing job from the models in memory to the finished target. slice wraps runJob, which
 * has three stages: beginSlice writes the inputs and starts the child process, a polling loop
 * passes its progress on until it ends, and endSlice converts its output. The stages share the
 * work paths and m_models; processTempFile has to fix the paths before anything is saved to them.
 * A step that fails throws Exception, which runJob turns into a return code, and slice then ends
 * the job's folder.
 */
#include "BVEngine.h"

#include "BVConverter.h"
#include "EngineUtils.h"
#include "TempFileMgr.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainterPath>
#include <QThread>
#include <QTransform>

#include <cstdio>

namespace engine {

BVEngine::BVEngine()
{
    // Caller::isRunning may wait up to a second for a line; with this flag it breaks off soon
    // after a stop is set. The flag is inherited from the base class, so it outlives m_caller.
    m_caller.setStopFlag(&m_terminal);
}
BVEngine::~BVEngine() = default;

int BVEngine::slice(const QString& target, const graph::ModelPtrs& models, const SliceProfile& profile,
                    const QImage* smallThumb, const QImage* normalThumb)
{
    // Every job has an engine of its own, so the stop flag starts clear; a
    // stop that came before this call still counts.
    m_endSignal = 0;
    const int result = runJob(target, models, profile, smallThumb, normalThumb);
    // The job's folder goes at every end: success, failure, a stop, the
    // engine ended alone, an exception. The engine process has been reaped
    // by then (a stop kills it and waits), so nothing writes there any more.
    if (m_jobBegun)
        TempFileMgr::instance()->endJob();
    // Cleared so that a later call which fails before processTempFile does not end a folder it
    // never began.
    m_jobBegun = false;
    return result;
}

// Returns 0 on success, 1 after a stop and -1 when the engine ended badly or a foreign exception
// came through. An Exception gives its own code; those thrown in this class use 2 for the
// conversion, 3 for the work files and 4 for the start.
int BVEngine::runJob(const QString& target, const graph::ModelPtrs& models, const SliceProfile& profile,
                     const QImage* smallThumb, const QImage* normalThumb)
{
    try {
        beginSlice(target, models, profile, smallThumb, normalThumb);
        float progress = 0.0f;
        int reported = 0;
        while (m_caller.isRunning(progress)) {
            if (m_terminal) {
                m_caller.terminal();
                std::printf("monitorslice fail\n");
                return 1;
            }
            if (m_callback) {
                // Reported only when the whole percentage grows: 1 to 99.
                const int percent = static_cast<int>(progress * 98.0f + 1.0f);
                // The cast cuts off the fraction: progress 0 gives 1, 0.5 gives 50 and 1.0 gives
                // 99. Asking for growth drops repeats, which this fast loop would otherwise send
                // by the hundred, and keeps the figure from falling if the engine's own progress
                // does.
                if (percent > reported) {
                    reported = percent;
                    m_callback(reported, m_userData);
                }
            }
            // With lines already buffered isRunning returns at once; the pause keeps the loop from
            // taking a whole processor.
            QThread::msleep(1);
        }
        // The process has been reaped here, so its status is final. The signal is kept in
        // m_endSignal, which tells an engine that was killed or crashed from one that left with an
        // error code of its own; both return -1.
        if (!m_caller.isNormalExit()) {
            m_endSignal = m_caller.endSignal();
            if (m_endSignal != 0)
                std::printf("unnormal exit: the engine was ended by %s\n", signalName(m_endSignal).toLatin1().constData());
            else
                std::printf("unnormal exit\n");
            return -1;
        }
        if (m_callback)
            m_callback(99, m_userData);
        endSlice(target, profile, 99, 100);
        if (m_callback)
            m_callback(100, m_userData);
        return 0;
    } catch (const Exception& e) {
        std::printf("%s\n", e.message().c_str());
        return e.code();
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return -1;
    } catch (...) {
        std::printf("Unknown Exception While Slicing!\n");
        return -1;
    }
}

void BVEngine::beginSlice(const QString& target, const graph::ModelPtrs& models, const SliceProfile& profile,
                          const QImage* smallThumb, const QImage* normalThumb)
{
    // Checked before anything is written, so a missing program leaves no files.
    const QFileInfo exe(profile.enginePath);
    // Kept apart from the next check because an empty path names no file: m_missingFile is set
    // only when a path was given.
    if (profile.enginePath.isEmpty())
        throw Exception(4, "bvslicer Caller Start Fail! no engine program named in the slicing profile");
    if (!exe.isFile() || !exe.isExecutable()) {
        m_missingFile = profile.enginePath;
        throw Exception(4, "bvslicer Caller Start Fail! engine program not found: "
                               + profile.enginePath.toLocal8Bit().toStdString());
    }

    processTempFile(target, profile);
    saveTempModel(models, profile);

    // The work happens on a copy, so the job's own config path does not leak into the profile of
    // the calling code.
    SliceProfile job = profile;
    job.configPath = m_configTempPath;

    // A missing image clears its path, and that empty path is how later steps know: thumbSize and
    // writeThumb both answer 0 for it. QImage picks the picture format from the file ending chosen
    // in processTempFile.
    auto saveThumb = [](const QImage* image, QString& path) {
        if (!image || image->isNull()) {
            path.clear();
            return;
        }
        if (!image->save(path))
            throw Exception(3, "Fail to save thumbnail " + path.toLocal8Bit().toStdString());
    };
    saveThumb(smallThumb, m_smallThumbPath);
    saveThumb(normalThumb, m_normalThumbPath);

    // Started last, because the process may read its inputs at once and they have to be complete
    // by then.
    if (m_caller.start(m_outputTempPath, m_paramFilePath, m_models, job, m_smallThumbPath, m_normalThumbPath) != 0) {
        removeTempFile();
        throw Exception(4, "bvslicer Caller Start Fail!");
    }
}

void BVEngine::endSlice(const QString& target, const SliceProfile&, int from, int to)
{
    BVConverter converter(this, m_callback, m_userData, from, to);
    const int result = converter.convertGcode(target, m_outputTempPath, m_smallThumbPath, m_normalThumbPath);
    // Removed before the result is looked at, so a failed conversion cleans up in the same way as
    // a good one.
    removeTempFile();
    if (result != 0)
        throw Exception(2, "BVConverter Fail!");
}

void BVEngine::processTempFile(const QString& target, const SliceProfile& profile)
{
    TempFileMgr* mgr = TempFileMgr::instance();
    const QString folder = profile.tempFolder.isEmpty() ? TempFileMgr::defaultFolder() : profile.tempFolder;
    if (!mgr->setPath(folder))
        throw Exception(3, "work folder is not private: " + folder.toLocal8Bit().toStdString());
    // Set before beginJob, so that slice calls endJob even when the folder could not be made
    // completely.
    m_jobBegun = true;
    if (!mgr->beginJob())
        throw Exception(3, "cannot make the job folder in " + folder.toLocal8Bit().toStdString());

    // The target's ending picks the names. "job.dqz" gives BVTemp.dqz with png thumbnails, which
    // the converter later copies byte for byte; "job.svgx" gives BVTemp.svg with bmp thumbnails,
    // to be packed into the container. Lowering the case makes "JOB.DQZ" count as well.
    const QString suffix = QFileInfo(target).suffix().toLower();
    const bool package = suffix == QLatin1String("dqs") || suffix == QLatin1String("dqz");
    const QString thumb = package ? QStringLiteral("png") : QStringLiteral("bmp");
    m_outputTempPath = mgr->getTempFile(QStringLiteral("BVTemp.") + (package ? suffix : QStringLiteral("svg")));
    m_smallThumbPath = mgr->getTempFile(QStringLiteral("BVTempThumb0.") + thumb);
    m_normalThumbPath = mgr->getTempFile(QStringLiteral("BVTempThumb1.") + thumb);
    m_refTempPath = mgr->getTempFile(QStringLiteral("BVTempRef.json"));
    m_configTempPath = mgr->getTempFile(QStringLiteral("BVTempConf.cfg"));
    m_paramFilePath = mgr->getTempFile(QStringLiteral("BVTempParam.cfg"));
    m_models.clear();
}

// Fills m_models in a fixed order: slc models, meshes, support parts, holes. A file that cannot be
// saved throws and leaves the list partly filled; slice ends the job's folder afterwards.
void BVEngine::saveTempModel(const graph::ModelPtrs& models, const SliceProfile& profile)
{
    m_models.clear();
    // Tested before the manager, so a job without models needs no model writer.
    if (models.empty())
        return;
    if (!m_modelManager)
        throw Exception(3, "no model writer is installed");
    TempFileMgr* mgr = TempFileMgr::instance();
    const bvslicer::config_raft_name_t& raftName = profile.config.raftName;

    graph::ModelPtrs meshModels;
    int slcIndex = 0;
    for (const graph::ModelPtr& model : models) {
        // Models of type 1 are saved here as slc files; the others wait for the overload below.
        // Each group counts from 0, so one of each gives BVTempSlc0.slc and BVTemp0.bvm without a
        // clash.
        if (m_modelManager->getModelType(model) != 1) {
            meshModels.push_back(model);
            continue;
        }
        BVModel entry;
        entry.type = Slc;
        entry.file = mgr->getTempFile(QStringLiteral("BVTempSlc%1.slc").arg(slcIndex));
        if (raftName.enable) {
            // Numbered apart from the mesh models' glyph files.
            QString name;
            bool flag = false;
            m_modelManager->getModelInfo(model, name, flag);
            entry.nameFile = mgr->getTempFile(QStringLiteral("BVTempSlcNamePoly%1.name").arg(slcIndex));
            saveNamePoly(name, entry.nameFile, raftName);
        }
        if (m_modelManager->saveSlc(entry.file, model) != 0)
            throw Exception(3, "Fail to save slc support\n");
        m_models.push_back(entry);
        ++slcIndex;
    }
    saveTempModel(meshModels, General, raftName);

    // Finds out which of the three kinds of support part occur in any model, and stops looking
    // once all three have been seen.
    bool seenOthers = false, seenTips = false, seenBottoms = false;
    for (const graph::ModelPtr& model : models) {
        int tips = 0, bottoms = 0, others = 0;
        m_modelManager->getSupportPartCount(tips, bottoms, others, model);
        seenTips = seenTips || tips > 0;
        seenBottoms = seenBottoms || bottoms > 0;
        seenOthers = seenOthers || others > 0;
        if (seenTips && seenBottoms && seenOthers)
            break;
    }
    if (profile.withSupports != 0 && (seenOthers || seenTips || seenBottoms)) {
        // A path stays empty when no model has that kind of part, and m_models lists only the
        // named files. All models then go to saveSupport in one call, so there is at most one file
        // of each kind per job.
        QString bodies, tips, bottoms;
        if (seenOthers) {
            bodies = mgr->getTempFile(QStringLiteral("BVTempSup0.bvm"));
            m_models.push_back({bodies, QString(), PostSupport});
        }
        if (seenTips) {
            tips = mgr->getTempFile(QStringLiteral("BVTempSupTip.bvm"));
            m_models.push_back({tips, QString(), PostSupportTip});
        }
        if (seenBottoms) {
            bottoms = mgr->getTempFile(QStringLiteral("BVTempSupBTip.bvm"));
            m_models.push_back({bottoms, QString(), PostSupportBottom});
        }
        if (m_modelManager->saveSupport(bodies, tips, bottoms, models) != 0)
            throw Exception(3, "Fail To Save Right Extruder Support Mesh!\n");
    }

    for (const graph::ModelPtr& model : models) {
        // One file takes the holes of all models. The first model with a hole triggers it, and the
        // break keeps the same file from being written and listed again.
        if (m_modelManager->getHoleCount(model) > 0) {
            const QString holes = mgr->getTempFile(QStringLiteral("BVTempHole.bvm"));
            if (m_modelManager->saveHole(holes, models) != 0)
                throw Exception(3, "Fail to save hole mesh!\n");
            m_models.push_back({holes, QString(), MakeHole});
            break;
        }
    }
}

void BVEngine::saveTempModel(const graph::ModelPtrs& meshModels, BVModelType type,
                             const bvslicer::config_raft_name_t& raftName)
{
    TempFileMgr* mgr = TempFileMgr::instance();
    int index = 0;
    for (const graph::ModelPtr& model : meshModels) {
        BVModel entry;
        entry.type = type;
        entry.file = mgr->getTempFile(QStringLiteral("BVTemp%1.bvm").arg(index));
        // The model goes in as a list of one, so every mesh has a file of its own that can be
        // paired with its name file.
        if (m_modelManager->saveMesh(entry.file, graph::ModelPtrs{model}, false, true) != 0)
            throw Exception(3, "Fail To Save Right Extruder Mesh!\n");
        if (raftName.enable) {
            QString name;
            bool flag = false;
            m_modelManager->getModelInfo(model, name, flag);
            entry.nameFile = mgr->getTempFile(QStringLiteral("BVTempNamePoly%1.name").arg(index));
            saveNamePoly(name, entry.nameFile, raftName);
        }
        m_models.push_back(entry);
        ++index;
    }
}

// Writes a 24-byte head: 8 bytes of tag, 8 zero bytes, the font height and the character count.
// Each character follows with its advance, its number of contours and, for each contour, a point
// count and the x, y pairs. Counts are 32-bit integers and measures 32-bit floats, all
// little-endian.
void BVEngine::saveNamePoly(const QString& text, const QString& path, const bvslicer::config_raft_name_t&)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    // By default QDataStream writes even a float as 8 bytes; single precision keeps each one at 4.
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);

    QFont font = QGuiApplication::font();
    // A size in pixels rather than points keeps the outlines independent of the screen's
    // resolution.
    font.setPixelSize(256);
    const QFontMetrics metrics(font);

    // Raw data goes out without the length that QDataStream puts before a string; seven characters
    // and the null make the 8 bytes.
    out.writeRawData("name1.0\0", 8);
    const char reserved[8] = {};
    out.writeRawData(reserved, 8);
    out << static_cast<float>(metrics.height());
    out << static_cast<qint32>(text.size());
    for (int i = 0; i < text.size(); ++i) {
        out << static_cast<float>(metrics.horizontalAdvance(text.at(i)));
        QPainterPath glyph;
        // Every glyph is drawn from the origin, so its points say nothing of its place in the
        // text; a reader has to add up the advances. toSubpathPolygons then flattens curves into
        // plain points.
        glyph.addText(0, 0, font, QString(text.at(i)));
        const QList<QPolygonF> contours = glyph.toSubpathPolygons(QTransform());
        out << static_cast<qint32>(contours.size());
        for (const QPolygonF& contour : contours) {
            out << static_cast<qint32>(contour.size());
            for (const QPointF& p : contour)
                out << static_cast<float>(p.x()) << static_cast<float>(p.y());
        }
    }
}

void BVEngine::removeTempFile()
{
    // Some of these files may never have been written; removing a missing file merely returns
    // false. The paths and m_models keep their values until the next processTempFile.
    for (const BVModel& m : m_models) {
        QFile::remove(m.file);
        if (!m.nameFile.isEmpty())
            QFile::remove(m.nameFile);
    }
    QFile::remove(m_outputTempPath);
    for (const QString& p : {m_smallThumbPath, m_normalThumbPath, m_refTempPath})
        if (!p.isEmpty())
            QFile::remove(p);
    QFile::remove(m_configTempPath);
    QFile::remove(m_paramFilePath);
}

} // namespace engine
