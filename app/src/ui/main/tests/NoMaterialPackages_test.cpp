// A printer without any material package: the state of a user whose
// packages were removed from the profile folder or never got installed (a
// first start whose parameter check was switched off). The program ships a
// package for every printer and its first start installs them, so this
// process keeps the check off and starts in a home that holds none.

#include "MainMenuBtn.h"
#include "MainWindow.h"
#include "ProcessWindow.h"

#include "ConfigMgr.h"
#include "DataMgr.h"
#include "UiStateMgr.h"

#include <QGLWidget>

#include <gtest/gtest.h>

namespace {
MainWindow& window()
{
    return processWindow("nomaterialpackages_test", QSize(1200, 900));
}
}

TEST(NoMaterialPackages, ChoosingAPrinterClearsTheMaterialAndLocksItsSelectors)
{
    MainWindow& w = window();
    UiStateMgr* s = UiStateMgr::instance();
    MainMenuBar* bar = w.menuBar();
    const int before = s->m_machineId;
    const int other = before == 21 ? 20 : 21;
    // The choice a user made before the packages went: set as it stands,
    // since no package is left whose rows could be clicked.
    ManufacturerInfo chosen;
    chosen.id = 1;
    chosen.name = "Maker";
    s->setManufacturer(chosen, false);
    s->setMaterialType("Grey", false);
    bar->setAllEnabled(true);   // as after an editing panel unlocks

    // No package and no custom material in the home: choosing a printer
    // clears the choice, also in the history, and locks the rest.
    auto* gl = qobject_cast<QGLWidget*>(w.view()->viewport());
    ASSERT_NE(gl, nullptr);
    gl->makeCurrent();
    s->setMachineId(other, nullptr);
    gl->doneCurrent();
    EXPECT_EQ(bar->deviceButton()->text(), s->m_machine->name);
    EXPECT_FALSE(bar->manufacturerButton()->isEnabled());
    EXPECT_FALSE(bar->materialButton()->isEnabled());
    EXPECT_FALSE(bar->thicknessButton()->isEnabled());
    EXPECT_EQ(bar->manufacturerButton()->text(), "Manufacturer");
    EXPECT_EQ(bar->materialButton()->text(), "Material");
    EXPECT_EQ(s->m_manufacturer.id, -1);
    EXPECT_TRUE(s->m_materialType.isEmpty());
    EXPECT_EQ(ConfigMgr::instance()->history.matId, -1);
    EXPECT_TRUE(ConfigMgr::instance()->history.materialType.isEmpty());
    // A language change restores nothing and enables nothing.
    bar->translate();
    EXPECT_FALSE(bar->manufacturerButton()->isEnabled());

    gl->makeCurrent();
    s->setMachineId(before, nullptr);
    gl->doneCurrent();
}
