// The table with translation files present: this program runs beside a data
// folder holding the compiled languages of the program and a pseudo-language
// "xx_XX" in which every text is bracketed (and prefixed with its context
// outside "def").

#include "TextMgr.h"
#include "TextTable.h"
#include "support/TextTestEnv.h"

#include <QApplication>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QString source(TextId id)
{
    return QString::fromUtf8(textSource(id).text);
}

// Lets posted events run until cond holds, for at most two seconds.
template <typename Cond>
void waitFor(Cond cond)
{
    for (int i = 0; i < 200 && !cond(); ++i)
        QTest::qWait(10);
}

void expectEnglish()
{
    for (TextId id = 0; id < kTextCount; ++id)
        EXPECT_EQ(TextMgr::text(id), source(id)) << id;
}

// A widget that re-reads its text on the language-change event, as every
// widget of the program does.
class LiveLabel : public QLabel {
public:
    explicit LiveLabel(TextId id) : m_id(id) { setText(TextMgr::text(id)); }
    int changes = 0;

protected:
    void changeEvent(QEvent* e) override
    {
        if (e->type() == QEvent::LanguageChange) {
            ++changes;
            setText(TextMgr::text(m_id));
        }
        QLabel::changeEvent(e);
    }

private:
    TextId m_id;
};

} // namespace

TEST(TextLanguage, PseudoLanguageTranslatesEveryRowAndSwitchesBack)
{
    textTestSetup();
    ASSERT_TRUE(QFile::exists(QApplication::applicationDirPath() + "/data/language_xx_XX.qm"));
    switchLanguage(QStringLiteral("en_US"));

    LiveLabel label(168);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));

    switchLanguage(QStringLiteral("xx_XX"));
    for (TextId id = 0; id < 5; ++id)
        EXPECT_EQ(TextMgr::text(id), source(id)) << id;
    for (TextId id = 5; id < kTextCount; ++id) {
        const QString ctx = QString::fromUtf8(textSource(id).context);
        const QString expected = ctx == QLatin1String("def") ? "[" + source(id) + "]"
                                                              : "[" + ctx + ":" + source(id) + "]";
        EXPECT_EQ(TextMgr::text(id), expected) << id;
    }
    // Same English text, different contexts, different translations.
    EXPECT_EQ(TextMgr::text(40), QStringLiteral("[Position]"));
    EXPECT_EQ(TextMgr::text(90), QStringLiteral("[cut:Position]"));
    EXPECT_EQ(TextMgr::text(168), QStringLiteral("[Printing Speed Mode]"));
    EXPECT_EQ(TextMgr::text(351), QStringLiteral("[End Layer ]"));
    // A code the catalogue does not know: labels keep their colons.
    EXPECT_EQ(TextMgr::get_append_colon(147), QStringLiteral("[Layer Thickness]:"));
    EXPECT_EQ(TextMgr::get_append_colon(0), QStringLiteral("℃:"));
    // Texts outside the table travel in the same files.
    EXPECT_EQ(TextMgr::ts("resolution", QStringLiteral("General")), QStringLiteral("[resolution:General]"));

    waitFor([&] { return label.text() == QStringLiteral("[Printing Speed Mode]"); });
    EXPECT_EQ(label.text(), QStringLiteral("[Printing Speed Mode]"));

    const int before = label.changes;
    switchLanguage(QStringLiteral("en_US"));
    expectEnglish();
    waitFor([&] { return label.changes > before; });
    EXPECT_GT(label.changes, before);
    EXPECT_EQ(label.text(), QStringLiteral("Printing Speed Mode"));
}

// The shipped Chinese file covers the whole table: only texts that read the
// same in both languages stay English.
TEST(TextLanguage, ChineseCoversTheWholeTable)
{
    switchLanguage(QStringLiteral("zh_CN"));
    const QSet<TextId> same = {5, 8, 93, 94};
    for (TextId id = 5; id < kTextCount; ++id) {
        if (same.contains(id))
            EXPECT_EQ(TextMgr::text(id), source(id)) << id;
        else
            EXPECT_NE(TextMgr::text(id), source(id)) << id;
    }
    EXPECT_EQ(TextMgr::text(73), QStringLiteral("确定"));
    EXPECT_EQ(TextMgr::text(71), QStringLiteral("取消"));
    EXPECT_EQ(TextMgr::text(168), QStringLiteral("打印速度模式"));
    EXPECT_NE(TextMgr::text(40), TextMgr::text(90));
    EXPECT_TRUE(TextMgr::text(351).endsWith(QLatin1Char(' ')));
    EXPECT_TRUE(TextMgr::text(437).contains(QLatin1String("%1")));
    EXPECT_EQ(TextMgr::get_append_colon(147), QStringLiteral("层厚:"));
    EXPECT_EQ(TextMgr::text(0), QStringLiteral("℃"));
    // Names that are not in the table go through the same translator.
    EXPECT_EQ(TextMgr::ts("resolution", QStringLiteral("General")), QStringLiteral("通用"));
    EXPECT_EQ(TextMgr::ts("resolution", QStringLiteral("My own profile")), QStringLiteral("My own profile"));
    switchLanguage(QStringLiteral("en_US"));
    expectEnglish();
}

// A panel under zh_CN drawn in the program's substitute fonts: DejaVu Sans for
// Latin texts with WenQuanYi Micro Hei for Chinese. The picture is kept in the
// system temporary folder for a look.
TEST(TextLanguage, ChinesePanelUsesSubstituteFonts)
{
    textTestSetup();
    const QStringList families = QFontDatabase().families();
    if (!families.contains(QStringLiteral("WenQuanYi Micro Hei")) || !families.contains(QStringLiteral("DejaVu Sans")))
        GTEST_SKIP() << "fonts-wqy-microhei and fonts-dejavu-core are not installed";
    switchLanguage(QStringLiteral("zh_CN"));

    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(16);
    QWidget panel;
    panel.setFont(font);
    panel.setStyleSheet(QStringLiteral("QWidget { background: white; color: #464646; }"));
    auto* grid = new QGridLayout(&panel);
    const TextId rows[] = {147, 148, 168, 62, 57, 59, 211, 177};
    int r = 0;
    for (TextId id : rows) {
        grid->addWidget(new QLabel(TextMgr::get_append_colon(id)), r, 0);
        grid->addWidget(new QLabel(QStringLiteral("0.05 mm")), r, 1);
        ++r;
    }
    grid->addWidget(new QPushButton(TextMgr::text(71)), r, 0);
    grid->addWidget(new QPushButton(TextMgr::text(73)), r, 1);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    EXPECT_EQ(QFontInfo(panel.font()).family(), QStringLiteral("DejaVu Sans"));
    QFont cjk(QStringLiteral("WenQuanYi Micro Hei"));
    EXPECT_EQ(QFontInfo(cjk).family(), QStringLiteral("WenQuanYi Micro Hei"));
    for (const QChar c : TextMgr::text(147))
        EXPECT_TRUE(QFontMetrics(cjk).inFont(c)) << c.unicode();

    const QImage shot = panel.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            dark += qGray(shot.pixel(x, y)) < 128;
    EXPECT_GT(dark, 200);
    shot.save(QDir::tempPath() + "/apptext_zh_CN.png");
    switchLanguage(QStringLiteral("en_US"));
}
