#pragma once

// The repair driven the way the scene model drives it, for tests that judge
// the outcome.

#include "support/RepairFixtures.h"

namespace repairtest {

struct Repaired {
    MeshPtr mesh;
    bool hasErrors = true;  // the last check still found defects
    int checks = 0;
    bool written = false;  // the compacted write-back's result
};

// Up to three rounds of check and repair, one more check after the third,
// then the compacted write-back, which is expected to succeed unless the
// caller says otherwise. The source mesh is not changed.
Repaired repairLikeTheScene(const MeshPtr& source, bool expectWritten = true);

// A fresh check of a mesh (bound anew, as a later repair would see it).
uint32_t levelOf(const MeshPtr& mesh);

}  // namespace repairtest
