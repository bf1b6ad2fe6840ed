#pragma once

#include <memory>

#include "graph/Model.h"
#include "graph/Support.h"

namespace graph {

// Re-places the contact markers from their supports. A model's rotation and
// scaling move its supports but not the markers, so every command that turns
// or scales calls this afterwards to keep the markers on their supports.
inline void followContacts(const std::shared_ptr<Model>& model)
{
    for (auto& c : model->supportContacts())
        c->updatePosition();
}

}  // namespace graph
