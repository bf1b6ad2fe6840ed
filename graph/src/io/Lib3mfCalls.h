#pragma once

// What the program's and the reader's calls into the 3MF library's C
// interface share: the interface version they were written and tested
// against, errors turned into exceptions, and library objects released
// when they leave scope.

#include <Model/COM/NMR_DLLInterfaces.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace graph {
namespace lib3mf {

using namespace NMR;

constexpr DWORD kMajor = 1;
constexpr DWORD kMinor = 8;
constexpr DWORD kMicro = 1;

// Turns a failed call into std::runtime_error with lib3mf's code and text.
inline void check(LIB3MFRESULT result, PLib3MFBase* instance, const char* call)
{
    if (result == LIB3MF_OK)
        return;
    DWORD code = static_cast<DWORD>(result);
    LPCSTR message = nullptr;
    if (instance)
        lib3mf_getlasterror(instance, &code, &message);
    char text[64];
    std::snprintf(text, sizeof(text), "lib3mf error 0x%x in ", static_cast<unsigned>(code));
    throw std::runtime_error(std::string(text) + call + (message && *message ? ": " + std::string(message) : ""));
}

// Millimetres per unit of a model's unit code (micron, centimetre, inch,
// foot, metre); 0 where nothing is scaled: millimetres, or a code the format
// does not have.
inline float unitFactor(uint32_t unit)
{
    switch (unit) {
    case 0:
        return 0.001f;
    case 2:
        return 10.0f;
    case 3:
        return 25.4f;
    case 4:
        return 304.8f;
    case 5:
        return 1000.0f;
    default:
        return 0.0f;
    }
}

// Releases a library object when it leaves scope.
class Handle {
public:
    Handle() = default;
    ~Handle()
    {
        if (m_ptr)
            lib3mf_release(m_ptr);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    PLib3MFBase** out() { return &m_ptr; }
    PLib3MFBase* get() const { return m_ptr; }

private:
    PLib3MFBase* m_ptr = nullptr;
};

}  // namespace lib3mf
}  // namespace graph
