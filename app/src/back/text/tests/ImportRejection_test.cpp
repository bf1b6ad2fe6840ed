// The warning when nothing chosen for opening can be opened names a single
// file as one that could not be loaded, and speaks of several files only
// when several were chosen.

#include "ImportRejection.h"
#include "TextMgr.h"
#include "support/TextTestEnv.h"

#include <gtest/gtest.h>

TEST(ImportRejection, OneFileIsNamedSeveralAreRefusedTogether)
{
    textTestSetup();
    const QString unreadable = TextMgr::text(443);
    const QString together = TextMgr::text(444);
    struct Case {
        const char* what;
        QStringList chosen;
        QString text;
    };
    const Case cases[] = {
        {"a text file", {"/home/u/notes.txt"}, unreadable + " /home/u/notes.txt"},
        {"an empty device without extension", {"/dev/null"}, unreadable + " /dev/null"},
        {"an unknown extension", {"/a/part.xyz"}, unreadable + " /a/part.xyz"},
        {"a project with a model", {"/a/p.bvp", "/a/m.stl"}, together},
        {"two text files", {"/a/x.txt", "/a/y.txt"}, together},
    };
    for (const Case& c : cases)
        EXPECT_EQ(importRejectionText(c.chosen), c.text) << c.what;
    EXPECT_NE(unreadable, together);
}
