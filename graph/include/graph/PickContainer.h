/*
 * Keeps one selection list per kind of object, plus a single hovered object held through the
 * common Object base. Changes go through the add, remove and clear methods of each kind, so that
 * list and status bits move together; the getters give direct access to the same lists.
 */
#pragma once

#include <memory>
#include <vector>

#include "bvmesh/AABB.h"
#include "graph/Types.h"

namespace graph {

// The process-wide selection and hovered object. Keeps the objects' Picked
// and Hovered status bits in step with its lists.
class PickContainer {
public:
    // Stores the mode only: switching to Single does not shorten a selection that already holds
    // several objects.
    void setPickMode(const PickMode& mode) { m_pickMode = mode; }
    PickMode getPickMode() const { return m_pickMode; }

    void addModel(const std::shared_ptr<Model>& model);
    void addSupport(const std::shared_ptr<Support>& support);
    void addSupportContact(const std::shared_ptr<SupportContact>& contact);
    void addHole(const std::shared_ptr<HoleStructure>& hole);
    void removeModel(const std::shared_ptr<Model>& model);
    void removeSupport(const std::shared_ptr<Support>& support);
    void removeSupportContact(const std::shared_ptr<SupportContact>& contact);
    void removeHole(const std::shared_ptr<HoleStructure>& hole);
    bool clearModel();
    bool clearSupport();
    bool clearSupportContact();
    bool clearHole();

    // The reference is to the live list, so adding or erasing through it bypasses the Picked bit,
    // and changing the selection while looping over it can invalidate the iterators.
    std::vector<std::shared_ptr<Model>>& getModel() { return m_models; }
    std::vector<std::shared_ptr<Support>>& getSupport() { return m_supports; }
    std::vector<std::shared_ptr<SupportContact>>& getSupportContact() { return m_supportContacts; }
    std::vector<std::shared_ptr<HoleStructure>>& holes() { return m_holes; }
    bvmesh::AABB getModelAABB() const;

    void setHoverObject(const std::shared_ptr<Object>& object);
    std::shared_ptr<Object> hoverObject() const { return m_hoverObject; }
    // Forgets the selection without touching status bits (the objects are
    // about to be discarded).
    void reset();

private:
    PickMode m_pickMode = PickMode::Single;
    std::shared_ptr<Object> m_hoverObject;
    // These are owning pointers: a listed object stays alive until it leaves the list, even if
    // everything else has dropped it.
    std::vector<std::shared_ptr<Model>> m_models;
    std::vector<std::shared_ptr<Support>> m_supports;
    std::vector<std::shared_ptr<SupportContact>> m_supportContacts;
    std::vector<std::shared_ptr<HoleStructure>> m_holes;
};

}  // namespace graph
