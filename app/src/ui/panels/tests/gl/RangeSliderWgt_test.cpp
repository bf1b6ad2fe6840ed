// The layer range slider over the real scene: the range follows the highest
// model, the slider and spin box move together, an empty scene disables it,
// and the widths follow the font-size level.

#include "RangeSliderWgt.h"

#include "GraphMgr.h"
#include "support/PanelsGlEnv.h"
#include "support/ToolkitTestApp.h"

#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVector3D>

#include <gtest/gtest.h>

#include <cmath>

TEST(RangeSliderWgt, RangeFollowsTheSceneInTenthMillimetreSteps)
{
    ASSERT_TRUE(panelsGlSetUp());
    GraphMgr *graph = GraphMgr::instance();
    graph->newProj();
    RangeSliderWgt slider;
    slider.show();
    // An empty scene: range 0 to 0, disabled.
    EXPECT_EQ(slider.slider()->maximum(), 0);
    EXPECT_EQ(slider.spinBox()->maximum(), 0);
    EXPECT_FALSE(slider.isEnabled());

    QTemporaryDir dir;
    QSignalSpy moved(&slider, &RangeSliderWgt::valueChanged);
    ASSERT_EQ(graph->loadModel(writeCubeStl(dir.path(), 10.0f), nullptr, nullptr), 0);
    QVector3D min, max;
    graph->getModelAabb(min, max, true);
    const int steps = int(std::ceil(max.z() / 0.1f - 1e-3f));
    EXPECT_GE(max.z(), 9.99f);
    EXPECT_TRUE(slider.isEnabled());
    EXPECT_NEAR(slider.slider()->maximum(), steps, 1);
    EXPECT_EQ(slider.slider()->value(), slider.slider()->maximum());  // back at the top
    EXPECT_EQ(slider.spinBox()->value(), slider.slider()->maximum());
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last().at(0).toInt(), slider.slider()->maximum());

    // The spin box drives the slider and the other way round.
    slider.spinBox()->setValue(37);
    EXPECT_EQ(slider.slider()->value(), 37);
    EXPECT_EQ(moved.last().at(0).toInt(), 37);
    slider.slider()->setValue(0);
    EXPECT_EQ(slider.spinBox()->value(), 0);
    EXPECT_EQ(moved.last().at(0).toInt(), 0);
    saveShot(&slider, "panels-rangeslider");

    // Disabled by the overlay, it stays disabled when the scene changes.
    slider.setEnabled(false);
    slider.updateHeightRange();
    EXPECT_FALSE(slider.isEnabled());
    slider.setEnabled(true);
    EXPECT_TRUE(slider.isEnabled());

    graph->newProj();
    slider.updateHeightRange();
    EXPECT_EQ(slider.slider()->maximum(), 0);
    EXPECT_FALSE(slider.isEnabled());
}

TEST(RangeSliderWgt, WidthsFollowTheFontSizeLevel)
{
    ASSERT_TRUE(panelsGlSetUp());
    RangeSliderWgt slider;
    const int spin[] = {60, 80, 104};
    const int whole[] = {61, 82, 106};
    for (int level = 0; level < 3; ++level) {
        slider.onFontSizeChanged(level);
        EXPECT_EQ(slider.spinBox()->width(), spin[level]) << "level " << level;
        EXPECT_EQ(slider.width(), whole[level]) << "level " << level;
    }
}
