/*
 * Builds the twelve triangles of a box and writes triangle lists as binary STL: an 80-byte header,
 * a 32-bit count, then 50 bytes per triangle, so a box takes 84 + 12 * 50 = 684 bytes.
 */
#include "support/TestMeshes.h"

#include <QByteArray>
#include <QFile>

#include <cstring>

namespace {

void putF(QByteArray &out, float v)
{
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}

}  // namespace

std::vector<Triangle> boxTriangles(QVector3D a, QVector3D b)
{
    const QVector3D v[8] = {{a.x(), a.y(), a.z()}, {b.x(), a.y(), a.z()}, {b.x(), b.y(), a.z()}, {a.x(), b.y(), a.z()},
                            {a.x(), a.y(), b.z()}, {b.x(), a.y(), b.z()}, {b.x(), b.y(), b.z()}, {a.x(), b.y(), b.z()}};
    // Vertex order sets the outward normal: 0, 2, 1 on the a.z() side gives (0, 0, -1) when a is
    // the lower corner.
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::vector<Triangle> t;
    for (const auto &i : f)
        t.push_back({v[i[0]], v[i[1]], v[i[2]]});
    return t;
}

QString writeStlFile(const QString &path, const std::vector<Triangle> &triangles)
{
    QByteArray out(80, '\0');
    const quint32 n = quint32(triangles.size());
    out.append(reinterpret_cast<const char *>(&n), 4);
    for (const Triangle &t : triangles) {
        const QVector3D normal = QVector3D::normal(t[0], t[1], t[2]);
        for (int i = 0; i < 3; ++i)
            putF(out, normal[i]);
        for (const QVector3D &v : t)
            for (int i = 0; i < 3; ++i)
                putF(out, v[i]);
        // Two zero attribute bytes complete each record after its twelve floats.
        out.append(2, '\0');
    }
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(out);
    return path;
}
