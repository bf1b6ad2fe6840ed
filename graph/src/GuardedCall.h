#pragma once

#include <cstdio>
#include <new>
#include <stdexcept>
#include <utility>

namespace graph {

// Long operations of the scene library answer with codes instead of letting
// an exception out: 2 out of memory, 3 a runtime error or another standard
// exception, 1 anything else, each printed as one line. Callers differ only
// in the word before the text of a standard exception that is not a runtime
// error.
template <class Body>
int guardedCall(const char* otherLabel, Body&& body)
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
        std::printf("%s: %s\n", otherLabel, e.what());
        return 3;
    } catch (...) {
        std::printf("Unknown Error!\n");
        return 1;
    }
}

template <class Body>
int guardedCall(Body&& body)
{
    return guardedCall("Exception", std::forward<Body>(body));
}

}  // namespace graph
