/*
 * Holds the vertex and fragment texts that ShaderManager compiles in pairs. Positions on screen
 * come from ftransform(), while ModelTransform only yields the coordinates used for height tests
 * and colouring, so changing that uniform does not move the drawn geometry. Shared GLSL is pasted
 * in through macros, which use variables and uniforms that the surrounding text must declare under
 * the same names. Uniform names must also match the tables in the init methods, and each varying
 * must be declared alike in both stages of a pair.
 */
#include "graph/ShaderManager.h"

// GLSL 1.20 texts of the scene programs. They read only the built-in state of
// the compatibility profile: light 0, the material and the matrices.

namespace graph {

namespace {

// Shared lighting of the model, floor-clip and batch vertex stages: light 0
// taken as directional, back faces lit as front faces.
#define BV_LIGHT_FUNCTION                                                                                   \
    "vec4 lightColor(vec4 D, vec4 A, vec4 G, vec4 S, float P)\n"                                           \
    "{\n"                                                                                                   \
    "    vec3 n = normalize(gl_NormalMatrix * gl_Normal);\n"                                               \
    "    vec3 l = normalize(gl_LightSource[0].position.xyz);\n"                                            \
    "    float NdotL = max(0.0, dot(n, l));\n"                                                             \
    "    vec4 diffuse = D * gl_LightSource[0].diffuse;\n"                                                  \
    "    vec4 ambient = A * gl_LightSource[0].ambient;\n"                                                  \
    "    vec4 global = gl_LightModel.ambient * G;\n"                                                        \
    "    vec4 specular = vec4(0.0);\n"                                                                     \
    "    if (NdotL > 0.0) {\n"                                                                              \
    "        float NdotH = max(0.0, dot(n, normalize(gl_LightSource[0].halfVector.xyz)));\n"               \
    "        specular = S * gl_LightSource[0].specular * pow(NdotH, P);\n"                                  \
    "    }\n"                                                                                               \
    "    return NdotL * diffuse + global + ambient + specular;\n"                                           \
    "}\n"

#define BV_OVERHANG_TEST                                                                                    \
    "bool isOverhang(vec3 normal)\n"                                                                        \
    "{\n"                                                                                                   \
    "    return ShowOverhang && normal.z < 0.0 &&\n"                                                        \
    "           length(cross(normal, vec3(0.0, 0.0, -1.0))) <= OverhangSin + 0.000001;\n"                   \
    "}\n"

// Expects z, color and transformedNormal in the host main(). Scaling by the slope's sine keeps the
// line equally wide along the surface: with s 0.5 and LineWidth 0.2, w is 0.1 in height, which is
// 0.2 along the slope. Horizontal faces have s 0 and are skipped, or a face at CurrHeight would
// have no edge to blend. The fwidth term softens the edge over about one pixel, and a is 0 inside
// the line, so mix() gives CurrColor there. A negative CurrHeight turns the line off.
#define BV_HEIGHT_LINE                                                                                      \
    "    if (CurrHeight >= 0.0) {\n"                                                                        \
    "        float dist = abs(CurrHeight - z);\n"                                                          \
    "        float s = length(cross(transformedNormal, vec3(0.0, 0.0, 1.0)));\n"                            \
    "        if (s > 0.0) {\n"                                                                              \
    "            float w = s * LineWidth;\n"                                                               \
    "            float a = smoothstep(w - fwidth(dist), w, dist);\n"                                        \
    "            color = mix(CurrColor, color, a);\n"                                                       \
    "        }\n"                                                                                           \
    "    }\n"

// Passes the untransformed coordinates on, so the fragment stages that use it measure in the
// object's own space, whatever the view. Front and back colours are set alike, so two-sided colour
// selection makes no difference.
const char* kPlainVertex =
    "#version 120\n"
    "varying vec3 vertex;\n"
    "void main()\n"
    "{\n"
    "    vertex = gl_Vertex.xyz;\n"
    "    gl_FrontColor = gl_Color;\n"
    "    gl_BackColor = gl_Color;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

}  // namespace

const char* ShaderManager::gfVertexShader = kPlainVertex;

// Alpha falls off linearly with distance from the origin: at Radius 100, a fragment 25 away keeps
// 0.75 of its alpha. The fade shows only with blending enabled, and Radius must not be zero
// because it is a divisor.
const char* ShaderManager::gfFragmentShader =
    "#version 120\n"
    "uniform float Radius;\n"
    "varying vec3 vertex;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = vec4(gl_Color.rgb, gl_Color.a * (1.0 - length(vertex) / Radius));\n"
    "}\n";

// Works with two normals: the one from NormalTransform decides about overhang in the space of
// ModelTransform, while lightColor() uses gl_NormalMatrix for lighting in eye space. Mixing them
// up would make overhang depend on the camera. An overhang swaps the diffuse and ambient colours;
// the global ambient and specular terms keep those of the material. Lighting is done per vertex
// and interpolated, and gl_Color is not read, so the colour must be set through the GL material.
const char* ShaderManager::modelVertexShader =
    "#version 120\n"
    "uniform bool ShowOverhang;\n"
    "uniform float OverhangSin;\n"
    "uniform vec4 OverhangColor;\n"
    "uniform mat4 ModelTransform;\n"
    "uniform mat3 NormalTransform;\n"
    "varying vec3 transformedVertex;\n"
    "varying vec3 transformedNormal;\n" BV_LIGHT_FUNCTION BV_OVERHANG_TEST
    "void main()\n"
    "{\n"
    "    transformedVertex = (ModelTransform * gl_Vertex).xyz;\n"
    "    transformedNormal = normalize(NormalTransform * gl_Normal);\n"
    "    bool over = isOverhang(transformedNormal);\n"
    "    vec4 D = over ? OverhangColor : gl_FrontMaterial.diffuse;\n"
    "    vec4 A = over ? OverhangColor : gl_FrontMaterial.ambient;\n"
    "    gl_FrontColor = lightColor(D, A, gl_FrontMaterial.ambient, gl_FrontMaterial.specular,\n"
    "                               gl_FrontMaterial.shininess);\n"
    "    gl_BackColor = gl_FrontColor;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// The slack of 0.005 keeps faces that lie exactly on a clip limit from flickering through
// rounding: with ClipLowerValue 0, z -0.004 stays and z -0.006 is dropped. The same distance on
// both sides of zero counts as lying on the floor. The floor colour replaces the lit colour, and
// the height line is blended last, so it stays visible on top of both.
const char* ShaderManager::modelFragmentShader =
    "#version 120\n"
    "uniform bool FloorColorFlag;\n"
    "uniform vec4 ColorOnFloor;\n"
    "uniform float ClipUpperValue;\n"
    "uniform float ClipLowerValue;\n"
    "uniform float CurrHeight;\n"
    "uniform vec4 CurrColor;\n"
    "uniform float LineWidth;\n"
    "varying vec3 transformedVertex;\n"
    "varying vec3 transformedNormal;\n"
    "void main()\n"
    "{\n"
    "    float z = transformedVertex.z;\n"
    "    if (z < ClipLowerValue - 0.005 || z > ClipUpperValue + 0.005)\n"
    "        discard;\n"
    "    vec4 color = gl_Color;\n"
    "    if (FloorColorFlag && z > -0.005 && z < 0.005)\n"
    "        color = ColorOnFloor;\n" BV_HEIGHT_LINE
    "    gl_FragColor = color;\n"
    "}\n";

// Lights vertices from the GL material as the model shader does, but without the overhang test.
// The transformed position is passed on only for its height.
const char* ShaderManager::floorClipVertexShader =
    "#version 120\n"
    "uniform mat4 ModelTransform;\n"
    "varying vec3 transformedVertex;\n" BV_LIGHT_FUNCTION
    "void main()\n"
    "{\n"
    "    transformedVertex = (ModelTransform * gl_Vertex).xyz;\n"
    "    gl_FrontColor = lightColor(gl_FrontMaterial.diffuse, gl_FrontMaterial.ambient, gl_FrontMaterial.ambient,\n"
    "                               gl_FrontMaterial.specular, gl_FrontMaterial.shininess);\n"
    "    gl_BackColor = gl_FrontColor;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

const char* ShaderManager::floorClipFragmentShader =
    "#version 120\n"
    "varying vec3 transformedVertex;\n"
    "void main()\n"
    "{\n"
    "    if (transformedVertex.z < 0.0)\n"
    "        discard;\n"
    "    gl_FragColor = gl_Color;\n"
    "}\n";

// Does no lighting itself, because the base colour is known only per fragment. It passes an
// eye-space normal for the light and a second one, from NormalTransform, that the fragment stage
// uses to recognise horizontal faces.
const char* ShaderManager::gradualVertexShader =
    "#version 120\n"
    "uniform mat4 ModelTransform;\n"
    "uniform mat3 NormalTransform;\n"
    "varying vec3 modelVertex;\n"
    "varying vec3 modelNormal;\n"
    "varying vec3 normal;\n"
    "void main()\n"
    "{\n"
    "    modelVertex = (ModelTransform * gl_Vertex).xyz;\n"
    "    modelNormal = NormalTransform * gl_Normal;\n"
    "    normal = normalize(gl_NormalMatrix * gl_Normal);\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// Each texel holds a height fraction in alpha and a ramp position in red. The loop starts at the
// centre of texel 1 and takes the first with alpha at or above h, blending with the texel before
// it. With texels (red 0, alpha 0) and (red 1, alpha 1), MaxHeight 40 and z 14, h and f are 0.35,
// L is 3.5, k is 2, and the result lies halfway between ramp(2) and ramp(3). Heights below the
// range or past the last texel keep ramp(9). The floor of 0.25 * LineWidth keeps the line's inner
// edge above zero when fwidth is large.
const char* ShaderManager::gradualFragmentShader =
    "#version 120\n"
    "uniform float MinHeight;\n"
    "uniform float MaxHeight;\n"
    "uniform float CurrHeight;\n"
    "uniform vec4 CurrColor;\n"
    "uniform float LineWidth;\n"
    "uniform sampler1D InterpolationTexture;\n"
    "uniform int InterpolationCount;\n"
    "varying vec3 modelVertex;\n"
    "varying vec3 modelNormal;\n"
    "varying vec3 normal;\n"
    "vec3 ramp(int i)\n"
    "{\n"
    "    if (i <= 0) return vec3(140.0, 20.0, 0.0) / 255.0;\n"
    "    if (i == 1) return vec3(205.0, 44.0, 0.0) / 255.0;\n"
    "    if (i == 2) return vec3(251.0, 85.0, 4.0) / 255.0;\n"
    "    if (i == 3) return vec3(246.0, 151.0, 24.0) / 255.0;\n"
    "    if (i == 4) return vec3(220.0, 203.0, 39.0) / 255.0;\n"
    "    if (i == 5) return vec3(179.0, 236.0, 80.0) / 255.0;\n"
    "    if (i == 6) return vec3(104.0, 248.0, 146.0) / 255.0;\n"
    "    if (i == 7) return vec3(66.0, 227.0, 190.0) / 255.0;\n"
    "    if (i == 8) return vec3(35.0, 196.0, 225.0) / 255.0;\n"
    "    return vec3(14.0, 117.0, 254.0) / 255.0;\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    float z = modelVertex.z;\n"
    "    vec4 c = vec4(ramp(9), 1.0);\n"
    "    if (z > MinHeight - 0.001) {\n"
    "        float h = (z - MinHeight) / (MaxHeight - MinHeight);\n"
    "        float step = 1.0 / float(InterpolationCount);\n"
    "        float t = 1.5 * step;\n"
    "        for (int i = 1; i < 4096; ++i) {\n"
    "            if (i >= InterpolationCount) break;\n"
    "            vec4 e = texture1D(InterpolationTexture, t);\n"
    "            if (h <= e.a + 0.000001) {\n"
    "                vec4 p = texture1D(InterpolationTexture, t - step);\n"
    "                float f = (h - p.a) / (e.a - p.a);\n"
    "                float L = 10.0 * (p.r + f * (e.r - p.r));\n"
    "                int k = int(max(floor(L) - 1.0, 0.0));\n"
    "                if (k >= 9)\n"
    "                    c = vec4(ramp(9), 1.0);\n"
    "                else\n"
    "                    c = vec4(mix(ramp(k), ramp(k + 1), fract(L)), 1.0);\n"
    "                break;\n"
    "            }\n"
    "            t += step;\n"
    "        }\n"
    "    }\n"
    "    float NdotL = max(0.0, dot(normal, normalize(gl_LightSource[0].position.xyz)));\n"
    "    vec4 color = NdotL * c * gl_LightSource[0].diffuse + c * gl_LightSource[0].ambient +\n"
    "                 c * gl_LightModel.ambient;\n"
    "    if (CurrHeight >= MinHeight - 0.001 && CurrHeight <= MaxHeight + 0.001 && abs(modelNormal.z) < 0.999) {\n"
    "        float dist = abs(CurrHeight - z);\n"
    "        float w0 = max(LineWidth - fwidth(dist), 0.25 * LineWidth);\n"
    "        float a = smoothstep(w0, LineWidth, dist);\n"
    "        color = mix(CurrColor, color, a);\n"
    "    }\n"
    "    gl_FragColor = color;\n"
    "}\n";

// The vertex colour takes the place of the GL material, so objects of different colours can share
// one draw call. An overhang replaces it in the diffuse and ambient terms; the global ambient and
// specular terms still use the vertex colour.
const char* ShaderManager::batchVertexShader =
    "#version 120\n"
    "uniform bool ShowOverhang;\n"
    "uniform float OverhangSin;\n"
    "uniform vec4 OverhangColor;\n"
    "uniform float Shininess;\n"
    "uniform mat4 ModelTransform;\n"
    "uniform mat3 NormalTransform;\n"
    "varying vec3 transformedVertex;\n"
    "varying vec3 transformedNormal;\n" BV_LIGHT_FUNCTION BV_OVERHANG_TEST
    "void main()\n"
    "{\n"
    "    transformedVertex = (ModelTransform * gl_Vertex).xyz;\n"
    "    transformedNormal = normalize(NormalTransform * gl_Normal);\n"
    "    bool over = isOverhang(transformedNormal);\n"
    "    vec4 D = over ? OverhangColor : gl_Color;\n"
    "    gl_FrontColor = lightColor(D, D, gl_Color, gl_Color, Shininess);\n"
    "    gl_BackColor = gl_FrontColor;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// Clips and draws the height line as the model shader does, but colours the floor layer without
// asking a flag. To leave that layer looking normal, a caller has only ColorOnFloor to work with.
const char* ShaderManager::batchFragmentShader =
    "#version 120\n"
    "uniform vec4 ColorOnFloor;\n"
    "uniform float ClipUpperValue;\n"
    "uniform float ClipLowerValue;\n"
    "uniform float CurrHeight;\n"
    "uniform vec4 CurrColor;\n"
    "uniform float LineWidth;\n"
    "varying vec3 transformedVertex;\n"
    "varying vec3 transformedNormal;\n"
    "void main()\n"
    "{\n"
    "    float z = transformedVertex.z;\n"
    "    if (z < ClipLowerValue - 0.005 || z > ClipUpperValue + 0.005)\n"
    "        discard;\n"
    "    vec4 color = gl_Color;\n"
    "    if (z > -0.005 && z < 0.005)\n"
    "        color = ColorOnFloor;\n" BV_HEIGHT_LINE
    "    gl_FragColor = color;\n"
    "}\n";

const char* ShaderManager::frameHoleVertexShader = kPlainVertex;

// Keeps the rectangle centred on the origin, edges included, and discards the rest. Only x and y
// count, in the object's own coordinates, so moving the object through the GL matrices moves the
// opening with it.
const char* ShaderManager::frameHoleFragmentShader =
    "#version 120\n"
    "uniform float Width;\n"
    "uniform float Height;\n"
    "varying vec3 vertex;\n"
    "void main()\n"
    "{\n"
    "    if (vertex.x < -Width / 2.0 || vertex.y < -Height / 2.0 || vertex.x > Width / 2.0 ||\n"
    "        vertex.y > Height / 2.0)\n"
    "        discard;\n"
    "    gl_FragColor = gl_Color;\n"
    "}\n";

// Lighting is left to the fragment stage. Texture coordinates pass through texture matrix 0, so a
// matrix left there by other drawing code would shift the image.
const char* ShaderManager::viewBoxVertexShader =
    "#version 120\n"
    "varying vec3 v_normal;\n"
    "varying vec3 v_lightDir;\n"
    "varying vec3 v_halfVector;\n"
    "void main()\n"
    "{\n"
    "    v_normal = normalize(gl_NormalMatrix * gl_Normal);\n"
    "    v_lightDir = normalize(gl_LightSource[0].position.xyz);\n"
    "    v_halfVector = normalize(gl_LightSource[0].halfVector.xyz);\n"
    "    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// One base colour, from the texture or from Color, tints the ambient, diffuse and specular parts
// alike. Sides turned away from the light get the ambient parts only; without that test they could
// still pick up a highlight. The exponent comes from the GL material, so its shininess must be set
// before drawing even though the material colours are not read.
const char* ShaderManager::viewBoxFragmentShader =
    "#version 120\n"
    "uniform bool TextureFlag;\n"
    "uniform vec4 Color;\n"
    "uniform sampler2D ImageTexture;\n"
    "varying vec3 v_normal;\n"
    "varying vec3 v_lightDir;\n"
    "varying vec3 v_halfVector;\n"
    "void main()\n"
    "{\n"
    "    vec4 c = TextureFlag ? texture2D(ImageTexture, gl_TexCoord[0].st) : Color;\n"
    "    vec4 color = c * gl_LightSource[0].ambient + c * gl_LightModel.ambient;\n"
    "    float NdotL = max(0.0, dot(v_normal, v_lightDir));\n"
    "    if (NdotL > 0.0) {\n"
    "        float NdotH = max(0.0, dot(v_normal, normalize(gl_LightSource[0].halfVector.xyz)));\n"
    "        color += c * gl_LightSource[0].diffuse * NdotL;\n"
    "        color += c * gl_LightSource[0].specular * pow(NdotH, gl_FrontMaterial.shininess);\n"
    "    }\n"
    "    gl_FragColor = color;\n"
    "}\n";

}  // namespace graph
