#include "graph/ProjectManagerImpl.h"

#include "GuardedCall.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include "graph/Command.h"
#include "graph/MeshAttachment.h"
#include "graph/MeshModel.h"
#include "graph/Model.h"
#include "graph/PickContainer.h"
#include "graph/PublicFunc.h"
#include "graph/RenderSlcData.h"
#include "graph/Scene.h"
#include "graph/SceneManager.h"
#include "graph/Singleton.h"
#include "graph/SlcModel.h"
#include "graph/Support.h"
#include "graph/SvgModel.h"
#include "ProjectFormat.h"
#include "ProjectManagerImplDqp.h"
#include "ProjectScene.h"

namespace graph {

const char* const ProjectManagerImpl::projMaginStr = "#Solvandrel";

namespace {

const char* const kSource = "src/ProjectManagerImpl";
const char* const kLegacyMagic = "#Mirovantelis";

Scene* scene() { return Scene::instance(); }

// The process's file-creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

// The file a save replaces: the path with its symbolic links followed, so
// that a save through a link updates the linked project and keeps the link.
// Empty when the links go round in a circle.
std::string linkTarget(const std::string& path)
{
    QString file = QString::fromStdString(path);
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(file);
        if (!info.isSymLink())
            return file.toStdString();
        file = info.symLinkTarget();
    }
    return std::string();
}

// The name of a save's temporary beside its target: a hidden file named
// after the target with six letters or digits of mkstemp behind it.
std::string temporaryPattern(const std::string& target)
{
    const QFileInfo info(QString::fromStdString(target));
    return (info.absolutePath() + "/." + info.fileName()).toStdString() + ".XXXXXX";
}

bool isTemporaryName(const QString& name, const QString& prefix)
{
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (int i = prefix.size(); i < name.size(); ++i) {
        const ushort c = name.at(i).unicode();
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// Removes the temporaries that killed saves of this project left beside it.
// A running save holds a lock on its temporary, so only files no process
// holds go; links, folders and files of other owners stay.
void removeStaleTemporaries(const std::string& target)
{
    if (target.empty())
        return;
    const QFileInfo info(QString::fromStdString(target));
    const QString prefix = "." + info.fileName() + ".";
    const QDir folder = info.absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isTemporaryName(name, prefix))
            continue;
        const std::string file = folder.filePath(name).toStdString();
        const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(file.c_str());
        close(fd);
    }
}

// A file created beside the target, renamed over it only when complete. It
// stays locked while it lives, so that another save's clean-up leaves it.
class TempFile {
public:
    explicit TempFile(const std::string& target) : m_target(target)
    {
        if (target.empty())
            return;
        std::string pattern = temporaryPattern(target);
        m_fd = mkostemp(&pattern[0], O_CLOEXEC);
        if (m_fd < 0)
            return;
        m_path = pattern;
        flock(m_fd, LOCK_EX | LOCK_NB);
        struct stat st;
        mode_t mode;
        if (stat(target.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            mode = 0666 & ~currentUmask();
        }
        fchmod(m_fd, mode);
    }
    ~TempFile()
    {
        if (!m_path.empty())
            unlink(m_path.c_str());
        if (m_fd >= 0)
            close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }

    // Makes the written bytes durable and puts them in the target's place;
    // the lock holds until the rename is done.
    void commit()
    {
        if (fsync(m_fd) != 0)
            throw std::runtime_error("project file sync failed");
        if (std::rename(m_path.c_str(), m_target.c_str()) != 0)
            throw std::runtime_error("project file rename failed");
        m_path.clear();
        close(m_fd);
        m_fd = -1;
    }

private:
    std::string m_target;
    std::string m_path;
    int m_fd = -1;
};

}  // namespace

ProjectManagerImpl::ProjectManagerImpl() { newProject(); }

int ProjectManagerImpl::newProject()
{
    m_projectName = QString("untitled.%1").arg("svp");
    m_newFlag = true;
    setDirty(false);
    return 0;
}

void ProjectManagerImpl::setDirty(bool dirty) { scene()->setDirty(dirty); }

bool ProjectManagerImpl::isDirty()
{
    if (scene()->renderMode() == GcodeMode)
        return false;
    return scene()->isDirty();
}

QString ProjectManagerImpl::getProjectName()
{
    if (scene()->renderMode() != GcodeMode)
        return m_projectName;
    if (SvgModel* preview = scene()->gcodeModel())
        return QString::fromUtf8(preview->getFileName().c_str());
    return QString("untitle.g");
}

QStringList ProjectManagerImpl::getSupportedProjectExt() { return {"svp"}; }
QStringList ProjectManagerImpl::getSupportedProjectExtR() { return {"svp", "dqp"}; }

int ProjectManagerImpl::openProject(ProjectPtr& project, QString path, Progress callback, void* user)
{
    const std::string file = path.toUtf8().toStdString();
    const std::string ext = PublicFunc::getFileExt(file);
    if (ext != "svp" && ext != "dqp") {
        PublicFunc::printLog(kSource, 78, "Unknown File Type(%s)!\n", ext.c_str());
        return -1;
    }
    project = std::make_shared<Project>();
    std::fstream stream;
    int32_t version = 0;
    const int result = guardedCall([&]() -> int {
        if (!PublicFunc::openFileStream(stream, file, true, false)) {
            PublicFunc::printLog(kSource, 87, "Fail To Open File (%s)!\n", file.c_str());
            return 1;
        }
        svp::Progress progress{callback, user, getFileSize(stream)};
        char bytes[svp::kHeaderSize] = {};
        stream.read(bytes, 64);
        if (!stream)
            throw std::runtime_error("project file shorter than its header");
        const std::string magic = std::string(bytes, strnlen(bytes, 64));
        int code = 0;
        if (magic.compare(0, std::strlen(kLegacyMagic), kLegacyMagic) == 0) {
            ProjectManagerImplDqp legacy;
            code = legacy.parserProject_dqp(stream, project, bytes, progress.total, callback, user);
        } else if (magic.compare(0, std::strlen(projMaginStr), projMaginStr) == 0) {
            stream.read(bytes + 64, svp::kHeaderSize - 64);
            if (!stream)
                throw std::runtime_error("project file shorter than its header");
            const svp::Header header = svp::decodeHeader(bytes);
            if (static_cast<uint32_t>(header.version) < 3) {
                version = header.version;
                svp::Plate plate;
                svp::readPlate(stream, progress.total, header, plate, progress);
                svp::sceneFromPlate(plate, project->models);
            } else {
                PublicFunc::printLog(kSource, 102, "Fail To Open File (%s)!\nUnknown File Version (%i)!\n",
                                     file.c_str(), header.version);
                code = 5;
            }
        } else {
            PublicFunc::printLog(kSource, 98, "unknown magic (%s)!\n", magic.c_str());
            code = 3;
        }
        stream.close();
        if (callback)
            callback(100, user);
        return code;
    });
    stream.close();
    if (result != 0) {
        for (const auto& m : project->models)
            m->clearSupport();
        project.reset();
        return result;
    }
    m_fileVersion = version;
    for (const auto& m : project->models)
        m->calcVolume();
    if (ext == "svp") {
        removeStaleTemporaries(linkTarget(file));
        m_projectName = path;
        m_newFlag = false;
        setDirty(false);
    } else {
        newProject();
    }
    return 0;
}

int ProjectManagerImpl::applyProject(ProjectPtr project)
{
    if (!project)
        return -1;
    for (const auto& m : project->models)
        scene()->addModel(m);
    scene()->initFileNameChecker();
    setDirty(false);
    return 0;
}

int ProjectManagerImpl::saveProject(QImage thumbnail, QImage secondThumbnail, Progress callback, void* user)
{
    if (!isDirty())
        return 0;
    return saveProject(m_projectName, thumbnail, secondThumbnail, callback, user);
}

int ProjectManagerImpl::saveProject(QString path, QImage thumbnail, QImage, Progress callback, void* user)
{
    if (scene()->renderMode() == GcodeMode) {
        PublicFunc::printLog(kSource, 171, "Not Support To Save Gcode Model!\n");
        return 1;
    }
    if (path.isEmpty()) {
        PublicFunc::printLog(kSource, 175, "None FileName\n");
        return 1;
    }
    const int result = guardedCall([&] { return writeFile(path.toUtf8().toStdString(), thumbnail, callback, user); });
    if (result != 0)
        return result;
    m_projectName = path;
    setDirty(false);
    m_newFlag = false;
    return 0;
}

int ProjectManagerImpl::writeFile(const std::string& path, const QImage& thumbnail, Progress callback, void* user)
{
    // Everything that can fail before the first byte is done first, so that
    // such a failure never touches the file on disk.
    svp::Plate plate;
    svp::plateFromScene(scene()->getModel(), plate);
    QByteArray thumb;
    if (!imageToBuffer(thumbnail, thumb)) {
        PublicFunc::printLog(kSource, 191, "write thumb error\n");
        return 1;
    }
    const std::string target = linkTarget(path);
    removeStaleTemporaries(target);
    TempFile temp(target);
    std::fstream stream;
    if (!temp.isOpen() || !PublicFunc::openFileStream(stream, temp.path(), true, true)) {
        PublicFunc::printLog(kSource, 185, "Fail To Open File (%s)!\n", path.c_str());
        return 1;
    }
    const std::string bytes(thumb.constData(), static_cast<size_t>(thumb.size()));
    svp::Progress progress{callback, user, svp::fileSize(plate, static_cast<uint32_t>(bytes.size()))};
    svp::writePlate(stream, plate, bytes, PublicFunc::getTimeString(), progress);
    stream.close();
    if (stream.fail())
        throw std::runtime_error("project file write failed");
    temp.commit();
    if (callback)
        callback(100, user);
    return 0;
}

int ProjectManagerImpl::clearProject()
{
    Singleton<CommandManager>::instance()->clearCommand();
    scene()->setRenderMode(ModelMode, true);
    scene()->clearModel();
    scene()->setPreviewSupport(nullptr);
    scene()->setEraser(nullptr);
    scene()->clearFileNameChecker();
    Singleton<PickContainer>::instance()->reset();
    return 0;
}

void ProjectManagerImpl::getModelDataMap(const ModelVec& models, BlockMap& map)
{
    for (const auto& model : models) {
        bool isMesh = false;
        const void* key = svp::blockKey(model, isMesh);
        if (key && map.find(key) == map.end())
            map.emplace(key, std::make_pair(isMesh, static_cast<int32_t>(map.size())));
    }
}

uint64_t ProjectManagerImpl::getModelDataWriteSize(const BlockMap& map)
{
    uint64_t size = 0;
    for (const auto& entry : map)
        size += 4 + (entry.second.first ? svp::meshBlockSize(*static_cast<const bvmesh::Mesh*>(entry.first))
                                        : svp::slcBlockSize(*static_cast<const bvmesh::slc_data_t*>(entry.first)));
    return size;
}

uint64_t ProjectManagerImpl::getModelRaftWriteSize(const std::shared_ptr<Model>& model)
{
    const auto raft = model->supportRaft();
    if (!raft)
        return 0;
    return svp::kRaftRecordSize + (raft->mesh() ? svp::meshBlockSize(*raft->mesh()) : svp::kMeshHeaderSize);
}

uint64_t ProjectManagerImpl::getModelSupportWriteSize(const std::shared_ptr<Model>& model)
{
    uint64_t size = 0;
    for (const auto& s : model->supports())
        size += svp::kSupportRecordSize + 12ull * s->data().path.size() +
                uint64_t(svp::kConnectionSize) * svp::sceneLinks(*s).size();
    return size;
}

uint64_t ProjectManagerImpl::getModelInfoWriteSize(const ModelVec& models)
{
    uint64_t size = 0;
    for (const auto& m : models)
        size += svp::kModelRecordSize + std::strlen(m->name().c_str());
    return size;
}

uint64_t ProjectManagerImpl::calcWriteSize(const ModelVec& models, const BlockMap& map, int32_t thumbSize)
{
    uint64_t size = svp::kHeaderSize + static_cast<uint64_t>(std::max(thumbSize, 0)) + getModelDataWriteSize(map) +
                    getModelInfoWriteSize(models);
    for (const auto& m : models)
        size += getModelRaftWriteSize(m) + getModelSupportWriteSize(m);
    return size;
}

bool ProjectManagerImpl::imageToBuffer(const QImage& image, QByteArray& buffer)
{
    buffer.clear();
    if (image.isNull())
        return true;
    QBuffer device(&buffer);
    if (!device.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&device, "png");
    if (!writer.write(image))
        throw std::runtime_error(writer.errorString().toStdString());
    return true;
}

uint64_t ProjectManagerImpl::getFileSize(std::istream& stream)
{
    stream.seekg(0, std::ios::end);
    const auto end = stream.tellg();
    stream.seekg(0, std::ios::beg);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

int ProjectManagerImpl::calcPercent(uint64_t a, uint64_t b)
{
    return static_cast<int>(static_cast<float>(a) / static_cast<float>(b) * 100.0f);
}

void ProjectManagerImpl::throwExcept(const std::string& text) { throw std::runtime_error(text); }

}  // namespace graph
