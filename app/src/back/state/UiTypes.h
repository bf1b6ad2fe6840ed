#pragma once

#include <QMetaType>
#include <QString>

// Values of the shared user-interface state. They are plain ints because
// panels, settings and the scene exchange them as such; the names say which
// item a value belongs to.
using FontSize = int;         // user-interface font level 0 small, 1 middle, 2 large
using ModelEditMode = int;    // 0 none, 1 move, 2 move and rotate, 3 scale, 4 cut plane, 5 tool panel open
using ModelRotateMode = int;  // 1 manual face selection of the bottom-selection tool, 0 otherwise
using ModelCutDir = int;      // 0 none, 1 X plane, 2 Y plane, 3 Z plane
using ModelCutMode = int;
using UiMode = int;           // 0 layout, 1 edit, 2 support, 3 slice
using MakeHoleMode = int;     // drain-hole tool mode, 0 idle
using ThemeMode = int;

// The chosen material manufacturer: -1 none, 0 the user's own materials,
// 1 the maker's packages (the keys of the settings' material collections).
struct ManufacturerInfo {
    int id = -1;
    QString name;

    bool operator==(const ManufacturerInfo& o) const { return id == o.id && name == o.name; }
    bool operator!=(const ManufacturerInfo& o) const { return !(*this == o); }
};
Q_DECLARE_METATYPE(ManufacturerInfo)
