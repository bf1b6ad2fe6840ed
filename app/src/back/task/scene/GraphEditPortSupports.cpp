/*
 * Asks the edit manager, or the base class when there is none.
 */
#include "GraphEditPort.h"

#include "graph/EditManager.h"

int GraphEditPort::getCurrentSupportType()
{
    return m_edit ? m_edit->getCurrentSupportType() : SceneEditPort::getCurrentSupportType();
}
