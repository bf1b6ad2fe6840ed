#pragma once

#include <memory>

namespace bvmesh {

class Mesh;

// Factories of simple closed solids in millimetres, untransformed: callers
// scale and place them with a matrix. Every triangle is counter-clockwise
// seen from outside and carries an outward unit normal; every solid except
// the half sphere without bottom is closed. Circle point k of n lies at angle
// k·2π/n from +x, counter-clockwise seen from +z. A segment count below a
// factory's minimum is raised to it.
class Simple3DObject {
public:
    Simple3DObject() = delete;

    // Cube of edge s centred on the z axis, base on z = 0. 8 vertices, 12 triangles.
    static std::shared_ptr<Mesh> makeCube(float s);
    // Axis z, base on z = 0, top on z = h; n ≥ 4. 2n + 2 vertices, 4n triangles.
    static std::shared_ptr<Mesh> makeCylinder(float r, float h, int segments);
    // Base on z = 0, apex (0, 0, h); n ≥ 4. n + 2 vertices, 2n triangles.
    static std::shared_ptr<Mesh> makeCone(float r, float h, int segments);
    // Centred on the origin; slices, stacks ≥ 4. slices·(stacks − 1) + 2
    // vertices, 2·slices·(stacks − 1) triangles.
    static std::shared_ptr<Mesh> makeSphere(float radius, int slices, int stacks);
    // Upper half sphere standing on z = 0 with ⌊n/2⌋ rings; n ≥ 4. Open along
    // the equator unless closedBottom.
    static std::shared_ptr<Mesh> makeSemiSphere(float radius, int segments, bool closedBottom);
    // Torus around the z axis, main radius R, tube radius r; both counts ≥ 4.
    // a·b vertices, 2·a·b triangles.
    static std::shared_ptr<Mesh> makeTorus(float mainRadius, float tubeRadius, int tubeSegments,
                                           int ringSegments);
    // Truncated cone from radius rBottom on z = 0 to rTop on z = h, each end
    // closed by a flat disc or an outward half sphere of that end's radius.
    // The segment count is used as given (a negative one as 0); with a domed
    // end a count below 2 is raised to 4.
    static std::shared_ptr<Mesh> makeFrustum(float rTop, float rBottom, float h, int segments,
                                             bool domeTop, bool domeBottom);
    // Flat ring from z = −thickness/2 to +thickness/2, inner radius r1, outer
    // r2 (pass the inner one first); n ≥ 4. 4n vertices, 8n triangles.
    static std::shared_ptr<Mesh> makeDisk(float r1, float r2, float thickness, int segments);

    // A new empty shared mesh.
    static std::shared_ptr<Mesh> createMesh();
};

} // namespace bvmesh
