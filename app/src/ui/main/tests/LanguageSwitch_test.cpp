// The chosen language reaches every text a user reads, at once: the program
// starts in English, a material is chosen and a model imported, and after
// Preferences -> Language -> Chinese no window, mode, menu, panel, dialog or
// message shows a text of the text table still in English.

#include "LanguageWalk.h"

#include "ConfigMgr.h"

#include <algorithm>

using namespace languagewalk;

TEST(LanguageSwitch, EveryTableTextFollowsChineseAtOnce)
{
    const int code = expectEverythingChinese("language=en_US\n", [](MainWindow& w) {
        const std::vector<Seen> before = programTexts(w);
        for (TextId entry : {31, 32, 33, 34, 24, 38, 25, 7})
            EXPECT_TRUE(readInAMenu(before, entry)) << "menu entry " << entry << " not read in English";
        ASSERT_TRUE(preferences(w, [](PrefDlg& dlg) { choose(dlg.combo(PrefDlg::Language), "zh_CN"); }));
        ASSERT_EQ(ConfigMgr::instance()->language, "zh_CN");
        // The walk reads the table's texts where the program shows them: in
        // English it finds them all over, so finding none in Chinese counts.
        const std::vector<Seen> inEnglish = stillEnglish(before, englishOnlyTexts());
        EXPECT_GT(inEnglish.size(), 100u);
        EXPECT_TRUE(std::any_of(inEnglish.begin(), inEnglish.end(),
                                [](const Seen& s) { return s.text == "Model List (1)"; }));
        w.menuBar()->modeButton(2)->click();
        w.overlayMenu()->toolButton(TbSupport)->click();
        startedprogram::shot(w, "language-switched");
        w.overlayMenu()->toolButton(TbSupport)->click();
        w.menuBar()->modeButton(0)->click();
    });
    EXPECT_EQ(code, 0);
}
