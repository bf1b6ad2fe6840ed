#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What became of one file of an import that did not simply load.
struct ImportOutcome {
    enum Kind {
        NotModel,         // not a file the import opens
        Empty,            // a file of 0 bytes
        NoValidTriangle,  // nothing in it can be printed
        Failed,           // its loader refused it; `reason` holds why when the loader said
        CutShort,         // loaded with `count` of the `of` triangles it announces
        LeftOut,          // loaded without `count` objects that hold no valid triangle
    };
    Kind kind = Failed;
    QString path;
    QString reason;
    quint64 count = 0;
    quint64 of = 0;
};

// The text of the one box an import shows afterwards: a paragraph per file,
// in the given order, each naming the file and why it did not load (or what
// it loaded without); a loader's words are made a sentence. Empty when there
// is nothing to tell.
QString importReportText(const QList<ImportOutcome>& outcomes);

// The warning when nothing chosen can be opened. `notOpenable` are the
// chosen files that would not open even alone: when that is every file, each
// is named as not a model file; otherwise the files only failed to go
// together (a project with a model) and the choice is refused as a whole.
QString importRejectionText(const QStringList& chosen, const QStringList& notOpenable);
