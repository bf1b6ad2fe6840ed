// Reading a package with the 3MF library's C interface (lib3mf 1.8.1).
#include "PackageReader.h"

#include "io/Lib3mfCalls.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ThreeMfPackage.h"
#include "io/ThreeMfWire.h"

namespace graph {
namespace threemf {

namespace {

using namespace NMR;

// Component trees deeper than this are refused; the limit keeps a forged
// deep tree off the stack. What a build instantiates is bounded on its own:
// 26 levels of two components each are 67 million.
constexpr int kMaxComponentDepth = 64;

using lib3mf::check;
using lib3mf::Handle;
using lib3mf::kMajor;
using lib3mf::kMinor;
using lib3mf::kMicro;

// The three rows of an affine placement, the translation in the last column
// (a 3MF transform as the library hands it over).
struct Affine {
    double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

    static Affine of(const MODELTRANSFORM& t)
    {
        Affine a;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                a.m[r][c] = t.m_fFields[r][c];
        return a;
    }
    Affine then(const Affine& inner) const
    {
        Affine out;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                double v = c == 3 ? m[r][3] : 0.0;
                for (int k = 0; k < 3; ++k)
                    v += m[r][k] * inner.m[k][c];
                out.m[r][c] = v;
            }
        return out;
    }
};

std::string objectName(PLib3MFBase* object)
{
    ULONG needed = 0;
    check(lib3mf_object_getnameutf8(object, nullptr, 0, &needed), object, "object_getnameutf8");
    if (needed == 0)
        return std::string();
    std::string name(needed + 1, '\0');
    check(lib3mf_object_getnameutf8(object, &name[0], static_cast<ULONG>(name.size()), &needed), object,
          "object_getnameutf8");
    name.resize(std::min<size_t>(std::char_traits<char>::length(name.c_str()), kMaxWireText));
    return name;
}

DWORD resourceId(PLib3MFBase* object)
{
    DWORD id = 0;
    check(lib3mf_resource_getresourceid(object, &id), object, "resource_getresourceid");
    return id;
}

// Calls fn(object, transform) for each build item, in the file's order.
template <typename Fn>
void forEachBuildItem(PLib3MFBase* model, Fn fn)
{
    Handle items;
    check(lib3mf_model_getbuilditems(model, items.out()), model, "model_getbuilditems");
    BOOL hasNext = false;
    while (true) {
        check(lib3mf_builditemiterator_movenext(items.get(), &hasNext), items.get(), "builditemiterator_movenext");
        if (!hasNext)
            break;
        Handle item;
        check(lib3mf_builditemiterator_getcurrent(items.get(), item.out()), items.get(),
              "builditemiterator_getcurrent");
        MODELTRANSFORM t;
        check(lib3mf_builditem_getobjecttransform(item.get(), &t), item.get(), "builditem_getobjecttransform");
        Handle object;
        check(lib3mf_builditem_getobjectresource(item.get(), object.out()), item.get(),
              "builditem_getobjectresource");
        fn(object.get(), t);
    }
}

// Calls fn(child, component) for each component of a components object.
template <typename Fn>
void forEachComponent(PLib3MFBase* object, Fn fn)
{
    DWORD n = 0;
    check(lib3mf_componentsobject_getcomponentcount(object, &n), object, "componentsobject_getcomponentcount");
    for (DWORD i = 0; i < n; ++i) {
        Handle component, child;
        check(lib3mf_componentsobject_getcomponent(object, i, component.out()), object,
              "componentsobject_getcomponent");
        check(lib3mf_component_getobjectresource(component.get(), child.out()), component.get(),
              "component_getobjectresource");
        if (!child.get())
            throw std::runtime_error("3MF component names no object");
        fn(child.get(), component.get());
    }
}

// What one instance of an object expands to.
struct Expansion {
    uint64_t objects = 0;
    uint64_t triangles = 0;
    int height = 0;  // levels of components below the object
};

uint64_t addCapped(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// Counts on the library's own objects, each object once by its unique
// resource id: what an instance of an object expands to is worked out once
// and kept, so the count is of exactly what the expansion will walk and the
// expansion can pass over an object that brings nothing.
class ExpansionCounter {
public:
    const Expansion& count(PLib3MFBase* object, int depth)
    {
        const DWORD id = resourceId(object);
        const auto done = m_done.find(id);
        if (done != m_done.end()) {
            if (depth + done->second.height > kMaxComponentDepth)
                throw std::runtime_error("3MF component tree nested too deep");
            return done->second;
        }
        if (!m_open.insert(id).second)
            throw std::runtime_error("3MF component tree refers back to itself");
        if (depth > kMaxComponentDepth)
            throw std::runtime_error("3MF component tree nested too deep");
        Expansion e;
        BOOL isComponents = false, isMesh = false;
        check(lib3mf_object_iscomponentsobject(object, &isComponents), object, "object_iscomponentsobject");
        check(lib3mf_object_ismeshobject(object, &isMesh), object, "object_ismeshobject");
        if (isComponents) {
            forEachComponent(object, [&](PLib3MFBase* child, PLib3MFBase*) {
                const Expansion& c = count(child, depth + 1);
                e.objects = addCapped(e.objects, c.objects);
                e.triangles = addCapped(e.triangles, c.triangles);
                e.height = std::max(e.height, c.height + 1);
            });
        } else if (isMesh) {
            DWORD triangles = 0;
            check(lib3mf_meshobject_gettrianglecount(object, &triangles), object, "meshobject_gettrianglecount");
            e.objects = 1;
            e.triangles = triangles;
        }
        m_open.erase(id);
        return m_done.emplace(id, e).first->second;
    }

private:
    std::unordered_map<DWORD, Expansion> m_done;
    std::unordered_set<DWORD> m_open;
};

using lib3mf::unitFactor;

// The reader's cap on its address space once the package's entries are
// checked; 0 before.
uint64_t g_cap = 0;

class Writer {
public:
    explicit Writer(WireSink& sink) : m_sink(sink) {}
    void tag(char t) { m_sink.write(&t, 1); }
    void u32(uint32_t v) { m_sink.write(&v, sizeof(v)); }
    void i32(int32_t v) { m_sink.write(&v, sizeof(v)); }
    void text(const std::string& s)
    {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.size(), kMaxWireText));
        u32(n);
        m_sink.write(s.data(), n);
    }
    void bytes(const void* p, size_t n) { m_sink.write(p, n); }

private:
    WireSink& m_sink;
};

class Reader {
public:
    Reader(const ThreeMfLimits& limits, Writer& out) : m_limits(limits), m_out(out) {}

    int run(const std::string& path)
    {
        DWORD major = 0, minor = 0, micro = 0;
        check(lib3mf_getinterfaceversion(&major, &minor, &micro), nullptr, "getinterfaceversion");
        if (major != kMajor || minor != kMinor || micro != kMicro)
            return 1;
        Handle model;
        if (lib3mf_createmodel(model.out()) != LIB3MF_OK || !model.get())
            return 2;
        Handle reader;
        check(lib3mf_model_queryreader(model.get(), "3mf", reader.out()), model.get(), "model_queryreader");
        const uint64_t modelBytes = checkEntries(path, m_limits);
        capAddressSpace(modelBytes);
        // A relationship to a part the package does not hold makes the
        // library refuse the whole file; such a package is read without it.
        std::vector<std::string> dropped;
        const TemporaryPackage repaired = withoutDanglingRelationships(path, dropped);
        for (const std::string& target : dropped) {
            m_out.tag('N');
            m_out.text(target);
        }
        const std::string read = repaired.valid() ? repaired.path() : path;
        check(lib3mf_reader_readfromfileutf8(reader.get(), read.c_str()), reader.get(), "reader_readfromfile");
        checkBuild(model.get());

        DWORD unit = 1;
        check(lib3mf_model_getunit(model.get(), &unit), model.get(), "model_getunit");
        const double factor = unitFactor(unit);
        // The unit applies to every coordinate of the file, the build item's
        // translation included: a placement is S · M(item) · M(component) …
        Affine scale;
        if (factor > 0.0)
            for (int r = 0; r < 3; ++r)
                scale.m[r][r] = factor;
        forEachBuildItem(model.get(), [&](PLib3MFBase* object, const MODELTRANSFORM& t) {
            ++m_item;
            expand(object, scale.then(Affine::of(t)), 0);
        });
        return m_sent == 0 ? 3 : 0;
    }

private:
    // The library holds every model part but the start part whole, and the
    // start part's meshes as it reads them: the room it needs grows with
    // what the model parts inflate to. The cap is raised by that once, and
    // can be raised no further.
    void capAddressSpace(uint64_t modelBytes)
    {
        if (m_limits.addressSpace == 0)
            return;
        const uint64_t cap = addCapped(m_limits.addressSpace, modelBytes);
        const rlimit r{cap, cap};
        if (setrlimit(RLIMIT_AS, &r) == 0)
            g_cap = cap;
    }

    // Refuses a build beyond the limits, counted on the library's objects.
    void checkBuild(PLib3MFBase* model)
    {
        uint64_t objects = 0, triangles = 0;
        forEachBuildItem(model, [&](PLib3MFBase* object, const MODELTRANSFORM&) {
            if (!object)
                throw std::runtime_error("3MF build item names no object");
            const Expansion& e = m_counter.count(object, 0);
            objects = addCapped(objects, e.objects);
            triangles = addCapped(triangles, e.triangles);
            // Stops at the first item past a limit: the items themselves may
            // be many.
            if (objects > m_limits.objects)
                throw std::runtime_error("3MF build instantiates more than " + std::to_string(m_limits.objects) +
                                         " objects");
            if (triangles > m_limits.triangles)
                throw std::runtime_error("3MF build expands to more than " + std::to_string(m_limits.triangles) +
                                         " triangles");
        });
    }

    // Sends every mesh instance that one instance of `object` placed by
    // `placement` brings. An object whose expansion brings no mesh object
    // (an assembly of empty assemblies) is passed over whole, so the walk
    // visits no more than the placed objects times the tree's depth.
    void expand(PLib3MFBase* object, const Affine& placement, int depth)
    {
        if (m_counter.count(object, depth).objects == 0)
            return;
        BOOL isComponents = false;
        check(lib3mf_object_iscomponentsobject(object, &isComponents), object, "object_iscomponentsobject");
        if (isComponents) {
            forEachComponent(object, [&](PLib3MFBase* child, PLib3MFBase* component) {
                BOOL hasTransform = false;
                check(lib3mf_component_hastransform(component, &hasTransform), component, "component_hastransform");
                if (!hasTransform)
                    return expand(child, placement, depth + 1);
                MODELTRANSFORM t;
                check(lib3mf_component_gettransform(component, &t), component, "component_gettransform");
                expand(child, placement.then(Affine::of(t)), depth + 1);
            });
            return;
        }
        const DWORD id = resourceId(object);
        auto sent = m_meshes.find(id);
        if (sent == m_meshes.end())
            sent = m_meshes.emplace(id, sendMesh(object)).first;
        if (sent->second < 0) {
            // An object of vertices alone (a beam lattice, say) has no
            // surface to print or repair.
            if (m_leftOut.insert(id).second) {
                m_out.tag('L');
                m_out.u32(id);
            }
            return;
        }
        float rows[12];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                rows[4 * r + c] = static_cast<float>(placement.m[r][c]);
                // A model placed by "nan" or out of range would be listed
                // and draw nothing, with a volume of "nan".
                if (!std::isfinite(rows[4 * r + c]))
                    throw std::runtime_error("3MF build item " + std::to_string(m_item) +
                                             " is placed by a transform that is not finite");
            }
        // Twelve finite numbers may still place the mesh at infinity (a
        // scale of 3e38, or 1e19 on the item times 1e19 on a component):
        // the product with the mesh's own bounds is what the model holds.
        if (!placesFinite(rows, m_bounds[static_cast<size_t>(sent->second)]))
            throw std::runtime_error("3MF build item " + std::to_string(m_item) +
                                     " is placed by a transform that takes it past the range of finite numbers");
        m_out.tag('I');
        m_out.u32(static_cast<uint32_t>(sent->second));
        m_out.bytes(rows, sizeof(rows));
    }

    // Sends the mesh of `object` with only the vertices its triangles use,
    // in their order; its index among the sent meshes, or -1 when it has no
    // triangle.
    long sendMesh(PLib3MFBase* object)
    {
        DWORD vertexCount = 0, triangleCount = 0, got = 0;
        check(lib3mf_meshobject_getvertexcount(object, &vertexCount), object, "meshobject_getvertexcount");
        check(lib3mf_meshobject_gettrianglecount(object, &triangleCount), object, "meshobject_gettrianglecount");
        if (triangleCount == 0)
            return -1;
        std::vector<MODELMESHTRIANGLE> triangles(triangleCount);
        check(lib3mf_meshobject_gettriangleindices(object, triangles.data(), triangleCount, &got), object,
              "meshobject_gettriangleindices");
        std::vector<uint32_t> newIndex(vertexCount, UINT32_MAX);
        for (const MODELMESHTRIANGLE& t : triangles)
            for (DWORD v : t.m_nIndices) {
                if (v >= vertexCount)
                    throw std::runtime_error("3MF triangle names a vertex beyond the object's vertices");
                newIndex[v] = 0;
            }
        std::vector<MODELMESHVERTEX> vertices(vertexCount);
        if (vertexCount)
            check(lib3mf_meshobject_getvertices(object, vertices.data(), vertexCount, &got), object,
                  "meshobject_getvertices");
        uint32_t used = 0;
        for (DWORD v = 0; v < vertexCount; ++v)
            if (newIndex[v] == 0) {
                newIndex[v] = used;
                vertices[used++] = vertices[v];
            }
        for (MODELMESHTRIANGLE& t : triangles)
            for (DWORD& v : t.m_nIndices)
                v = newIndex[v];
        // Names past the stream's total are left out: a name is a label,
        // and a package of many long ones would cost the program more than
        // its meshes.
        std::string name = objectName(object);
        if (name.size() > kMaxWireNames - m_names)
            name.clear();
        m_names += name.size();
        static_assert(sizeof(MODELMESHVERTEX) == 3 * sizeof(float), "vertex layout");
        m_bounds.push_back(boundsOf(vertices[0].m_fPosition, used));
        m_out.tag('M');
        m_out.text(name);
        m_out.u32(used);
        m_out.u32(triangleCount);
        static_assert(sizeof(MODELMESHTRIANGLE) == 3 * sizeof(uint32_t), "triangle layout");
        m_out.bytes(vertices.data(), used * sizeof(MODELMESHVERTEX));
        m_out.bytes(triangles.data(), triangles.size() * sizeof(MODELMESHTRIANGLE));
        return m_sent++;
    }

    const ThreeMfLimits& m_limits;
    Writer& m_out;
    ExpansionCounter m_counter;
    std::unordered_map<DWORD, long> m_meshes;
    // The bounds of each sent mesh, in the order sent.
    std::vector<MeshBounds> m_bounds;
    std::unordered_set<DWORD> m_leftOut;
    long m_sent = 0;
    uint64_t m_names = 0;
    // The build item being expanded, counted from 1.
    uint64_t m_item = 0;
};

bool g_outOfMemory = false;

// Marks that the memory cap was reached, then fails the allocation as
// usual; the library turns a failed allocation into an error of its own.
void outOfMemory()
{
    g_outOfMemory = true;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

}  // namespace

void readPackage(const std::string& path, const ThreeMfLimits& limits, WireSink& sink)
{
    Writer out(sink);
    out.bytes(kWireMagic, sizeof(kWireMagic));
    out.u32(kWireVersion);
    g_outOfMemory = false;
    std::set_new_handler(&outOfMemory);
    ReaderStop kind = ReaderStop::Refused;
    std::string why;
    try {
        Reader reader(limits, out);
        const int code = reader.run(path);
        std::set_new_handler(nullptr);
        out.tag('D');
        out.i32(code);
        return;
    } catch (const std::bad_alloc&) {
        kind = ReaderStop::OutOfMemory;
    } catch (const std::exception& e) {
        kind = g_outOfMemory ? ReaderStop::OutOfMemory : ReaderStop::Refused;
        why = e.what();
    }
    std::set_new_handler(nullptr);
    out.tag('E');
    out.u32(static_cast<uint32_t>(kind));
    if (kind == ReaderStop::OutOfMemory)
        why = g_cap ? "3MF reader ran out of its memory cap of " + std::to_string(g_cap >> 20) + " MiB"
                    : "3MF reader ran out of memory";
    out.text(why);
}

}  // namespace threemf
}  // namespace graph
