// The build tool that turns a translation (one text per TextId) into a Qt
// translation source: a faulty translation file must stop the build with a
// message naming the row, never produce a file with wrong or missing texts.

#include "TextTable.h"

#include <QFile>
#include <QRegExp>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// One run of the tool. The code stays -1 when the input could not be written or the process did
// not finish, so the test that wants 0 fails, and the rejection test fails too because err holds
// no message.
struct WriterRun {
    int code = -1;
    QString err;
    QString ts;
};

// Writes the lines as a .tr file, runs the tool on it as a separate process and collects all it
// left behind. The temporary folder goes away on return, so the .ts must be read into the result
// before that.
WriterRun runWriter(const QStringList& lines, const QStringList& extraArgs = {})
{
    QTemporaryDir dir;
    WriterRun r;
    const QString tr = dir.filePath("xx_XX.tr");
    const QString ts = dir.filePath("out.ts");
    QFile f(tr);
    if (!f.open(QIODevice::WriteOnly))
        return r;
    f.write(lines.join('\n').toUtf8());
    f.close();
    QProcess p;
    p.start(QStringLiteral(APPTEXT_TSWRITER),
            QStringList{"--language", "xx_XX", "--output", ts, "--translation", tr} + extraArgs);
    // False also when the tool cannot be started, not only after 20 seconds.
    if (!p.waitForFinished(20000)) {
        p.kill();
        return r;
    }
    r.code = p.exitCode();
    r.err = QString::fromUtf8(p.readAllStandardError());
    QFile out(ts);
    // A refused translation leaves no output file, so ts stays null and counts as empty.
    if (out.open(QIODevice::ReadOnly))
        r.ts = QString::fromUtf8(out.readAll());
    return r;
}

// A complete translation: every row from 5 on, "T<id>", rows that share
// context and English text sharing the text of their first row.
QStringList completeLines()
{
    QStringList lines;
    for (TextId id = 5; id < kTextCount; ++id) {
        TextId first = id;
        // Without an earlier twin, first stays id. Rows 40 and 90 are both "Position", but under
        // the contexts "def" and "cut", so they keep T40 and T90.
        for (TextId j = 5; j < id; ++j) {
            if (qstrcmp(textSource(j).context, textSource(id).context) == 0
                && qstrcmp(textSource(j).text, textSource(id).text) == 0) {
                first = j;
                break;
            }
        }
        QString text = QStringLiteral("T%1").arg(first);
        // keep the placeholders of the English text
        for (int n = 1; n <= 9; ++n) {
            // In "%%1" only the "%1" part is replaced, so n = 2 gives "%2".
            if (QString::fromUtf8(textSource(id).text).contains(QStringLiteral("%%1").arg(n)))
                text += QStringLiteral(" %%1").arg(n);
        }
        // The text goes in last: a further arg() would fill the placeholders it carries.
        lines << QStringLiteral("%1\t%2").arg(id).arg(text);
    }
    return lines;
}

// The pattern has to match a whole line, hence the ".*"; the tab after the number keeps 30 from
// finding row 300. The result is -1 for a row that is not there, so callers may ask only for rows
// still in the list.
int lineOf(const QStringList& lines, TextId id)
{
    return lines.indexOf(QRegExp(QStringLiteral("^%1\\t.*").arg(id)));
}

} // namespace

TEST(TsWriter, CompleteTranslationIsWritten)
{
    QStringList lines = completeLines();
    lines.prepend(QStringLiteral("# comment"));
    lines << QStringLiteral("@resolution\tGeneral\tAllgemein");
    const WriterRun r = runWriter(lines);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.ts.contains(QLatin1String("<translation>T40</translation>")));
    EXPECT_TRUE(r.ts.contains(QLatin1String("<translation>T90</translation>")));
    EXPECT_TRUE(r.ts.contains(QLatin1String("<name>cut</name>")));
    EXPECT_TRUE(r.ts.contains(QLatin1String("<translation>Allgemein</translation>")));
    // Symbols are not offered for translation.
    EXPECT_FALSE(r.ts.contains(QStringLiteral("<source>℃</source>")));
}

// Each case spoils one line of a complete translation and names a part of the message expected on
// stderr.
TEST(TsWriter, FaultyTranslationsAreRejected)
{
    struct Case {
        const char* what;
        std::function<void(QStringList&)> edit;
        const char* message;
    };
    // Cases about a row's content replace the line in place, since an added second line would be
    // refused as given twice. Row 63 passes the line checks and is refused only when rows with the
    // same English text are merged.
    const Case cases[] = {
        {"missing row", [](QStringList& l) { l.removeAt(lineOf(l, 300)); }, "TextId 300 is missing"},
        {"row twice", [](QStringList& l) { l << "300\tagain"; }, "TextId 300 given twice"},
        {"symbol row", [](QStringList& l) { l << "3\tum"; }, "expected"},
        {"row past the table", [](QStringList& l) { l << QString::number(kTextCount) + "\tx"; }, "expected"},
        {"no tab", [](QStringList& l) { l << "300 text"; }, "expected"},
        {"empty text", [](QStringList& l) { l[lineOf(l, 300)] = "300\t"; }, "empty text"},
        {"lost placeholder", [](QStringList& l) { l[lineOf(l, 430)] = "430\tno placeholder"; }, "placeholders"},
        {"extra placeholder", [](QStringList& l) { l[lineOf(l, 300)] = "300\t%1"; }, "placeholders"},
        {"shared English text, two texts", [](QStringList& l) { l[lineOf(l, 63)] = "63\tother"; }, "TextId 63"},
        {"unknown outside text", [](QStringList& l) { l << "@resolution\tNo Such Profile\tx"; }, "outside the table"},
    };
    for (const Case& c : cases) {
        // A new list for each case, so that faults do not add up.
        QStringList lines = completeLines();
        c.edit(lines);
        const WriterRun r = runWriter(lines);
        EXPECT_NE(r.code, 0) << c.what;
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.ts.isEmpty()) << c.what;
    }
}
