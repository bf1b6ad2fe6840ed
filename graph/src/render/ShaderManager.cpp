/*
 * Builds the GLSL programs of the scene and switches them on and off around draw calls.
 * initialize() must run first, with an OpenGL context current: it compiles and links the programs
 * one after another and saves their uniform locations in members. A caller then hands a use method
 * its parameters, which binds the program and uploads the values, draws, and calls the matching
 * unuse method. Uniform uploads go to whichever program is bound, so binding comes before them
 * throughout. A use method returns false when its program was not bound, and the caller must not
 * count on that shader then.
 */
#include "graph/ShaderManager.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <algorithm>
#include <cstdio>

#include "graph/ColorManager.h"
#include "graph/PublicFunc.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"

namespace graph {

namespace {

// Row-stored matrix in OpenGL's column order.
void columnOrder(const bvmesh::Matrix4& m, float* out)
{
    // glUniformMatrix reads its array column by column when the transpose flag is GL_FALSE, so
    // each column c fills four neighbouring floats. A translation held in m[0][3], m[1][3],
    // m[2][3] lands in out[12], out[13], out[14].
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c * 4 + r] = m[r][c];
}

// The 3x3 case is packed without padding: m[0][2] goes to out[6] and m[2][0] to out[2].
void columnOrder(const bvmesh::Matrix3& m, float* out)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            out[c * 3 + r] = m[r][c];
}

// Uploads through raw GL calls, which write to the current program, so the caller must already
// have bound the program that both locations belong to. The context pointer is used unchecked, so
// a context must be current as well.
void setMatrices(QOpenGLShaderProgram&, int modelLoc, int normalLoc, const bvmesh::Matrix4& model)
{
    float m4[16];
    columnOrder(model, m4);
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    f->glUniformMatrix4fv(modelLoc, 1, GL_FALSE, m4);
    // A negative normalLoc means the shader takes no normal matrix, and the matrix is then not
    // computed at all.
    if (normalLoc >= 0) {
        float m3[9];
        columnOrder(PublicFunc::getNormalMatrix(model), m3);
        f->glUniformMatrix3fv(normalLoc, 1, GL_FALSE, m3);
    }
}

void setColor(QOpenGLShaderProgram& p, int loc, const Color& c) { p.setUniformValue(loc, c.r, c.g, c.b, c.a); }

// Flushing at once keeps the line even if a later GL call brings the process down, and also pushes
// out text that earlier printf calls left in the buffer.
void printLine(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

}  // namespace

// Constructor and destructor are defaulted here, where QOpenGLShaderProgram is a complete type;
// the unique_ptr members need that to delete their programs.
ShaderManager::ShaderManager() = default;
ShaderManager::~ShaderManager() = default;

ShaderManager* ShaderManager::instance() { return Singleton<ShaderManager>::instance(); }

bool ShaderManager::initialize()
{
    printLine("Begin Initialize Shader!");
    // Nothing can be compiled without a current context. Only the Begin line is printed in that
    // case.
    if (!QOpenGLContext::currentContext())
        return false;
    // The chain stops at the first failure: later programs are not built in this call, and the
    // line that sets m_initialized is not reached.
    if (!initGridFloorProgram() || !initModelProgram() || !initModelClipProgram() || !initGradualProgram() ||
        !initBatchProgram() || !initFrameHoleProgram() || !initViewBoxProgram())
        return false;
    m_initialized = true;
    printLine("Success Initialize Shader!");
    return true;
}

// Compiles both stages and links, giving up at the first failing step so that the printed log
// belongs to that step. A compile error prints the whole source too. The text is not flushed here;
// buildProgram does that by printing its failure line.
bool ShaderManager::initShaderProgrem(QOpenGLShaderProgram& program, const QString& vertexSource,
                                      const QString& fragmentSource)
{
    if (!program.addShaderFromSourceCode(QOpenGLShader::Vertex, vertexSource)) {
        std::printf("Fail To Load Vertex Shader(%s), Log(%s)!\n", vertexSource.toLatin1().constData(),
                    program.log().toLatin1().constData());
        return false;
    }
    if (!program.addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentSource)) {
        std::printf("Fail To Load Fragment Shader(%s), Log(%s)!\n", fragmentSource.toLatin1().constData(),
                    program.log().toLatin1().constData());
        return false;
    }
    if (!program.link()) {
        std::printf("Fail To Link Shader Program!, Log(%s)\n", program.log().toLatin1().constData());
        return false;
    }
    return true;
}

// uniformLocation() gives -1 for a name that is not active after linking, which includes a uniform
// that is declared but never used. Dropping the last use of a checked uniform from the GLSL text
// therefore makes initialize() fail.
bool ShaderManager::checkValue(int location, const QString& uniformName, const QString& programLabel)
{
    if (location != -1)
        return true;
    std::printf("Unable To Locate \"%s\" In \"%s\" Shader!\n", uniformName.toLatin1().constData(),
                programLabel.toLatin1().constData());
    return false;
}

namespace {

// Pairs a uniform's GLSL name with the ShaderManager member that receives its location. The name
// must match the shader text letter for letter.
struct UniformSlot {
    const char* name;
    int* location;
};

// Replaces the program held so far, then compiles, links and looks up the locations. A compile or
// link error prints failureLine, a missing uniform only the line from checkValue(). Either way the
// new object stays in the pointer, so a non-null pointer alone does not prove a usable program.
bool buildProgram(ShaderManager& manager, std::unique_ptr<QOpenGLShaderProgram>& program, const char* vertex,
                  const char* fragment, const char* failureLine, std::initializer_list<UniformSlot> uniforms,
                  const char* checkLabel)
{
    program.reset(new QOpenGLShaderProgram);
    if (!manager.initShaderProgrem(*program, QString::fromLatin1(vertex), QString::fromLatin1(fragment))) {
        printLine(failureLine);
        return false;
    }
    // Locations belong to one linked program, so they are read again after each build.
    for (const UniformSlot& u : uniforms) {
        *u.location = program->uniformLocation(u.name);
        // With a null checkLabel a missing uniform is accepted: its location stays -1, and GL
        // ignores uploads to -1. With a label the loop ends here and the remaining locations are
        // not updated.
        if (checkLabel && !manager.checkValue(*u.location, QString::fromLatin1(u.name), QString::fromLatin1(checkLabel)))
            return false;
    }
    return true;
}

}  // namespace

bool ShaderManager::initGridFloorProgram()
{
    return buildProgram(*this, m_gridFloorProgram, gfVertexShader, gfFragmentShader,
                        "Fail To Initialize GridFloorShader!", {{"Radius", &m_gfRadius}}, "GridFloor");
}

bool ShaderManager::initModelProgram()
{
    // The label turns the location check on, so each name below must be in use in the model vertex
    // or fragment text.
    return buildProgram(*this, m_modelProgram, modelVertexShader, modelFragmentShader,
                        "Fail To Initialize Model Shader!",
                        {{"FloorColorFlag", &m_modelFloorColorFlag},
                         {"ColorOnFloor", &m_modelColorOnFloor},
                         {"ModelTransform", &m_modelTransform},
                         {"NormalTransform", &m_modelNormalTransform},
                         {"OverhangColor", &m_modelOverhangColor},
                         {"OverhangSin", &m_modelOverhangSin},
                         {"ShowOverhang", &m_modelShowOverhang},
                         {"ClipUpperValue", &m_modelClipUpper},
                         {"ClipLowerValue", &m_modelClipLower},
                         {"CurrHeight", &m_modelCurrHeight},
                         {"CurrColor", &m_modelCurrColor},
                         {"LineWidth", &m_modelLineWidth}},
                        "Model");
}

bool ShaderManager::initModelClipProgram()
{
    // ModelTransform is enough here: clipping needs the height of a fragment, and the lighting
    // takes its normal matrix from GL state.
    return buildProgram(*this, m_floorClipProgram, floorClipVertexShader, floorClipFragmentShader,
                        "Fail To Initialize ModelImage Shader!", {{"ModelTransform", &m_fcModelTransform}},
                        "FloorClip");
}

bool ShaderManager::initGradualProgram()
{
    return buildProgram(*this, m_gradualProgram, gradualVertexShader, gradualFragmentShader,
                        "Fail to initialize ModelGradualColor Shader!",
                        {{"ModelTransform", &m_grModelTransform},
                         {"NormalTransform", &m_grNormalTransform},
                         {"InterpolationTexture", &m_grInterpolationTexture},
                         {"InterpolationCount", &m_grInterpolationCount},
                         {"MinHeight", &m_grMinHeight},
                         {"MaxHeight", &m_grMaxHeight},
                         {"CurrHeight", &m_grCurrHeight},
                         {"CurrColor", &m_grCurrColor},
                         {"LineWidth", &m_grLineWidth}},
                        "ModelGradualColor");
}

bool ShaderManager::initBatchProgram()
{
    // Differs from the model table in two entries: FloorColorFlag is absent because the batch
    // shader paints the floor layer unconditionally, and Shininess is added because it does not
    // read the GL material.
    return buildProgram(*this, m_batchProgram, batchVertexShader, batchFragmentShader,
                        "Fail To Initialize Batch Shader!",
                        {{"ColorOnFloor", &m_bColorOnFloor},
                         {"ModelTransform", &m_bModelTransform},
                         {"NormalTransform", &m_bNormalTransform},
                         {"OverhangColor", &m_bOverhangColor},
                         {"OverhangSin", &m_bOverhangSin},
                         {"ShowOverhang", &m_bShowOverhang},
                         {"ClipUpperValue", &m_bClipUpper},
                         {"ClipLowerValue", &m_bClipLower},
                         {"CurrHeight", &m_bCurrHeight},
                         {"CurrColor", &m_bCurrColor},
                         {"LineWidth", &m_bLineWidth},
                         {"Shininess", &m_bShininess}},
                        "BatchShader");
}

bool ShaderManager::initFrameHoleProgram()
{
    // The null label switches the location check off, so a missing Width or Height does not fail
    // initialize().
    return buildProgram(*this, m_frameHoleProgram, frameHoleVertexShader, frameHoleFragmentShader,
                        "Fail To Initialize Frame Hole Shader!", {{"Width", &m_fhWidth}, {"Height", &m_fhHeight}},
                        nullptr);
}

bool ShaderManager::initViewBoxProgram()
{
    return buildProgram(*this, m_viewBoxProgram, viewBoxVertexShader, viewBoxFragmentShader,
                        "Fail To Initialize View Box Shader!",
                        {{"TextureFlag", &m_vbTextureFlag}, {"Color", &m_vbColor}, {"ImageTexture", &m_vbImageTexture}},
                        nullptr);
}

// Asks for the context on each call, because the current context is a per-thread setting that can
// change after initialize(). Both causes print the same line, so it can also mean that no context
// is current.
bool ShaderManager::ready()
{
    if (m_initialized && QOpenGLContext::currentContext())
        return true;
    printLine("shader not initialize success");
    return false;
}

// Qt's release() makes program 0 current whichever program was bound, which returns GL to
// fixed-function drawing. The null test covers a call made before the program was built.
void ShaderManager::release(QOpenGLShaderProgram* program)
{
    if (!m_initialized || !program) {
        printLine("shader not initialize success");
        return;
    }
    program->release();
}

// Gives the half-width of the height line in height units: the shaders compare it with the
// distance to either side of CurrHeight.
float ShaderManager::lineWidth()
{
    Scene* scene = Scene::instance();
    const float base = scene->projectionMode() == 0 ? 0.5f : 0.2f;
    const float s = scene->scaleFactor();
    // The line gets thinner in the scene as scaleFactor grows. Mode 0 with scale 2 gives 0.5 / 2 =
    // 0.25; scale 100 gives 0.005, which is raised to 0.01. A scale of zero skips the division and
    // yields base.
    return std::max(0.01f, s != 0.0f ? base / s : base);
}

bool ShaderManager::useGridFloorShader(const GridFloorShaderParam& param)
{
    if (!ready())
        return false;
    if (!m_gridFloorProgram->bind()) {
        printLine("Fail To bind GridFloor Shader Program!");
        return false;
    }
    // The radius is the distance from the origin at which the floor has faded to zero alpha.
    m_gridFloorProgram->setUniformValue(m_gfRadius, param.radius);
    return true;
}

void ShaderManager::unuseGridFloorShader() { release(m_gridFloorProgram.get()); }

bool ShaderManager::useModelShader(const ModelShaderParam& param)
{
    if (!ready())
        return false;
    QOpenGLShaderProgram& p = *m_modelProgram;
    if (!p.bind()) {
        printLine("Fail To bind ColorOnFloor Shader Program!");
        return false;
    }
    float height = FLOAT_MIN;
    Color current;
    ColorManager::instance()->modelCurrentHeightColor(height, current);
    setColor(p, m_modelColorOnFloor, param.colorOnFloor);
    setColor(p, m_modelOverhangColor, param.overhangColor);
    // GLSL bool uniforms are set through the integer call, with 1 for true and 0 for false.
    p.setUniformValue(m_modelShowOverhang, param.showOverhang ? 1 : 0);
    p.setUniformValue(m_modelOverhangSin, param.overhangSin);
    p.setUniformValue(m_modelFloorColorFlag, param.floorColorFlag ? 1 : 0);
    // Both matrices come from the same model matrix in one call, so heights and normals in the
    // shader cannot drift apart.
    setMatrices(p, m_modelTransform, m_modelNormalTransform, param.modelTransform);
    p.setUniformValue(m_modelClipUpper, param.clipUpperValue);
    p.setUniformValue(m_modelClipLower, param.clipLowerValue);
    // The shader has no flag for the height line, so hiding it works through the value: FLOAT_MIN
    // is sent in place of the height.
    p.setUniformValue(m_modelCurrHeight, param.showCurrentHeight ? height : FLOAT_MIN);
    setColor(p, m_modelCurrColor, current);
    p.setUniformValue(m_modelLineWidth, lineWidth());
    return true;
}

// Lets a caller change the matrix between useModelShader() and unuseModelShader() without sending
// the other uniforms again. If a different program is current it does nothing and prints nothing,
// since the upload would hit that program's uniforms.
void ShaderManager::setModelTransform(const bvmesh::Matrix4& model)
{
    if (!m_initialized || !m_modelProgram || !QOpenGLContext::currentContext())
        return;
    GLint bound = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
    // The test for zero matters because programId() is also 0 when no GL program exists, and two
    // zeros would count as a match.
    if (static_cast<GLuint>(bound) == m_modelProgram->programId() && bound != 0)
        setMatrices(*m_modelProgram, m_modelTransform, m_modelNormalTransform, model);
}

void ShaderManager::unuseModelShader() { release(m_modelProgram.get()); }

bool ShaderManager::useFloorClipShader(const FloorClipShaderParam& param)
{
    if (!ready())
        return false;
    if (!m_floorClipProgram->bind()) {
        printLine("Fail To bind FloorClip Shader Program!");
        return false;
    }
    // The floor-clip shader declares no NormalTransform, hence the -1.
    setMatrices(*m_floorClipProgram, m_fcModelTransform, -1, param.modelTransform);
    return true;
}

void ShaderManager::unuseFloorClipShader() { release(m_floorClipProgram.get()); }

bool ShaderManager::useGradualShader(const GradualShaderParam& param)
{
    if (!ready())
        return false;
    QOpenGLShaderProgram& p = *m_gradualProgram;
    if (!p.bind()) {
        printLine("Fail To bind ModelColoring Shader Program!");
        return false;
    }
    ColorManager* colors = ColorManager::instance();
    float height = FLOAT_MIN;
    Color current;
    colors->modelCurrentHeightColor(height, current);
    setMatrices(p, m_grModelTransform, m_grNormalTransform, param.modelTransform);
    // A sampler uniform holds a texture unit number, so the interpolation texture must be bound to
    // unit 0 when drawing.
    p.setUniformValue(m_grInterpolationTexture, 0);
    // The shader derives its texel step from this count, so it has to agree with the width of the
    // bound texture.
    p.setUniformValue(m_grInterpolationCount, static_cast<int>(colors->gradualLayers().size()));
    p.setUniformValue(m_grMinHeight, 0.0f);
    // The minimum is fixed at 0, so a negative maximum is raised to 0 to keep the range from
    // turning over.
    p.setUniformValue(m_grMaxHeight, std::max(0.0f, param.maxHeight));
    p.setUniformValue(m_grCurrHeight, height);
    // Rounds a channel to the nearest of the 8-bit colour steps: 0.5 becomes int(127.5 + 0.5) =
    // 128, then 128 / 255, about 0.502.
    auto byte = [](float v) { return static_cast<float>(static_cast<int>(v * 255.0f + 0.5f)) / 255.0f; };
    p.setUniformValue(m_grCurrColor, byte(current.r), byte(current.g), byte(current.b), byte(current.a));
    p.setUniformValue(m_grLineWidth, lineWidth());
    return true;
}

void ShaderManager::unuseGradualShader() { release(m_gradualProgram.get()); }

bool ShaderManager::useBatchShader(const BatchShaderParam& param)
{
    if (!ready())
        return false;
    QOpenGLShaderProgram& p = *m_batchProgram;
    if (!p.bind()) {
        printLine("Fail To bind Batch Shader Program!");
        return false;
    }
    float height = FLOAT_MIN;
    Color current;
    ColorManager::instance()->modelCurrentHeightColor(height, current);
    setColor(p, m_bColorOnFloor, param.colorOnFloor);
    setColor(p, m_bOverhangColor, param.overhangColor);
    p.setUniformValue(m_bShowOverhang, param.showOverhang ? 1 : 0);
    p.setUniformValue(m_bOverhangSin, param.overhangSin);
    // Relies on the bind above, as setMatrices writes to the current program.
    setMatrices(p, m_bModelTransform, m_bNormalTransform, param.modelTransform);
    p.setUniformValue(m_bClipUpper, param.clipUpperValue);
    p.setUniformValue(m_bClipLower, param.clipLowerValue);
    p.setUniformValue(m_bCurrHeight, param.showCurrentHeight ? height : FLOAT_MIN);
    setColor(p, m_bCurrColor, current);
    p.setUniformValue(m_bLineWidth, lineWidth());
    // The batch vertex stage takes its colours from the vertices and its specular exponent from
    // here, so glMaterial settings do not affect it.
    p.setUniformValue(m_bShininess, param.shininess);
    return true;
}

void ShaderManager::unuseBatchShader() { release(m_batchProgram.get()); }

bool ShaderManager::useFrameHoleShader(float width, float height)
{
    if (!ready())
        return false;
    if (!m_frameHoleProgram->bind()) {
        printLine("Fail To bind Frame Hole Shader Program!");
        return false;
    }
    // Width and height are full extents; the shader halves them around the origin. A 200 by 100
    // opening keeps x from -100 to 100 and y from -50 to 50.
    m_frameHoleProgram->setUniformValue(m_fhWidth, width);
    m_frameHoleProgram->setUniformValue(m_fhHeight, height);
    return true;
}

void ShaderManager::unuseFrameHoleShader() { release(m_frameHoleProgram.get()); }

bool ShaderManager::useViewBoxShader(const ViewBoxParam& param)
{
    if (!ready())
        return false;
    QOpenGLShaderProgram& p = *m_viewBoxProgram;
    if (!p.bind()) {
        printLine("Fail To bind View Box Shader Program!");
        return false;
    }
    p.setUniformValue(m_vbTextureFlag, param.textureFlag ? 1 : 0);
    setColor(p, m_vbColor, param.color);
    // GLSL reads this number as a texture unit index, not as a texture name. It matters only while
    // textureFlag is set.
    p.setUniformValue(m_vbImageTexture, static_cast<int>(param.imageTexture));
    return true;
}

void ShaderManager::unuseViewBoxShader() { release(m_viewBoxProgram.get()); }

}  // namespace graph
