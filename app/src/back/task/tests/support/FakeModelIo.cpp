/*
 * Stands in for the scene's model export: each model handle really points at a FakeModel record,
 * and the methods answer from that record or write small files. Once install() has registered the
 * factory, code that asks for a ModelIo gets a new FakeModelIo. The instances hold no state of
 * their own. The save calls add a line to one shared log, which tests read to check what was asked
 * for and in which order.
 */
#include "FakeModelIo.h"

#include "bvmesh/BVMParser.h"
#include "bvmesh/Simple3DObject.h"

#include <QFile>
#include <QFileInfo>

namespace {

std::mutex g_logLock;

void note(const QString& line)
{
    std::lock_guard<std::mutex> guard(g_logLock);
    FakeModelIo::log().push_back(line);
}

// An empty path counts as success and leaves no file; -1 means the file could not be opened.
int writeMarker(const QString& path, const QByteArray& text)
{
    if (path.isEmpty())
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(text);
    return 0;
}

QString fileName(const QString& path)
{
    return path.isEmpty() ? QStringLiteral("-") : QFileInfo(path).fileName();
}

} // namespace

graph::ModelPtr makeModel(const FakeModel& r)
{
    auto owner = std::make_shared<FakeModel>(r);
    // The aliasing constructor shares the record's reference count while storing its address under
    // the opaque type. The record lives as long as a handle does, and record() casts the address
    // back. The pointer must never be used as a real graph::Model.
    return graph::ModelPtr(owner, reinterpret_cast<graph::Model*>(owner.get()));
}

FakeModel* record(const graph::ModelPtr& model)
{
    return reinterpret_cast<FakeModel*>(model.get());
}

std::vector<QString>& FakeModelIo::log()
{
    static std::vector<QString> lines;
    return lines;
}

void FakeModelIo::install()
{
    engine::setModelIoFactory([] { return std::make_unique<FakeModelIo>(); });
}

int FakeModelIo::getModelType(const graph::ModelPtr& model)
{
    return record(model)->contourStack ? 1 : 0;
}

void FakeModelIo::getModelInfo(const graph::ModelPtr& model, QString& name, bool& flag)
{
    name = record(model)->name;
    flag = false;
}

int FakeModelIo::saveMesh(const QString& path, const graph::ModelPtrs& models, bool withSupports, bool binary)
{
    // Logged before the checks, so a refused save shows up too.
    note(QStringLiteral("mesh %1 %2").arg(fileName(path), record(models.front())->name));
    // Accepts just one model, in binary form and without supports; failSave lets a test force the
    // same -1.
    if (models.size() != 1 || withSupports || !binary || record(models.front())->failSave)
        return -1;
    bvmesh::MeshList list{{bvmesh::Simple3DObject::makeCube(record(models.front())->cubeMm),
                           bvmesh::Matrix4::identity}};
    bvmesh::BVMParser writer;
    return writer.save(QFile::encodeName(path).toStdString(), list, nullptr, nullptr);
}

int FakeModelIo::saveSlc(const QString& path, const graph::ModelPtr& model)
{
    note(QStringLiteral("slc %1 %2").arg(fileName(path), record(model)->name));
    return record(model)->failSave ? -1 : writeMarker(path, "slc");
}

void FakeModelIo::getSupportPartCount(int& tips, int& bottoms, int& others, const graph::ModelPtr& model)
{
    tips = record(model)->tips;
    bottoms = record(model)->bottoms;
    others = record(model)->others;
}

int FakeModelIo::saveSupport(const QString& bodiesPath, const QString& tipsPath, const QString& bottomsPath,
                             const graph::ModelPtrs& models)
{
    note(QStringLiteral("support %1 %2 %3 of %4")
             .arg(fileName(bodiesPath), fileName(tipsPath), fileName(bottomsPath))
             .arg(models.size()));
    // The bitwise or runs all three writes even if one fails, and turns any -1 into -1: 0 | -1 | 0
    // is -1.
    return writeMarker(bodiesPath, "bodies") | writeMarker(tipsPath, "tips") | writeMarker(bottomsPath, "bottoms");
}

int FakeModelIo::getHoleCount(const graph::ModelPtr& model)
{
    return record(model)->holes;
}

int FakeModelIo::saveHole(const QString& path, const graph::ModelPtrs& models)
{
    note(QStringLiteral("holes %1 of %2").arg(fileName(path)).arg(models.size()));
    return writeMarker(path, "holes");
}
