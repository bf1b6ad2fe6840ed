/*
 * Turns an item in quarter steps if the result still fits the container, and projects its filled
 * cells onto the three coordinate planes. The projections belong to one orientation and must be
 * rebuilt after a turn.
 */
#include "packing3D/PackItem.h"

namespace packing3D {

PackItem::PackItem() = default;

PackItem::~PackItem() = default;

bool PackItem::rotate(ROT_AXIS axis, int angle, int containerX, int containerY, int containerZ)
{
    // A quarter turn exchanges two sizes; the turned item must still fit
    // strictly inside the container. A half turn keeps the sizes.
    if (angle == 90 || angle == 270) {
        // About z, a 30 x 50 item needs a container wider than 50 in x and 30 in y. A refusal
        // changes nothing in the item.
        bool fits = true;
        if (axis == ROT_Z)
            fits = m_sizeX < containerY && m_sizeY < containerX;
        else if (axis == ROT_Y)
            fits = m_sizeZ < containerX && m_sizeX < containerZ;
        else if (axis == ROT_X)
            fits = m_sizeZ < containerY && m_sizeY < containerZ;
        if (!fits)
            return false;
    }
    Voxel::rotate(axis, angle);
    // Axis and angle describe just the latest turn, while the total matrix accumulates over
    // successive calls.
    m_rotAxis = axis;
    m_rotAngle = angle;
    m_totalRot = m_rotMatrix.concatenate(m_totalRot);
    m_openDir = m_rotMatrix * m_openDir;
    return true;
}

void PackItem::getPackItemXYZProject()
{
    const size_t sx = size_t(std::max(0, m_sizeX));
    const size_t sy = size_t(std::max(0, m_sizeY));
    const size_t sz = size_t(std::max(0, m_sizeZ));
    m_xyProject.assign(sx * sy, 0);
    m_yzProject.assign(sy * sz, 0);
    m_xzProject.assign(sx * sz, 0);
    forEachFilled([&](int, int x, int y, int z) {
        m_xyProject[size_t(x) + size_t(y) * sx] = 1;
        m_yzProject[size_t(y) + size_t(z) * sy] = 1;
        m_xzProject[size_t(z) + size_t(x) * sz] = 1;
    });
}

}  // namespace packing3D
