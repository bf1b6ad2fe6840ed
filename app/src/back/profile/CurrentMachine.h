#pragma once

#include "AppTypes.h"

#include <QString>

#include <functional>

// The printer chosen in the shared user-interface state, as the custom
// material import needs it. The state installs its source when it is made;
// until then the settings' remembered printer stands in.
class CurrentMachine {
public:
    using Source = std::function<DMachineId()>;

    // An empty function restores the settings' remembered printer.
    static void setSource(Source source);

    // Catalogue id, product id and name of the current printer; product id 0
    // and an empty name when the id is not in the catalogue.
    static DMachineId id();
    static int productId();
    static QString name();
};
