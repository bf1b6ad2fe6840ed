#pragma once

#include <memory>

#include "TriMesh.h"

namespace bvslicer {

class IVirtualFile;

// The engine's reader of the system's own bvm mesh files: a 24-byte header,
// float vertices and 32-bit indices, turned into an indexed TriMesh in
// integer micrometres.
class BvmLoader
{
public:
    static TriMesh load(const std::shared_ptr<IVirtualFile>& file);
};

} // namespace bvslicer
