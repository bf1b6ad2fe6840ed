// A program started with Chinese stored as its language shows every text of
// the text table in Chinese from the first frame: windows, panels, dialogs
// and messages.

#include "LanguageWalk.h"

#include "ConfigMgr.h"

#include <QTemporaryDir>

using namespace languagewalk;
using namespace startedprogram;

TEST(LanguageRestart, EveryTableTextIsChineseAfterARestartInChinese)
{
    QTemporaryDir files;
    const QString model = writeFile(files, "box.stl", boxStl(-10, -10, 0, 10, 10, 8));
    const QString broken = writeFile(files, "broken.stl", "solid nothing\n");
    std::vector<MsgRequest> asked;
    const int code = runStarted("language=zh_CN\n",
                                [&](const MsgRequest& r) {
                                    asked.push_back(r);
                                    return 1;
                                },
                                [&](MainWindow& w) {
        ASSERT_EQ(ConfigMgr::instance()->language, "zh_CN");
        const QStringList english = englishOnlyTexts();
        ASSERT_GT(english.size(), 400) << "the Chinese language file was not found beside the program";
        importFiles(w, {model});
        ASSERT_EQ(GraphMgr::instance()->getModelCnt(), 1);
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
