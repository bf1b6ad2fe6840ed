/*
 * Turns the scene into numbers the tests can compare. exportScene() saves the scene to a file in
 * the fixture folder and returns its path, which checkStl() reads back as an STL: shared mesh
 * helpers give the orientation and volume, and the external admesh tool gives the part count and
 * the repairs it made. settingsText() stands apart and returns the saved configuration as text.
 */
#include "EditGlChecks.h"

#include "GraphMgr.h"
#include "GraphicsView.h"
#include "MainWindow.h"
#include "PathMgr.h"

#include "support/MeshFixtures.h"

#include <QDir>
#include <QFile>
#include <QGLWidget>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

QString exportScene(const QString& name)
{
    const QString path = QDir(fixtureDir()).filePath(name);
    auto* gl = qobject_cast<QGLWidget*>(toolWindow().view()->viewport());
    // Saving runs outside a paint event, so the view's GL context is made current around it by
    // hand.
    gl->makeCurrent();
    GraphMgr::instance()->saveModel(path, nullptr, nullptr);
    gl->doneCurrent();
    return path;
}

namespace {
int admeshCount(const QString& report, const QString& label)
{
    const QRegularExpression re(QRegularExpression::escape(label) + "\\s*:\\s*(\\d+)");
    const QRegularExpressionMatch m = re.match(report);
    // A label missing from the report gives -1, which also fails the comparisons with 0 below.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
}  // namespace

StlCheck checkStl(const QString& path)
{
    StlCheck c;
    std::vector<Triangle> tris;
    if (!readStl(path, tris) || tris.empty())
        return c;
    c.read = true;
    // Weld equal corners so the shared helpers see an indexed mesh.
    QMap<QString, uint32_t> index;
    std::vector<bvmesh::Vector3> vertices;
    std::vector<uint32_t> indices;
    for (const Triangle& t : tris)
        for (const QVector3D& p : t) {
            // Corners that agree to four decimals get the same key and so one index.
            const QString key = QString("%1,%2,%3").arg(double(p.x()), 0, 'f', 4).arg(double(p.y()), 0, 'f', 4)
                                    .arg(double(p.z()), 0, 'f', 4);
            auto it = index.find(key);
            if (it == index.end()) {
                it = index.insert(key, uint32_t(vertices.size()));
                vertices.push_back(bvmesh::Vector3(p.x(), p.y(), p.z()));
            }
            indices.push_back(it.value());
        }
    c.closedAndOriented = bvmesh_test::closedAndOriented(indices);
    c.volume = bvmesh_test::signedVolume(vertices, indices);

    QProcess admesh;
    admesh.start("admesh", {path});
    // Without a finished admesh run, parts and admeshClean keep their initial values.
    if (admesh.waitForFinished(30000)) {
        const QString report = QString::fromLocal8Bit(admesh.readAllStandardOutput());
        c.parts = admeshCount(report, "Number of parts");
        c.admeshClean = admeshCount(report, "Edges fixed") == 0 && admeshCount(report, "Facets removed") == 0
                        && admeshCount(report, "Facets added") == 0 && admeshCount(report, "Facets reversed") == 0
                        && admeshCount(report, "Backwards edges") == 0;
    }
    return c;
}

QString settingsText()
{
    QFile f(PathMgr::instance()->m_userDir + "/config");
    // A file that cannot be opened gives an empty text, so a search in it fails.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
