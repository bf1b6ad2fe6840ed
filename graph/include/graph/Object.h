#pragma once

#include "graph/Types.h"

namespace graph {

// Common base of everything the scene draws, hovers and picks. Setters act
// only on a real change and then call the hooks needUpdate (redraw) and
// needResave (unsaved state).
class Object {
public:
    Object() = default;
    // A copy starts fresh: visible, clean, detached, highlightable, no status.
    Object(const Object&) {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() = default;

    virtual bool isVisible() const { return m_visible; }
    virtual void show();
    virtual void hide();
    virtual int status() const { return m_status; }
    virtual void resetStatus(int status);
    virtual void setStatus(int bits);
    virtual void unsetStatus(int bits);
    virtual bool isPicked() const { return (m_status & RenderStatus::Picked) != 0; }
    virtual bool isHovered() const { return (m_status & RenderStatus::Hovered) != 0; }
    virtual bool isDirty() const { return m_dirty; }
    virtual void clearDirtyFlag() { m_dirty = false; }
    virtual void setDirtyFlag();
    virtual bool isAttached() const { return m_attached; }
    virtual void setAttachFlag(bool attached);
    virtual void enableHighlight(bool enable);
    virtual bool isHighlightEnabled() const { return m_highlightEnabled; }
    virtual void needUpdate() {}
    virtual void needResave() {}

protected:
    // What an assignment of a whole object carries over: visibility, dirty
    // flag, attachment, highlighting and pick status (a copy starts fresh).
    void copyObjectState(const Object& other)
    {
        m_visible = other.m_visible;
        m_dirty = other.m_dirty;
        m_attached = other.m_attached;
        m_highlightEnabled = other.m_highlightEnabled;
        m_status = other.m_status;
    }

    bool m_visible = true;
    bool m_dirty = false;
    bool m_attached = false;
    bool m_highlightEnabled = true;
    int m_status = 0;
};

}  // namespace graph
