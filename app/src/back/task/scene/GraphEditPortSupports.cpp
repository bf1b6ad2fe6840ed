#include "GraphEditPort.h"

#include "graph/EditManager.h"

int GraphEditPort::getCurrentSupportType()
{
    return SceneEditPort::getCurrentSupportType();
}
