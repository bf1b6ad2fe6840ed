// A loadable library with two of the boolean module's three entry points:
// `iv3dDone` is missing, so the loader must refuse it as a whole.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void iv3dInit()
{
    // Initialising a module that is then refused would leave it half set up.
    std::abort();
}
extern "C" __attribute__((visibility("default"))) void* ivCreateBoolean() { return nullptr; }
