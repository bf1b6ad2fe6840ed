#pragma once

// Meshes whose vertices and edges carry very many faces, as broken exports
// and point-cloud triangulations give them: the repair tests check their
// topology and the repair bench times them at a million faces.

#include <cstdint>

#include "support/RepairFixtures.h"

namespace repairtest {

// `faces` triangles around one centre vertex, each on its own pair of rim
// vertices (no two share a rim edge).
MeshPtr fanOnOneVertex(long faces);
// `faces` triangles on one edge, their third corners on a circle around it
// (the pages of a book).
MeshPtr facesOnOneEdge(long faces);
// `faces` triangles with random distinct corners among `vertices` random
// points in a 20 mm cube: many repeat a triangle, in either winding.
MeshPtr randomOnFewVertices(long faces, uint32_t vertices);
// A flat fan of `rim` faces around one centre whose every rim edge carries
// two more faces, one standing up and one hanging down from it (3 × `rim`
// triangles in all).
MeshPtr fanWithTripleRim(long rim);

} // namespace repairtest
