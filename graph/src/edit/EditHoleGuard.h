#pragma once

#include <cstdio>
#include <new>
#include <stdexcept>

namespace graph {

// Runs a long edit of the drain-hole and label operations and turns what it
// throws into their result codes: 2 out of memory, 3 a runtime error or
// another standard exception, 1 anything else; each printed as a line.
template <class Body>
int guardedEdit(Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc& e) {
        std::printf("Bad Alloc: %s\n", e.what());
        return 2;
    } catch (const std::runtime_error& e) {
        std::printf("Runtime Error: %s\n", e.what());
        return 3;
    } catch (const std::exception& e) {
        std::printf("Exception: %s\n", e.what());
        return 3;
    } catch (...) {
        std::printf("Unknown Error!\n");
        return 1;
    }
}

}  // namespace graph
