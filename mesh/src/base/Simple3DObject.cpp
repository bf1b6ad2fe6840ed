/*
 * Builds triangle meshes of simple solids whose triangles share vertices by index. The factories
 * for round solids bound the segment count and then, like the cube, hand build a lambda; build
 * creates the mesh, gives the lambda a MeshFiller bound to the mesh's arrays and computes the
 * bounding box once the lambda returns. Vertices go in before the triangles that use them, because
 * computed face normals read positions back by index. Normals are added together with each
 * triangle, except in the semi-sphere and the frustum, which leave them to the mesh's
 * generateNormal after the last triangle.
 */
#include "bvmesh/Simple3DObject.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "bvmesh/Math.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/MeshUtils.h"

namespace bvmesh {

namespace {

const char* const kSource = "src/Simple3DObject";

// Writes into one mesh's three arrays.
class MeshFiller {
public:
    // The arrays are held by reference, so a filler must not outlive its mesh; build keeps it in a
    // scope where the shared pointer is still alive.
    explicit MeshFiller(Mesh& mesh)
        : m_vertices(mesh.vertices()), m_indices(mesh.indices()), m_normals(mesh.normals()) {}

    // Sets capacity only, so a count that is off costs memory or a reallocation but not
    // correctness. A triangle takes three indices and, if normals are added alongside, one normal:
    // the cube's 8 and 12 make room for 8 vertices, 36 indices and 12 normals.
    void reserve(size_t vertices, size_t triangles, bool withNormals)
    {
        m_vertices.reserve(vertices);
        m_indices.reserve(3 * triangles);
        if (withNormals)
            m_normals.reserve(triangles);
    }

    void vertex(float x, float y, float z) { m_vertices.emplace_back(x, y, z); }
    // This is also the index the next vertex will get, which is how a pole or a centre is numbered
    // just before it is appended.
    uint32_t vertexCount() const { return static_cast<uint32_t>(m_vertices.size()); }

    // Adds no normal. Normals match triangles by position, so a shape that uses this overload uses
    // it throughout and calls generateNormal at the end.
    void triangle(uint32_t a, uint32_t b, uint32_t c)
    {
        m_indices.push_back(a);
        m_indices.push_back(b);
        m_indices.push_back(c);
    }
    void triangle(uint32_t a, uint32_t b, uint32_t c, const Vector3& normal)
    {
        triangle(a, b, c);
        m_normals.push_back(normal);
    }
    // The triangle with its own unit face normal.
    void faceTriangle(uint32_t a, uint32_t b, uint32_t c) { triangle(a, b, c, faceNormal(a, b, c)); }

    // Reads the positions back without a bounds check, so all three vertices must have been
    // appended first.
    Vector3 faceNormal(uint32_t a, uint32_t b, uint32_t c) const
    {
        Vector3 n = Math::calculateFaceNormal(m_vertices[a], m_vertices[b], m_vertices[c]);
        n.normalise();
        return n;
    }

private:
    std::vector<Vector3>& m_vertices;
    std::vector<uint32_t>& m_indices;
    std::vector<Vector3>& m_normals;
};

// Creates a mesh, lets fill write its geometry and boxes it. A failure is
// logged under the factory's name and passed on; the half-built mesh is
// released with the shared pointer.
template <typename Fill>
std::shared_ptr<Mesh> build(const char* factory, int line, Fill fill)
{
    // Stays outside the try block because createMesh logs its own failure; inside, the same
    // exception would be logged twice.
    std::shared_ptr<Mesh> mesh = Simple3DObject::createMesh();
    try {
        MeshFiller filler(*mesh);
        fill(filler, *mesh);
        // Needs the complete vertex list, so it can only follow fill.
        mesh->updateBoundingBox();
    } catch (const std::exception& e) {
        MeshUtils::printLog(kSource, line, "Exception In %s, %s\n", factory, e.what());
        // A bare throw passes on the original exception with its own type, where throwing e would
        // cut it down to std::exception.
        throw;
    }
    return mesh;
}

// Callers pass k from 0 to n − 1, so the full turn, which would repeat the point at angle 0, is
// not produced. For n = 4 the angles are 0, π/2, π and 3π/2.
float circleAngle(int k, int n) { return static_cast<float>(k) * Math::twoPi / static_cast<float>(n); }

// The rings of a dome around (0, 0, cz): ring i at polar angle polar(i),
// n points each, appended ring after ring.
template <typename Polar>
void domeRings(MeshFiller& f, float radius, float cz, int n, int rings, Polar polar)
{
    // Polar angle 0 points along +z, π/2 lies in the plane z = cz and π points along −z. Poles are
    // left to the caller, since a ring there would collapse into n equal points.
    for (int i = 0; i < rings; ++i) {
        const float phi = polar(i);
        const float s = std::sin(phi);
        const float c = std::cos(phi);
        for (int k = 0; k < n; ++k) {
            const float theta = circleAngle(k, n);
            f.vertex(radius * s * std::cos(theta), radius * s * std::sin(theta), cz + radius * c);
        }
    }
}

// Point k gets the same angle as point k of a dome ring, so circles and domes with equal n line up
// index by index.
void circle(MeshFiller& f, float radius, float z, int n)
{
    for (int k = 0; k < n; ++k) {
        const float theta = circleAngle(k, n);
        f.vertex(radius * std::cos(theta), radius * std::sin(theta), z);
    }
}

} // namespace

std::shared_ptr<Mesh> Simple3DObject::createMesh()
{
    try {
        return std::make_shared<Mesh>();
    } catch (const std::exception& e) {
        MeshUtils::printLog(kSource, __LINE__, "Exception In createMesh, %s\n", e.what());
        throw;
    }
}

std::shared_ptr<Mesh> Simple3DObject::makeCube(float s)
{
    return build("makeCube", __LINE__, [s](MeshFiller& f, Mesh&) {
        // The cube stands on z = 0, centred on the z axis: s = 2 gives x and y from −1 to 1 and z
        // from 0 to 2. Vertices 0 to 3 form the face at y = −d and 4 to 7 repeat them at y = d, so
        // i and i + 4 share an edge.
        const float d = s / 2.0f;
        f.reserve(8, 12, true);
        f.vertex(-d, -d, 0.0f);
        f.vertex(d, -d, 0.0f);
        f.vertex(d, -d, s);
        f.vertex(-d, -d, s);
        f.vertex(-d, d, 0.0f);
        f.vertex(d, d, 0.0f);
        f.vertex(d, d, s);
        f.vertex(-d, d, s);

        // The corner order has to agree with the constant normal. For 0, 1, 2 the edges from
        // vertex 0 are (s, 0, 0) and (s, 0, s); their cross product (0, −s², 0) points along −y.
        f.triangle(0, 1, 2, Vector3::negativeUnitY);
        f.triangle(0, 2, 3, Vector3::negativeUnitY);
        f.triangle(4, 6, 5, Vector3::unitY);
        f.triangle(4, 7, 6, Vector3::unitY);
        f.triangle(3, 7, 4, Vector3::negativeUnitX);
        f.triangle(0, 3, 4, Vector3::negativeUnitX);
        f.triangle(1, 5, 2, Vector3::unitX);
        f.triangle(2, 5, 6, Vector3::unitX);
        f.triangle(2, 6, 3, Vector3::unitZ);
        f.triangle(3, 6, 7, Vector3::unitZ);
        f.triangle(0, 5, 1, Vector3::negativeUnitZ);
        f.triangle(0, 4, 5, Vector3::negativeUnitZ);
    });
}

std::shared_ptr<Mesh> Simple3DObject::makeCylinder(float r, float h, int segments)
{
    // Zero and negative counts also become 4, which keeps the angle division and the remainder
    // below away from zero.
    const int n = std::max(segments, 4);
    return build("makeCylinder", __LINE__, [=](MeshFiller& f, Mesh&) {
        const uint32_t un = static_cast<uint32_t>(n);
        f.reserve(2 * un + 2, 4 * un, true);
        // Vertex order: bottom centre 0, bottom circle 1 to n, top centre n + 1, top circle n + 2
        // to 2n + 1. For n = 4 the top centre is 5 and its circle 6 to 9.
        f.vertex(0.0f, 0.0f, 0.0f);
        circle(f, r, 0.0f, n);
        f.vertex(0.0f, 0.0f, h);
        circle(f, r, h, n);

        const uint32_t topCentre = un + 1;
        // The bottom fan walks its circle backwards so that it faces down; the top fan walks
        // forwards. Both loops stop one short, and the triangle from the last point to the first
        // is added separately: for n = 4 these are (0, 1, 4) and (5, 9, 6).
        for (uint32_t k = 0; k + 1 < un; ++k)
            f.triangle(0, k + 2, k + 1, Vector3::negativeUnitZ);
        f.triangle(0, 1, un, Vector3::negativeUnitZ);
        for (uint32_t k = 0; k + 1 < un; ++k)
            f.triangle(topCentre, un + 2 + k, un + 3 + k, Vector3::unitZ);
        f.triangle(topCentre, 2 * un + 1, un + 2, Vector3::unitZ);

        for (uint32_t k = 0; k < un; ++k) {
            // The remainder closes the side: with n = 4 and k = 3, k1 is 0, so the last quad joins
            // 4 and 9 to 1 and 6.
            const uint32_t k1 = (k + 1) % un;
            const uint32_t baseK = 1 + k, baseK1 = 1 + k1;
            const uint32_t topK = un + 2 + k, topK1 = un + 2 + k1;
            // Both halves of a side quad lie in one plane.
            const Vector3 normal = f.faceNormal(topK, baseK, baseK1);
            f.triangle(topK, baseK, baseK1, normal);
            f.triangle(topK, baseK1, topK1, normal);
        }
    });
}

std::shared_ptr<Mesh> Simple3DObject::makeCone(float r, float h, int segments)
{
    const int n = std::max(segments, 4);
    return build("makeCone", __LINE__, [=](MeshFiller& f, Mesh&) {
        const uint32_t un = static_cast<uint32_t>(n);
        f.reserve(un + 2, 2 * un, true);
        // Vertex order: base centre 0, apex 1, then the circle from 2 to n + 1, which is why the
        // fans below offset k by 2 and 3.
        f.vertex(0.0f, 0.0f, 0.0f);
        f.vertex(0.0f, 0.0f, h);
        circle(f, r, 0.0f, n);

        for (uint32_t k = 0; k + 1 < un; ++k)
            f.triangle(0, k + 3, k + 2, Vector3::negativeUnitZ);
        f.triangle(0, 2, un + 1, Vector3::negativeUnitZ);
        for (uint32_t k = 0; k + 1 < un; ++k)
            f.faceTriangle(1, k + 2, k + 3);
        // Closes the side from the last circle point to the first, (1, 5, 2) for n = 4.
        f.faceTriangle(1, un + 1, 2);
    });
}

std::shared_ptr<Mesh> Simple3DObject::makeSphere(float radius, int slices, int stacks)
{
    const int ns = std::max(slices, 4);
    const int nt = std::max(stacks, 4);
    return build("makeSphere", __LINE__, [=](MeshFiller& f, Mesh&) {
        const uint32_t us = static_cast<uint32_t>(ns);
        // The poles are single vertices, so nt stacks need nt − 1 rings between them. The smallest
        // sphere, 4 by 4, has 3 rings, 3 · 4 + 2 = 14 vertices and 2 · 4 · 3 = 24 triangles.
        const uint32_t rings = static_cast<uint32_t>(nt - 1);
        f.reserve(us * rings + 2, 2 * us * rings, true);

        f.vertex(0.0f, 0.0f, radius);
        for (uint32_t h = 0; h < rings; ++h) {
            // Using h + 1 skips the north pole at 0, and the last ring stops one step short of π.
            // With nt = 4 the rings lie at π/4, π/2 and 3π/4.
            const float phi = static_cast<float>(h + 1) / static_cast<float>(nt) * Math::pi;
            const float sp = std::sin(phi), cp = std::cos(phi);
            for (int i = 0; i < ns; ++i) {
                const float theta = static_cast<float>(i) / static_cast<float>(ns) * Math::twoPi;
                f.vertex(radius * sp * std::cos(theta), radius * sp * std::sin(theta), radius * cp);
            }
        }
        f.vertex(0.0f, 0.0f, -radius);

        // The 1 steps over the north pole at index 0. The remainder lets callers pass i + 1 even
        // at the end of a ring: with us = 4, ring(0, 4) is 1, the same as ring(0, 0).
        auto ring = [us](uint32_t h, uint32_t i) { return 1 + h * us + i % us; };
        for (uint32_t i = 0; i < us; ++i)
            f.faceTriangle(0, ring(0, i), ring(0, i + 1));
        for (uint32_t h = 0; h + 1 < rings; ++h) {
            for (uint32_t i = 0; i < us; ++i) {
                f.faceTriangle(ring(h, i), ring(h + 1, i + 1), ring(h, i + 1));
                f.faceTriangle(ring(h, i), ring(h + 1, i), ring(h + 1, i + 1));
            }
        }
        const uint32_t south = us * rings + 1;
        const uint32_t last = rings - 1;
        // Starts at 1 because i − 1 on an unsigned 0 gives 4294967295, whose remainder by us is us
        // − 1 only if us is a power of two; for us = 5 it is 0. The triangle for i = 0 therefore
        // follows separately.
        for (uint32_t i = 1; i < us; ++i)
            f.faceTriangle(south, ring(last, i), ring(last, i - 1));
        f.faceTriangle(south, ring(last, 0), ring(last, us - 1));
    });
}

std::shared_ptr<Mesh> Simple3DObject::makeSemiSphere(float radius, int segments, bool closedBottom)
{
    const int n = std::max(segments, 4);
    return build("makeSemiSphere", __LINE__, [=](MeshFiller& f, Mesh& mesh) {
        const uint32_t un = static_cast<uint32_t>(n);
        // Half as many rings as segments, rounded down, so n = 5 gives 2. As n is at least 4, m is
        // at least 2: step does not divide by zero and um − 1 does not wrap.
        const int m = n / 2;
        const uint32_t um = static_cast<uint32_t>(m);
        f.reserve(un * um + 2, 2 * un * um + un, false);

        const float step = Math::halfPi / static_cast<float>(m);
        // The angle counts down from π/2, so ring 0 is the rim and the last ring lies one step
        // from the pole. With n = 4 the rings are at π/2 and π/4, vertices 0 to 3 and 4 to 7, and
        // the pole is 8.
        domeRings(f, radius, 0.0f, n, m,
                  [m, step](int i) { return static_cast<float>(m - i) * step; });
        const uint32_t pole = f.vertexCount();
        f.vertex(0.0f, 0.0f, radius);

        auto at = [un](uint32_t i, uint32_t j) { return un * i + j % un; };
        for (uint32_t i = 0; i + 1 < um; ++i) {
            for (uint32_t j = 0; j < un; ++j) {
                f.triangle(at(i, j), at(i, j + 1), at(i + 1, j));
                f.triangle(at(i, j + 1), at(i + 1, j + 1), at(i + 1, j));
            }
        }
        for (uint32_t j = 0; j < un; ++j)
            f.triangle(pole, at(um - 1, j), at(um - 1, j + 1));

        if (closedBottom) {
            // The base reuses the rim vertices of ring 0 and adds just a centre; the order rim,
            // centre, next rim point makes it face down.
            const uint32_t centre = f.vertexCount();
            f.vertex(0.0f, 0.0f, 0.0f);
            for (uint32_t j = 0; j < un; ++j)
                f.triangle(at(0, j), centre, at(0, j + 1));
        }
        mesh.generateNormal();
    });
}

std::shared_ptr<Mesh> Simple3DObject::makeTorus(float mainRadius, float tubeRadius, int tubeSegments,
                                                int ringSegments)
{
    const int a = std::max(tubeSegments, 4);
    const int b = std::max(ringSegments, 4);
    return build("makeTorus", __LINE__, [=](MeshFiller& f, Mesh&) {
        const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
        f.reserve(ua * ub, 2 * ua * ub, true);
        for (int i = 0; i < a; ++i) {
            const float theta = Math::twoPi * static_cast<float>(i) / static_cast<float>(a);
            // The minus sign puts ring 0 on the inside of the hole. For radii 10 and 2 with four
            // tube segments, reach is 8, 10, 12, 10 while z is 0, 2, 0, −2.
            const float reach = mainRadius - tubeRadius * std::cos(theta);
            const float z = tubeRadius * std::sin(theta);
            for (int j = 0; j < b; ++j) {
                const float psi = Math::twoPi * static_cast<float>(j) / static_cast<float>(b);
                f.vertex(std::cos(psi) * reach, std::sin(psi) * reach, z);
            }
        }
        for (uint32_t i = 0; i < ua; ++i) {
            const uint32_t c = i * ub;
            // The ring after the last is ring 0 again: with 4 by 4 segments and i = 3, c is 12 and
            // m is 16 % 16 = 0.
            const uint32_t m = ((i + 1) * ub) % (ua * ub);
            for (uint32_t j = 0; j < ub; ++j) {
                const uint32_t j1 = (j + 1) % ub;
                f.faceTriangle(c + j, m + j1, c + j1);
                f.faceTriangle(m + j1, c + j, m + j);
            }
        }
    });
}

std::shared_ptr<Mesh> Simple3DObject::makeFrustum(float rTop, float rBottom, float h, int segments,
                                                  bool domeTop, bool domeBottom)
{
    // A negative count describes no shape at all. A dome of fewer than two
    // segments has no ring; such a count gets the minimum of the other round
    // solids instead.
    int n = std::max(segments, 0);
    // Without domes a small count is kept. At 0 the loops over k do not run, so next never takes a
    // remainder by zero and the mesh holds just the two centre points.
    if ((domeTop || domeBottom) && n < 2)
        n = 4;
    return build("makeFrustum", __LINE__, [=](MeshFiller& f, Mesh& mesh) {
        const uint32_t un = static_cast<uint32_t>(n);
        const int m = n / 2;
        const uint32_t um = static_cast<uint32_t>(m);
        // A dome has m − 1 bands of 2n triangles and n more at the pole, hence n(2m − 1). For n =
        // 1 the unsigned 2 · um − 1 wraps, but no dome is possible then and the value is not used.
        const size_t domeVertices = un * um + 1, domeTriangles = un * (2 * um - 1);
        const size_t flatVertices = un + 1, flatTriangles = un;
        f.reserve((domeTop ? domeVertices : flatVertices) + (domeBottom ? domeVertices : flatVertices),
                  (domeTop ? domeTriangles : flatTriangles) +
                      (domeBottom ? domeTriangles : flatTriangles) + 2 * un,
                  false);
        auto next = [un](uint32_t k) { return (k + 1) % un; };

        // Top end: its circle is vertices 0 … n − 1.
        if (domeTop) {
            // A dome implies n of at least 2, so m is at least 1. With n of 2 or 3 there is one
            // ring, and the band loop below is skipped.
            const float step = Math::halfPi / static_cast<float>(m);
            domeRings(f, rTop, h, n, m, [m, step](int i) { return static_cast<float>(m - i) * step; });
            const uint32_t pole = f.vertexCount();
            f.vertex(0.0f, 0.0f, h + rTop);
            for (uint32_t i = 0; i + 1 < um; ++i) {
                for (uint32_t k = 0; k < un; ++k) {
                    const uint32_t r0 = un * i, r1 = un * (i + 1);
                    f.triangle(r0 + k, r0 + next(k), r1 + k);
                    f.triangle(r0 + next(k), r1 + next(k), r1 + k);
                }
            }
            const uint32_t lastRing = un * (um - 1);
            for (uint32_t k = 0; k < un; ++k)
                f.triangle(pole, lastRing + k, lastRing + next(k));
        } else {
            circle(f, rTop, h, n);
            const uint32_t centre = f.vertexCount();
            f.vertex(0.0f, 0.0f, h);
            for (uint32_t k = 0; k < un; ++k)
                f.triangle(centre, k, next(k));
        }

        // Bottom end: its circle is vertices t … t + n − 1.
        const uint32_t t = f.vertexCount();
        // t depends on how the top was closed: for n = 4 it is 5 after a flat end (circle and
        // centre) and 9 after a dome (two rings and the pole).
        if (domeBottom) {
            const float step = Math::halfPi / static_cast<float>(m);
            // The angles run from π/2 towards π, so ring 0 is again the widest circle, the one the
            // side attaches to. With n = 8 they are 90, 112.5, 135 and 157.5 degrees, and the pole
            // closes the end.
            domeRings(f, rBottom, 0.0f, n, m,
                      [step](int i) { return Math::halfPi + static_cast<float>(i) * step; });
            const uint32_t pole = f.vertexCount();
            f.vertex(0.0f, 0.0f, -rBottom);
            for (uint32_t i = 0; i + 1 < um; ++i) {
                for (uint32_t k = 0; k < un; ++k) {
                    const uint32_t r0 = t + un * i, r1 = t + un * (i + 1);
                    f.triangle(r0 + k, r1 + k, r1 + next(k));
                    f.triangle(r0 + k, r1 + next(k), r0 + next(k));
                }
            }
            const uint32_t lastRing = t + un * (um - 1);
            for (uint32_t k = 0; k < un; ++k)
                f.triangle(lastRing + k, pole, lastRing + next(k));
        } else {
            circle(f, rBottom, 0.0f, n);
            const uint32_t centre = f.vertexCount();
            f.vertex(0.0f, 0.0f, 0.0f);
            for (uint32_t k = 0; k < un; ++k)
                f.triangle(centre, t + next(k), t + k);
        }

        // Stitching k to t + k works for flat and domed ends alike, because each end stores its
        // widest circle first with point k at the same angle.
        for (uint32_t k = 0; k < un; ++k) {
            f.triangle(k, t + k, t + next(k));
            f.triangle(k, t + next(k), next(k));
        }
        mesh.generateNormal();
    });
}

std::shared_ptr<Mesh> Simple3DObject::makeDisk(float r1, float r2, float thickness, int segments)
{
    const int n = std::max(segments, 4);
    return build("makeDisk", __LINE__, [=](MeshFiller& f, Mesh&) {
        const uint32_t un = static_cast<uint32_t>(n);
        f.reserve(4 * un, 8 * un, true);
        // One table serves all four rings, so points with the same k lie at exactly the same angle
        // and the trigonometry runs once per segment.
        std::vector<float> cosines(un), sines(un);
        for (uint32_t k = 0; k < un; ++k) {
            const float theta = circleAngle(static_cast<int>(k), n);
            cosines[k] = std::cos(theta);
            sines[k] = std::sin(theta);
        }
        const float bottom = -thickness / 2.0f, top = thickness / 2.0f;
        auto ring = [&](float r, float z) {
            for (uint32_t k = 0; k < un; ++k)
                f.vertex(r * cosines[k], r * sines[k], z);
        };
        ring(r1, bottom);  // A: inner bottom
        ring(r2, bottom);  // B: outer bottom
        ring(r2, top);     // C: outer top
        ring(r1, top);     // D: inner top

        const uint32_t A = 0, B = un, C = 2 * un, D = 3 * un;
        // Joins ring X to ring Y with two triangles per segment. Called for A–B, B–C, C–D and D–A,
        // it goes once round the cross-section, so bottom, outer wall, top and inner wall close
        // up; a null normal means one is computed for each triangle.
        auto block = [&](uint32_t X, uint32_t Y, const Vector3* fixedNormal) {
            for (uint32_t k = 0; k < un; ++k) {
                const uint32_t k1 = (k + 1) % un;
                if (fixedNormal) {
                    f.triangle(X + k, X + k1, Y + k1, *fixedNormal);
                    f.triangle(Y + k, X + k, Y + k1, *fixedNormal);
                } else {
                    f.faceTriangle(X + k, X + k1, Y + k1);
                    f.faceTriangle(Y + k, X + k, Y + k1);
                }
            }
        };
        // The fixed normals match the corner order only while r1 is smaller than r2; with the
        // radii swapped, the flat faces would wind the other way.
        block(A, B, &Vector3::negativeUnitZ);
        block(B, C, nullptr);
        block(C, D, &Vector3::unitZ);
        block(D, A, nullptr);
    });
}

} // namespace bvmesh
