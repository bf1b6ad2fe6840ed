/*
 * Holds what the kinds of scene model have in common: placement, children such as supports, raft,
 * drain holes and text labels, cached boxes and volumes, and the picking and drawing hooks that
 * each kind fills in. A placement edit changes the accumulated matrix and is passed on to the
 * children, while geometry and initial matrix stay as they are. Boxes and volumes are tracked by
 * stale flags: a needUpdate call marks them and a later request or calculation brings them up to
 * date. Models have to be owned by a shared_ptr, because the class hands out shared pointers to
 * itself.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bvmesh/AABB.h"
#include "bvmesh/Matrix3.h"
#include "bvmesh/Matrix4.h"
#include "bvmesh/Ray.h"
#include "bvmesh/Rect.h"
#include "bvmesh/Vector2.h"
#include "bvmesh/Vector3.h"
#include "graph/Object.h"
#include "graph/PickInfo.h"
#include "graph/SupportBatch.h"
#include "graph/SupportTypes.h"

namespace graph {

// Abstract base of the mesh and contour-stack models. The geometry stays in
// the model's own frame; every placement edit multiplies one change matrix
// from the left onto the accumulated matrix and hands the same matrix to the
// children that follow the model.
class Model : public Object, public std::enable_shared_from_this<Model> {
public:
    // shared_from_this() cannot be used yet inside a constructor, as no shared_ptr owns the object
    // at that point; work that needs it has to wait until construction is over.
    Model();
    // The copy does not take over the ownership link of enable_shared_from_this, so it needs a
    // shared_ptr of its own before it can hand out pointers to itself.
    Model(const Model& other);
    Model& operator=(const Model&) = delete;
    ~Model() override;

    // Object hooks.
    void clearDirtyFlag() override;
    void needUpdate() override;
    void needResave() override;

    // Drawing. The base draws the children; the model kinds draw themselves.
    virtual void render(ModelRenderMode mode, const bvmesh::AABB& box, float upperClip, float lowerClip) = 0;
    virtual void renderSupport(ModelRenderMode mode, const bvmesh::AABB& box, float upperClip, float lowerClip);
    // The last renderSupport left out supports that just arrived, whose
    // drawing form is still being built.
    bool awaitsSupportForms() const { return m_awaitsSupportForms; }
    virtual void renderSupportForImage();
    void renderSupportContacts();
    virtual void renderHole(ModelRenderMode mode, const bvmesh::AABB& box, float upperClip, float lowerClip);
    virtual void renderHoleForImage();
    // A marker mesh at the contact end of every support.
    virtual void renderSupportMesh(const RenderMesh& mesh);
    virtual void renderSupportRaft(ModelRenderMode mode, const bvmesh::AABB& box, float upperClip,
                                   float lowerClip);
    // Empty by default: a kind that does not override this hook or the next is simply left out of
    // such an image.
    virtual void renderForImage() {}
    virtual void renderProjectionImage() {}
    virtual void renderBoundingBox();
    virtual bool isUnrenderable() const { return false; }

    // Identity.
    virtual Scene* scene() const { return m_scene; }
    // Stores a plain pointer without ownership. The scene must outlive the model, or the pointer
    // must be set to null first.
    void setScene(Scene* scene) { m_scene = scene; }
    virtual int sequence() const { return m_sequence; }
    virtual void setSequence(int sequence) { m_sequence = sequence; }
    virtual std::string name() const { return m_name; }
    virtual std::string fullName() const;
    virtual void setName(const std::string& name) { m_name = name; }
    // The base answers with null, so a caller working with a Model of unknown kind has to check
    // the result.
    virtual std::shared_ptr<Model> duplicate() const { return nullptr; }

    // Boxes and flags.
    virtual const bvmesh::AABB& aabb() { return m_aabb; }
    // A second box beside aabb(), with its own stale flag, so that one of them can be out of date
    // while the other is still current.
    virtual const bvmesh::AABB& allAABB();
    virtual bvmesh::Rect projectionRect(const bvmesh::Matrix4& view, const double* projection, const int* viewport,
                                        bool withSupports)
    {
        // A kind without a projection of its own reports a default rectangle and ignores all
        // arguments.
        return bvmesh::Rect();
    }
    virtual void needUpdateAABB();
    virtual void needUpdateAllAABB();
    void needUpdateVolume() { m_needUpdateVolume = true; }
    // These queries only read the flags; asking for the box itself may trigger a calculation,
    // asking whether it is stale does not.
    bool isAABBStale() const { return m_needUpdateAABB; }
    bool isAllAABBStale() const { return m_needUpdateAllAABB; }
    bool isVolumeStale() const { return m_needUpdateVolume; }

    // Picking (scene coordinates).
    virtual bool pointPick(PickInfo& info, const bvmesh::Ray& ray, float upperClip, float lowerClip) = 0;
    virtual bool pointPickFarthest(PickInfo& info, const bvmesh::Ray& ray) = 0;
    virtual bool pointPickSupport(PickInfo& info, const bvmesh::Ray& ray, float upperClip, float lowerClip);
    // Overload that also receives a support to leave out. A derived class that overrides just one
    // of the two overloads hides the other for calls made through the derived type.
    virtual bool pointPickSupport(PickInfo& info, const bvmesh::Ray& ray, const std::shared_ptr<Support>& excluded,
                                  float upperClip, float lowerClip);
    bool pointPickSupportContact(PickInfo& info, const bvmesh::Ray& ray, float upperClip, float lowerClip);
    virtual bool pointPickHole(PickInfo& info, const bvmesh::Ray& ray, float upperClip, float lowerClip);
    virtual bool rectanglePick(const bvmesh::Vector2& a, const bvmesh::Vector2& b, const bvmesh::Matrix4& view,
                               const double* projection, const int* viewport) = 0;
    // Collects hits in a list because one rectangle can cover several supports, whereas
    // rectanglePick answers a single yes or no for the model.
    virtual bool rectanglePickSupport(std::vector<PickInfo>& out, const bvmesh::Vector2& a, const bvmesh::Vector2& b,
                                      const bvmesh::Matrix4& view, const double* projection, const int* viewport);
    virtual bool rectanglePickHole(std::vector<PickInfo>& out, const bvmesh::Vector2& a, const bvmesh::Vector2& b,
                                   const bvmesh::Matrix4& view, const double* projection, const int* viewport);

    // State flags.
    virtual void setCollide(bool collide);
    virtual bool isCollide() const { return m_collide; }
    virtual void setError(bool error);
    virtual bool isError() const { return m_error; }

    // Volumes in mm³.
    virtual float volume() { return m_volume; }
    virtual void calcVolume() {}
    virtual float allVolume();
    virtual void updateAllVolume();

    virtual Color getModelColor() const;
    bool isOutofFrame();
    virtual void prepareModelColor() const;
    virtual std::shared_ptr<bvmesh::Mesh> mergeFontModel() { return nullptr; }
    // Multiplies the current OpenGL matrix by the given one.
    virtual void transform(const bvmesh::Matrix4& matrix) const;
    // Centre of the model's own box, in its own frame.
    virtual bvmesh::Vector3 modelCenter() = 0;

    // Placement.
    bvmesh::Vector3 translation() const { return m_translation; }
    bvmesh::Matrix3 rotation() const { return m_rotation; }
    bvmesh::Vector3 scaleFactor() const { return m_scaleFactor; }
    // Writes the recorded factors and nothing else: matrix, children and boxes stay as they are.
    // To resize the model, use scale() or setScale().
    void setScaleFactor(const bvmesh::Vector3& factors) { m_scaleFactor = factors; }
    // The initial matrix acts first and the user's edits after it. If the initial matrix lifts by
    // 5 and the edits double the size, a point at z = 1 goes to 6 and then to 12; in the opposite
    // order it would end at 7. The product is formed at each call, so it follows both matrices
    // without a flag.
    bvmesh::Matrix4 fullTransformedMatrix() const { return m_transformedMatrix.concatenate(m_initMatrix); }
    const bvmesh::Matrix4& transformedMatrix() const { return m_transformedMatrix; }
    const bvmesh::Matrix4& initMatrix() const { return m_initMatrix; }
    void translate(const bvmesh::Vector3& offset, bool moveSupports);
    // Takes a target position where translate() takes an offset, so calling it twice with the same
    // value is not meant to move the model twice.
    void setTranslation(const bvmesh::Vector3& position, bool moveSupports);
    void rotate(const bvmesh::Matrix3& rotation, RotatePolicy policy, const bvmesh::Vector3& centre, bool modelOnly);
    void rotate(const bvmesh::Vector3& axis, float angle, RotatePolicy policy, const bvmesh::Vector3& centre,
                bool modelOnly);
    void setRotation(const bvmesh::Matrix3& rotation, bool modelOnly);
    void scale(const bvmesh::Vector3& factors, ScalePolicy policy, const bvmesh::Vector3& centre, bool updateBounds);
    void setScale(const bvmesh::Vector3& target, ScalePolicy policy, const bvmesh::Vector3& centre);
    void mirror(AxisType axis, const bvmesh::Vector3& centre, bool updateBounds);
    void setTransformedMatrix(const bvmesh::Matrix4& matrix);
    void setInitMatrix(const bvmesh::Matrix4& matrix);
    // This class keeps no separate fields for the three initial parts; they are returned by value
    // and m_initMatrix remains the stored source.
    bvmesh::Vector3 initPosition() const;
    bvmesh::Vector3 initScale() const;
    bvmesh::Vector3 initRotation() const;

    // Supports.
    void addSupport(const std::shared_ptr<Support>& support);
    void removeSupport(const std::shared_ptr<Support>& support);
    void clearSupport();
    // The list is read-only for callers, but the supports in it are not. Adding or removing a
    // support can invalidate iterators, so a loop that removes supports should run over a copy of
    // the list.
    const std::vector<std::shared_ptr<Support>>& supports() const { return m_supports; }
    // The support colours follow the render mode: the batches redo theirs.
    void needRepaintSupport() { m_supportBatchRender.needUpdate(); }
    const SupportBatchRender& supportBatchRender() const { return m_supportBatchRender; }

    // Support contacts: a plain list.
    void addSupportContact(const std::shared_ptr<SupportContact>& contact) { m_supportContacts.push_back(contact); }
    void addSupportContacts(const std::vector<std::shared_ptr<SupportContact>>& contacts);
    void removeSupportContact(const std::shared_ptr<SupportContact>& contact);
    void clearSupportContacts() { m_supportContacts.clear(); }
    // Unlike supports(), this returns the list itself for writing. Changes made through it raise
    // no flag in the model, and neither do duplicates or null entries get filtered by
    // addSupportContact.
    std::vector<std::shared_ptr<SupportContact>>& supportContacts() { return m_supportContacts; }

    // Raft.
    void setSupportRaft(const std::shared_ptr<SupportRaft>& raft);
    // Null as long as no raft has been set.
    std::shared_ptr<SupportRaft> supportRaft() const { return m_supportRaft; }
    bool isHitSupportRaft(const bvmesh::Vector3& point, float& height);

    // Drain holes.
    void addHole(const std::shared_ptr<HoleStructure>& hole);
    void removeHole(const std::shared_ptr<HoleStructure>& hole);
    void clearHoles();
    const std::vector<std::shared_ptr<HoleStructure>>& holes() const { return m_holes; }
    int getHoleMeshInfo(MeshList& out) const;

    // Text labels.
    void addFontModel(const std::shared_ptr<FontModel>& label);
    void removeFontModel(const std::shared_ptr<FontModel>& label);
    void clearFontModel();
    const std::vector<std::shared_ptr<FontModel>>& fontModels() const { return m_fontModels; }
    void renderFontModel();

    // Meshes of the supports (and raft) with their placements.
    int getSupportInfo(MeshList& out) const;
    int getSupportInfo(std::vector<support::MeshTypeInfo>& out) const;

    // Copies of the children onto a duplicate.
    virtual void duplicateSupports(const std::shared_ptr<Model>& copy) const;
    // The target must already be owned by a shared_ptr, since attachments such as holes keep a
    // weak pointer to their model.
    virtual void duplicateHoles(const std::shared_ptr<Model>& copy) const;
    virtual void duplicateRaft(const std::shared_ptr<Model>& copy) const;

    // Support regeneration.
    void setRegenerateSupport(bool regenerate);
    // Returns a reference, so code that assigns through it changes the flag directly and bypasses
    // setRegenerateSupport(). The same direct access applies to the two accessors that follow.
    bool& regenerateSupport() { return m_regenerateSupport; }
    std::vector<support::SupportContactInfo>& supportContactInfos() { return m_supportContactInfos; }
    bool& manualSupportChanged() { return m_manualSupportChanged; }

    // Support preference stored with the model; the scene façade and the
    // project files read and write the pair directly.
    bool m_hasSupportPref = false;
    // Has a meaning only while m_hasSupportPref is true; write both together.
    SupportPref m_supportPref;

protected:
    // Hands one change matrix to the children. The first five flags choose which kinds follow the
    // model; with six bools in a row, a swapped pair compiles and moves the wrong children.
    void moveChildren(const bvmesh::Matrix4& change, bool supports, bool contacts, bool holes, bool labels,
                      bool raft, bool rotateOrder);
    bvmesh::Vector3 worldCenter();

    bool m_needUpdateAABB = false;
    bool m_needUpdateAllAABB = false;
    // Starts as true, unlike the two box flags, so a volume is reported as stale until it has been
    // calculated.
    bool m_needUpdateVolume = true;
    bool m_error = false;
    int m_sequence = 0;
    std::string m_name;
    float m_volume = 0.0f;
    float m_allVolume = 0.0f;
    bvmesh::AABB m_aabb;
    bvmesh::AABB m_allAABB;
    bvmesh::Matrix4 m_initMatrix = bvmesh::Matrix4::identity;
    // The placement is kept twice: as this matrix, which fullTransformedMatrix() uses, and as the
    // rotation, translation and scale below, which the getters return. An edit has to update both,
    // or the getters no longer describe what is drawn.
    bvmesh::Matrix4 m_transformedMatrix = bvmesh::Matrix4::identity;
    bvmesh::Matrix3 m_rotation = bvmesh::Matrix3::identity;
    bvmesh::Vector3 m_translation;
    // One is the neutral factor; a default of zero would stand for a model without any extent.
    bvmesh::Vector3 m_scaleFactor{1.0f, 1.0f, 1.0f};
    Scene* m_scene = nullptr;
    std::vector<std::shared_ptr<Support>> m_supports;
    SupportBatchRender m_supportBatchRender;
    // Reports on the last renderSupport call only. While it is true, the picture is incomplete and
    // another drawing pass is needed later.
    bool m_awaitsSupportForms = false;
    std::vector<std::shared_ptr<SupportContact>> m_supportContacts;
    // Strong ownership runs from model to child. Attachments point back weakly, so releasing the
    // model can release them as well.
    std::vector<std::shared_ptr<HoleStructure>> m_holes;
    bool m_collide = false;
    std::shared_ptr<SupportRaft> m_supportRaft;
    std::vector<std::shared_ptr<FontModel>> m_fontModels;
    std::vector<support::SupportContactInfo> m_supportContactInfos;
    bool m_regenerateSupport = false;
    bool m_manualSupportChanged = false;
};

}  // namespace graph
