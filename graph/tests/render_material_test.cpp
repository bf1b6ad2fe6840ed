/*
 * Checks what the colour setters answer and where their values end up. The answer says whether a
 * redraw is needed, which depends on the shared Scene, the shared selection and the handles'
 * dragging mode, while most values read back here come from the shared ColorManager. Since those
 * objects outlive a test, the fixture resets the scene before and after each one.
 */
#include <gtest/gtest.h>

#include "graph/ColorManager.h"
#include "graph/MaterialManager.h"
#include "graph/ModelManipulation.h"
#include "graph/PickContainer.h"
#include "graph/Scene.h"
#include "graph/Singleton.h"
#include "support/GraphFixtures.h"

using namespace graph;

namespace {

class Material : public ::testing::Test {
protected:
    void SetUp() override { graphtest::resetScene(); }
    void TearDown() override
    {
        // The scene holds only a pointer to handles that are local to a test, so it is detached
        // here.
        Scene::instance()->setModelManipulation(nullptr);
        graphtest::resetScene();
    }
    MaterialManagerImpl materials;
};

}  // namespace

TEST_F(Material, RedrawAnswersFollowTheScene)
{
    // Saved so that the second setModelColor call can put it back; the next test reads the model
    // colour from the same table.
    const Color keep = ColorManager::instance()->getModelColor();
    EXPECT_FALSE(materials.setModelColor(0.1f, 0.2f, 0.3f, 1.0f));
    float r, g, b, a;
    materials.getModelColor(r, g, b, a);
    EXPECT_FLOAT_EQ(g, 0.2f);
    auto model = graphtest::cubeModel(5.0f);
    Scene::instance()->addModel(model);
    EXPECT_TRUE(materials.setModelColor(keep.r, keep.g, keep.b, keep.a));
    EXPECT_FALSE(materials.setPickedModelColor(0.6f, 0.6f, 0.7f, 1.0f));  // nothing selected
    Singleton<PickContainer>::instance()->addModel(model);
    EXPECT_TRUE(materials.setPickedModelColor(0.6f, 0.6f, 0.7f, 1.0f));
    EXPECT_FALSE(materials.setModelOutlineColor(1, 1, 1, 1));  // outlines not shown
    EXPECT_FALSE(materials.setGcodeModelColor(0.4f, 0.4f, 0.5f, 1));

    // Support colours always ask for a redraw.
    graphtest::resetScene();
    // Writing back the current colour in an emptied scene shows that the answer needs neither a
    // change nor a model.
    const Color support = ColorManager::instance()->m_supportColor;
    EXPECT_TRUE(materials.setSupportColor(support.r, support.g, support.b, support.a));

    // The ball radius matters only while the handles rotate.
    EXPECT_FALSE(materials.setRotationBallRadius(2.0f));
    ModelManipulation handles;
    Scene::instance()->setModelManipulation(&handles);
    handles.setDraggingMode(1);
    EXPECT_FALSE(materials.setRotationBallRadius(2.0f));
    handles.setDraggingMode(2);
    EXPECT_TRUE(materials.setRotationBallRadius(2.0f));
}

TEST_F(Material, DefaultsAndTheStyleColoursLeaveTheTable)
{
    const ColorManager* table = ColorManager::instance();
    EXPECT_EQ(table->getModelColor(), Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(table->getSteepSurfaceColor(), Color(1, 0, 0, 1));
    EXPECT_EQ(table->getTouchFloorSurfaceColor(), Color(0, 0, 1, 1));
    float height = 0;
    Color c;
    table->modelCurrentHeightColor(height, c);
    EXPECT_EQ(height, FLOAT_MIN);
    EXPECT_EQ(c, Color(0.7f, 0, 0, 1));
    // The background colour does not reach the table, which keeps its value, whereas the view box
    // colour set next does.
    materials.setBackgroudColor(0, 0, 0, 1);
    EXPECT_EQ(table->backgroundColor(), Color(0.976470649f, 0.976470649f, 0.976470649f, 1));
    materials.setViewBoxColor(0.5f, 0.5f, 0.5f, 1);
    EXPECT_EQ(table->viewBoxColor(), Color(0.5f, 0.5f, 0.5f, 1));
    materials.setViewBoxColor(0.882353008f, 0.882353008f, 0.882353008f, 1);
}
