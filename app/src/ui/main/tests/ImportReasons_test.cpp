// What an import tells, through the program's own window with a material
// chosen and the files picked in the Import dialog (typed in by name, so the
// dialog's filter does not keep other files out) or dropped on the 3D view:
// one box after the import
// names every file that did not load and why, while the models among the
// files load; and a load cancelled from the status bar's abort button while
// a file is read (a mesh file, or a 3MF package in its reader process)
// leaves the scene and its undo history as they were.

#include "StartedProgram.h"
#include "support/ProgramSteps.h"

#include "GraphMgr.h"
#include "ImgPushBtn.h"
#include "LoadDlgMgr.h"
#include "MainMenuBar.h"
#include "MsgDlg.h"
#include "StatusBar.h"
#include "TaskLoadFile.h"
#include "TaskMgr.h"
#include "TextMgr.h"

#include "graph/_3mfParser.h"

#include <QApplication>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace startedprogram;

namespace {

// Imports `files` as picked in the open dialog and waits until the import
// has run and its report has arrived.
void importChosen(MainWindow& w, const QStringList& files)
{
    LoadDlgMgr::setOpenFiles([files](QWidget*, const QString&, const QString&, const QString&) { return files; });
    click(w.menuBar()->importButton());
    waitIdle();
    QTest::qWait(200);
    LoadDlgMgr::setOpenFiles(nullptr);
}

// Drops `files` on the 3D view as a file manager does, and waits as above.
void dropChosen(MainWindow& w, const QStringList& files)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files)
        urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    QWidget* target = w.view()->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    waitIdle();
    QTest::qWait(200);
}

// A binary STL of `count` separate triangles in a row, each 1 mm wide.
QByteArray binaryStl(quint32 count)
{
    QByteArray bytes(80, ' ');
    QDataStream out(&bytes, QIODevice::Append);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << count;
    for (quint32 i = 0; i < count; ++i) {
        const float x = float(i % 1000) * 0.1f, y = float(i / 1000) * 0.1f;
        out << 0.0f << 0.0f << 1.0f << x << y << 0.0f << x + 1 << y << 0.0f << x << y + 1 << 0.0f << quint16(0);
    }
    return bytes;
}

// One box after each import names every file that did not load; the
// models among the files load.
void refusalsAreNamed(MainWindow& w, const QTemporaryDir& files, std::vector<MsgRequest>& asked)
{
    const QString good = writeFile(files, "good.stl", boxStl(0, 0, 0, 10, 10, 10));
    const QString other = writeFile(files, "other.stl", boxStl(20, 0, 0, 30, 10, 10));
    const QString notes = writeFile(files, "notes.txt", "a shopping list\n");
    const QString doc = writeFile(files, "letter.doc", "Dear ...\n");
    const QString empty = writeFile(files, "empty.stl", QByteArray());
    const QString flat = writeFile(files, "flat.stl", boxStl(5, 5, 5, 5, 5, 5));  // every corner in one point
    const QString broken = writeFile(files, "broken.stl", "solid nothing\n");
    // A facet of four corners, and a file of more triangles than a model may
    // have (sparse: its records cost no disk).
    const QString fourCorners = writeFile(files, "four.stl",
                                          "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                                          "vertex 0 1 0\nvertex 1 1 0\nendloop\nendfacet\nendsolid s\n");
    const quint32 tooMany = 12000000;
    const QString huge = writeFile(files, "huge.stl", binaryStl(0).left(80) + QByteArray(reinterpret_cast<const char*>(&tooMany), 4));
    QFile(huge).resize(84 + 50 * qint64(tooMany));

    const QString failed = TextMgr::text(443) + ' ';
    const QString notModel = '\n' + TextMgr::text(519);
    struct Case {
        const char* name;
        QStringList chosen;
        int loaded;     // models the import adds
        QString text;   // of the one box; empty: the reason line is the loader's, checked apart
    };
    const Case cases[] = {
        {"two files that are no models", {notes, doc}, 0,
         failed + notes + notModel + "\n\n" + failed + doc + notModel},
        {"a model with a text file", {good, notes}, 1, failed + notes + notModel},
        {"an empty model file", {empty}, 0, failed + empty + '\n' + TextMgr::text(520)},
        {"a flat model beside a text file and two good ones", {good, flat, notes, other}, 2,
         failed + notes + notModel + "\n\n" + failed + flat + '\n' + TextMgr::text(507)},
        {"a broken model with a good one", {broken, good}, 1, QString()},
        {"an ascii facet of four corners", {fourCorners}, 0,
         failed + fourCorners + "\nLine 7: a facet's loop holds more than three vertices."},
        {"a binary file of 12 million triangles", {huge}, 0,
         failed + huge + "\nThe file holds more than 10000000 triangles."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.action(MainWindow::NewProj)->trigger();
        settle();
        asked.clear();
        importChosen(w, c.chosen);
        EXPECT_EQ(GraphMgr::instance()->getModelCnt(), c.loaded);
        ASSERT_EQ(asked.size(), 1u);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(asked[0].text.toStdString(), c.text.toStdString());
            continue;
        }
        // The loader's own words follow the name of the broken file.
        const QStringList lines = asked[0].text.split('\n');
        ASSERT_EQ(lines.size(), 2) << asked[0].text.toStdString();
        EXPECT_EQ(lines[0], failed + broken);
        EXPECT_FALSE(lines[1].trimmed().isEmpty());
    }

    // Dropped on the 3D view, the same: the model loads, the text file is named.
    w.action(MainWindow::NewProj)->trigger();
    settle();
    asked.clear();
    dropChosen(w, {good, notes});
    EXPECT_EQ(GraphMgr::instance()->getModelCnt(), 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, failed + notes + notModel);

    // The box as the user sees it, shown for real once.
    w.action(MainWindow::NewProj)->trigger();
    settle();
    QString shown;
    bool fits = false;
    {
        ScopedMsgResponder real(nullptr);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = dynamic_cast<MsgDlg*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            QTest::qWait(100);
            QDir().mkpath("/tmp/solvandrel-started");
            box->grab().save("/tmp/solvandrel-started/import-report.png");
            shown = box->textLabel()->text();
            QLabel* label = box->textLabel();
            fits = label->height() >= label->heightForWidth(label->width());
            box->firstButton()->click();
        });
        poll.start(50);
        importChosen(w, {broken, flat, notes, good});
        waitFor([&] { return !shown.isEmpty(); }, 5000);
    }
    EXPECT_TRUE(shown.contains(failed + broken)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(failed + flat)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(failed + notes + notModel)) << shown.toStdString();
    EXPECT_TRUE(fits) << "the box cuts its text off";
    EXPECT_EQ(GraphMgr::instance()->getModelCnt(), 1);
}

// A load cancelled while its file is read adds nothing, asks nothing and
// leaves the undo history as it was; the same file loads when left alone.
void cancelLeavesTheScene(MainWindow& w, const QTemporaryDir& files, std::vector<MsgRequest>& asked)
{
    w.action(MainWindow::NewProj)->trigger();
    settle();
    const QString first = writeFile(files, "first.stl", boxStl(0, 0, 0, 10, 10, 10));
    const QString large = writeFile(files, "large.stl", binaryStl(200000));

    importChosen(w, {first});
    ASSERT_EQ(GraphMgr::instance()->getModelCnt(), 1);
    const bool couldUndo = GraphMgr::instance()->canUndoEdit();

    // The load is held at its first percent, on the task thread, until
    // the cancel has been asked for (at most 10 s): the click below
    // always comes while the large file is being read.
    TaskLoadFile& task = LoadDlgMgr::loadTask();
    std::atomic<bool> reading{false};
    QObject holder;
    QObject::connect(TaskMgr::instance(), &TaskMgr::taskUpdated, &holder,
                     [&](TaskBase*, TaskStatus s) {
                         if (s.percent < 1 || !s.text.endsWith("large.stl") || reading)
                             return;
                         reading = true;
                         QElapsedTimer t;
                         t.start();
                         while (!task.isCancelling() && t.elapsed() < 10000)
                             QThread::msleep(5);
                     },
                     Qt::DirectConnection);
    asked.clear();
    LoadDlgMgr::setOpenFiles([&](QWidget*, const QString&, const QString&, const QString&) {
        return QStringList{large};
    });
    click(w.menuBar()->importButton());
    LoadDlgMgr::setOpenFiles(nullptr);
    ASSERT_TRUE(waitFor([&] { return reading.load(); }));
    ASSERT_TRUE(waitFor([&] { return w.statusBar()->abortButton()->isVisible(); }));
    click(w.statusBar()->abortButton());
    EXPECT_TRUE(waitIdle());
    QTest::qWait(200);
    QObject::disconnect(TaskMgr::instance(), nullptr, &holder, nullptr);

    EXPECT_TRUE(task.isCancelling());
    EXPECT_EQ(GraphMgr::instance()->getModelCnt(), 1);
    EXPECT_EQ(GraphMgr::instance()->canUndoEdit(), couldUndo);
    // A cancel is no failure: no box, no question.
    EXPECT_TRUE(asked.empty()) << asked.front().text.toStdString();
    EXPECT_FALSE(w.statusBar()->abortButton()->isVisible());

    // The same file loads whole when it is left alone.
    importChosen(w, {large});
    EXPECT_EQ(GraphMgr::instance()->getModelCnt(), 2);

    // A 3MF package is read by a reader process, here one that says nothing
    // for a minute: the cancel ends it. Had it run out its time budget
    // instead, a box would say so.
    const std::string reader = graph::_3mfParser::readerPath();
    const QString silent = writeFile(files, "silent-reader", "#!/bin/sh\nexec sleep 60\n");
    QFile::setPermissions(silent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    graph::_3mfParser::setReaderPath(silent.toStdString());
    const QString package = writeFile(files, "package.3mf", "PK");
    asked.clear();
    LoadDlgMgr::setOpenFiles([&](QWidget*, const QString&, const QString&, const QString&) {
        return QStringList{package};
    });
    click(w.menuBar()->importButton());
    LoadDlgMgr::setOpenFiles(nullptr);
    ASSERT_TRUE(waitFor([&] { return w.statusBar()->abortButton()->isVisible(); }));
    QTest::qWait(300);  // the reader has started
    click(w.statusBar()->abortButton());
    EXPECT_TRUE(waitIdle());
    QTest::qWait(200);
    graph::_3mfParser::setReaderPath(reader);
    EXPECT_EQ(GraphMgr::instance()->getModelCnt(), 2);
    EXPECT_TRUE(asked.empty()) << asked.front().text.toStdString();
}

}  // namespace

// Both in one start of the program: it is made once per process.
TEST(ImportReasons, RefusalsAreNamedInOneBoxAndACancelledLoadLeavesTheScene)
{
    QTemporaryDir files;
    std::vector<MsgRequest> asked;
    const int code = runStarted("language=en_US\n", [&](const MsgRequest& r) {
        asked.push_back(r);
        return 1;  // "No" to the question before a new project
    }, [&](MainWindow& w) {
        ASSERT_TRUE(chooseMaterial(w));
        {
            SCOPED_TRACE("refusals");
            refusalsAreNamed(w, files, asked);
        }
        {
            SCOPED_TRACE("cancel");
            cancelLeavesTheScene(w, files, asked);
        }
    });
    EXPECT_EQ(code, 0);
}
