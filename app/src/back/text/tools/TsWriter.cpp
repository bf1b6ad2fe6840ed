// Writes the text table as a Qt translation source (.ts).
//
//   apptext_tswriter --language <code> --output <file.ts>
//                    [--translation <file.tr>] [--pseudo]
//
// Without a translation the file carries the English texts with empty
// translations: the source file for translators. A translation file holds one
// line "<TextId><TAB><text>" per row from 5 on ("#" starts a comment line);
// a line "@<context><TAB><English><TAB><text>" translates one of the texts
// outside the table (extraSource). The file is checked against the table (every row present once, the same %n
// placeholders, one text for rows that share context and English text) and
// merged into a complete .ts. --pseudo brackets every text, prefixed with its
// context outside "def", for tests that must see each row translated.

#include "TextTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <QVector>
#include <QXmlStreamWriter>

#include <cstdio>

namespace {

// Returns the exit code 1, so that main can report and leave in one statement.
int fail(const QString& msg)
{
    std::fprintf(stderr, "apptext_tswriter: %s\n", qPrintable(msg));
    return 1;
}

// The "%n" marks of a text, sorted so that a translation may reorder them: "%2 of %1" and "%1 of
// %2" both give %1, %2. Repeats are kept, so using "%1" twice where the English has it once counts
// as a difference.
QStringList placeholders(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("%(\\d+)"));
    QStringList found;
    auto it = re.globalMatch(text);
    while (it.hasNext())
        found << it.next().captured(0);
    found.sort();
    return found;
}

// Reads "<id>\t<text>" lines into texts; false with msg on any fault.
bool isExtra(const QString& context, const QString& source)
{
    for (int i = 0; i < extraSourceCount(); ++i) {
        if (context == QString::fromUtf8(extraSource(i).context) && source == QString::fromUtf8(extraSource(i).text))
            return true;
    }
    return false;
}

// texts must come in with kTextCount null entries, because null means "not given yet". Stops at
// the first fault with msg set; texts and extras may then be partly filled.
bool readTranslation(const QString& path, QVector<QString>& texts, QMap<QString, QString>& extras, QString& msg)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        msg = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    // Empty lines are kept by the split, so n + 1 is the line number in the file.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // With CRLF line ends the '\r' would otherwise become part of the text.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('@'))) {
            // Exactly three fields: a tab inside the text makes a fourth and the line is refused.
            const QStringList f = line.mid(1).split(QLatin1Char('\t'));
            const QString where = QStringLiteral("%1:%2").arg(path).arg(n + 1);
            if (f.size() != 3 || f[2].isEmpty() || !isExtra(f[0], f[1])) {
                msg = where + QStringLiteral(": expected \"@<context><TAB><English><TAB><text>\" of a text outside the table");
                return false;
            }
            // The fields come from a single line and cannot hold '\n', so the joined key is
            // unambiguous. main builds its keys the same way to look these texts up.
            const QString key = f[0] + QLatin1Char('\n') + f[1];
            if (extras.contains(key)) {
                msg = where + QStringLiteral(": \"%1\" given twice").arg(f[1]);
                return false;
            }
            if (placeholders(f[2]) != placeholders(f[1])) {
                msg = where + QStringLiteral(": must keep the placeholders of \"%1\"").arg(f[1]);
                return false;
            }
            extras.insert(key, f[2]);
            continue;
        }
        const int tab = line.indexOf(QLatin1Char('\t'));
        bool ok = false;
        // A missing tab (-1) or one at the start of the line (0) leaves ok false, so "300 text" is
        // refused below.
        const int id = tab > 0 ? line.left(tab).toInt(&ok) : -1;
        const QString where = QStringLiteral("%1:%2").arg(path).arg(n + 1);
        // Refuses the fixed symbols 0 to 4 and also keeps id a valid index into texts.
        if (!ok || id < 5 || id >= kTextCount) {
            msg = where + QStringLiteral(": expected \"<TextId 5..%1><TAB><text>\"").arg(kTextCount - 1);
            return false;
        }
        if (!texts[id].isNull()) {
            msg = where + QStringLiteral(": TextId %1 given twice").arg(id);
            return false;
        }
        // Everything after the first tab, with further tabs and trailing spaces kept; "End Layer "
        // needs its space.
        const QString text = line.mid(tab + 1);
        // An accepted text is therefore never null, which the checks for repeated and missing rows
        // rely on.
        if (text.isEmpty()) {
            msg = where + QStringLiteral(": TextId %1 has an empty text").arg(id);
            return false;
        }
        const QString source = QString::fromUtf8(textSource(id).text);
        if (placeholders(text) != placeholders(source)) {
            msg = where + QStringLiteral(": TextId %1 must keep the placeholders of \"%2\"").arg(id).arg(source);
            return false;
        }
        texts[id] = text;
    }
    // Only table rows must be complete. A text outside the table may be left out and is then
    // written as unfinished.
    for (TextId id = 5; id < kTextCount; ++id) {
        if (texts[id].isNull()) {
            msg = QStringLiteral("%1: TextId %2 is missing").arg(path).arg(id);
            return false;
        }
    }
    return true;
}

} // namespace

// Works in three steps: read and check the translation, group the texts by context without
// duplicates, write the XML. Every check on the texts comes before the output is opened.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString code, output, translation;
    bool pseudo = false;
    const QStringList args = app.arguments();
    // An option with a value takes the next argument through ++i. As the last argument it has no
    // value and ends up as unknown.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--pseudo"))
            pseudo = true;
        else if (i + 1 < args.size() && a == QLatin1String("--language"))
            code = args[++i];
        else if (i + 1 < args.size() && a == QLatin1String("--output"))
            output = args[++i];
        else if (i + 1 < args.size() && a == QLatin1String("--translation"))
            translation = args[++i];
        else
            return fail(QStringLiteral("unknown argument %1").arg(a));
    }
    if (code.isEmpty() || output.isEmpty())
        return fail(QStringLiteral("--language and --output are required"));

    // Without --translation all entries stay null, which later marks each message as unfinished.
    QVector<QString> texts(kTextCount);
    QMap<QString, QString> extras;               // context + '\n' + English -> text
    QString msg;
    if (!translation.isEmpty() && !readTranslation(translation, texts, extras, msg))
        return fail(msg);

    // One message per (context, English text), in table order; the translator
    // finds texts by that pair, so rows sharing it share one translation.
    QStringList contexts;
    // QMap sorts its keys, so contexts separately keeps the order in which the contexts first
    // appear.
    QMap<QString, QStringList> sources;          // context -> English texts
    QMap<QString, QString> translated;           // context + '\n' + English -> text
    for (TextId id = 0; id < kTextCount; ++id) {
        const TextSource& row = textSource(id);
        if (row.context[0] == '\0')
            continue;                            // fixed symbols
        const QString ctx = QString::fromUtf8(row.context);
        const QString src = QString::fromUtf8(row.text);
        QString tr;
        // Pseudo texts win over a translation file, though that file is still checked. Row 168
        // becomes "[Printing Speed Mode]", row 90 "[cut:Position]".
        if (pseudo)
            tr = ctx == QLatin1String("def") ? QStringLiteral("[%1]").arg(src)
                                              : QStringLiteral("[%1:%2]").arg(ctx, src);
        else
            tr = texts[id];
        if (!contexts.contains(ctx))
            contexts << ctx;
        const QString key = ctx + QLatin1Char('\n') + src;
        // A repeated pair adds no second message but must agree with the first: "A" on the earlier
        // row and "B" on this one is refused, naming this id. Without a translation both are null
        // and agree.
        if (sources[ctx].contains(src)) {
            if (translated.value(key) != tr)
                return fail(QStringLiteral("TextId %1 (\"%2\") needs the same text as the earlier row with that English text")
                                .arg(id).arg(src));
            continue;
        }
        sources[ctx] << src;
        translated.insert(key, tr);
    }

    for (int i = 0; i < extraSourceCount(); ++i) {
        const QString ctx = QString::fromUtf8(extraSource(i).context);
        const QString src = QString::fromUtf8(extraSource(i).text);
        // A pair that the table already holds keeps the table's translation.
        if (sources[ctx].contains(src))
            continue;
        const QString key = ctx + QLatin1Char('\n') + src;
        if (!contexts.contains(ctx))
            contexts << ctx;
        sources[ctx] << src;
        // The value is null when the translation file has no "@" line for this text.
        translated.insert(key, pseudo ? QStringLiteral("[%1:%2]").arg(ctx, src) : extras.value(key));
    }

    // QSaveFile writes to a temporary file and replaces the output only on commit, so a failed run
    // leaves an earlier output as it was.
    QSaveFile out(output);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1").arg(output));
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE TS>"));
    xml.writeStartElement(QStringLiteral("TS"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.1"));
    xml.writeAttribute(QStringLiteral("language"), code);
    xml.writeAttribute(QStringLiteral("sourcelanguage"), QStringLiteral("en_US"));
    for (const QString& ctx : contexts) {
        xml.writeStartElement(QStringLiteral("context"));
        xml.writeTextElement(QStringLiteral("name"), ctx);
        for (const QString& src : sources[ctx]) {
            const QString tr = translated.value(ctx + QLatin1Char('\n') + src);
            xml.writeStartElement(QStringLiteral("message"));
            xml.writeTextElement(QStringLiteral("source"), src);
            xml.writeStartElement(QStringLiteral("translation"));
            // Attributes must be written before the characters, which close the start tag.
            if (tr.isNull())
                xml.writeAttribute(QStringLiteral("type"), QStringLiteral("unfinished"));
            // Escapes markup, so the "<a href=" of row 5 stays text in the XML.
            xml.writeCharacters(tr);
            xml.writeEndElement();
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // After a write error commit is not reached and the temporary file is discarded.
    if (xml.hasError() || !out.commit())
        return fail(QStringLiteral("cannot write %1").arg(output));
    return 0;
}
