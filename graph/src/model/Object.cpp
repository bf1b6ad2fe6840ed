/*
 * Holds an object's visibility, status bits and flags, and calls needUpdate or needResave only
 * when a setter really changes something, so repeated calls cost nothing.
 */
#include "graph/Object.h"

namespace graph {

void Object::show()
{
    if (!m_visible) {
        // The call comes before the assignment, so needUpdate still sees the old visibility here.
        needUpdate();
        m_visible = true;
    }
}

void Object::hide()
{
    if (m_visible) {
        needUpdate();
        m_visible = false;
    }
}

void Object::resetStatus(int status)
{
    if (status != m_status) {
        m_status = status;
        needUpdate();
    }
}

void Object::setStatus(int bits)
{
    if ((m_status & bits) == 0) {
        m_status |= bits;
        needUpdate();
    }
}

void Object::unsetStatus(int bits)
{
    if ((m_status & bits) != 0) {
        m_status &= ~bits;
        needUpdate();
    }
}

void Object::setDirtyFlag()
{
    // Once dirty, further calls do not ask for another resave.
    if (!m_dirty) {
        m_dirty = true;
        needResave();
    }
}

void Object::setAttachFlag(bool attached)
{
    if (attached != m_attached) {
        m_attached = attached;
        needResave();
        needUpdate();
    }
}

void Object::enableHighlight(bool enable)
{
    if (enable != m_highlightEnabled) {
        m_highlightEnabled = enable;
        needUpdate();
    }
}

}  // namespace graph
