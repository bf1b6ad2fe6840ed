#pragma once

// Between scene objects and the plain records of the svp file.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "graph/Types.h"
#include "ProjectFormat.h"

namespace graph {
namespace svp {

// The links of one support that can be stored: (link flag, linked support).
using SupportLinks = std::vector<std::pair<uint8_t, std::shared_ptr<graph::Support>>>;
SupportLinks sceneLinks(const graph::Support& support);

// The data block a model names: its shared mesh or the contour stack of its
// render data; null for a model that has neither.
const void* blockKey(const std::shared_ptr<graph::Model>& model, bool& isMesh);

// Numbers the blocks in order of first use and builds the records. A link to
// a support that is not one of the same model's supports throws
// "invliad support connection".
void plateFromScene(const std::vector<std::shared_ptr<graph::Model>>& models, Plate& plate);

// Rebuilds stored supports on a model: their parts stand at the given raise
// (mm). With placeAfterwards, as legacy files store them, each support is
// built in its own frame and its matrix applied once it belongs to the model;
// otherwise the matrix is the support's frame and a contact marker is made
// for every support with a top tip. The data cache then holds the structure
// parameters of the first support.
void addSupports(const std::shared_ptr<graph::Model>& model, const std::vector<Support>& records, float raise,
                 bool placeAfterwards);

// New scene objects for a read plate; models naming one block share its mesh
// or contour stack.
void sceneFromPlate(const Plate& plate, std::vector<std::shared_ptr<graph::Model>>& models);

}  // namespace svp
}  // namespace graph
