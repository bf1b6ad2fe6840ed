#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fuzz {

void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

ScratchFile::ScratchFile(const char* extension)
{
    // The fuzz script names a folder it removes afterwards, so a run that
    // ends in a crash leaves nothing behind.
    const char* dir = std::getenv("BV_FUZZ_SCRATCH");
    if (!dir || !*dir)
        dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    if (!dir || !*dir)
        dir = "/tmp";
    m_path = std::string(dir) + "/bvfuzz-" + std::to_string(getpid()) + "." + extension;
}

ScratchFile::~ScratchFile()
{
    unlink(m_path.c_str());
}

void ScratchFile::write(const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(m_path.c_str(), "wb");
    if (!f)
        fail("cannot write the scratch file");
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok)
        fail("cannot write the scratch file");
}

const char* bytes(const uint8_t* data)
{
    static const char empty = 0;
    return data ? reinterpret_cast<const char*>(data) : &empty;
}

} // namespace fuzz
