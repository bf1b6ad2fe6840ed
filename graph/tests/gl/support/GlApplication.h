#pragma once

namespace graphtest {

// The widget application of a test that shows the 3D view in a window: made
// once, with a 2.1 compatibility default surface (depth 24, stencil 8) and
// the font the tests' text measurements assume.
void ensureGlApplication();

}  // namespace graphtest
