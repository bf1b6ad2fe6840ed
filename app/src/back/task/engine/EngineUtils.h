#pragma once

#include "EngineTypes.h"

#include <QString>

#include <string>

namespace engine {

// Process-wide single instance of an engine-driver manager: created on first
// use (thread-safe) and destroyed at process exit.
template <typename T>
class Singleton {
public:
    static T* getInstance()
    {
        static T instance;
        return &instance;
    }
};

class Utils {
public:
    // The path with native separators, in Unicode normalization form D, as UTF-8.
    static std::string toNativeStdFilePath(const QString& path);
    // When a callback is set and from differs from to, reports
    // from + (to - from) * percent / 100, truncated.
    static void calcPercent(int percent, ProgressCallback callback, void* userData, int from, int to);
    // A name for the parameter file: double quotes and control characters
    // are dropped, so a name can never end its quotes and add options.
    static QString paramSafeName(const QString& name);
    // False for a path the parameter file cannot carry inside double quotes
    // (one holding a double quote or a control character).
    static bool isParamSafePath(const QString& path);
};

} // namespace engine
