/*
 * Prepares the slice-panel test process once and keeps the result, failure included, for later
 * calls.
 */
#include "support/SliceGlEnv.h"

#include "SliceResources.h"

bool sliceGlSetUp()
{
    static const bool ready = [] {
        if (!panelsGlSetUp())
            return false;
        initSliceResources();
        return true;
    }();
    return ready;
}
