// A program started with Chinese stored as its language shows every text of
// the text table in Chinese from the first frame: windows in each mode,
// menus, panels, dialogs and messages.

#include "LanguageWalk.h"

#include "ConfigMgr.h"

using namespace languagewalk;

TEST(LanguageRestart, EveryTableTextIsChineseAfterARestartInChinese)
{
    const int code = expectEverythingChinese("language=zh_CN\n", [](MainWindow&) {
        EXPECT_EQ(ConfigMgr::instance()->language, "zh_CN");
    });
    EXPECT_EQ(code, 0);
}
