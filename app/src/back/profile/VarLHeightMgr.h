#pragma once

#include <QColor>
#include <QVector>

#include <array>

// Variable layer heights: pairs of z and layer height (mm). Offered for a
// later layer-height editor.
class VarLHeightMgr {
public:
    static void getZLayerHeights(QVector<std::array<float, 2>>& out);
    // True when the number of pairs changed.
    static bool setZLayerHeights(const QVector<std::array<float, 2>>& in);
    static bool isZOverRange(float z, float limit) { return z > limit + 0.005f; }
    // Colours of the height scale, index 0..10.
    static QColor getLayerHeightColor(int index);

    static inline double baseLayerHeight = 0.18;
    static inline bool edited = false;
};
