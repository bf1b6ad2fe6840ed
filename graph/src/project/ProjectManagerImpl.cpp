/*
 * Opens, saves and clears project files and keeps the current project's name and new flag, while
 * the dirty mark lives in the scene. Opening parses a file into a separate Project, and
 * applyProject then adds its models to the scene, so a failed open puts no model there. Saving
 * goes the other way: the scene is copied into a plate, the plate is written to a temporary file,
 * and a commit replaces the target. Name and flags change only after the work has succeeded.
 */
#include "graph/ProjectManagerImpl.h"

#include "GuardedCall.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include <QBuffer>
#include <QImageWriter>

#include "bvmesh/AtomicFile.h"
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
// Matched as a prefix without the version digits; the legacy parser receives the header bytes and
// sorts out the version.
const char* const kLegacyMagic = "#Mirovantelis";

Scene* scene() { return Scene::instance(); }

}  // namespace

ProjectManagerImpl::ProjectManagerImpl() { newProject(); }

// Resets the name and flags only. Models stay in the scene until clearProject removes them. The
// constructor calls this too, so creating a manager already touches the scene.
int ProjectManagerImpl::newProject()
{
    m_projectName = QString("untitled.%1").arg("svp");
    m_newFlag = true;
    setDirty(false);
    return 0;
}

void ProjectManagerImpl::setDirty(bool dirty) { scene()->setDirty(dirty); }

// A G-code preview never counts as changed, so the saveProject without a path returns 0 there and
// writes nothing.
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
// The dqp format can be read but not written, which is why openProject treats such a file as a new
// project.
QStringList ProjectManagerImpl::getSupportedProjectExtR() { return {"svp", "dqp"}; }

// Returns -1 for a foreign extension, leaving the caller's project untouched. Other failures reset
// it to null: 1 when the file cannot be opened, 3 for an unknown magic, 5 for an unknown version,
// or the code of the legacy parser or guardedCall.
int ProjectManagerImpl::openProject(ProjectPtr& project, QString path, Progress callback, void* user)
{
    const std::string file = path.toUtf8().toStdString();
    const std::string ext = PublicFunc::getFileExt(file);
    if (ext != "svp" && ext != "dqp") {
        PublicFunc::printLog(kSource, 78, "Unknown File Type(%s)!\n", ext.c_str());
        return -1;
    }
    project = std::make_shared<Project>();
    // Stream and version live outside the guarded call, so the stream can be closed after an
    // exception and the version is adopted only on success.
    std::fstream stream;
    int32_t version = 0;
    const int result = guardedCall([&]() -> int {
        if (!PublicFunc::openFileStream(stream, file, true, false)) {
            PublicFunc::printLog(kSource, 87, "Fail To Open File (%s)!\n", file.c_str());
            return 1;
        }
        // Measuring the size also rewinds the stream, so the read below starts at the magic.
        svp::Progress progress{callback, user, getFileSize(stream)};
        char bytes[svp::kHeaderSize] = {};
        // Only the 64 magic bytes are read at first, as both formats have them. The other 68 of
        // the 132 header bytes are read once the file is known to be svp.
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
            // The unsigned cast makes one comparison reject negative versions too: -1 becomes
            // 4294967295, so just 0, 1 and 2 pass.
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
    // Reached with an open stream when an exception skipped the close above.
    stream.close();
    if (result != 0) {
        // A parse that failed late may have left models with supports, which are cleared before
        // the project is released.
        for (const auto& m : project->models)
            m->clearSupport();
        project.reset();
        return result;
    }
    // Stays 0 for a dqp file, whose version is not passed out of the parser.
    m_fileVersion = version;
    for (const auto& m : project->models)
        m->calcVolume();
    // An svp file keeps its path, so the next save goes back to it. A dqp file opens as untitled,
    // because saving to its path would replace it with svp content.
    if (ext == "svp") {
        m_projectName = path;
        m_newFlag = false;
        setDirty(false);
    } else {
        newProject();
    }
    return 0;
}

// Adds to whatever the scene already holds; a caller that wants to replace the project must clear
// it first. The dirty mark is reset last, so adding the models cannot leave it set.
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
    // A failed write returns before the name and flags change, so the project stays dirty and can
    // be saved again.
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
    // Bytes go to the temporary path; the target is replaced only by the commit at the end.
    bvmesh::AtomicFile temp(path);
    std::fstream stream;
    if (!temp.isOpen() || !PublicFunc::openFileStream(stream, temp.path(), true, true)) {
        PublicFunc::printLog(kSource, 185, "Fail To Open File (%s)!\n", path.c_str());
        return 1;
    }
    const std::string bytes(thumb.constData(), static_cast<size_t>(thumb.size()));
    // The size is computed before writing because progress needs its total from the first report.
    svp::Progress progress{callback, user, svp::fileSize(plate, static_cast<uint32_t>(bytes.size()))};
    // A stream that fails (a full disk) is told with its reason; anything
    // else (a cancel, a project too large) goes on as it is.
    const auto streamFailed = [&] {
        // errno is read before anything else here can overwrite it.
        temp.writeFailed(errno);
        return std::runtime_error(temp.error());
    };
    try {
        svp::writePlate(stream, plate, bytes, PublicFunc::getTimeString(), progress);
    } catch (const std::runtime_error&) {
        // writePlate throws the same type for a failed stream and for a plate that does not fit
        // the 32-bit fields; the stream's state tells them apart.
        if (stream.fail())
            throw streamFailed();
        throw;
    }
    // Closing flushes the last buffered bytes, so a full disk may show only here. It has to be
    // checked before the commit, or a truncated file could replace a good one.
    stream.close();
    if (stream.fail())
        throw streamFailed();
    // The commit asks the caller once more just before the old file goes, so
    // that a cancel up to then keeps it.
    if (!temp.commit(callback, user))
        throw std::runtime_error(temp.error());
    return 0;
}

// Empties the scene and what refers to it: the command history, preview support, eraser, name
// checker and pick container. The project name and new flag stay as they are; newProject resets
// those.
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

// Numbers the distinct data blocks in order of first appearance, keyed by address. If two models
// share a block and a third has its own, the shared one gets 0 and the other 1. Models without a
// key are left out. The keys are plain pointers, so the models must outlive the map.
void ProjectManagerImpl::getModelDataMap(const ModelVec& models, BlockMap& map)
{
    for (const auto& model : models) {
        bool isMesh = false;
        const void* key = svp::blockKey(model, isMesh);
        if (key && map.find(key) == map.end())
            map.emplace(key, std::make_pair(isMesh, static_cast<int32_t>(map.size())));
    }
}

// The 4 bytes per entry are the kind word before each block. The stored flag decides the cast, so
// it must match the type behind the key.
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
    // A raft without a mesh still takes an empty mesh header: 92 + 48 = 140 bytes.
    return svp::kRaftRecordSize + (raft->mesh() ? svp::meshBlockSize(*raft->mesh()) : svp::kMeshHeaderSize);
}

// A support with 3 path points and 2 links takes 133 + 36 + 10 = 179 bytes.
uint64_t ProjectManagerImpl::getModelSupportWriteSize(const std::shared_ptr<Model>& model)
{
    uint64_t size = 0;
    for (const auto& s : model->supports())
        size += svp::kSupportRecordSize + 12ull * s->data().path.size() +
                uint64_t(svp::kConnectionSize) * svp::sceneLinks(*s).size();
    return size;
}

// Names are counted without a terminating zero: a model named Part takes 225 + 4 = 229 bytes.
uint64_t ProjectManagerImpl::getModelInfoWriteSize(const ModelVec& models)
{
    uint64_t size = 0;
    for (const auto& m : models)
        size += svp::kModelRecordSize + std::strlen(m->name().c_str());
    return size;
}

// The map must come from the same models, or the block total does not match them. A negative
// thumbnail size counts as 0, since its cast to 64 bits would give a huge number.
uint64_t ProjectManagerImpl::calcWriteSize(const ModelVec& models, const BlockMap& map, int32_t thumbSize)
{
    uint64_t size = svp::kHeaderSize + static_cast<uint64_t>(std::max(thumbSize, 0)) + getModelDataWriteSize(map) +
                    getModelInfoWriteSize(models);
    for (const auto& m : models)
        size += getModelRaftWriteSize(m) + getModelSupportWriteSize(m);
    return size;
}

// A null image is no error and gives an empty buffer, so a project can be saved without a
// thumbnail. A buffer that cannot be opened returns false, while a failed PNG encoding throws with
// Qt's text.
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

// Leaves the stream at its start. A stream that cannot tell its end gives 0, and Progress then
// makes no reports.
uint64_t ProjectManagerImpl::getFileSize(std::istream& stream)
{
    stream.seekg(0, std::ios::end);
    const auto end = stream.tellg();
    stream.seekg(0, std::ios::beg);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

// Truncates, so 1 of 3 gives 33. b must not be 0.
int ProjectManagerImpl::calcPercent(uint64_t a, uint64_t b)
{
    return static_cast<int>(static_cast<float>(a) / static_cast<float>(b) * 100.0f);
}

void ProjectManagerImpl::throwExcept(const std::string& text) { throw std::runtime_error(text); }

}  // namespace graph
