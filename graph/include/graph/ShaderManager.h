/*
 * Keeps the scene's OpenGL programs, the records that feed them and the uniform locations found
 * for them. The use operations work on what initialize leaves in the instance, so it has to run
 * first. A draw is then a bracket: fill a record, call the use operation, issue the geometry, call
 * the matching unuse. The records are plain values with defaults, so a caller sets just the fields
 * it cares about.
 */
#pragma once

#include <memory>

#include <QString>

#include "bvmesh/Matrix4.h"
#include "graph/Types.h"

class QOpenGLShaderProgram;

namespace graph {

struct GridFloorShaderParam {
    float radius = 1.0f;
};

// showOverhang and floorColorFlag have uniform locations of their own, but showCurrentHeight has
// none, so it can reach the program only through the values loaded for the current height, its
// colour and the line width.
struct ModelShaderParam {
    bool showOverhang = false;
    bool showCurrentHeight = false;
    bool floorColorFlag = false;
    float overhangSin = 0.0f;
    float clipUpperValue = FLOAT_MAX;
    float clipLowerValue = FLOAT_MIN;
    Color overhangColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color colorOnFloor{1.0f, 1.0f, 1.0f, 1.0f};
    bvmesh::Matrix4 modelTransform = bvmesh::Matrix4::identity;
};

struct FloorClipShaderParam {
    bvmesh::Matrix4 modelTransform = bvmesh::Matrix4::identity;
};

struct GradualShaderParam {
    float minHeight = 0.0f;  // the program always starts the ramp at 0
    // Starts equal to minHeight, which leaves the ramp no length, so callers set it. With 50 here
    // the ramp runs from 0 to 50, even if minHeight is 10.
    float maxHeight = 0.0f;
    bvmesh::Matrix4 modelTransform = bvmesh::Matrix4::identity;
};

// Has no floorColorFlag, unlike ModelShaderParam, so colorOnFloor cannot be switched off from
// here. The identity matrix suits vertices already in scene coordinates, as SupportBatch stores
// them.
struct BatchShaderParam {
    bool showOverhang = false;
    bool showCurrentHeight = false;
    float overhangSin = 0.0f;
    float clipUpperValue = FLOAT_MAX;
    float clipLowerValue = FLOAT_MIN;
    float shininess = 128.0f;
    Color overhangColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color colorOnFloor{1.0f, 1.0f, 1.0f, 1.0f};
    bvmesh::Matrix4 modelTransform = bvmesh::Matrix4::identity;
};

struct ViewBoxParam {
    bool textureFlag = false;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t imageTexture = 0;
};

// The seven GLSL programs of the scene (OpenGL 2.1, built-in state). Built
// once with the 3D view's context current; each use operation binds its
// program and loads the uniforms from a parameter record, each unuse
// operation releases it. One process-wide instance (Singleton).
class ShaderManager {
public:
    ShaderManager();
    // Defined out of line because QOpenGLShaderProgram is only forward-declared here: the
    // unique_ptr members need the complete type to delete it, so an inline destructor would fail
    // in sources that lack its header.
    ~ShaderManager();
    ShaderManager(const ShaderManager&) = delete;
    ShaderManager& operator=(const ShaderManager&) = delete;

    static ShaderManager* instance();

    bool initialize();
    bool isInitialized() const { return m_initialized; }

    bool initGridFloorProgram();
    bool initModelProgram();
    bool initModelClipProgram();
    bool initGradualProgram();
    bool initBatchProgram();
    bool initFrameHoleProgram();
    bool initViewBoxProgram();
    bool initShaderProgrem(QOpenGLShaderProgram& program, const QString& vertexSource,
                           const QString& fragmentSource);
    bool checkValue(int location, const QString& uniformName, const QString& programLabel);

    bool useGridFloorShader(const GridFloorShaderParam& param);
    void unuseGridFloorShader();
    bool useModelShader(const ModelShaderParam& param);
    // Gives the bound model program a new model matrix (for a mesh drawn
    // under a placement of its own); nothing while another program or none
    // is bound.
    void setModelTransform(const bvmesh::Matrix4& model);
    void unuseModelShader();
    bool useFloorClipShader(const FloorClipShaderParam& param);
    void unuseFloorClipShader();
    bool useGradualShader(const GradualShaderParam& param);
    void unuseGradualShader();
    bool useBatchShader(const BatchShaderParam& param);
    void unuseBatchShader();
    bool useFrameHoleShader(float width, float height);
    void unuseFrameHoleShader();
    bool useViewBoxShader(const ViewBoxParam& param);
    void unuseViewBoxShader();

    // Width of the current-height band for the scene's zoom and projection.
    static float lineWidth();

    // Uniform names in these sources must match those used for the location lookups. A uniform
    // that is renamed, or dropped by the GLSL compiler because nothing uses it, gets location -1.
    static const char* gfVertexShader;
    static const char* gfFragmentShader;
    static const char* modelVertexShader;
    static const char* modelFragmentShader;
    static const char* floorClipVertexShader;
    static const char* floorClipFragmentShader;
    static const char* gradualVertexShader;
    static const char* gradualFragmentShader;
    static const char* batchVertexShader;
    static const char* batchFragmentShader;
    static const char* frameHoleVertexShader;
    static const char* frameHoleFragmentShader;
    static const char* viewBoxVertexShader;
    static const char* viewBoxFragmentShader;

private:
    bool ready();
    void release(QOpenGLShaderProgram* program);

    bool m_initialized = false;
    std::unique_ptr<QOpenGLShaderProgram> m_gridFloorProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_modelProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_floorClipProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_gradualProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_batchProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_frameHoleProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_viewBoxProgram;

    // Locations are fixed when a program is linked, so they are looked up after linking, and again
    // after any relink. -1 is OpenGL's answer for an unknown name, and values loaded to it are
    // silently ignored.
    int m_gfRadius = -1;
    // The record carries one matrix but there are two locations for it: the normal matrix has to
    // be derived from the model matrix, and both must change together or the lighting would follow
    // the old placement.
    int m_modelShowOverhang = -1, m_modelOverhangSin = -1, m_modelFloorColorFlag = -1, m_modelClipUpper = -1,
        m_modelClipLower = -1, m_modelOverhangColor = -1, m_modelColorOnFloor = -1, m_modelTransform = -1,
        m_modelNormalTransform = -1, m_modelCurrHeight = -1, m_modelCurrColor = -1, m_modelLineWidth = -1;
    int m_fcModelTransform = -1;
    int m_grMinHeight = -1, m_grMaxHeight = -1, m_grCurrHeight = -1, m_grCurrColor = -1, m_grLineWidth = -1,
        m_grModelTransform = -1, m_grNormalTransform = -1, m_grInterpolationTexture = -1,
        m_grInterpolationCount = -1;
    int m_bShowOverhang = -1, m_bOverhangSin = -1, m_bClipUpper = -1, m_bClipLower = -1, m_bShininess = -1,
        m_bOverhangColor = -1, m_bColorOnFloor = -1, m_bModelTransform = -1, m_bNormalTransform = -1,
        m_bCurrHeight = -1, m_bCurrColor = -1, m_bLineWidth = -1;
    int m_fhWidth = -1, m_fhHeight = -1;
    int m_vbTextureFlag = -1, m_vbColor = -1, m_vbImageTexture = -1;
};

}  // namespace graph
