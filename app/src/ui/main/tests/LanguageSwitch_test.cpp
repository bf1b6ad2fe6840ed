// The chosen language reaches every text a user reads, at once: the program
// starts in English, a model is imported, and after Preferences -> Language
// -> Chinese no window, panel, dialog or message shows a text of the text
// table still in English.

#include "LanguageWalk.h"

#include "ConfigMgr.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

using namespace languagewalk;
using namespace startedprogram;

TEST(LanguageSwitch, EveryTableTextFollowsChineseAtOnce)
{
    QTemporaryDir files;
    const QString model = writeFile(files, "box.stl", boxStl(-10, -10, 0, 10, 10, 8));
    const QString broken = writeFile(files, "broken.stl", "solid nothing\n");
    std::vector<MsgRequest> asked;
    const int code = runStarted("language=en_US\n",
                                [&](const MsgRequest& r) {
                                    asked.push_back(r);
                                    return 1;
                                },
                                [&](MainWindow& w) {
        importFiles(w, {model});
        ASSERT_EQ(GraphMgr::instance()->getModelCnt(), 1);

        const std::vector<Seen> before = programTexts(w);
        ASSERT_TRUE(preferences(w, [](PrefDlg& dlg) { choose(dlg.combo(PrefDlg::Language), "zh_CN"); }));
        ASSERT_EQ(ConfigMgr::instance()->language, "zh_CN");
        const QStringList english = englishOnlyTexts();
        ASSERT_GT(english.size(), 400);
        // The walk reads the table's texts where the program shows them: in
        // English it finds them all over, so finding none in Chinese counts.
        const std::vector<Seen> inEnglish = stillEnglish(before, english);
        EXPECT_GT(inEnglish.size(), 100u);
        EXPECT_TRUE(std::any_of(inEnglish.begin(), inEnglish.end(),
                                [](const Seen& s) { return s.text == "Model List (1)"; }));

        const std::vector<Seen> left = stillEnglish(programTexts(w), english);
        EXPECT_TRUE(left.empty()) << left.size() << " texts still in English:\n" << report(left);

        asked.clear();
        provokeMessages(w, broken);
        EXPECT_FALSE(asked.empty());
        const std::vector<Seen> leftInMessages = stillEnglish(messageTexts(asked), english);
        EXPECT_TRUE(leftInMessages.empty()) << report(leftInMessages);
    });
    EXPECT_EQ(code, 0);
}
