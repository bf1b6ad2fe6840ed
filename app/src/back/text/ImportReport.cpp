/*
 * Turns the outcomes of an import into the text of one message box. Each outcome becomes a
 * paragraph, and importReportText() joins them with blank lines. The rejection warning takes the
 * same path by building NotModel outcomes, unless the choice is refused as a whole.
 */
#include "ImportReport.h"

#include "TextMgr.h"

namespace {
constexpr TextId kFailedToLoad = 443;
constexpr TextId kNotTogether = 444;
constexpr TextId kNoValidTriangle = 507;
constexpr TextId kCutShort = 508;
constexpr TextId kLeftOut = 511;
constexpr TextId kNotModel = 519;
constexpr TextId kEmpty = 520;

QString refused(const QString& path, const QString& why)
{
    QString text = TextMgr::text(kFailedToLoad) + QLatin1Char(' ') + path;
    // Without a reason the paragraph ends at the path, with no empty second line.
    if (!why.isEmpty())
        text += QLatin1Char('\n') + why;
    return text;
}

// A loader's words as a sentence of the box: "the file holds no facet"
// becomes "The file holds no facet.".
QString sentence(QString words)
{
    words = words.trimmed();
    if (words.isEmpty())
        return words;
    words[0] = words[0].toUpper();
    if (!words.endsWith(QLatin1Char('.')) && !words.endsWith(QLatin1Char('!')))
        words += QLatin1Char('.');
    return words;
}

QString paragraph(const ImportOutcome& o)
{
    switch (o.kind) {
    case ImportOutcome::NotModel:
        return refused(o.path, TextMgr::text(kNotModel));
    case ImportOutcome::Empty:
        return refused(o.path, TextMgr::text(kEmpty));
    case ImportOutcome::NoValidTriangle:
        return refused(o.path, TextMgr::text(kNoValidTriangle));
    case ImportOutcome::Failed:
        return refused(o.path, sentence(o.reason));
    case ImportOutcome::CutShort:
        // The numbers go in before the path is appended, so a file name containing %1 is left as
        // it is.
        return TextMgr::text(kCutShort).arg(o.count).arg(o.of) + QLatin1Char(' ') + o.path;
    case ImportOutcome::LeftOut:
        return TextMgr::text(kLeftOut).arg(o.count) + QLatin1Char(' ') + o.path;
    }
    return QString();
}

}  // namespace

QString importReportText(const QList<ImportOutcome>& outcomes)
{
    QStringList paragraphs;
    for (const ImportOutcome& o : outcomes)
        paragraphs << paragraph(o);
    return paragraphs.join(QStringLiteral("\n\n"));
}

QString importRejectionText(const QStringList& chosen, const QStringList& notOpenable)
{
    // Only the sizes are compared, which relies on notOpenable being drawn from chosen: with three
    // chosen and two not openable, the general refusal is shown.
    if (chosen.isEmpty() || notOpenable.size() != chosen.size())
        return TextMgr::text(kNotTogether);
    QList<ImportOutcome> outcomes;
    for (const QString& file : chosen)
        outcomes.append({ImportOutcome::NotModel, file, QString(), 0, 0});
    return importReportText(outcomes);
}
