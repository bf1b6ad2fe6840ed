#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include "graph/ProjectManager.h"

namespace graph {

// The one project manager. Files are read on the task thread into a new
// project without touching the scene; the scene changes only on the GUI
// thread through applyProject and clearProject. A save goes through the one
// file writer, which replaces the target only when the new file is complete,
// so a failed or cancelled save leaves the former file as it was.
class ProjectManagerImpl : public ProjectManager {
public:
    static const char* const projMaginStr;
    // Block numbering: address of a shared mesh or contour stack -> (is mesh,
    // block index).
    using BlockMap = std::map<const void*, std::pair<bool, int32_t>>;
    using ModelVec = std::vector<std::shared_ptr<Model>>;

    ProjectManagerImpl();
    ~ProjectManagerImpl() override = default;

    int newProject() override;
    int openProject(ProjectPtr& project, QString path, Progress callback, void* user) override;
    int applyProject(ProjectPtr project) override;
    int saveProject(QImage thumbnail, QImage secondThumbnail, Progress callback, void* user) override;
    int saveProject(QString path, QImage thumbnail, QImage secondThumbnail, Progress callback, void* user) override;
    int clearProject() override;
    bool isNewProject() override { return m_newFlag; }
    bool isDirty() override;
    QString getProjectName() override;
    QString getOtherProjectName() override { return QString(); }
    QStringList getSupportedProjectExt() override;
    QStringList getSupportedProjectExtR() override;
    void setDirty(bool dirty);

    // Record-level sizes of the svp file, in bytes.
    static void getModelDataMap(const ModelVec& models, BlockMap& map);
    static uint64_t getModelDataWriteSize(const BlockMap& map);
    static uint64_t getModelRaftWriteSize(const std::shared_ptr<Model>& model);
    static uint64_t getModelSupportWriteSize(const std::shared_ptr<Model>& model);
    static uint64_t getModelInfoWriteSize(const ModelVec& models);
    static uint64_t calcWriteSize(const ModelVec& models, const BlockMap& map, int32_t thumbSize);
    // PNG bytes of the image; a null image gives no bytes. False when the
    // in-memory buffer cannot be opened; an encoder failure throws.
    static bool imageToBuffer(const QImage& image, QByteArray& buffer);
    static uint64_t getFileSize(std::istream& stream);
    static int calcPercent(uint64_t a, uint64_t b);
    static void throwExcept(const std::string& text);
    int parseProject_dqp() { return 0; }

private:
    int writeFile(const std::string& path, const QImage& thumbnail, Progress callback, void* user);

    bool m_newFlag = true;
    int32_t m_fileVersion = 0;
    QString m_projectName;
};

}  // namespace graph
