/*
 * Holds one process-wide list of pairs, stored as double and converted to and from float at the
 * interface, and maps an index to a scale colour.
 */
#include "VarLHeightMgr.h"

#include <cassert>

namespace {

// A local static is built on first use, so it does not depend on the initialization order of other
// files.
QVector<std::array<double, 2>>& heights()
{
    static QVector<std::array<double, 2>> list;
    return list;
}

} // namespace

void VarLHeightMgr::getZLayerHeights(QVector<std::array<float, 2>>& out)
{
    const auto& list = heights();
    out.resize(list.size());
    for (int i = 0; i < list.size(); ++i)
        out[i] = {float(list[i][0]), float(list[i][1])};
}

bool VarLHeightMgr::setZLayerHeights(const QVector<std::array<float, 2>>& in)
{
    auto& list = heights();
    // Two pairs replaced by two different ones are stored, yet give false.
    const bool changed = list.size() != in.size();
    list.resize(in.size());
    for (int i = 0; i < in.size(); ++i)
        list[i] = {double(in[i][0]), double(in[i][1])};
    return changed;
}

QColor VarLHeightMgr::getLayerHeightColor(int index)
{
    static const char* const kColors[] = {"#b40000", "#8c1400", "#cd2c00", "#fb5504", "#f69718", "#dccb27",
                                          "#b3ec50", "#68f892", "#42e3be", "#23c4e1", "#0e75fe"};
    assert(index >= 0 && index <= 10);
    return QColor(kColors[index]);
}
