/*
 * Keeps the picked models, supports, support contacts and holes in separate lists, along with one
 * hovered object. Adding, removing and clearing go through shared templates that change a list and
 * the Picked bit of its objects together. The pick mode works within one list, so picking a single
 * model leaves picked supports alone.
 */
#include "graph/PickContainer.h"

#include <algorithm>

#include "graph/MeshAttachment.h"
#include "graph/Model.h"
#include "graph/PublicFunc.h"
#include "graph/Support.h"

namespace graph {

namespace {

// Objects are compared by address, so a list never gains the same one twice. Picking a listed
// object again drops it in Toggle mode and changes nothing in the other modes. A new object
// replaces the list's content in Single mode and joins it otherwise.
template <typename T>
void addTo(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& object, PickMode mode)
{
    if (!object)
        return;
    auto it = std::find_if(list.begin(), list.end(), [&](const std::shared_ptr<T>& e) { return e.get() == object.get(); });
    if (it != list.end()) {
        if (mode == PickMode::Toggle) {
            object->unsetStatus(RenderStatus::Picked);
            list.erase(it);
        }
        return;
    }
    if (mode == PickMode::Single) {
        for (auto& e : list)
            e->unsetStatus(RenderStatus::Picked);
        list.clear();
    }
    list.push_back(object);
    object->setStatus(RenderStatus::Picked);
}

template <typename T>
void removeFrom(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& object)
{
    if (!object)
        return;
    auto it = std::find_if(list.begin(), list.end(), [&](const std::shared_ptr<T>& e) { return e.get() == object.get(); });
    // An object that is not listed keeps its status untouched.
    if (it == list.end())
        return;
    list.erase(it);
    object->unsetStatus(RenderStatus::Picked);
}

// Returns whether anything was picked before the call, so a caller can tell if the selection
// changed.
template <typename T>
bool clearList(std::vector<std::shared_ptr<T>>& list)
{
    const bool had = !list.empty();
    for (auto& e : list)
        e->unsetStatus(RenderStatus::Picked);
    list.clear();
    return had;
}

}  // namespace

void PickContainer::addModel(const std::shared_ptr<Model>& model) { addTo(m_models, model, m_pickMode); }
void PickContainer::addSupport(const std::shared_ptr<Support>& support) { addTo(m_supports, support, m_pickMode); }
void PickContainer::addSupportContact(const std::shared_ptr<SupportContact>& contact)
{
    addTo(m_supportContacts, contact, m_pickMode);
}
void PickContainer::addHole(const std::shared_ptr<HoleStructure>& hole) { addTo(m_holes, hole, m_pickMode); }

void PickContainer::removeModel(const std::shared_ptr<Model>& model) { removeFrom(m_models, model); }
void PickContainer::removeSupport(const std::shared_ptr<Support>& support) { removeFrom(m_supports, support); }
void PickContainer::removeSupportContact(const std::shared_ptr<SupportContact>& contact)
{
    removeFrom(m_supportContacts, contact);
}
void PickContainer::removeHole(const std::shared_ptr<HoleStructure>& hole) { removeFrom(m_holes, hole); }

bool PickContainer::clearModel() { return clearList(m_models); }
bool PickContainer::clearSupport() { return clearList(m_supports); }
bool PickContainer::clearSupportContact() { return clearList(m_supportContacts); }
bool PickContainer::clearHole() { return clearList(m_holes); }

// Attachments count towards the box; with no model picked the result is the invalid box.
bvmesh::AABB PickContainer::getModelAABB() const { return PublicFunc::getModelAABB(m_models, true); }

// At most one object is hovered at a time. A null pointer ends hovering, and passing the current
// object again does nothing, which avoids needless status changes.
void PickContainer::setHoverObject(const std::shared_ptr<Object>& object)
{
    if (!m_hoverObject) {
        if (!object)
            return;
        m_hoverObject = object;
        m_hoverObject->setStatus(RenderStatus::Hovered);
        return;
    }
    if (object.get() == m_hoverObject.get())
        return;
    m_hoverObject->unsetStatus(RenderStatus::Hovered);
    m_hoverObject = object;
    if (m_hoverObject)
        m_hoverObject->setStatus(RenderStatus::Hovered);
}

void PickContainer::reset()
{
    m_models.clear();
    m_supports.clear();
    m_hoverObject.reset();
}

}  // namespace graph
