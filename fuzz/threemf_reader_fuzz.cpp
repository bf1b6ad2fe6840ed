// The 3MF reader program's input path over any file: the package is read
// with lib3mf under small limits and the stream the reader writes is read
// back by the program's side of the pipe. The reader's stream is always a
// whole stream, whatever the package.

#include <cstring>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "PackageReader.h"
#include "bvmesh/Mesh.h"
#include "io/ThreeMfWire.h"

namespace {

class Collect : public graph::threemf::WireSink {
public:
    void write(const void* bytes, size_t size) override { out.append(static_cast<const char*>(bytes), size); }
    std::string out;
};

class Replay : public graph::threemf::WireSource {
public:
    explicit Replay(const std::string& s) : m_s(s) {}
    bool read(void* to, size_t size) override
    {
        if (size > m_s.size() - m_at)
            return false;
        std::memcpy(to, m_s.data() + m_at, size);
        m_at += size;
        return true;
    }
    bool atEnd() const { return m_at == m_s.size(); }

private:
    const std::string& m_s;
    size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::ScratchFile file("3mf");
    file.write(data, size);
    graph::ThreeMfLimits limits;
    limits.objects = 1000;
    limits.triangles = 100000;
    limits.entryBytes = 16u << 20;
    limits.packageBytes = 32u << 20;
    // The fuzzer's own process: its address space is the fuzzer's to cap.
    limits.addressSpace = 0;
    Collect sink;
    graph::threemf::readPackage(file.path(), limits, sink);
    Replay replay(sink.out);
    try {
        const graph::threemf::WireResult result = graph::threemf::readWire(replay, limits);
        fuzz::check(replay.atEnd(), "bytes after the end record");
        fuzz::check(result.stop == graph::ReaderStop::None || !result.message.empty(), "a failure without its reason");
    } catch (const std::runtime_error&) {
        fuzz::fail("the reader wrote a stream its reader refuses");
    }
    return 0;
}
