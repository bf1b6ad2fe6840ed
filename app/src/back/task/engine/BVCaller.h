#pragma once

#include "Caller.h"

#include <QElapsedTimer>
#include <QVector>

namespace engine {

// The caller of bvslicer-dlp: writes the parameter file holding the whole
// command line and reads the program's "progress:" lines.
class BVCaller : public Caller {
public:
    BVCaller();
    ~BVCaller() override;

    // Writes paramFile (and the configuration files it names) and starts the
    // program with its path as the only argument. 0, or -1 when the file
    // cannot be written or the program does not start.
    int start(const QString& engineOutput, const QString& paramFile, const QVector<BVModel>& models,
              const SliceProfile& profile, const QString& smallThumbPath, const QString& normalThumbPath);
    // Appends the command text (one line, no line end) to text and writes the
    // configuration and exposure-profile files it names.
    void getDlpCommandParameter(QByteArray& text, const QVector<BVModel>& models, const QString& engineOutput,
                                const QString& smallThumbPath, const QString& normalThumbPath);

    void beginParseProgress() override;
    void parseProgress(const QByteArray& line) override;

    // "general", "post-support", ... and "bvm" / "slc" of a model entry.
    static const char* typeWord(BVModelType type);
    static const char* formatWord(BVModelType type);
    // x,y,r; of each hole, numbers in %g form.
    static QByteArray platHolesText(const std::vector<PlatHole>& holes);

private:
    QElapsedTimer m_stageTimer;
};

} // namespace engine
