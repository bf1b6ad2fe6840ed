#pragma once

// Helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A broken promise of a reader (a success with inconsistent output, a failure
// without its message): print what and stop, so the fuzzer keeps the input.
[[noreturn]] void fail(const char* what);

inline void check(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

// The path readers that take a file name are given: one file per process and
// extension, removed at exit; in the folder BV_FUZZ_SCRATCH names, else in a
// memory file system when there is one.
class ScratchFile
{
public:
    explicit ScratchFile(const char* extension);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Replaces the file's content.
    void write(const uint8_t* data, size_t size);
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A non-null pointer for the input, also when it is empty.
const char* bytes(const uint8_t* data);

} // namespace fuzz
