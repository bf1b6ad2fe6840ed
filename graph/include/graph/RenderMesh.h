#pragma once

#include <memory>
#include <vector>

#include "bvmesh/Mesh.h"

namespace graph {

// Render data of one shared mesh: display lists (vertex buffers for large
// meshes) built once per mesh and shared by every model holding the mesh.
// They are built on the first draw with a current OpenGL context, so meshes
// can be made without one.
class RenderMesh {
public:
    RenderMesh() = default;
    explicit RenderMesh(const std::shared_ptr<bvmesh::Mesh>& mesh) { setMesh(mesh); }

    void setMesh(const std::shared_ptr<bvmesh::Mesh>& mesh);
    const std::shared_ptr<bvmesh::Mesh>& mesh() const { return m_mesh; }
    // Rebuilds the lists; 1 when no list could be made. Raises
    // std::bad_alloc (after marking the mesh unrenderable) when OpenGL runs
    // out of memory.
    int generateDisplayList() const;
    void render() const;
    bool isUnrenderable() const { return m_unrenderable; }
    // Draws a shared mesh (a support part's unit mesh) from its own vertex
    // buffer (lists when the mesh lacks face normals), built on first use;
    // from `prepared` when given, so that the first use only uploads.
    static void drawShared(const std::shared_ptr<bvmesh::Mesh>& mesh,
                           const std::shared_ptr<void>& prepared = nullptr);
    // The vertex-buffer data drawShared builds for a mesh, made ahead on any
    // thread without OpenGL; null when the mesh draws from lists. It serves
    // one first use of that mesh and must not outlive a change of it.
    static std::shared_ptr<void> prepareShared(const bvmesh::Mesh& mesh);
    // Builds a shared mesh's render data (from `prepared` when given)
    // without drawing it, so that a later frame only draws.
    static void uploadShared(const std::shared_ptr<bvmesh::Mesh>& mesh,
                             const std::shared_ptr<void>& prepared = nullptr);
    // While the view moves, meshes drawn from a vertex buffer draw a
    // simplified copy of about a quarter of their faces (made on first
    // need); the caller draws again with full detail once it stops.
    static void setViewMoving(bool moving);
    // Whether this thread draws for a moving view now.
    static bool isViewMoving();
    // Vertex buffers uploaded so far in this process, simplified copies
    // included: moving a model or changing its highlight uploads none.
    static int bufferUploads();
    // Within its scope the thread draws every mesh in full detail, moving
    // view or not, so that pictures made meanwhile keep every face; or, with
    // `full` false, draws as for a moving view, standing view or not: a
    // small picture (a thumbnail) looks the same from the simplified meshes
    // at a fraction of the cost.
    class FullDetail {
    public:
        explicit FullDetail(bool full = true);
        ~FullDetail();
        FullDetail(const FullDetail&) = delete;
        FullDetail& operator=(const FullDetail&) = delete;

    private:
        bool m_full;
    };
    // Deletes the lists a mesh holds; installed as the mesh's destroy callback.
    static void destoryDisplayList(bvmesh::Mesh* mesh);
    // Deletes every list of the vector that is one, then empties it.
    void destoryDisplayList(std::vector<uint32_t>& lists) const;

private:
    // Builds lists, or a vertex buffer from bufferFrom faces on.
    int generateRenderData(size_t bufferFrom) const;
    // Builds the vertex buffer that draws a mesh in place of lists.
    int generateBuffer() const;

    std::shared_ptr<bvmesh::Mesh> m_mesh;
    mutable bool m_unrenderable = false;
};

}  // namespace graph
