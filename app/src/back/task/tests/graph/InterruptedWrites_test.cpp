// Files the program writes for the user, stopped at a chosen byte: each
// writer runs in a child process that the kernel ends when a file would grow
// past that byte, as a crash or a kill would end it there. The file under the
// target's name must then be the old one, whole; the next save replaces it.
// (The model formats of the mesh core have their own table beside it.)

#include "CustomMaterialFiles.h"
#include "PathMgr.h"
#include "SliceCfgMgr.h"
#include "Utils.h"
#include "engine/BVConverter.h"
#include "graph/ModelManagerImpl.h"
#include "support/MeshFixtures.h"
#include "support/TaskTestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every entry of a folder, hidden ones too.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Bytes that do not compress away, so a container stays large.
QByteArray noise(int size, int seed)
{
    QByteArray bytes(size, '\0');
    unsigned state = 2463534242u + unsigned(seed);
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>('a' + state % 26);
    }
    return bytes;
}

bvmesh::MeshList cubes(int count)
{
    bvmesh::MeshList list;
    for (int i = 0; i < count; ++i)
        list.emplace_back(bvmesh_test::makeCube(1.0f, bvmesh::Vector3(2.0f * float(i), float(i % 7), 0.0f)),
                          bvmesh::Matrix4::identity);
    return list;
}

struct Writer {
    const char* name;
    const char* fileName;
    // Writes the target with content of the given size class (1 small, 2
    // large); false when the writer reports a failure. `work` is a private
    // folder for the writer's inputs.
    std::function<bool(const QString& target, int size, const QString& work)> write;
};

std::ostream& operator<<(std::ostream& os, const Writer& w) { return os << w.name; }

const Writer kWriters[] = {
    {"ThreeMf", "model.3mf",
     [](const QString& target, int size, const QString&) {
         graph::ModelManagerImpl models;
         return models.saveMesh(target, cubes(size == 1 ? 1 : 400), true, nullptr, nullptr) == 0;
     }},
    {"ProfileInfo", "profile.json",
     [](const QString& target, int size, const QString&) {
         SliceCfgInfo info;
         info.machine = QString::fromLatin1(noise(size == 1 ? 10 : 200000, size));
         return SliceCfgMgr().saveInfoJson(target, info);
     }},
    {"MaterialFile", "mine.svss",
     [](const QString&, int size, const QString& work) {
         const QString source = work + "/source.svss";
         writeBytes(source, noise(size == 1 ? 100 : 300000, size));
         return CustomMaterialFiles::store(source, "mine", {{"thickness", "0.05"}}, true);
     }},
    {"MaterialPackageExport", "export.svss",
     [](const QString& target, int size, const QString&) {
         return Utils::encryptFile(target, noise(size == 1 ? 100 : 300000, size));
     }},
    {"PrintPackage", "job.svgx",
     [](const QString& target, int size, const QString& work) {
         const QString svg = work + "/out.svg";
         writeBytes(svg, noise(size == 1 ? 100 : 300000, size));
         engine::BVConverter converter(nullptr, nullptr, nullptr, 99, 100);
         return converter.convertGcode(target, svg, QString(), QString()) == 0;
     }},
    {"PrintPackageSaveAs", "job.dqz",
     [](const QString& target, int size, const QString& work) {
         const QString stored = work + "/stored.dqz";
         writeBytes(stored, noise(size == 1 ? 100 : 300000, size));
         return Utils::copyWhole(stored, target);
     }},
};

class InterruptedWrite : public ::testing::TestWithParam<Writer> {
protected:
    void SetUp() override
    {
        taskTestSetup();
        ASSERT_TRUE(m_folder.isValid() && m_work.isValid() && m_reference.isValid());
        // Custom materials live in the program's folder for them.
        PathMgr::instance()->m_sliceProfileDir = m_folder.path();
        m_target = m_folder.filePath(GetParam().fileName);
    }
    void TearDown() override { PathMgr::instance()->m_sliceProfileDir = m_savedFolder; }

    QString m_savedFolder = PathMgr::instance()->m_sliceProfileDir;
    QTemporaryDir m_folder;
    QTemporaryDir m_work;
    QTemporaryDir m_reference;
    QString m_target;
};

TEST_P(InterruptedWrite, ProcessEndMidWriteKeepsTheOldFile)
{
    const Writer& w = GetParam();
    // The size of a complete large file, written where nothing is replaced.
    PathMgr::instance()->m_sliceProfileDir = m_reference.path();
    ASSERT_TRUE(w.write(m_reference.filePath(w.fileName), 2, m_work.path()));
    const qint64 newSize = QFile(m_reference.filePath(w.fileName)).size();
    PathMgr::instance()->m_sliceProfileDir = m_folder.path();

    ASSERT_TRUE(w.write(m_target, 1, m_work.path()));
    const QByteArray oldBytes = readAll(m_target);
    ASSERT_LT(oldBytes.size() * 4, newSize);
    const QStringList beside = entries(m_folder.path());

    // A package's size varies a little between saves (names, compression),
    // so the last stop is well before its end.
    for (const qint64 limit : {qint64(0), newSize / 2, newSize * 9 / 10}) {
        SCOPED_TRACE(limit);
        EXPECT_TRUE(bvmesh_test::stoppedWhileWriting(uint64_t(limit), [&] { w.write(m_target, 2, m_work.path()); }));
        EXPECT_EQ(readAll(m_target), oldBytes);
        // Nothing of the stopped save is left beside the file.
        EXPECT_EQ(entries(m_folder.path()), beside);
    }
    ASSERT_TRUE(w.write(m_target, 2, m_work.path()));
    EXPECT_GT(QFile(m_target).size(), newSize * 9 / 10);
}

// A full disk (a small file system of its own) refuses the save: the
// writer answers with a failure and the process goes on, the old file stays
// whole and nothing is left beside it.
TEST_P(InterruptedWrite, FullDiskRefusesTheSaveAndKeepsTheOldFile)
{
    const Writer& w = GetParam();
    PathMgr::instance()->m_sliceProfileDir = m_reference.path();
    ASSERT_TRUE(w.write(m_reference.filePath(w.fileName), 2, m_work.path()));
    const qint64 newSize = QFile(m_reference.filePath(w.fileName)).size();
    PathMgr::instance()->m_sliceProfileDir = m_folder.path();
    const std::string disk = QFile::encodeName(m_folder.path()).toStdString();
    const int answer = bvmesh_test::onSmallDisk(disk, uint64_t(newSize) / 2, [&] {
        if (!w.write(m_target, 1, m_work.path()))
            return 1;
        const QByteArray before = readAll(m_target);
        const QStringList beside = entries(m_folder.path());
        if (w.write(m_target, 2, m_work.path()))
            return 2;
        if (readAll(m_target) != before)
            return 3;
        return entries(m_folder.path()) == beside ? 0 : 4;
    });
    if (answer < 0)
        GTEST_SKIP() << "no mount namespace for a small file system here";
    EXPECT_EQ(answer, 0);
}

INSTANTIATE_TEST_SUITE_P(Writers, InterruptedWrite, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

} // namespace
