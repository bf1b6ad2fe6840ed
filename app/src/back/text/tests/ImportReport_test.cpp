// The one box after an import: a paragraph per file that did not load, in
// the order given, naming the file and why; a loaded file that came without
// part of itself says so. A choice of which nothing opens names each file
// when none is a model file, and is refused as a whole when the files only
// do not open together.

#include "ImportReport.h"
#include "TextMgr.h"
#include "support/TextTestEnv.h"

#include <gtest/gtest.h>

TEST(ImportReport, EachFileIsNamedWithItsReason)
{
    textTestSetup();
    const QString failed = TextMgr::text(443);
    const QString notModel = TextMgr::text(519);
    const QString empty = TextMgr::text(520);
    const QString nothing = TextMgr::text(507);
    using O = ImportOutcome;
    struct Case {
        const char* what;
        QList<ImportOutcome> outcomes;
        QString text;
    };
    const Case cases[] = {
        {"nothing to tell", {}, QString()},
        {"a text file", {{O::NotModel, "/a/x.txt", {}, 0, 0}}, failed + " /a/x.txt\n" + notModel},
        {"an empty file", {{O::Empty, "/a/e.stl", {}, 0, 0}}, failed + " /a/e.stl\n" + empty},
        {"no valid triangle", {{O::NoValidTriangle, "/a/flat.stl", {}, 0, 0}}, failed + " /a/flat.stl\n" + nothing},
        {"the loader's words", {{O::Failed, "/a/big.3mf", "the build has 200001 objects, more than 100000", 0, 0}},
         failed + " /a/big.3mf\nThe build has 200001 objects, more than 100000."},
        {"words already a sentence", {{O::Failed, "/a/b.obj", "Line 7 names vertex 9 of 8.", 0, 0}},
         failed + " /a/b.obj\nLine 7 names vertex 9 of 8."},
        {"a loader without words", {{O::Failed, "/a/p.bvp", {}, 0, 0}}, failed + " /a/p.bvp"},
        {"cut short", {{O::CutShort, "/a/cut.stl", {}, 800, 1200}}, TextMgr::text(508).arg(800).arg(1200) + " /a/cut.stl"},
        {"objects left out", {{O::LeftOut, "/a/l.3mf", {}, 2, 0}}, TextMgr::text(511).arg(2) + " /a/l.3mf"},
        {"several, in order, one paragraph each",
         {{O::NotModel, "/a/x.txt", {}, 0, 0}, {O::Empty, "/a/e.stl", {}, 0, 0}, {O::Failed, "/a/b.obj", " line 7 ", 0, 0}},
         failed + " /a/x.txt\n" + notModel + "\n\n" + failed + " /a/e.stl\n" + empty + "\n\n" + failed +
             " /a/b.obj\nLine 7."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(importReportText(c.outcomes), c.text) << c.what;
    EXPECT_NE(notModel, empty);
}

TEST(ImportReport, ARejectedChoiceNamesNonModelFilesAndRefusesBadCombinations)
{
    textTestSetup();
    const QString failed = TextMgr::text(443);
    const QString notModel = TextMgr::text(519);
    const QString together = TextMgr::text(444);
    struct Case {
        const char* what;
        QStringList chosen;
        QStringList notOpenable;
        QString text;
    };
    const Case cases[] = {
        {"a text file", {"/u/notes.txt"}, {"/u/notes.txt"}, failed + " /u/notes.txt\n" + notModel},
        {"two text files", {"/a/x.txt", "/a/y.doc"}, {"/a/x.txt", "/a/y.doc"},
         failed + " /a/x.txt\n" + notModel + "\n\n" + failed + " /a/y.doc\n" + notModel},
        {"a project with a model", {"/a/p.bvp", "/a/m.stl"}, {}, together},
        {"a project with a text file", {"/a/p.bvp", "/a/x.txt"}, {"/a/x.txt"}, together},
    };
    for (const Case& c : cases)
        EXPECT_EQ(importRejectionText(c.chosen, c.notOpenable), c.text) << c.what;
}
