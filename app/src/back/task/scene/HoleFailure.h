#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace graph {
class Model;
}

// Why drain holes could not be cut into the given models, and what the user
// can do: the first model with holes whose surface is not closed (a hole
// needs a wall to pass through, so an open scan cannot take one), else the
// models the holes were meant for. Appended to "Failed to create drain
// holes." in the task's failure box.
QString drainHoleFailureReason(const std::vector<std::shared_ptr<graph::Model>>& models);
