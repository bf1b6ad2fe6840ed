/*
 * Exercises shader programs, the OpenGL function table and the gradual colour texture against a
 * live context. Each test opens its own GlContext before anything else, because the calls that
 * follow need one to be current. Where messages matter, stdout is captured around the calls and
 * searched afterwards. The function table and the ColorManager are shared between tests, so the
 * tests that change them restore the table or empty the colours before ending.
 */
#include <gtest/gtest.h>

#include <QOpenGLFunctions_2_1>

#include "graph/ColorManager.h"
#include "graph/OpenGLFunctions.h"
#include "graph/RenderBoundingBox.h"
#include "graph/ShaderManager.h"
#include "graph/SupportBatch.h"
#include "support/GlContext.h"

using namespace graph;

TEST(Shaders, UseBeforeInitializeAnswersFalse)
{
    graphtest::GlContext gl;
    ASSERT_TRUE(gl.isValid());
    ShaderManager shaders;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(shaders.useModelShader(ModelShaderParam()));
    EXPECT_FALSE(shaders.useBatchShader(BatchShaderParam()));
    EXPECT_FALSE(shaders.useViewBoxShader(ViewBoxParam()));
    shaders.unuseModelShader();
    const std::string out = testing::internal::GetCapturedStdout();
    // One match is enough here, so this does not tell which of the calls above printed the
    // message.
    EXPECT_NE(out.find("shader not initialize success"), std::string::npos);
}

TEST(Shaders, AllSevenProgramsBuildAndBind)
{
    graphtest::GlContext gl;
    ASSERT_TRUE(gl.isValid());
    ShaderManager shaders;
    testing::internal::CaptureStdout();
    const bool built = shaders.initialize();
    // The capture ends before the assertion, so a failed build can show its log and no capture
    // stays open for the next test.
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(built) << out;
    EXPECT_NE(out.find("Success Initialize Shader!"), std::string::npos);
    EXPECT_TRUE(shaders.useGridFloorShader(GridFloorShaderParam()));
    shaders.unuseGridFloorShader();
    EXPECT_TRUE(shaders.useModelShader(ModelShaderParam()));
    shaders.unuseModelShader();
    EXPECT_TRUE(shaders.useFloorClipShader(FloorClipShaderParam()));
    shaders.unuseFloorClipShader();
    EXPECT_TRUE(shaders.useGradualShader(GradualShaderParam()));
    shaders.unuseGradualShader();
    EXPECT_TRUE(shaders.useBatchShader(BatchShaderParam()));
    shaders.unuseBatchShader();
    EXPECT_TRUE(shaders.useFrameHoleShader(100, 80));
    shaders.unuseFrameHoleShader();
    EXPECT_TRUE(shaders.useViewBoxShader(ViewBoxParam()));
    shaders.unuseViewBoxShader();
    // OpenGL keeps an error until it is read, so this single read covers every bind and release
    // above, without telling which one failed.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Shaders, MissingUniformIsReported)
{
    graphtest::GlContext gl;
    ASSERT_TRUE(gl.isValid());
    ShaderManager shaders;
    testing::internal::CaptureStdout();
    // OpenGL gives -1 as the location of a uniform it cannot find; 3 stands for a found one.
    // Locations are passed in directly, so no program has to be built.
    EXPECT_FALSE(shaders.checkValue(-1, "Radius", "GridFloor"));
    EXPECT_TRUE(shaders.checkValue(3, "Radius", "GridFloor"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Unable To Locate \"Radius\" In \"GridFloor\" Shader!"), std::string::npos);
}

TEST(FunctionTable, FetchedFromTheContextAndSafeWithoutIt)
{
    graphtest::GlContext gl;
    ASSERT_TRUE(gl.isValid());
    testing::internal::CaptureStdout();
    initOpenGLFunctions();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(isSupportOpenGL_2_1());
    EXPECT_NE(out.find("GL_VERSION: "), std::string::npos);

    unsigned buffer = 0;
    graph::glGenBuffers(1, &buffer);
    EXPECT_NE(buffer, 0u);
    graph::glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // A generated name becomes a buffer object only once bound, hence the check after the bind.
    EXPECT_TRUE(graph::glIsBuffer(buffer));
    graph::glBindBuffer(GL_ARRAY_BUFFER, 0);
    graph::glDeleteBuffers(1, &buffer);

    // Without a 2.1 table: reported as missing, and nothing calls through it.
    QOpenGLFunctions_2_1* table = s_func;
    // Only EXPECT checks may follow until the table is restored: a failing ASSERT would return
    // early and leave later tests with a null table.
    s_func = nullptr;
    EXPECT_FALSE(isSupportOpenGL_2_1());
    // Starts non-zero so that the check proves the call wrote 0.
    unsigned none = 77;
    graph::glGenBuffers(1, &none);
    EXPECT_EQ(none, 0u);
    EXPECT_FALSE(graph::glIsBuffer(1));
    graph::glBindBuffer(GL_ARRAY_BUFFER, 1);
    graph::glBufferData(GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW);
    SupportBatch batch;
    batch.render();
    RenderBoundingBox box(bvmesh::AABB(bvmesh::Vector3(0, 0, 0), bvmesh::Vector3(1, 1, 1)));
    box.render();
    s_func = table;
}

TEST(GradualTexture, UploadsOneTexelPerLayerAndRecreatesAfterDelete)
{
    graphtest::GlContext gl;
    ASSERT_TRUE(gl.isValid());
    ColorManager* table = ColorManager::instance();
    table->setModelGradualColors({});
    const unsigned first = table->gradualTexture();
    ASSERT_NE(first, 0u);
    // Starts at -1 so that a width of 0 must come from OpenGL. The query reads whichever 1D
    // texture is bound, not a named one.
    GLint width = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_1D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 0);
    table->setModelGradualColors({{0.1f, 0.0f}, {0.5f, 0.4f}, {1.0f, 1.0f}});
    glGetTexLevelParameteriv(GL_TEXTURE_1D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 3);
    float texels[12] = {};
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_FLOAT, texels);
    // Four floats per texel: index 4 is the red of the second layer and 7 its alpha.
    EXPECT_NEAR(texels[4], 0.5f, 1.0f / 255);  // stored with 8 bits per channel
    EXPECT_NEAR(texels[7], 0.4f, 1.0f / 255);
    table->deleteGradualTexture();
    EXPECT_FALSE(glIsTexture(first));
    table->setModelGradualColors({{0.2f, 0.0f}});
    EXPECT_TRUE(glIsTexture(table->gradualTexture()));
    table->setModelGradualColors({});
}
