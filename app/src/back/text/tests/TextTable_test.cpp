// The built-in table and the table without a translation file: the rows and
// contexts the whole program refers to by number, English with colons when the
// language has no file, the UTF-8 hand-over of ts and the tooltip filter.

#include "ConfigMgr.h"
#include "TextMgr.h"
#include "TextTable.h"
#include "support/TextTestEnv.h"
#include "TooltipEventFilter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QTranslator>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QString source(TextId id)
{
    return QString::fromUtf8(textSource(id).text);
}

QString context(TextId id)
{
    return QString::fromUtf8(textSource(id).context);
}

} // namespace

// Writes every row as "<id>\t<context>\t<text>" (APPTEXT_DUMP names the file;
// default beside the test program) so the table can be compared with its
// definition line by line, and checks the rows that are easy to get wrong.
TEST(TextTable, RowsAndContexts)
{
    QString path = qEnvironmentVariable("APPTEXT_DUMP");
    if (path.isEmpty())
        path = QStringLiteral(TEST_BIN_DIR "/../tests/apptext_table_dump.tsv");
    QFile dump(path);
    ASSERT_TRUE(dump.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    QTextStream out(&dump);
    out.setCodec("UTF-8");
    for (TextId id = 0; id < kTextCount; ++id)
        out << id << '\t' << context(id) << '\t' << source(id) << '\n';
    out.flush();

    const char* const symbols[] = {"℃", "©", "°", "μm", "³"};
    for (TextId id = 0; id < 5; ++id) {
        EXPECT_EQ(source(id), QString::fromUtf8(symbols[id])) << id;
        EXPECT_TRUE(context(id).isEmpty()) << id;
    }
    for (TextId id = 5; id < kTextCount; ++id) {
        QString expected = QStringLiteral("def");
        if (id == 5)
            expected = QStringLiteral("url");
        else if (id == 90)
            expected = QStringLiteral("cut");
        else if (id >= 495 && id <= 501)
            expected = QStringLiteral("tip");
        EXPECT_EQ(context(id), expected) << id;
        EXPECT_FALSE(source(id).isEmpty()) << id;
    }
    EXPECT_TRUE(source(5).contains(QLatin1String("<a href=")));
    EXPECT_EQ(source(40), QStringLiteral("Position"));
    EXPECT_EQ(source(90), QStringLiteral("Position"));
    EXPECT_EQ(source(162), QStringLiteral("Others"));
    EXPECT_EQ(source(168), QStringLiteral("Printing Speed Mode"));
    EXPECT_EQ(source(351), QStringLiteral("End Layer "));
    EXPECT_EQ(source(437), QStringLiteral("Are you sure you want to delete the support profile \"%1\"?"));
    EXPECT_EQ(source(450), QStringLiteral("Printer(s) unavailable. "));
    EXPECT_EQ(source(501).left(28), QStringLiteral("Increasing the tip diameter "));
}

// No "language_zh_CN.qm" beside this program: the table is English and field
// labels get colons.
TEST(TextTable, MissingTranslationFileGivesEnglishWithColons)
{
    switchLanguage(QStringLiteral("zh_CN"));
    ASSERT_FALSE(QFile::exists(QCoreApplication::applicationDirPath() + "/data/language_zh_CN.qm"));
    const TextMgr* mgr = TextMgr::instance();
    for (TextId id = 0; id < kTextCount; ++id)
        EXPECT_EQ(mgr->m_textTbl[id], source(id)) << id;
    EXPECT_FALSE(mgr->noColon());
    EXPECT_EQ(TextMgr::get_append_colon(0), QStringLiteral("℃:"));
    EXPECT_EQ(TextMgr::get_append_colon(147), QStringLiteral("Layer Thickness:"));
    EXPECT_EQ(TextMgr::text(168), QStringLiteral("Printing Speed Mode"));
    EXPECT_EQ(TextMgr::text(351), QStringLiteral("End Layer "));
}

namespace {

// Answers one source text, compared as UTF-8, under one context.
class OneTextTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (qstrcmp(context, "material") == 0 && QString::fromUtf8(sourceText) == QStringLiteral("Harz 树脂 Ω"))
            return QStringLiteral("resin found");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

} // namespace

// A custom material named outside Latin-1 still reaches the translator whole.
TEST(TextTable, TsHandsUtf8ToTheTranslator)
{
    textTestSetup();
    OneTextTranslator tr;
    QCoreApplication::installTranslator(&tr);
    EXPECT_EQ(TextMgr::ts("material", QStringLiteral("Harz 树脂 Ω")), QStringLiteral("resin found"));
    // Untranslated texts come back unchanged, whatever their script.
    EXPECT_EQ(TextMgr::ts("material", QStringLiteral("Résine 光敏")), QStringLiteral("Résine 光敏"));
    EXPECT_EQ(TextMgr::ts("resolution", QStringLiteral("General")), QStringLiteral("General"));
    QCoreApplication::removeTranslator(&tr);
}

TEST(TooltipEventFilter, WrapsPlainTooltipsOutsideEnglishAndChinese)
{
    textTestSetup();
    TooltipEventFilter filter;
    qApp->installEventFilter(&filter);
    struct Case {
        const char* language;
        QString tip;
        QString shown;
    };
    const Case cases[] = {
        {"de_DE", QStringLiteral("Open"), QStringLiteral("<FONT COLOR=black>Open</FONT>")},
        // A "<" in a model name stays text, not markup.
        {"de_DE", QStringLiteral("part<1> & base"), QStringLiteral("<FONT COLOR=black>part&lt;1&gt; &amp; base</FONT>")},
        {"de_DE", QStringLiteral("line 1\nline 2"), QStringLiteral("<FONT COLOR=black>line 1<br>line 2</FONT>")},
        {"de_DE", QStringLiteral("<b>Bold</b>"), QStringLiteral("<b>Bold</b>")},
        {"ja_JP", QStringLiteral("Open"), QStringLiteral("<FONT COLOR=black>Open</FONT>")},
        {"en_US", QStringLiteral("Open"), QStringLiteral("Open")},
        {"zh_CN", QStringLiteral("Open"), QStringLiteral("Open")},
        {"de_DE", QString(), QString()},
    };
    for (const Case& c : cases) {
        ConfigMgr::instance()->language = QString::fromLatin1(c.language);
        QWidget w;
        w.setToolTip(c.tip);
        EXPECT_EQ(w.toolTip(), c.shown) << c.language << " " << c.tip.toStdString();
    }
    qApp->removeEventFilter(&filter);

    // The filter never consumes an event.
    ConfigMgr::instance()->language = QStringLiteral("de_DE");
    QWidget w;
    QEvent change(QEvent::ToolTipChange);
    EXPECT_FALSE(filter.eventFilter(&w, &change));
    ConfigMgr::instance()->language = QStringLiteral("en_US");
}

// An unset entry is a broken table: the program stops with the file and the
// condition instead of showing empty labels.
TEST(TextTableDeathTest, UnsetEntryStopsTheProgram)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    textTestSetup();
    EXPECT_DEATH(
        {
            TextMgr::instance()->m_textTbl[300] = QString();
            TextMgr::instance()->assertCheck();
        },
        "src/back/TextMgr, line 20: !m_textTbl\\[i\\]\\.isNull\\(\\)");
}
