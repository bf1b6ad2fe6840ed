// Utils: known answers of the path, filter, language-file, formatting and
// catalogue helpers, and the widget helpers.
#include "Utils.h"

#include "Style.h"

#include "support/ToolkitTestApp.h"

#include <bvcommon/ConfigParser.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// A slash is added when the first part lacks one at its end, even if that part or the second is
// empty: an empty first part gives "/b" and an empty second part gives "a/".
TEST(UtilsPaths, JoinPath)
{
    const struct {
        const char *a, *b, *expected;
    } two[] = {
        {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"", "b", "/b"}, {"a", "", "a/"}, {"a/", "", "a/"},
        {"a", "/b", "a//b"}, // the second part is never inspected
    };
    for (const auto &c : two)
        EXPECT_EQ(Utils::joinPath(QString(c.a), QString(c.b)), QString(c.expected)) << c.a << " + " << c.b;

    // Only the first part's trailing slash is honoured in the three-part form. The middle part
    // "b/" still gets a slash before "c", which gives the double slash.
    EXPECT_EQ(Utils::joinPath(QStringLiteral("a"), QStringLiteral("b/"), QStringLiteral("c")), "a/b//c");
    EXPECT_EQ(Utils::joinPath(QStringLiteral("a/"), QStringLiteral("b"), QStringLiteral("c")), "a/b/c");

    const QString slash = QStringLiteral("dir/"), plain = QStringLiteral("dir");
    const char *none = nullptr;
    // The pointer form takes a list of parts closed by a null pointer. Both bases must give the
    // same path, and an empty list leaves "dir/" as it is.
    EXPECT_EQ(Utils::joinPath(&slash, "x", "y", none), "dir/x/y");
    EXPECT_EQ(Utils::joinPath(&plain, "x", "y", none), "dir/x/y");
    EXPECT_EQ(Utils::joinPath(&slash, none), "dir/");
    EXPECT_EQ(Utils::joinPath(&plain, "\xc3\xa9", none), QString::fromUtf8("dir/\xc3\xa9")) << "parts are UTF-8";
}

TEST(UtilsPaths, ReplaceCombineAndNames)
{
    // Backslashes become forward slashes, while spaces and colons are kept.
    EXPECT_EQ(Utils::replacePath(QStringLiteral("C:\\a\\b")), "C:/a/b");
    EXPECT_EQ(Utils::replacePath(QStringLiteral("x y:z")), "x y:z");

    // Unlike joinPath, combine adds no slash when the second part is empty: "a" stays "a" here,
    // where joinPath gives "a/".
    EXPECT_EQ(Utils::combine("a", ""), "a");
    EXPECT_EQ(Utils::combine("a", "b"), "a/b");
    EXPECT_EQ(Utils::combine("a/", "b"), "a/b");

    // A dot is replaced only at the start of the name, a colon anywhere. So ".." becomes "_." and
    // "x.y" is unchanged.
    const struct {
        const char *in, *out;
    } names[] = {{".x:y:z", "_x_y_z"}, {"x.y", "x.y"}, {"a:b", "a_b"}, {"..", "_."}, {"", ""}};
    for (const auto &c : names)
        EXPECT_EQ(Utils::changeInvalidName(QString(c.in)), QString(c.out)) << c.in;
    // The leading-dot rule depends on position, so a dot is not invalid when tested as a single
    // character. Slashes and the asterisk are not reported either.
    EXPECT_TRUE(Utils::isInvalidChar(QLatin1Char(':')));
    for (char c : {'/', '\\', '.', '*', 'a'})
        EXPECT_FALSE(Utils::isInvalidChar(QLatin1Char(c))) << c;
}

// Extensions in one list are joined by spaces and the lists by ";;". The pointer form reads lists
// up to a null pointer, and a single list gives the same text as the plain form.
TEST(UtilsFilters, ToAndFromQtFilter)
{
    const QStringList meshes = {QStringLiteral("stl"), QStringLiteral("obj")};
    const QStringList projects = {QStringLiteral("svp")};
    EXPECT_EQ(Utils::toQtFilter(meshes), "*.stl *.obj");
    EXPECT_EQ(Utils::toQtFilter(QStringList()), "");
    const QStringList *end = nullptr;
    const QString both = Utils::toQtFilter(&meshes, &projects, end);
    EXPECT_EQ(both, "*.stl *.obj;;*.svp");
    EXPECT_EQ(Utils::toQtFilter(&meshes, end), "*.stl *.obj");

    // Parsing is not an exact inverse. Empty pieces are kept, so a double space yields an empty
    // entry and an empty filter yields one list holding one empty string. A caption before the
    // bracket stays as an entry of its own.
    const struct {
        const char *filter;
        QVector<QStringList> lists;
    } parsed[] = {
        {"*.stl *.obj;;*.svp", {{"stl", "obj"}, {"svp"}}},
        {"", {{""}}},
        {"Meshes (*.stl *.obj)", {{"Meshes", "stl", "obj"}}},
        {";;*.dqz", {{""}, {"dqz"}}},
        {"*.a  *.b", {{"a", "", "b"}}},
    };
    for (const auto &c : parsed) {
        // The stale entry proves that the output is replaced and not appended to.
        QVector<QStringList> out = {{"stale"}};
        Utils::fromQtFilter(QString(c.filter), out);
        EXPECT_EQ(out, c.lists) << c.filter;
    }
}

// Gives each test its own temporary folder, removed with the fixture. The files are empty because
// the tests check the choice of name, not the content.
class LanguageFiles : public ::testing::Test {
protected:
    // An ASSERT needs a function returning void, and a failure leaves only this function: the
    // calling test carries on.
    void make(const QStringList &names)
    {
        for (const QString &n : names) {
            QFile f(m_dir.filePath(n));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    QString find(const char *language) const
    {
        return Utils::matchLanFile(m_dir.path(), QStringLiteral("guide-"), QString(language), QStringLiteral(".pdf"));
    }
    // Absolute, because the result of matchLanFile is compared as a full path.
    QString path(const char *name) const { return QFileInfo(m_dir.filePath(name)).absoluteFilePath(); }
    QTemporaryDir m_dir;
};

// One folder serves all the steps, so each request must stop at the right one. The fr file has the
// wrong suffix, which makes fr_FR fall through to English.
TEST_F(LanguageFiles, SearchOrderInAFolder)
{
    make({"guide-en_US.pdf", "guide-zh_CN.pdf", "guide-de_CH.pdf", "guide-de_DE.pdf", "guide-fr.txt"});
    EXPECT_EQ(find("zh_CN"), path("guide-zh_CN.pdf")) << "step 1: exact";
    EXPECT_EQ(find("zh_TW"), path("guide-zh_CN.pdf")) << "step 3: same two letters";
    EXPECT_EQ(find("de"), path("guide-de_DE.pdf")) << "step 2: de finds de_DE";
    // No de_AT file exists. Taking the first file with the same two letters would return de_CH, so
    // this case fails if the two steps are swapped.
    EXPECT_EQ(find("de_AT"), path("guide-de_DE.pdf")) << "step 2 before step 3's earlier de_CH";
    EXPECT_EQ(find("fr_FR"), path("guide-en_US.pdf")) << "step 4: English";
}

TEST_F(LanguageFiles, EnglishOrNothing)
{
    make({"guide-en_US.pdf"});
    EXPECT_EQ(find("zh_TW"), path("guide-en_US.pdf"));
    // With the English file gone, the only candidate left differs in letter case, so the search
    // has to end with a null string. A folder that does not exist gives the same result.
    QFile::remove(m_dir.filePath("guide-en_US.pdf"));
    make({"Guide-EN_us.pdf"}); // listed by the case-blind wildcard, refused by the exact names
    EXPECT_TRUE(find("zh_TW").isNull());
    EXPECT_TRUE(Utils::matchLanFile(m_dir.filePath("missing"), "guide-", "en_US", ".pdf").isNull());
}

// The same search over a list of paths instead of a folder. The entry comes back exactly as
// stored, so a relative path stays relative, and folders may differ between entries.
TEST(UtilsLanguage, MatchLanStrReturnsTheEntry)
{
    const QStringList paths = {QStringLiteral("/doc/x-ja_JP.txt"), QStringLiteral("/a/x-zh_HK.txt"),
                               QStringLiteral("/b/x-zh_CN.txt"), QStringLiteral("rel/x-en_US.txt")};
    const auto find = [&](const char *language) {
        return Utils::matchLanStr(paths, QStringLiteral("x-"), QString(language), QStringLiteral(".txt"));
    };
    EXPECT_EQ(find("zh_CN"), "/b/x-zh_CN.txt");
    // Both zh entries share the two letters, and zh_HK wins because it stands before zh_CN in the
    // list.
    EXPECT_EQ(find("zh_TW"), "/a/x-zh_HK.txt") << "step 3: first in list order";
    EXPECT_EQ(find("ja"), "/doc/x-ja_JP.txt");
    EXPECT_EQ(find("ko_KR"), "rel/x-en_US.txt");
    // Without an English entry there is no last resort, so the result is null.
    EXPECT_TRUE(Utils::matchLanStr({"/b/x-zh_CN.txt"}, "x-", "ko_KR", ".txt").isNull());
}

// Values are rounded to the given number of decimals and then lose trailing zeros. The cases 10,
// 100 and 20 guard the zeros before the decimal point: trimming those would turn 100 into 1.
TEST(UtilsFormat, ToStringAndFontScale)
{
    const struct {
        float value;
        int decimals;
        const char *text;
    } numbers[] = {{1.5f, 2, "1.5"},   {2.0f, 2, "2"},     {0.0f, 2, "0"},     {10.0f, 2, "10"},
                   {100.0f, 2, "100"}, {1.25f, 2, "1.25"}, {-0.5f, 2, "-0.5"}, {0.05f, 2, "0.05"},
                   {3.14159f, 3, "3.142"}, {20.0f, 1, "20"}};
    for (const auto &c : numbers)
        EXPECT_EQ(Utils::toString(c.value, c.decimals), QString(c.text)) << c.value;

    // Levels outside 0 to 2 fall back to a factor of 1.0, so both 3 and -1 are checked.
    const std::pair<int, double> levels[] = {{0, 0.75}, {1, 1.0}, {2, 1.3}, {3, 1.0}, {-1, 1.0}};
    for (const auto &l : levels)
        EXPECT_FLOAT_EQ(float(Utils::fontScaleFactor(l.first)), float(l.second)) << l.first;
}

TEST(UtilsCatalogue, MachineIcons)
{
    // QPixmap needs the application object, and the isNull checks below need the registered
    // images.
    ensureToolkitApp();
    // The last two numbers, 0 and 281, have no icon of their own and share one.
    const std::pair<int, const char *> icons[] = {
        {269, ":/mac-lirra-8.9"},   {271, ":/mac-lirra-6k-xl"}, {272, ":/mac-orsk-s"}, {274, ":/mac-lirra-6k"},
        {278, ":/mac-r260-4k"},     {279, ":/mac-r410-4k"},     {280, ":/mac-lirra-ultra"}, {0, ":/mac-orsk"},
        {281, ":/mac-orsk"},
    };
    for (const auto &c : icons) {
        EXPECT_EQ(Utils::machineIcon(c.first), QString(c.second)) << c.first;
        // The check works both ways: it fails if another image goes missing and also if the one
        // for 274 is added.
        EXPECT_EQ(QPixmap(Utils::machineIcon(c.first)).isNull(), c.first == 274)
            << c.second << ": only 274 names an image the resources lack";
    }
    // These ids are numbered differently from those above: 20 gives the icon of 280, and 21 gives
    // that of 271.
    EXPECT_EQ(Utils::machineIconById(20), ":/mac-lirra-ultra");
    EXPECT_EQ(Utils::machineIconById(21), ":/mac-lirra-6k-xl");
    EXPECT_EQ(Utils::graphPrinterType(20), 3);
    EXPECT_EQ(Utils::graphPrinterType(21), 3);
}

// Each value set here differs from the others that could be mistaken for it, such as the two times
// or the two adjustments, so a swapped pair of fields would show.
TEST(UtilsCatalogue, ConfigToPreference)
{
    bvslicer::slicer_config_t config;
    config.layerHeight = 0.1f;
    config.dlpBaseParam.baseTime = 4.5f;
    config.dlpBaseParam.attachTime = 6.5f;
    config.dlpBaseParam.gradualTimeLayerCnt = 7;
    config.poly2img.adjustX = 101.0f;
    config.poly2img.adjustY = 99.0f;
    config.bottomHoleInfill.enable = true;
    config.bottomHoleInfill.density = 0.3f;
    config.bottomHoleInfill.infillThickness = 1.2f;
    config.bottomHoleInfill.layerCnt = 12;

    const SlicePrefDLP pref = Utils::cfgToPref(config);
    // A default object to compare with, for fields that the conversion leaves alone.
    const SlicePrefDLP fresh;
    EXPECT_FLOAT_EQ(pref.layerHeight, 0.1f);
    EXPECT_FLOAT_EQ(pref.baseTime, 4.5f);
    EXPECT_FLOAT_EQ(pref.attachTime, 6.5f);
    // The layer count is an integer in the configuration and arrives as a float.
    EXPECT_FLOAT_EQ(pref.gradualTimeLayer, 7.0f);
    EXPECT_FLOAT_EQ(pref.xAdjust, 101.0f);
    EXPECT_FLOAT_EQ(pref.yAdjust, 99.0f);
    EXPECT_TRUE(pref.baseInfillEnable);
    EXPECT_FLOAT_EQ(pref.baseInfillDensity, 0.3f);
    EXPECT_FLOAT_EQ(pref.baseInfillThickness, 1.2f);
    // The height is derived: 0.1 per layer times 12 layers is 1.2. The tolerance allows for
    // rounding in the float product.
    EXPECT_NEAR(pref.baseInfillHeight, 1.2f, 1e-5f) << "layer height x infill layers";
    EXPECT_FLOAT_EQ(pref.lightIntensity, fresh.lightIntensity);
    EXPECT_FLOAT_EQ(pref.raftThickness, fresh.raftThickness);
}

class UtilsWidgets : public ::testing::Test {
protected:
    // Widgets may not be created before the application object. Calling this for each test is
    // cheap, as it returns at once when one exists.
    void SetUp() override { ensureToolkitApp(); }
};

TEST_F(UtilsWidgets, AlignWidgetsToTheWidest)
{
    QLabel shortLabel(QStringLiteral("Size")), longLabel(QStringLiteral("Layer thickness"));
    // The expected label width is the text's bounding box plus 4 pixels, measured at run time
    // because it depends on the font.
    const int widest = QFontMetrics(longLabel.font()).boundingRect(longLabel.text()).width() + 4;
    // The null pointer ends the list. Minimum and maximum are set to the same value, which fixes
    // the width of both labels.
    Utils::alignWgts(&shortLabel, &longLabel, static_cast<QLabel *>(nullptr));
    EXPECT_EQ(shortLabel.minimumWidth(), widest);
    EXPECT_EQ(shortLabel.maximumWidth(), widest);
    EXPECT_EQ(longLabel.maximumWidth(), widest);

    QLabel untouched(QStringLiteral("x"));
    // An empty list has no widest member, so the call must return without doing anything.
    Utils::alignWgts(QVector<QLabel *>());
    EXPECT_EQ(untouched.maximumWidth(), QWIDGETSIZE_MAX);

    QPushButton a(QStringLiteral("OK")), b(QStringLiteral("Apply to all models"));
    // Buttons are aligned by their size hints, not by their text as labels are.
    const int hint = std::max(a.sizeHint().width(), b.sizeHint().width());
    Utils::alignWgts<QPushButton>(&a, &b, static_cast<QPushButton *>(nullptr));
    EXPECT_EQ(a.maximumWidth(), hint);
    EXPECT_EQ(b.minimumWidth(), hint);
}

// The frame helper gives the parent a layout holding the new frame and returns the layout inside
// that frame, so the frame is reached through parentWidget().
TEST_F(UtilsWidgets, LayoutsAndLines)
{
    QWidget parent;
    QBoxLayout *inner = Utils::makeFrame(&parent, QBoxLayout::TopToBottom);
    auto *frame = qobject_cast<QFrame *>(inner->parentWidget());
    ASSERT_NE(frame, nullptr);
    // The style packs shape and shadow into one number, so this pins both.
    EXPECT_EQ(frame->frameStyle(), 6);
    EXPECT_EQ(inner->direction(), QBoxLayout::TopToBottom);
    ASSERT_NE(parent.layout(), nullptr);
    EXPECT_EQ(parent.layout()->itemAt(0)->widget(), frame);

    QLabel label;
    // The layout comes back without a parent, so the test must own it. Deleting it leaves the
    // label alone, since a layout does not own its widgets.
    std::unique_ptr<QBoxLayout> centred(Utils::newCenterWgtsLayout(&label, QBoxLayout::LeftToRight));
    EXPECT_EQ(centred->parent(), nullptr);
    EXPECT_EQ(centred->alignment(), Qt::AlignCenter);
    EXPECT_EQ(centred->itemAt(0)->widget(), &label);

    // The lines have no parent either and are owned here. Equal minimum and maximum heights keep
    // the horizontal one at one pixel in any layout.
    std::unique_ptr<QFrame> h(Utils::createHLineWidget()), v(Utils::createVLineWidget());
    EXPECT_EQ(h->frameShape(), QFrame::HLine);
    EXPECT_EQ(v->frameShape(), QFrame::VLine);
    EXPECT_EQ(h->frameShadow(), QFrame::Raised);
    EXPECT_EQ(h->maximumHeight(), 1);
    EXPECT_EQ(h->minimumHeight(), 1);
    EXPECT_EQ(v->maximumWidth(), 1);
    EXPECT_EQ(h->styleSheet(), QStringLiteral("QFrame{border: 0px;background: #c1c1c1;}"));
    EXPECT_EQ(h->parent(), nullptr);
}

// The label scales its picture to its own size, while the pixmap it stores keeps 64 by 64.
TEST_F(UtilsWidgets, ImagesAndElidedText)
{
    QLabel label;
    Utils::setLabelImage(label, QStringLiteral(":/msg-question"));
    EXPECT_TRUE(label.hasScaledContents());
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).size(), QSize(64, 64));

    const QFontMetrics metrics(QApplication::font());
    const QString text = QStringLiteral("a_very_long_model_name_from_the_plate.stl");
    // The limit is in pixels and includes the ellipsis. The exact text depends on the font, so
    // only its ending and width are checked; text that fits comes back unchanged.
    const QString elided = Utils::elidedText(text, 80, metrics);
    EXPECT_TRUE(elided.endsWith(QChar(0x2026)));
    EXPECT_LE(metrics.horizontalAdvance(elided), 80);
    EXPECT_EQ(Utils::elidedText(QStringLiteral("ok"), 80, metrics), QStringLiteral("ok"));
}

// Counts calls to adjustSize without needing a real widget. Q_OBJECT makes the slot callable by
// name, and as the class is declared in a .cpp file, its moc output must be included at the end.
class Sized : public QObject {
    Q_OBJECT
public:
    int calls = 0;
public slots:
    void adjustSize() { ++calls; }
};

TEST_F(UtilsWidgets, AdjustSizeRunsAfterPendingEvents)
{
    Sized object;
    Utils::needAdjustSize(&object);
    EXPECT_EQ(object.calls, 0) << "queued, not called at once";
    // Delivers the queued call; one request must lead to exactly one run.
    QCoreApplication::processEvents();
    EXPECT_EQ(object.calls, 1);
}

TEST_F(UtilsWidgets, ClearFocus)
{
    QWidget window;
    auto *edit = new QLineEdit(&window);
    auto *other = new QLineEdit(&window);
    window.show();
    // A widget has keyboard focus only while its window is active, so without this the assertion
    // below could fail before clearFocus is tried.
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    Utils::clearFocus(edit);
    EXPECT_FALSE(edit->hasFocus());
    // Losing focus must not cost the widget its enabled state.
    EXPECT_TRUE(edit->isEnabled());

    other->setFocus();
    other->setEnabled(false);
    Utils::clearFocus(other);
    EXPECT_FALSE(other->isEnabled()) << "a disabled widget is left alone";
    // Null is accepted; the test only has to get past this call.
    Utils::clearFocus(nullptr);
}

} // namespace

#include "utils_test.moc"
