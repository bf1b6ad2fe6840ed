// Input, name and file-save dialogs: how each ends, what comes back, the
// length limits, and the save dialog's suffix completion with its overwrite
// question.
#include "AddMaterialDlg.h"
#include "FileSaveDlg.h"
#include "InputDlg.h"
#include "MsgDlg.h"
#include "TextMgr.h"

#include "support/ToolkitTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Each test prepares what shall happen inside a dialog, opens it modally and checks the result
// code and text after it has ended. The preparation has to come first, because exec() and
// showMsg() return only when the dialog is over; onNextModal() holds the callback until then.
// Message boxes are answered by a responder that also records the requests, so a test can tell
// whether a question was asked. The save dialog tests add a temporary directory and work on real
// files in it.
class Inputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureToolkitApp();
        setTestFontLevel(1);
    }
};

// Opens the dialog modally and lets action act on it once it is open.
int runModal(QDialog &dlg, std::function<void()> action)
{
    // The callback may refer to action and dlg, as both outlive the exec() call below.
    onNextModal([&](QWidget *) {
        action();
        // A failed check inside the action may leave the dialog open: end
        // it once the action's queued calls have run, so the test ends.
        QTimer::singleShot(200, &dlg, [&dlg] {
            // A dialog that has ended is hidden and keeps its result. -1 is neither Accepted nor
            // Rejected, so a dialog that had to be ended here fails the caller's comparison. With
            // dlg as the timer's context, nothing runs once the dialog is destroyed.
            if (dlg.isVisible())
                dlg.done(-1);
        });
    });
    return dlg.exec();
}

TEST_F(Inputs, InputDialogEndsByItsButtonsAndKeys)
{
    struct Case {
        const char *how;
        std::function<void(InputDlg &)> act;
        int result;
    } cases[] = {
        {"Return in the edit", [](InputDlg &d) {
             d.lineEdit()->setFocus();
             QTest::keyClick(d.lineEdit(), Qt::Key_Return);
         }, QDialog::Accepted},
        {"Enter in the edit", [](InputDlg &d) { QTest::keyClick(d.lineEdit(), Qt::Key_Enter); }, QDialog::Accepted},
        {"Return on Cancel", [](InputDlg &d) {
             // With the focus on Cancel, Return has to press that button and not accept the dialog
             // as it does in the edit.
             d.cancelButton()->setFocus();
             QTest::keyClick(d.cancelButton(), Qt::Key_Return);
         }, QDialog::Rejected},
        {"OK", [](InputDlg &d) { d.okButton()->click(); }, QDialog::Accepted},
        {"Cancel", [](InputDlg &d) { d.cancelButton()->click(); }, QDialog::Rejected},
        {"Escape", [](InputDlg &d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
        {"title bar close", [](InputDlg &d) { d.titleBar()->closeButton()->click(); }, QDialog::Rejected},
    };
    for (const Case &c : cases) {
        // A new dialog for each case, so no result or focus carries over from the one before.
        InputDlg dlg(QStringLiteral("New profile"), QStringLiteral("Name"), QStringLiteral("Resin"),
                     QStringLiteral("tip"), true, nullptr, 8);
        EXPECT_EQ(runModal(dlg, [&] { c.act(dlg); }), c.result) << c.how;
    }
}

TEST_F(Inputs, InputDialogTextAndLimits)
{
    // The last argument, 8, is the length limit tested below.
    InputDlg dlg(QStringLiteral("New profile"), QStringLiteral("Name"), QStringLiteral("Resin"),
                 QStringLiteral("tip"), false, nullptr, 8);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("New profile"));
    EXPECT_EQ(dlg.lineEdit()->toolTip(), QStringLiteral("tip"));
    EXPECT_EQ(dlg.okButton()->text(), TextMgr::text(73));
    EXPECT_EQ(dlg.cancelButton()->text(), TextMgr::text(71));
    EXPECT_EQ(dlg.lineEdit()->height(), 32);
    // The body's 400 plus a shadow of 10 on each side.
    EXPECT_EQ(dlg.minimumWidth(), 400 + 20);
    const int code = runModal(dlg, [&] {
        // The typed text has to replace the preset one: behind the five letters of "Resin" there
        // would be room for three more.
        dlg.lineEdit()->selectAll();
        QTest::keyClicks(dlg.lineEdit(), QStringLiteral("abcdefghijkl"));
        saveShot(&dlg, QStringLiteral("toolkit-inputdlg"));
        QTest::keyClick(dlg.lineEdit(), Qt::Key_Return);
    });
    EXPECT_EQ(code, QDialog::Accepted);
    // Twelve letters were typed and the first eight stay. The dialog is still alive after exec(),
    // so its value can be read.
    EXPECT_EQ(dlg.value(), QStringLiteral("abcdefgh")) << "no more than the maximum length can be typed";
}

TEST_F(Inputs, NameDialogReturnsTextAndCheckState)
{
    // The cases expect code 0 for the confirm button and 2 for a dialog closed by the title bar or
    // Escape. The text comes back in either case.
    struct Case {
        const char *how;
        QString checkText;
        std::function<void(AddMaterialDlg *)> act;
        int code;
        bool checked;
        QString text;
    } cases[] = {
        {"confirm with check", QStringLiteral("Share"), [](AddMaterialDlg *d) {
             d->checkBox()->setChecked(true);
             d->lineEdit()->setText(QStringLiteral("Grey"));
             d->confirmButton()->click();
         }, 0, true, QStringLiteral("Grey")},
        {"closed still returns the text", QStringLiteral("Share"), [](AddMaterialDlg *d) {
             d->lineEdit()->setText(QStringLiteral("Clear"));
             d->titleBar()->closeButton()->click();
         }, 2, false, QStringLiteral("Clear")},
        {"Escape", QStringLiteral("Share"), [](AddMaterialDlg *d) { QTest::keyClick(d, Qt::Key_Escape); }, 2,
         false, QStringLiteral("Resin")},
        {"no check text: never checked", QString(), [](AddMaterialDlg *d) {
             // The box exists but is hidden. It is checked all the same, to show that the returned
             // state stays false without a check text.
             EXPECT_FALSE(d->checkBox()->isVisible());
             d->checkBox()->setChecked(true);
             d->confirmButton()->click();
         }, 0, false, QStringLiteral("Resin")},
    };
    for (const Case &c : cases) {
        // The string goes in as the preset and comes back as the result, so a case that leaves the
        // edit alone expects "Resin" again.
        QString text = QStringLiteral("Resin");
        bool reached = false;
        onNextModal([&](QWidget *modal) {
            // showMsg() creates the dialog itself, so the callback is the one place where the test
            // gets hold of it.
            auto *dlg = dynamic_cast<AddMaterialDlg *>(modal);
            reached = dlg != nullptr;
            // Some other modal window is closed so that the test goes on and fails at the check of
            // reached. The comma with void() drops the bool from close(), as the lambda returns
            // nothing.
            if (!dlg)
                return modal->close(), void();
            // The same way out as in runModal(), which needs a dialog made by the caller.
            QTimer::singleShot(200, dlg, [dlg] {
                if (dlg->isVisible())
                    dlg->done(-1);
            });
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Name"));
            EXPECT_EQ(dlg->promptLabel()->text(), QStringLiteral("Material name"));
            EXPECT_EQ(dlg->confirmButton()->text(), QStringLiteral("Save"));
            // This ends the dialog in each of the cases, so the labels are checked before it.
            c.act(dlg);
        });
        const auto result = AddMaterialDlg::showMsg(nullptr, QStringLiteral("Name"), QStringLiteral("Material name"),
                                                    text, QStringLiteral("Save"), c.checkText);
        EXPECT_TRUE(reached) << c.how;
        EXPECT_EQ(result.first, c.code) << c.how;
        EXPECT_EQ(result.second, c.checked) << c.how;
        EXPECT_EQ(text, c.text) << c.how;
    }
}

TEST_F(Inputs, NameDialogLimitsAndMasks)
{
    // Ten characters more than the edit takes; the preset text is cut as typed text would be.
    QString text = QString(40, QLatin1Char('x'));
    onNextModal([](QWidget *modal) {
        auto *dlg = dynamic_cast<AddMaterialDlg *>(modal);
        if (!dlg)
            return modal->close(), void();
        EXPECT_EQ(dlg->lineEdit()->echoMode(), QLineEdit::Password);
        saveShot(dlg, QStringLiteral("toolkit-addmaterialdlg"));
        dlg->confirmButton()->click();
    });
    AddMaterialDlg::showMsg(nullptr, QStringLiteral("Engineer mode"), QStringLiteral("Password"), text,
                            QStringLiteral("OK"), QString(), true);
    EXPECT_EQ(text.size(), 30) << "the edit holds at most 30 characters";

    QString answered = QStringLiteral("old");
    // The responder answers in place of the dialog, so nothing opens. The previous one is kept and
    // put back straight after the call, so later tests are not answered by this one.
    AddMaterialDlg::Responder previous = AddMaterialDlg::setResponder(
        [](const AddMaterialDlg::Request &r, QString &t) {
            EXPECT_TRUE(r.password);
            t = QStringLiteral("typed");
            // It claims a checked box although the check text is empty; showMsg() has to turn that
            // into false.
            return std::make_pair(0, true);
        });
    const auto result = AddMaterialDlg::showMsg(nullptr, "t", "p", answered, "OK", QString(), true);
    AddMaterialDlg::setResponder(previous);
    EXPECT_EQ(answered, QStringLiteral("typed"));
    EXPECT_EQ(result, std::make_pair(0, false)) << "no check box, so never checked";
}

// Gives each test a directory of its own: the test framework makes a new fixture object for each
// one, and the directory is removed with it. Files left by one test therefore cannot cause an
// overwrite question in another.
class SaveDialog : public Inputs {
protected:
    void SetUp() override
    {
        Inputs::SetUp();
        // A failed assertion in SetUp() keeps the test body from running without a directory.
        ASSERT_TRUE(m_dir.isValid());
    }
    void touch(const QString &name)
    {
        // Leaves an empty file, closed when f goes out of scope; that it exists is enough for the
        // overwrite question.
        QFile f(m_dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Types name into the dialog, picks the filter and accepts; returns
    // exec()'s result and the selected file.
    std::pair<int, QString> save(const QString &name, const QString &filter, const QString &selectedFilter,
                                 bool *added = nullptr)
    {
        FileSaveDlg dlg(nullptr, QStringLiteral("Save"), m_dir.path(), filter);
        // Qt's own dialog can be driven from the test. Qt wants this option set before other
        // properties are changed, so it comes ahead of the filter and the file.
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setOption(QFileDialog::DontConfirmOverwrite); // the platform's own question is not ours
        // With an empty selectedFilter the dialog stays on its first filter.
        if (!selectedFilter.isEmpty())
            dlg.selectNameFilter(selectedFilter);
        dlg.selectFile(name);
        // accept() is protected in QFileDialog, hence the call by name. Queued, it runs from the
        // dialog's event loop after the action has returned and ahead of the 200 ms timer.
        const int code = runModal(dlg, [&] { QMetaObject::invokeMethod(&dlg, "accept", Qt::QueuedConnection); });
        return {code, dlg.getSelectedFile(added)};
    }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

TEST_F(SaveDialog, AppendsTheSelectedSuffixAndAsksBeforeOverwriting)
{
    touch(QStringLiteral("part.stl"));
    std::vector<MsgRequest> asked;
    int answer = 0;
    ScopedMsgResponder responder([&](const MsgRequest &r) {
        asked.push_back(r);
        return answer;
    });

    bool added = false;
    // "part" has no suffix and the first filter is "*.stl", so the name becomes part.stl, which
    // exists.
    auto result = save(QStringLiteral("part"), QStringLiteral("*.stl;;*.obj"), QString(), &added);
    EXPECT_EQ(result.first, QDialog::Accepted);
    EXPECT_EQ(result.second, file(QStringLiteral("part.stl")));
    EXPECT_TRUE(added);
    // Stops the test here if nothing was asked, since asked[0] is read next.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, TextMgr::text(22));
    EXPECT_EQ(asked[0].text, TextMgr::text(430).arg(file(QStringLiteral("part.stl"))));
    EXPECT_EQ(asked[0].firstText, TextMgr::text(264)) << "a Yes/No question";

    for (int refusal : {1, 2}) { // No, or the box closed
        // The responder holds answer by reference, so the next question gets this value. A refusal
        // ends the dialog as rejected.
        answer = refusal;
        EXPECT_EQ(save(QStringLiteral("part"), QStringLiteral("*.stl;;*.obj"), QString()).first, QDialog::Rejected);
    }

    // A new name gets its suffix without a question.
    asked.clear();
    result = save(QStringLiteral("fresh"), QStringLiteral("*.stl;;*.obj"), QStringLiteral("*.obj"), &added);
    EXPECT_EQ(result.first, QDialog::Accepted);
    EXPECT_EQ(result.second, file(QStringLiteral("fresh.obj")));
    EXPECT_TRUE(added);
    EXPECT_TRUE(asked.empty());
}

TEST_F(SaveDialog, KnownSuffixesStayAsTyped)
{
    touch(QStringLiteral("part.STL"));
    touch(QStringLiteral("part.obj"));
    std::vector<MsgRequest> asked;
    ScopedMsgResponder responder([&](const MsgRequest &r) {
        asked.push_back(r);
        // 1 is a refusal, so a question asked by mistake would also show as a rejected dialog.
        return 1;
    });
    // The first name differs from the filter's suffix in case alone, the second has the suffix of
    // the filter not selected. Both files exist, yet neither name is completed.
    for (const char *name : {"part.STL", "part.obj"}) {
        // Starts as true, so the false checked below has to be written by the dialog.
        bool added = true;
        const auto result = save(QLatin1String(name), QStringLiteral("*.stl;;*.obj"), QStringLiteral("*.stl"), &added);
        EXPECT_EQ(result.first, QDialog::Accepted) << name;
        EXPECT_EQ(result.second, file(QLatin1String(name))) << name;
        EXPECT_FALSE(added) << name;
    }
    EXPECT_TRUE(asked.empty()) << "no extra question without an appended suffix";
}

TEST_F(SaveDialog, DescriptiveFiltersAppendTheirPattern)
{
    // The first pattern decides when a filter has several, with or without a description around
    // them.
    EXPECT_EQ(FileSaveDlg::suffixOfFilter(QStringLiteral("*.svp")), QStringLiteral("svp"));
    EXPECT_EQ(FileSaveDlg::suffixOfFilter(QStringLiteral("*.stl *.obj")), QStringLiteral("stl"));
    EXPECT_EQ(FileSaveDlg::suffixOfFilter(QStringLiteral("Meshes (*.stl *.obj)")), QStringLiteral("stl"));
    const auto result = save(QStringLiteral("plate"), QStringLiteral("Projects (*.svp)"), QString());
    EXPECT_EQ(result.second, file(QStringLiteral("plate.svp")));
}

TEST_F(SaveDialog, CancelledDialogAsksNothing)
{
    // Built here and not by save(), which accepts the dialog.
    FileSaveDlg dlg(nullptr, QStringLiteral("Save"), m_dir.path(), QStringLiteral("*.stl"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(dlg.acceptMode(), QFileDialog::AcceptSave);
    int asked = 0;
    // The comma counts the question and then returns 0, which would be a yes.
    ScopedMsgResponder responder([&](const MsgRequest &) { return ++asked, 0; });
    const int code = runModal(dlg, [&] {
        saveShot(&dlg, QStringLiteral("toolkit-filesavedlg"));
        dlg.reject();
    });
    EXPECT_EQ(code, QDialog::Rejected);
    EXPECT_EQ(asked, 0);
}

} // namespace
