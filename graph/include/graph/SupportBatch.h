#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "bvmesh/Matrix4.h"
#include "bvmesh/Vector3.h"

namespace graph {

class Support;
}  // namespace graph

namespace bvmesh {
class Mesh;
}

namespace graph {

// Up to 10,000 triangles of supports, pre-transformed into scene coordinates,
// in one vertex buffer (positions, colours, normals as three blocks) drawn
// with one call. The batches of a model draw from a second, solid form: the
// same triangles in the current material, with shared corners and hidden
// faces skipped.
class SupportBatch {
public:
    static constexpr int kMaxFacets = 10000;

    SupportBatch() = default;
    ~SupportBatch();
    SupportBatch(const SupportBatch&) = delete;
    SupportBatch& operator=(const SupportBatch&) = delete;

    // true = refused (it would pass the facet limit).
    bool addSupport(std::shared_ptr<Support> support);
    // true = the support was not held.
    bool removeSupport(std::shared_ptr<Support> support);
    // Takes a support whatever its size (a support over the limit alone).
    void addSupportUnchecked(std::shared_ptr<Support> support);
    void clearSupport();
    // The supports changed: both forms are rebuilt.
    void needUpdate();
    // Only the colours changed (they follow the render mode; the shapes do
    // not): the coloured form is rebuilt, the solid form kept.
    void needRecolour() { m_dirty = true; }
    bool isDirty() const { return m_dirty; }
    bool isSupportIn(std::shared_ptr<Support> support) const;
    const std::vector<std::shared_ptr<Support>>& supports() const { return m_supports; }
    int32_t facetCount();
    void render();
    // Draws the solid form in the current material. A batch whose supports
    // changed less than kSettleMs ago (one that never had the form does not
    // wait), whose form is still being built on a pool thread, or whose form
    // has more faces than are left in `budget`, draws its supports part by
    // part and takes its form in a later draw: a support being dragged or
    // edited does not rebuild its batch with every frame, and many changed
    // batches are taken on over several frames.
    // With `mayWait`, a batch that never had either form draws nothing
    // instead for up to kArrivalWaitMs after its supports came, and says
    // so: the hundreds of supports a generation brings would otherwise
    // stall the frame they arrive in with thousands of single draws, where
    // they can as well show a few frames later. The caller draws again
    // soon. Returns whether the batch waited.
    bool renderSolid(size_t& budget, bool mayWait = false);
    static constexpr int kArrivalWaitMs = 500;
    // Whether the solid form drawn while the view stands is built and
    // current.
    bool isSolidCurrent() const { return m_solid && !m_standingDirty; }
    // Faces of the solid form drawn while the view moves (from simplified
    // part meshes) and while it stands; 0 before each is first built.
    size_t movingFaces() const;
    size_t standingFaces() const;
    int updateBuffer();
    static std::vector<bvmesh::Vector3> transformVertex(const std::vector<bvmesh::Vector3>& vertices,
                                                        const bvmesh::Matrix4& matrix);
    void clearBuffer();
    unsigned buffer() const { return m_buffer; }

    // Triangles over all parts of a support.
    static int supportFacetCount(const Support& support);
    // Fills the three blocks (9 floats per triangle each) as the buffer holds them.
    void fillArrays(std::vector<float>& positions, std::vector<float>& colours, std::vector<float>& normals);

    static constexpr int kSettleMs = 250;

private:
    // A support part where the batch draws it.
    struct Placed {
        std::shared_ptr<bvmesh::Mesh> mesh;
        bvmesh::Matrix4 matrix;
    };
    struct SolidJob;
    std::vector<Placed> placedParts() const;
    // Takes the form a pool thread has built, when it is ready and the
    // budget allows, and uploads it; false when there is none to take.
    bool takeForm(bool moving, size_t& budget);
    // Builds a solid form of the parts as they are now on a pool thread.
    std::shared_ptr<SolidJob> startSolid(bool simplified) const;
    // A solid form: the parts as they are, or the parts' simplified meshes
    // for a moving view.
    static std::shared_ptr<bvmesh::Mesh> solidFrom(const std::vector<Placed>& parts, bool simplified);
    void drawParts() const;

    bool m_dirty = false;
    bool m_standingDirty = true;
    bool m_movingDirty = true;
    std::chrono::steady_clock::time_point m_changedAt;
    std::shared_ptr<bvmesh::Mesh> m_solid;
    std::shared_ptr<bvmesh::Mesh> m_movingSolid;
    std::shared_ptr<SolidJob> m_standingJob;
    std::shared_ptr<SolidJob> m_movingJob;
    unsigned m_buffer = 0;
    int32_t m_facetCount = 0;
    std::vector<std::shared_ptr<Support>> m_supports;
};

// The batches of one model's supports, filled first fit in creation order.
class SupportBatchRender {
public:
    void addSupport(std::shared_ptr<Support> support);
    void addSupports(std::vector<std::shared_ptr<Support>> supports);
    void removeSupport(std::shared_ptr<Support> support);
    void removeSupports(const std::vector<std::shared_ptr<Support>>& supports);
    void clearSupport();
    // Rebuilds every batch's colours (for a new render mode).
    void needUpdate();
    bool isValid() const { return !m_batches.empty(); }
    // Draws every batch's solid form; takes on at most kRebuildFaces faces
    // of newly built forms per call (their upload is the one part of a
    // rebuild left on the drawing thread). With `mayWait` (the view, not
    // pictures), batches of newly arrived supports wait for their forms;
    // returns whether any did.
    bool render(bool mayWait = false);
    static constexpr size_t kRebuildFaces = 100000;
    const std::vector<std::shared_ptr<SupportBatch>>& batches() const { return m_batches; }
    // The batch a support was put into (the support's own link lives in the
    // scene model; this keeps the answer here).
    std::shared_ptr<SupportBatch> batchOf(const std::shared_ptr<Support>& support) const;

private:
    std::vector<std::shared_ptr<SupportBatch>> m_batches;
};

}  // namespace graph
