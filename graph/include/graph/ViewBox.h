#pragma once

#include <vector>

#include <QImage>

#include "bvmesh/Ray.h"
#include "bvmesh/Vector2.h"
#include "bvmesh/Vector3.h"

namespace graph {

class Scene;

// The orientation cube in a corner of the 3D view. It turns with the scene,
// shows face images, highlights the region under the cursor and tells which
// of its 26 regions (a ViewMode value, 0 none) a cursor points at.
class ViewBox {
public:
    explicit ViewBox(Scene* scene = nullptr);
    ~ViewBox();
    ViewBox(const ViewBox&) = delete;
    ViewBox& operator=(const ViewBox&) = delete;

    void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }
    void setPosition(int x, int y)
    {
        m_x = x;
        m_y = y;
    }
    void setSize(float size) { m_size = size; }
    float size() const { return m_size; }
    // Six images each, in face order left, right, top, bottom, front, back.
    void updateTexture(QImage* images, QImage* hoverImages);
    void updateTexture(unsigned texture, const QImage& image);
    bool hasTextures() const { return m_texturesCreated; }
    void render();
    void beginRender();
    void endRender();
    void renderTextureFace(int face, bool hovered);
    void renderColorFace(int first, int count, bool hovered);
    int pointPick(const bvmesh::Vector2& cursor);
    bool pickFace(int quad, const bvmesh::Ray& ray, float& distance) const;
    void renderAxis();
    int hoverRegion() const { return m_hoverRegion; }
    bool hasBeenDrawn() const { return m_drawn; }

    // Region number (ViewMode) of each of the 54 quads.
    static int regionOfQuad(int quad);
    const std::vector<bvmesh::Vector3>& vertices() const { return m_vertices; }

private:
    void init();

    bool m_texturesCreated = false;
    bool m_visible = true;
    int32_t m_x = 0;
    int32_t m_y = 0;
    float m_size = 38.0f;
    int32_t m_hoverRegion = 0;
    Scene* m_scene = nullptr;
    double m_projection[16] = {};
    double m_modelView[16] = {};
    unsigned m_textures[6] = {};
    unsigned m_hoverTextures[6] = {};
    std::vector<bvmesh::Vector3> m_vertices;
    std::vector<bvmesh::Vector3> m_normals;
    std::vector<bvmesh::Vector2> m_texCoords;
    bool m_drawn = false;
};

}  // namespace graph
