#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include <QString>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Mesh.h"
#include "bvmesh/Vector3.h"
#include "graph/MeshAttachment.h"
#include "graph/RenderMesh.h"

namespace graph {

class LayoutFontModel;

// Text and sizes of a text label, mm.
struct FontModelParam {
    QString text;
    // Character height handed to the glyph builder.
    float fontHeight = 5.0f;
    // Extrusion depth of the glyph solids.
    float thickness = 1.0f;
    // How far the glyph solids reach below the host surface.
    float embedDepth = 0.5f;
    // Sunk into the host; false: raised from it.
    bool isDebossed = false;

    bool operator==(const FontModelParam& o) const
    {
        return text == o.text && fontHeight == o.fontHeight && thickness == o.thickness &&
               embedDepth == o.embedDepth && isDebossed == o.isDebossed;
    }
    bool operator!=(const FontModelParam& o) const { return !(*this == o); }
};

// A line of text turned into one solid and laid along the surface of a host
// model, raised from it (embossed) or sunk into it (debossed). The glyph
// solids are rebuilt when the parameters change and the display mesh when
// the placement changes; transforms of the host only accumulate in the
// transformed matrix (the attachment's transform matrix). With a host the
// display mesh is already in scene coordinates and the local matrix is the
// identity; without one the text lies flat, turned onto the normal.
//
// The host is held weakly (see MeshAttachment), and so are the models the
// per-host layout objects belong to: a label never keeps a model alive.
class FontModel : public MeshAttachment {
public:
    explicit FontModel(Scene* scene = nullptr);
    // A label whose display mesh is given, placed by `matrix` on `model`.
    FontModel(const std::shared_ptr<Model>& model, const std::shared_ptr<bvmesh::Mesh>& mesh,
              const bvmesh::Matrix4& matrix);
    // Fresh object state; the layouts, glyph solids and widths start empty.
    FontModel(const FontModel& other);
    FontModel& operator=(const FontModel&) = delete;
    ~FontModel() override;

    // A fresh layout object for every mesh model of the list.
    void initialize(const std::vector<std::shared_ptr<Model>>& models);
    FontModelParam param() const { return m_param; }
    // False (and nothing raised) when the record equals the current one.
    bool setParam(const FontModelParam& param);
    bool isParamChanged(const FontModelParam& param) const { return !(param == m_param); }
    void needUpdateMesh();
    void needUpdateRenderMesh() { m_needUpdateRenderMesh = true; }
    void needUpdate() override;
    void updateMesh();
    void updateRenderMesh();
    void updateMatrix() const;

    void setPosition(const bvmesh::Vector3& point, const bvmesh::Vector3& normal, const std::shared_ptr<Model>& host);
    bvmesh::Vector3 position() const { return m_position; }
    bvmesh::Vector3 normal() const { return m_normal; }
    void setNormal(const bvmesh::Vector3& normal);
    bool validFontModel() const { return model() != nullptr; }
    Scene* scene() const { return m_scene; }

    const bvmesh::Matrix4& transformedMatrix() const { return m_transformMatrix; }
    void transform(const bvmesh::Matrix4& change) override;
    bvmesh::Matrix4 fullMatrix() const;

    // The display mesh, rebuilt first when needed (shared, not copied).
    std::shared_ptr<bvmesh::Mesh> mesh();
    // The current display mesh (not rebuilt) and the host; true with a host.
    bool exportMesh(std::shared_ptr<bvmesh::Mesh>& mesh, std::shared_ptr<Model>& host) const;
    // Box of the display mesh under the full matrix; the empty box without
    // a display mesh.
    bvmesh::AABB aabb() const;

    // Glyph solids and advance widths of the last build.
    const std::vector<std::shared_ptr<bvmesh::Mesh>>& charMeshes() const { return m_charMeshes; }
    const std::vector<float>& charWidths() const { return m_charWidths; }
    // Takes glyph solids built elsewhere (one per character, with their
    // advance widths) in place of building them from the text.
    void setGlyphs(const std::vector<std::shared_ptr<bvmesh::Mesh>>& meshes, const std::vector<float>& widths);
    bool isMeshStale() const { return m_needUpdateMesh; }
    bool isRenderMeshStale() const { return m_needUpdateRenderMesh; }
    // Number of layout objects held (for the scene's candidate hosts).
    size_t layoutCount() const { return m_layouts.size(); }

    void beginRender(bool translucent) const;
    void endRender() const;
    void render(float);
    void render(ModelRenderMode mode, const bvmesh::AABB& box, float upperClip, float lowerClip) override;
    Color fontColor() const;
    Color renderColor() const;

private:
    struct LayoutSlot {
        std::weak_ptr<Model> model;
        std::shared_ptr<LayoutFontModel> layout;
    };
    LayoutFontModel& layoutFor(const std::shared_ptr<Model>& host);
    void setDisplayMesh(const std::shared_ptr<bvmesh::Mesh>& mesh);
    RenderMode sceneRenderMode() const;

    bool m_needUpdateMesh = true;
    bool m_needUpdateRenderMesh = false;
    FontModelParam m_param;
    bvmesh::Vector3 m_position;
    bvmesh::Vector3 m_normal{0.0f, 0.0f, -1.0f};
    RenderMesh m_renderMesh;
    std::unordered_map<const Model*, LayoutSlot> m_layouts;
    std::vector<std::shared_ptr<bvmesh::Mesh>> m_charMeshes;
    std::vector<float> m_charWidths;
    mutable bool m_needUpdateMatrix = false;
    mutable bvmesh::Matrix4 m_matrix = bvmesh::Matrix4::identity;
    Scene* m_scene = nullptr;
};

}  // namespace graph
