// Adapter over the 3MF library's C interface (lib3mf 1.x).
#include "graph/_3mfParser.h"

#include <Model/COM/NMR_DLLInterfaces.h>

#include <cmath>
#include <cstdio>

#include "bvmesh/Mesh.h"
#include "graph/MeshModel.h"
#include "graph/PublicFunc.h"

namespace graph {

namespace {

using namespace NMR;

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

bool libraryUsable()
{
    DWORD major = 0, minor = 0, micro = 0;
    return lib3mf_getinterfaceversion(&major, &minor, &micro) == LIB3MF_OK && major == NMR_APIVERSION_INTERFACE_MAJOR;
}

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

}  // namespace

namespace {

// Components may nest; a file that refers to itself in a loop is cut off.
constexpr int kMaxComponentDepth = 16;

// Appends one mesh model per mesh object reached from the object, placed by
// the product of the build item's and the components' transforms.
int collectObject(PLib3MFBase* object, const bvmesh::Matrix4& placement, int depth,
                  std::vector<std::shared_ptr<MeshModel>>& out)
{
    if (depth > kMaxComponentDepth)
        return 3;
    BOOL isMesh = false;
    if (lib3mf_object_ismeshobject(object, &isMesh) != LIB3MF_OK)
        return 3;
    if (!isMesh) {
        BOOL isComponents = false;
        if (lib3mf_object_iscomponentsobject(object, &isComponents) != LIB3MF_OK || !isComponents)
            return 0;
        DWORD count = 0;
        if (lib3mf_componentsobject_getcomponentcount(object, &count) != LIB3MF_OK)
            return 3;
        for (DWORD i = 0; i < count; ++i) {
            Handle component;
            if (lib3mf_componentsobject_getcomponent(object, i, component.out()) != LIB3MF_OK)
                return 3;
            Handle child;
            if (lib3mf_component_getobjectresource(component.get(), child.out()) != LIB3MF_OK)
                return 3;
            bvmesh::Matrix4 local = bvmesh::Matrix4::identity;
            BOOL hasTransform = false;
            if (lib3mf_component_hastransform(component.get(), &hasTransform) == LIB3MF_OK && hasTransform) {
                MODELTRANSFORM t;
                if (lib3mf_component_gettransform(component.get(), &t) == LIB3MF_OK)
                    local = toMatrix(t);
            }
            const int code = collectObject(child.get(), placement.concatenate(local), depth + 1, out);
            if (code != 0)
                return code;
        }
        return 0;
    }
    DWORD vertexCount = 0, triangleCount = 0;
    if (lib3mf_meshobject_getvertexcount(object, &vertexCount) != LIB3MF_OK ||
        lib3mf_meshobject_gettrianglecount(object, &triangleCount) != LIB3MF_OK)
        return 3;
    std::vector<MODELMESHVERTEX> vertices(vertexCount);
    std::vector<MODELMESHTRIANGLE> triangles(triangleCount);
    DWORD got = 0;
    if ((vertexCount && lib3mf_meshobject_getvertices(object, vertices.data(), vertexCount, &got) != LIB3MF_OK) ||
        (triangleCount && lib3mf_meshobject_gettriangleindices(object, triangles.data(), triangleCount, &got) != LIB3MF_OK))
        return 3;
    auto mesh = std::make_shared<bvmesh::Mesh>();
    mesh->vertices().reserve(vertexCount);
    for (const auto& v : vertices)
        mesh->vertices().emplace_back(v.m_fPosition[0], v.m_fPosition[1], v.m_fPosition[2]);
    mesh->indices().reserve(3 * static_cast<size_t>(triangleCount));
    for (const auto& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            if (t.m_nIndices[k] >= vertexCount)
                return 3;
            mesh->indices().push_back(t.m_nIndices[k]);
        }
    }
    ULONG needed = 0;
    std::string name;
    if (lib3mf_object_getnameutf8(object, nullptr, 0, &needed) == LIB3MF_OK && needed > 0) {
        std::vector<char> buffer(needed + 1, '\0');
        if (lib3mf_object_getnameutf8(object, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) == LIB3MF_OK)
            name = buffer.data();
    }
    mesh->setName(name);
    mesh->generateNormal();
    mesh->updateBoundingBox();
    auto meshModel = std::make_shared<MeshModel>(mesh);
    meshModel->setInitMatrix(placement);
    out.push_back(meshModel);
    return 0;
}

}  // namespace

int _3mfParser::loadModels(std::vector<std::shared_ptr<MeshModel>>& out, const std::string& path)
{
    if (!libraryUsable())
        return 1;
    Handle model;
    if (lib3mf_createmodel(model.out()) != LIB3MF_OK)
        return 1;
    Handle reader;
    if (lib3mf_model_queryreader(model.get(), "3mf", reader.out()) != LIB3MF_OK)
        return 1;
    if (lib3mf_reader_readfromfileutf8(reader.get(), path.c_str()) != LIB3MF_OK)
        return 2;
    Handle items;
    if (lib3mf_model_getbuilditems(model.get(), items.out()) != LIB3MF_OK)
        return 3;
    BOOL hasNext = false;
    while (lib3mf_builditemiterator_movenext(items.get(), &hasNext) == LIB3MF_OK && hasNext) {
        Handle item;
        if (lib3mf_builditemiterator_getcurrent(items.get(), item.out()) != LIB3MF_OK)
            return 3;
        Handle object;
        if (lib3mf_builditem_getobjectresource(item.get(), object.out()) != LIB3MF_OK)
            return 3;
        bvmesh::Matrix4 placement = bvmesh::Matrix4::identity;
        BOOL hasTransform = false;
        if (lib3mf_builditem_hasobjecttransform(item.get(), &hasTransform) == LIB3MF_OK && hasTransform) {
            MODELTRANSFORM t;
            if (lib3mf_builditem_getobjecttransform(item.get(), &t) == LIB3MF_OK)
                placement = toMatrix(t);
        }
        const int code = collectObject(object.get(), placement, 0, out);
        if (code != 0)
            return code;
    }
    return 0;
}

int _3mfParser::saveModels(const MeshList& meshes, const std::string& path)
{
    if (!libraryUsable())
        return 1;
    Handle model;
    if (lib3mf_createmodel(model.out()) != LIB3MF_OK)
        return 1;
    for (const auto& entry : meshes) {
        const auto& mesh = entry.first;
        if (!mesh || mesh->faceCount() == 0 || mesh->vertices().empty())
            continue;
        const bvmesh::Matrix4& m = entry.second;
        // A mirroring (or projective) placement is baked in, so the stored
        // object is outward-facing on its own.
        const bool bake = !isAffine(m) || determinant3(m) < 0.0f;
        const bool reverse = isAffine(m) ? determinant3(m) < 0.0f : false;
        std::vector<MODELMESHVERTEX> vertices(mesh->vertices().size());
        for (size_t i = 0; i < vertices.size(); ++i) {
            const bvmesh::Vector3 p = bake ? m * mesh->vertices()[i] : mesh->vertices()[i];
            vertices[i].m_fPosition[0] = p.x;
            vertices[i].m_fPosition[1] = p.y;
            vertices[i].m_fPosition[2] = p.z;
        }
        const auto& idx = mesh->indices();
        std::vector<MODELMESHTRIANGLE> triangles;
        triangles.reserve(mesh->faceCount());
        for (size_t f = 0; f + 2 < idx.size(); f += 3) {
            if (idx[f] >= vertices.size() || idx[f + 1] >= vertices.size() || idx[f + 2] >= vertices.size())
                return 3;
            MODELMESHTRIANGLE t;
            t.m_nIndices[0] = idx[f];
            t.m_nIndices[1] = reverse ? idx[f + 2] : idx[f + 1];
            t.m_nIndices[2] = reverse ? idx[f + 1] : idx[f + 2];
            triangles.push_back(t);
        }
        Handle object;
        if (lib3mf_model_addmeshobject(model.get(), object.out()) != LIB3MF_OK)
            return 3;
        if (!mesh->name().empty())
            lib3mf_object_setnameutf8(object.get(), mesh->name().c_str());
        if (lib3mf_meshobject_setgeometry(object.get(), vertices.data(), static_cast<DWORD>(vertices.size()),
                                          triangles.data(), static_cast<DWORD>(triangles.size())) != LIB3MF_OK)
            return 3;
        MODELTRANSFORM t = toTransform(bake ? bvmesh::Matrix4::identity : m);
        Handle item;
        if (lib3mf_model_addbuilditem(model.get(), object.get(), &t, item.out()) != LIB3MF_OK)
            return 3;
    }
    Handle writer;
    if (lib3mf_model_querywriter(model.get(), "3mf", writer.out()) != LIB3MF_OK)
        return 1;
    if (lib3mf_writer_writetofileutf8(writer.get(), path.c_str()) != LIB3MF_OK)
        return 2;
    return 0;
}

}  // namespace graph
