#include <gtest/gtest.h>

#include <GL/gl.h>

#include "../support/SvgxWriter.h"
#include "graph/SvgModel.h"
#include "graph/SvgParser.h"
#include "support/GlContext.h"

using namespace graph;

namespace {

// A package of three layers, each a 20 x 20 square with an 8 x 8 hole,
// read back through the package reader.
std::unique_ptr<SvgModel> loadPlate()
{
    // One file per test: ctest runs the tests of this program in parallel.
    const std::string path = testing::TempDir() + "graph_gl_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + ".svgx";
    graphtest::SvgxLayer layer;
    layer.area = 336.0f;
    layer.paths.push_back(graphtest::contourPath(graphtest::squarePoints(-10, -10, 10, 10, false)) +
                          graphtest::contourPath(graphtest::squarePoints(-4, -4, 4, 4, true)));
    if (!graphtest::writeSvgx(path, {layer, layer, layer}, 1.0f))
        return nullptr;
    svg_file_t file;
    if (SvgParser::parseSvgx(path, file, nullptr, nullptr) != 0)
        return nullptr;
    auto model = std::make_unique<SvgModel>();
    model->initialize(path, file, nullptr, nullptr);
    return model;
}

}  // namespace

TEST(SvgRender, SquareWithHoleIsFilledOnlyBetweenTheSquares)
{
    graphtest::GlContext gl;
    ASSERT_TRUE(gl.isValid());
    auto model = loadPlate();
    ASSERT_TRUE(model);
    ASSERT_EQ(model->m_layerCount, 3u);
    gl.clear();
    model->render();
    EXPECT_TRUE(model->isCompiled());
    int x, y;
    gl.toWindow(-7.0f, 0.0f, x, y);  // in the ring
    EXPECT_FALSE(graphtest::isBlack(gl.pixel(x, y)));
    gl.toWindow(0.0f, 0.0f, x, y);  // in the hole
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(x, y)));
    gl.toWindow(15.0f, 0.0f, x, y);  // outside
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(x, y)));
    gl.image().save("/tmp/graph_svg_plate.png");
}

TEST(SvgRender, LayerRangeAndVagueLayer)
{
    graphtest::GlContext gl;
    ASSERT_TRUE(gl.isValid());
    auto model = loadPlate();
    ASSERT_TRUE(model);
    int x, y;
    gl.toWindow(-7.0f, 0.0f, x, y);

    model->setLowerLayer(2);
    model->setUpperLayer(2);
    gl.clear();
    model->render();
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(x, y)));

    // Seen from the side, layer i stands between (i - 1) and i mm: with only
    // layer 2 shown nothing is drawn below z = 1.
    model->setLowerLayer(2);
    model->setUpperLayer(3);
    gl.clear();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);  // look along +y: scene z becomes window y
    model->render();
    glPopMatrix();
    int zx, z05, z15;
    gl.toWindow(-7.0f, 0.5f, zx, z05);
    gl.toWindow(-7.0f, 1.5f, zx, z15);
    EXPECT_TRUE(graphtest::isBlack(gl.pixel(zx, z05)));
    EXPECT_FALSE(graphtest::isBlack(gl.pixel(zx, z15)));

    model->setVagueLayer(model->m_vagueLayer);
    EXPECT_TRUE(model->isCompiled());
    model->setVagueLayer(model->m_vagueLayer + 1);
    EXPECT_FALSE(model->isCompiled());
    model->setLowerLayer(0);
    gl.clear();
    model->render();
    EXPECT_TRUE(model->isCompiled());
    EXPECT_FALSE(graphtest::isBlack(gl.pixel(x, y)));
}
