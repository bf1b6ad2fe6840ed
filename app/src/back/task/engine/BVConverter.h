#pragma once

#include "EngineTypes.h"

#include <QString>

class QFile;

namespace engine {

class Engine;

// Turns the engine program's output into the job's target: a target ending
// in ".svgx" gets the container (header, two thumbnails, the SVG document);
// any other target a byte copy. The file goes through the one file writer,
// which replaces the target only when complete, so no half-written file
// carries the target's name and a package of the same name stays whole
// until then.
class BVConverter {
public:
    BVConverter(Engine* engine, ProgressCallback callback, void* userData, int from, int to);

    // 0 on success, 2 on failure (no engine output, a write error, a rename
    // that failed); on failure the target is as it was.
    int convertGcode(const QString& target, const QString& engineOutput, const QString& smallThumbPath,
                     const QString& normalThumbPath);

    // The three writing steps of the container; the last two return the
    // bytes written (0 for an empty path), -1 on a write error.
    bool writeDlpHeader(QFile& file, const QString& smallThumbPath, const QString& normalThumbPath);
    qint64 writeThumb(QFile& file, const QString& path);
    qint64 writeFile(QFile& file, const QString& path);

private:
    bool copyOutput(const QString& workName, const QString& engineOutput);
    bool writeContainer(const QString& workName, const QString& engineOutput, const QString& smallThumbPath,
                        const QString& normalThumbPath);

    Engine* m_engine;
    int m_from;
    int m_to;
    ProgressCallback m_callback;
    void* m_userData;
};

} // namespace engine
