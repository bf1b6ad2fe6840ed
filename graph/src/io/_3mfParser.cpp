// Adapter over the 3MF library's C interface (lib3mf 1.8.1).
#include "graph/_3mfParser.h"

#include <Model/COM/NMR_DLLInterfaces.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "ThreeMfPackage.h"
#include "bvmesh/Mesh.h"
#include "graph/MeshModel.h"

namespace graph {

namespace {

using namespace NMR;

// The interface version this adapter was written and tested against.
constexpr DWORD kMajor = 1;
constexpr DWORD kMinor = 8;
constexpr DWORD kMicro = 1;

// Component trees deeper than this are refused; the limit keeps a forged
// deep tree off the stack. What a build instantiates is bounded on its own
// (see _3mfParser::Limits): 26 levels of two components each are 67 million.
constexpr int kMaxComponentDepth = 64;

// Vertices and index triples are moved in one call each, straight into the
// mesh's arrays.
static_assert(sizeof(MODELMESHVERTEX) == sizeof(bvmesh::Vector3), "vertex layout");
static_assert(sizeof(MODELMESHTRIANGLE) == 3 * sizeof(uint32_t), "triangle layout");

// Turns a failed call into std::runtime_error with lib3mf's code and text.
void check(LIB3MFRESULT result, PLib3MFBase* instance, const char* call)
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

// A 3MF transform as the library hands it over: three rows of four with the
// translation in the last column, which is our matrix without its last row.
bvmesh::Matrix4 toMatrix(const MODELTRANSFORM& t)
{
    bvmesh::Matrix4 m = bvmesh::Matrix4::identity;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = t.m_fFields[r][c];
    return m;
}

MODELTRANSFORM toTransform(const bvmesh::Matrix4& m)
{
    MODELTRANSFORM t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            t.m_fFields[r][c] = m[r][c];
    return t;
}

float determinant3(const bvmesh::Matrix4& m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

bool isAffine(const bvmesh::Matrix4& m)
{
    return m[3][0] == 0.0f && m[3][1] == 0.0f && m[3][2] == 0.0f && m[3][3] == 1.0f;
}

std::string objectName(PLib3MFBase* object)
{
    ULONG needed = 0;
    check(lib3mf_object_getnameutf8(object, nullptr, 0, &needed), object, "object_getnameutf8");
    if (needed == 0)
        return std::string();
    std::string name(needed + 1, '\0');
    check(lib3mf_object_getnameutf8(object, &name[0], static_cast<ULONG>(name.size()), &needed), object,
          "object_getnameutf8");
    name.resize(std::char_traits<char>::length(name.c_str()));
    return name;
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

}  // namespace

_3mfParser::~_3mfParser() = default;

float _3mfParser::unitFactor(uint32_t unit)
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

bool _3mfParser::checkInterface()
{
    DWORD major = 0, minor = 0, micro = 0;
    check(lib3mf_getinterfaceversion(&major, &minor, &micro), nullptr, "getinterfaceversion");
    std::printf("lib3mf version: %u.%u.%u\n", static_cast<unsigned>(major), static_cast<unsigned>(minor),
                static_cast<unsigned>(micro));
    return major == kMajor && minor == kMinor && micro == kMicro;
}

int _3mfParser::loadModels(std::vector<std::shared_ptr<MeshModel>>& models, const std::string& path)
{
    if (!checkInterface())
        return 1;
    m_leftOut.clear();
    Handle model;
    if (lib3mf_createmodel(model.out()) != LIB3MF_OK || !model.get()) {
        std::printf("lib3mf create model fail\n");
        return 2;
    }
    Handle reader;
    check(lib3mf_model_queryreader(model.get(), "3mf", reader.out()), model.get(), "model_queryreader");
    threemf::checkEntries(path, {m_limits.entryBytes, m_limits.packageBytes, m_limits.ratio});
    threemf::checkExpansion(path, m_limits.objects, m_limits.definitions);
    // A relationship to a part the package does not hold makes the library
    // refuse the whole file; such a package is read without it.
    std::vector<std::string> dropped;
    std::string repaired = threemf::withoutDanglingRelationships(path, dropped);
    for (const std::string& target : dropped)
        std::printf("3MF relationship to a missing part dropped: %s\n", target.c_str());
    if (repaired.empty())
        check(lib3mf_reader_readfromfileutf8(reader.get(), path.c_str()), reader.get(), "reader_readfromfile");
    else
        check(lib3mf_reader_readfrombuffer(reader.get(), reinterpret_cast<BYTE*>(&repaired[0]), repaired.size()),
              reader.get(), "reader_readfrombuffer");
    checkBuild(model.get());

    DWORD unit = 1;
    check(lib3mf_model_getunit(model.get(), &unit), model.get(), "model_getunit");
    const float factor = unitFactor(unit);
    // The unit applies to every coordinate of the file, the build item's
    // translation included: a placement is S · M(item) · M(component) …
    const bvmesh::Matrix4 scale =
        factor > 0.0f ? bvmesh::Matrix4::makeScaling(bvmesh::Vector3(factor, factor, factor)) : bvmesh::Matrix4::identity;

    forEachBuildItem(model.get(), [&](PLib3MFBase* object, const MODELTRANSFORM& t) {
        parseObject(object, scale.concatenate(toMatrix(t)), 0, models);
    });
    return models.empty() ? 3 : 0;
}

namespace {

// What one instance of an object expands to.
struct Expansion {
    uint64_t objects = 0;
    uint64_t triangles = 0;
    int height = 0;  // levels of components below the object
};

uint64_t addCapped(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// Counts on the library's own objects, each object once by its unique
// resource id, so the count is of exactly what the expansion will walk.
class ExpansionCounter {
public:
    const Expansion& count(PLib3MFBase* object, int depth)
    {
        DWORD id = 0;
        check(lib3mf_resource_getresourceid(object, &id), object, "resource_getresourceid");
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
            DWORD n = 0;
            check(lib3mf_componentsobject_getcomponentcount(object, &n), object,
                  "componentsobject_getcomponentcount");
            for (DWORD i = 0; i < n; ++i) {
                Handle component, child;
                check(lib3mf_componentsobject_getcomponent(object, i, component.out()), object,
                      "componentsobject_getcomponent");
                check(lib3mf_component_getobjectresource(component.get(), child.out()), component.get(),
                      "component_getobjectresource");
                if (!child.get())
                    throw std::runtime_error("3MF component names no object");
                const Expansion& c = count(child.get(), depth + 1);
                e.objects = addCapped(e.objects, c.objects);
                e.triangles = addCapped(e.triangles, c.triangles);
                e.height = std::max(e.height, c.height + 1);
            }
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

}  // namespace

void _3mfParser::checkBuild(void* handle) const
{
    PLib3MFBase* model = static_cast<PLib3MFBase*>(handle);
    ExpansionCounter counter;
    uint64_t objects = 0, triangles = 0;
    forEachBuildItem(model, [&](PLib3MFBase* object, const MODELTRANSFORM&) {
        if (!object)
            throw std::runtime_error("3MF build item names no object");
        const Expansion& e = counter.count(object, 0);
        objects = addCapped(objects, e.objects);
        triangles = addCapped(triangles, e.triangles);
        // Stops at the first item past a limit: the items themselves may be
        // many.
        if (objects > m_limits.objects)
            throw std::runtime_error("3MF build instantiates more than " + std::to_string(m_limits.objects) +
                                     " objects");
        if (triangles > m_limits.triangles)
            throw std::runtime_error("3MF build expands to more than " + std::to_string(m_limits.triangles) +
                                     " triangles");
    });
}

void _3mfParser::parseObject(void* handle, const bvmesh::Matrix4& matrix, int depth,
                             std::vector<std::shared_ptr<MeshModel>>& models)
{
    PLib3MFBase* object = static_cast<PLib3MFBase*>(handle);
    if (depth > kMaxComponentDepth)
        throw std::runtime_error("3MF component tree nested too deep");
    BOOL isComponents = false;
    check(lib3mf_object_iscomponentsobject(object, &isComponents), object, "object_iscomponentsobject");
    if (isComponents) {
        DWORD count = 0;
        check(lib3mf_componentsobject_getcomponentcount(object, &count), object, "componentsobject_getcomponentcount");
        for (DWORD i = 0; i < count; ++i) {
            Handle component;
            check(lib3mf_componentsobject_getcomponent(object, i, component.out()), object,
                  "componentsobject_getcomponent");
            bvmesh::Matrix4 local = matrix;
            BOOL hasTransform = false;
            check(lib3mf_component_hastransform(component.get(), &hasTransform), component.get(),
                  "component_hastransform");
            if (hasTransform) {
                MODELTRANSFORM t;
                check(lib3mf_component_gettransform(component.get(), &t), component.get(), "component_gettransform");
                local = matrix.concatenate(toMatrix(t));
            }
            Handle child;
            check(lib3mf_component_getobjectresource(component.get(), child.out()), component.get(),
                  "component_getobjectresource");
            parseObject(child.get(), local, depth + 1, models);
        }
        return;
    }
    BOOL isMesh = false;
    check(lib3mf_object_ismeshobject(object, &isMesh), object, "object_ismeshobject");
    if (!isMesh)
        return;
    const auto& entry = parseMeshObject(object);
    // An object of vertices alone (a beam lattice, say) has no surface to
    // print or repair.
    if (entry.first->indices().empty()) {
        DWORD id = 0;
        check(lib3mf_resource_getresourceid(object, &id), object, "resource_getresourceid");
        m_leftOut.insert(id);
        return;
    }
    auto model = std::make_shared<MeshModel>(entry.first);
    model->setError(!entry.second);
    model->setInitMatrix(matrix);
    models.push_back(model);
}

const std::pair<std::shared_ptr<bvmesh::Mesh>, bool>& _3mfParser::parseMeshObject(void* handle)
{
    PLib3MFBase* object = static_cast<PLib3MFBase*>(handle);
    DWORD id = 0;
    check(lib3mf_resource_getresourceid(object, &id), object, "resource_getresourceid");
    auto cached = m_meshCache.find(id);
    if (cached != m_meshCache.end())
        return cached->second;

    auto mesh = std::make_shared<bvmesh::Mesh>();
    DWORD vertexCount = 0, triangleCount = 0, got = 0;
    check(lib3mf_meshobject_getvertexcount(object, &vertexCount), object, "meshobject_getvertexcount");
    check(lib3mf_meshobject_gettrianglecount(object, &triangleCount), object, "meshobject_gettrianglecount");
    mesh->vertices().resize(vertexCount);
    mesh->indices().resize(3 * static_cast<size_t>(triangleCount));
    if (vertexCount)
        check(lib3mf_meshobject_getvertices(object, reinterpret_cast<MODELMESHVERTEX*>(mesh->vertices().data()),
                                            vertexCount, &got),
              object, "meshobject_getvertices");
    if (triangleCount)
        check(lib3mf_meshobject_gettriangleindices(
                  object, reinterpret_cast<MODELMESHTRIANGLE*>(mesh->indices().data()), triangleCount, &got),
              object, "meshobject_gettriangleindices");
    for (uint32_t index : mesh->indices())
        if (index >= vertexCount)
            throw std::runtime_error("3MF triangle names a vertex beyond the object's vertices");
    mesh->setName(objectName(object));
    mesh->generateNormal();
    mesh->updateBoundingBox();
    const bool closed = isClosedAndOriented(mesh->indices());
    return m_meshCache.emplace(id, std::make_pair(mesh, closed)).first->second;
}

bool _3mfParser::isClosedAndOriented(const std::vector<uint32_t>& indices)
{
    if (indices.empty() || indices.size() % 3 != 0)
        return false;
    // Directed edges as (from << 32 | to), sorted: each must occur once and
    // its reverse once.
    std::vector<uint64_t> edges;
    edges.reserve(indices.size());
    for (size_t f = 0; f < indices.size(); f += 3) {
        const uint64_t a = indices[f], b = indices[f + 1], c = indices[f + 2];
        if (a == b || b == c || a == c)
            return false;
        edges.push_back(a << 32 | b);
        edges.push_back(b << 32 | c);
        edges.push_back(c << 32 | a);
    }
    std::sort(edges.begin(), edges.end());
    if (std::adjacent_find(edges.begin(), edges.end()) != edges.end())
        return false;
    for (uint64_t e : edges)
        if (!std::binary_search(edges.begin(), edges.end(), (e << 32) | (e >> 32)))
            return false;
    return true;
}

int _3mfParser::saveModels(const MeshList& meshes, const std::string& path)
{
    if (!checkInterface())
        return 1;
    Handle model;
    if (lib3mf_createmodel(model.out()) != LIB3MF_OK || !model.get()) {
        std::printf("lib3mf create model fail\n");
        return 2;
    }
    check(lib3mf_model_setunit(model.get(), 1), model.get(), "model_setunit");
    for (const auto& entry : meshes) {
        const auto& mesh = entry.first;
        if (!mesh || mesh->faceCount() == 0 || mesh->vertices().empty())
            continue;
        const bvmesh::Matrix4& m = entry.second;
        // A mirroring (or projective) placement is baked in, so the stored
        // object is outward-facing on its own.
        const bool bake = !isAffine(m) || determinant3(m) < 0.0f;
        const bool reverse = isAffine(m) && determinant3(m) < 0.0f;
        const auto& source = mesh->vertices();
        std::vector<MODELMESHVERTEX> vertices(source.size());
        for (size_t i = 0; i < vertices.size(); ++i) {
            const bvmesh::Vector3 p = bake ? m * source[i] : source[i];
            vertices[i].m_fPosition[0] = p.x;
            vertices[i].m_fPosition[1] = p.y;
            vertices[i].m_fPosition[2] = p.z;
        }
        const auto& idx = mesh->indices();
        std::vector<MODELMESHTRIANGLE> triangles(idx.size() / 3);
        for (size_t f = 0; f < triangles.size(); ++f) {
            if (idx[3 * f] >= vertices.size() || idx[3 * f + 1] >= vertices.size() || idx[3 * f + 2] >= vertices.size())
                throw std::runtime_error("mesh index beyond its vertices");
            triangles[f].m_nIndices[0] = idx[3 * f];
            triangles[f].m_nIndices[1] = reverse ? idx[3 * f + 2] : idx[3 * f + 1];
            triangles[f].m_nIndices[2] = reverse ? idx[3 * f + 1] : idx[3 * f + 2];
        }
        Handle object;
        check(lib3mf_model_addmeshobject(model.get(), object.out()), model.get(), "model_addmeshobject");
        check(lib3mf_meshobject_setgeometry(object.get(), vertices.data(), static_cast<DWORD>(vertices.size()),
                                            triangles.data(), static_cast<DWORD>(triangles.size())),
              object.get(), "meshobject_setgeometry");
        check(lib3mf_object_setnameutf8(object.get(), mesh->name().c_str()), object.get(), "object_setname");
        MODELTRANSFORM t = toTransform(bake ? bvmesh::Matrix4::identity : m);
        Handle item;
        check(lib3mf_model_addbuilditem(model.get(), object.get(), &t, item.out()), model.get(),
              "model_addbuilditem");
    }
    Handle writer;
    check(lib3mf_model_querywriter(model.get(), "3mf", writer.out()), model.get(), "model_querywriter");
    check(lib3mf_writer_writetofileutf8(writer.get(), path.c_str()), writer.get(), "writer_writetofile");
    return 0;
}

}  // namespace graph
