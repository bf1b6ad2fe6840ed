#pragma once

// What one slicing job hands to the engine driver: the slicing profile, the
// model files named to the engine program and the driver's exception.

#include "bvcommon/ConfigParser.h"
#include "bvcommon/RefParser.h"

#include <QString>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace graph {
class Model;
using ModelPtr = std::shared_ptr<Model>;
using ModelPtrs = std::vector<ModelPtr>;
} // namespace graph

namespace engine {

// Progress callback: percent 0 to 100 and the caller's opaque pointer.
using ProgressCallback = void (*)(int percent, void* userData);

// A hole in the build platform, mm.
struct PlatHole {
    float x = 0.0f;
    float y = 0.0f;
    float radius = 0.0f;
};

// Everything one slicing job needs; a plain value type.
struct SliceProfile {
    QString enginePath;      // full path of the engine program
    QString extraSearchPath; // folder put in front of PATH for the engine process
    QString configPath;      // replaced by the job's configuration work file
    QString tempFolder;      // folder of the work files; must be private to this user
    std::vector<PlatHole> platHoles;
    int withSupports = 0;    // not 0: the models' supports are written for the engine
    QString materialName;
    bvslicer::slicer_config_t config;
    bvslicer::ref_config_t ref; // without sections the configuration goes plain
    QString taskName;
};

enum BVModelType {
    General = 0,           // a mesh model
    PostSupport = 1,       // support bodies and rafts
    PostSupportTip = 2,    // support tips
    PostSupportBottom = 3, // support bottoms
    MakeHole = 4,          // hole bodies
    Slc = 5,               // a contour-stack model
};

// One model file handed to the engine program.
struct BVModel {
    QString file;
    QString nameFile; // name-glyph file; empty when none
    BVModelType type = General;
};

// Failure of a job run; code is a slicing result code (3 work file, 4 start,
// 2 conversion, -1 other).
class Exception : public std::exception {
public:
    Exception(int code, std::string message)
        : m_code(code)
        , m_message(std::move(message))
    {
    }
    int code() const { return m_code; }
    const std::string& message() const { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    int m_code;
    std::string m_message;
};

} // namespace engine
