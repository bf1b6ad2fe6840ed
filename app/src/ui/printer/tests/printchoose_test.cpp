// The send-to-printers dialog against fake printers on loopback: one task to
// several printers, several tasks to one printer, ticking rules, slicing,
// disconnects and the summaries.
#include "MsgDlg.h"
#include "MultiComMgr.h"
#include "MultiSendMgr.h"
#include "PrintChooseDlg.h"
#include "Style.h"
#include "support/PrinterUiTestApp.h"
#include "support/ToolkitTestApp.h"

#include <QApplication>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Writes one file for each name and keeps the matching TaskParams and contents at the same index.
// The files vanish with the temporary directory, so a Tasks object has to live until the sending
// is over.
struct Tasks {
    QTemporaryDir dir;
    std::vector<TaskParams> list;
    std::vector<QByteArray> bytes;
    Tasks(const QStringList& names, int size = 3000)
    {
        for (const QString& n : names) {
            QByteArray data;
            // The bytes step by 7 from the length of the name and wrap at 256: "part.v2.dqz" has
            // 11 characters and starts 11, 18, 25. Names of equal length, such as t1.dqz and
            // t2.dqz, get equal contents.
            for (int i = 0; i < size; ++i)
                data.append(char((i * 7 + n.size()) & 0xff));
            const QString path = dir.filePath(n);
            // Declared inside the loop so that each file is closed, and thereby flushed, before a
            // dialog opens it for sending.
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(data);
            list.push_back({n, path, 280});
            bytes.push_back(data);
        }
    }
};

// While it is in scope it takes the message boxes, stores them and answers 0, so the dialog does
// not wait for a click. The vector stands before the responder because the responder's lambda
// fills it.
struct Summary {
    std::vector<MsgRequest> boxes;
    ScopedMsgResponder responder{[this](const MsgRequest& r) {
        boxes.push_back(r);
        return 0;
    }};
};

// Tells whether the printer received a line that begins with ~M23. Searching backwards from
// position 0 can match only at the start of the line.
bool sawM23(comfake::FakePrinter& fake)
{
    for (const std::string& l : fake.receivedLines())
        if (l.rfind("~M23", 0) == 0)
            return true;
    return false;
}

// A spy stores a signal's arguments as QVariants; this takes the list of task names out of the
// first one.
std::vector<QString> names(const QList<QVariant>& args)
{
    return args.at(0).value<std::vector<QString>>();
}

} // namespace

Q_DECLARE_METATYPE(std::vector<QString>)

TEST(PrintChooseDlg, OneTaskToSeveralPrinters)
{
    ensurePrinterUiApp();
    // The spy finds an argument's type by the name written in the signal, so the list type is
    // registered under that spelling before the spy is made.
    qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
    ConnectedFakes fakes({"FakeA", "FakeB"});
    ASSERT_TRUE(fakes.ok());
    // A function, not a fixed list: each call gives the ids as they are then. It refers to this
    // test's fakes, so every test here installs its own before building a dialog.
    PrintChooseDlg::setConnectedIdsSource([&] { return fakes.ids(); });
    Tasks tasks({"part.v2.dqz"});

    PrintChooseDlg dlg;
    QSignalSpy sent(&dlg, &PrintChooseDlg::taskSendSuccess);
    dlg.addTask(tasks.list);
    // One row for each connected printer. With a single task several rows may stay ticked, unlike
    // with two tasks in the ticking test below.
    ASSERT_EQ(dlg.list()->count(), 2);
    dlg.row(0)->setChecked(true);
    dlg.row(1)->setChecked(true);
    EXPECT_TRUE(dlg.sendButton()->isEnabled());

    {
        // B is out of space: only the failure table, with B's row.
        fakes.fake(1).addKnob({"M28", comfake::Knob::OutOfSpace});
        Summary summary;
        dlg.show();
        dlg.sendToPrinter();
        ASSERT_TRUE(waitFor([&] { return !summary.boxes.empty(); }, 8000));
        ASSERT_EQ(summary.boxes.size(), 1u);
        EXPECT_EQ(summary.boxes[0].title, "Send Task");
        EXPECT_EQ(summary.boxes[0].text, "The Following Tasks Failed to be Sent!");
        // With one task the table is keyed by printer and names the file in full, while the
        // success signal carries the name cut at its first period, "part".
        EXPECT_EQ(summary.boxes[0].rows, (std::map<QString, QString>{{"FakeB", "part.v2.dqz"}}));
        // FakeA did take the file, but with one task a single failed printer is enough to hold
        // back the success signal.
        EXPECT_EQ(sent.count(), 0);
        EXPECT_FALSE(dlg.isVisible());
    }
    {
        // A new Summary for the second round, so the box of the first cannot end the wait. Nothing
        // removes the fault from FakeB, yet this send succeeds: it worked for one transfer only.
        Summary summary;
        dlg.show();
        dlg.sendToPrinter();
        ASSERT_TRUE(waitFor([&] { return !summary.boxes.empty(); }, 8000));
        ASSERT_EQ(sent.count(), 1);
        EXPECT_EQ(names(sent.at(0)), std::vector<QString>({"part"}));
        EXPECT_EQ(summary.boxes[0].text, "Send Task Success! \n Can be Operated on the Printer.");
        EXPECT_FALSE(dlg.isVisible());
    }
    for (int i : {0, 1}) {
        const auto files = fakes.fake(i).files();
        // FakeA received the task in both rounds and still has one file, as the second replaced
        // the first under the same name. FakeB's refused round left nothing behind.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(QByteArray::fromStdString(files.begin()->second), tasks.bytes[0]);
        EXPECT_FALSE(sawM23(fakes.fake(i)));
    }
}

TEST(PrintChooseDlg, FailedPrintersWithTheSameNameKeepARowEach)
{
    ensurePrinterUiApp();
    ConnectedFakes fakes({"Twin", "Twin"});
    ASSERT_TRUE(fakes.ok());
    PrintChooseDlg::setConnectedIdsSource([&] { return fakes.ids(); });
    Tasks tasks({"t.dqz"});
    PrintChooseDlg dlg;
    dlg.addTask(tasks.list);
    ASSERT_EQ(dlg.list()->count(), 2);
    for (int i : {0, 1}) {
        fakes.fake(i).addKnob({"M28", comfake::Knob::OutOfSpace});
        dlg.row(i)->setChecked(true);
    }
    Summary summary;
    dlg.sendToPrinter();
    ASSERT_TRUE(waitFor([&] { return !summary.boxes.empty(); }, 8000));
    // The table is a map by printer label, so two bare "Twin" keys would leave one row. The port
    // tells them apart, and it is read from each fake because it is not fixed in the test.
    const auto& rows = summary.boxes[0].rows;
    ASSERT_EQ(rows.size(), 2u);
    for (int i : {0, 1})
        EXPECT_EQ(rows.count(QString("Twin (127.0.0.1:%1)").arg(fakes.fake(i).port())), 1u);
}

TEST(PrintChooseDlg, APrinterGoneBeforeTheSummaryKeepsItsName)
{
    ensurePrinterUiApp();
    ConnectedFakes fakes({"Stays", "Leaves"});
    ASSERT_TRUE(fakes.ok());
    // Slows down how the second printer takes its data. Together with the 200000 bytes of the task
    // this keeps the transfer running long enough to be interrupted.
    fakes.fake(1).setDataThrottle(5);
    PrintChooseDlg::setConnectedIdsSource([&] { return fakes.ids(); });
    Tasks tasks({"big.dqz"}, 200000);
    PrintChooseDlg dlg;
    dlg.addTask(tasks.list);
    dlg.row(0)->setChecked(true);
    dlg.row(1)->setChecked(true);
    Summary summary;
    dlg.sendToPrinter();
    auto receiving = [&] { return fakes.fake(1).receiving() > 0; };
    // Waits until part of the file has arrived, so that stopping the printer breaks a running
    // transfer and not one that has yet to begin or is already over.
    ASSERT_TRUE(waitFor(receiving, 10000));
    fakes.fake(1).stop();
    ASSERT_TRUE(waitFor([&] { return !summary.boxes.empty(); }, 15000));
    // Only the stopped printer is listed. Its connection is gone by now, so the label cannot
    // depend on the printer still being there when the summary is built.
    EXPECT_EQ(summary.boxes[0].rows, (std::map<QString, QString>{{"Leaves", "big.dqz"}}));
}

TEST(PrintChooseDlg, SeveralTasksToOnePrinter)
{
    ensurePrinterUiApp();
    qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
    // Shared by the three blocks below. Each block connects a new fake printer, so its file count
    // starts at zero. The size leaves time to step in during a transfer.
    Tasks tasks({"t1.dqz", "t2.dqz", "t3.dqz", "t4.dqz"}, 200000);
    {
        // All four reach the printer: one report with every name.
        ConnectedFakes fakes({"Solo"});
        ASSERT_TRUE(fakes.ok());
        PrintChooseDlg::setConnectedIdsSource([&] { return fakes.ids(); });
        PrintChooseDlg dlg;
        QSignalSpy sent(&dlg, &PrintChooseDlg::taskSendSuccess);
        dlg.addTask(tasks.list);
        dlg.row(0)->setChecked(true);
        Summary summary;
        dlg.sendToPrinter();
        ASSERT_TRUE(waitFor([&] { return !summary.boxes.empty(); }, 15000));
        // One signal for the whole sequence, not one for each task, with the names in the order in
        // which the tasks were added.
        ASSERT_EQ(sent.count(), 1);
        EXPECT_EQ(names(sent.at(0)), std::vector<QString>({"t1", "t2", "t3", "t4"}));
        EXPECT_EQ(summary.boxes[0].text, "Send Task Success! \n Can be Operated on the Printer.");
        EXPECT_EQ(fakes.fake(0).files().size(), 4u);
    }
    {
        // The printer goes away during task 2: tasks 2 to 4 are listed.
        ConnectedFakes fakes({"Solo"});
        ASSERT_TRUE(fakes.ok());
        fakes.fake(0).setDataThrottle(5);
        PrintChooseDlg::setConnectedIdsSource([&] { return fakes.ids(); });
        PrintChooseDlg dlg;
        QSignalSpy sent(&dlg, &PrintChooseDlg::taskSendSuccess);
        dlg.addTask(tasks.list);
        dlg.row(0)->setChecked(true);
        Summary summary;
        dlg.sendToPrinter();
        // The tasks go out one after another, so one complete file means that the first is done
        // and the second is next.
        ASSERT_TRUE(waitFor([&] { return fakes.fake(0).files().size() == 1; }, 15000));
        fakes.fake(0).stop();
        ASSERT_TRUE(waitFor([&] { return !summary.boxes.empty(); }, 15000));
        ASSERT_EQ(sent.count(), 1);
        // Unlike one task to several printers, a sequence that breaks off reports both: the signal
        // names what arrived and the table what did not.
        EXPECT_EQ(names(sent.at(0)), std::vector<QString>({"t1"}));
        // Keyed by task here, with the printer as the value, because the printer is the same in
        // each row. Tasks 3 and 4 were never started but count as failed too.
        EXPECT_EQ(summary.boxes[0].rows,
                  (std::map<QString, QString>{{"t2.dqz", "Solo"}, {"t3.dqz", "Solo"}, {"t4.dqz", "Solo"}}));
    }
    {
        // A cancel ends the sequence.
        ConnectedFakes fakes({"Solo"});
        ASSERT_TRUE(fakes.ok());
        fakes.fake(0).setDataThrottle(5);
        PrintChooseDlg::setConnectedIdsSource([&] { return fakes.ids(); });
        PrintChooseDlg dlg;
        QSignalSpy sent(&dlg, &PrintChooseDlg::taskSendSuccess);
        dlg.addTask(tasks.list);
        dlg.row(0)->setChecked(true);
        Summary summary;
        dlg.show();
        dlg.sendToPrinter();
        // Cancel while task 2 is being received.
        auto receiving = [&] { return fakes.fake(0).receiving() > 0; };
        // Both conditions are needed: the complete file shows that the first task is over, and
        // incoming bytes show that the second has really begun.
        ASSERT_TRUE(waitFor([&] { return fakes.fake(0).files().size() == 1 && receiving(); }, 15000));
        MultiSendMgr::instance()->abortMultiSend(fakes.id(0));
        ASSERT_TRUE(waitFor([&] { return sent.count() == 1; }, 15000));
        // A pause of half a second in which a sequence that carried on by mistake would deliver
        // another file; the count below must still be 1.
        waitFor([] { return false; }, 500);
        EXPECT_EQ(names(sent.at(0)), std::vector<QString>({"t1"}));
        EXPECT_EQ(fakes.fake(0).files().size(), 1u);
        EXPECT_FALSE(dlg.isVisible());
    }
}

TEST(PrintChooseDlg, TickingSlicingAndRows)
{
    ensurePrinterUiApp();
    setTestFontLevel(1);
    ConnectedFakes fakes({"Alpha", "<b>Beta</b>", "Gamma"});
    ASSERT_TRUE(fakes.ok());
    PrintChooseDlg::setConnectedIdsSource([&] { return fakes.ids(); });
    Tasks two({"a.dqz", "b.dqz"});
    PrintChooseDlg dlg;

    dlg.addTask({});
    EXPECT_EQ(dlg.list()->count(), 3); // no task: every printer listed
    dlg.row(0)->setChecked(true);
    dlg.sendToPrinter(); // no task: nothing
    // Nothing is expected to happen, so there is no event to wait for: the pause gives an unwanted
    // send time to show itself.
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(fakes.fake(0).files().empty());

    dlg.addTask(two.list);
    dlg.row(0)->setChecked(true);
    dlg.row(1)->setChecked(true);
    // With two tasks there can be only one target, so ticking the second row takes the tick from
    // the first.
    EXPECT_FALSE(dlg.row(0)->getCheckBoxState());
    EXPECT_TRUE(dlg.row(1)->getCheckBoxState());
    dlg.row(1)->setChecked(false);
    EXPECT_FALSE(dlg.sendButton()->isEnabled());
    dlg.sendToPrinter(); // nothing ticked: nothing
    dlg.row(2)->setChecked(true);
    {
        Summary summary;
        // While this source says true, a send is refused with a box that is already there when
        // sendToPrinter returns, so no wait is needed. Setting it to null afterwards lifts the
        // block for later sends.
        PrintChooseDlg::setSlicingSource([] { return true; });
        dlg.sendToPrinter();
        PrintChooseDlg::setSlicingSource(nullptr);
        ASSERT_EQ(summary.boxes.size(), 1u);
        EXPECT_EQ(summary.boxes[0].title, "Error");
        EXPECT_EQ(summary.boxes[0].text, "Please Wait,The File is being Slicing!");
    }
    waitFor([] { return false; }, 200);
    for (int i : {0, 1, 2})
        EXPECT_TRUE(fakes.fake(i).files().empty());

    // Row texts follow the registry's status; names are plain text.
    MultiComMgr* reg = MultiComMgr::instance();
    const std::pair<int, const char*> states[] = {{7, "Sending"}, {6, "Printing"}, {0, "Idle"}};
    for (int i : {0, 1, 2}) {
        // Writing to the registry's data tells nobody, so the row's slot is called by hand to make
        // it read the new state.
        reg->dat(fakes.id(i)).status.state = states[i].first;
        dlg.row(i)->onMachineStatusChanged(fakes.id(i));
        EXPECT_EQ(dlg.row(i)->statusLabel()->text(), states[i].second);
    }
    // Plain text format keeps a printer's name from being read as markup: the tags of
    // "<b>Beta</b>" appear as characters.
    EXPECT_EQ(dlg.row(1)->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dlg.row(1)->modelLabel()->text(), "Lirra Ultra");
    dlg.show();
    waitFor([] { return false; }, 200);
    EXPECT_EQ(dlg.row(1)->nameLabel()->text(), "<b>Beta</b>");
    saveShot(&dlg, "printer-sendtask");
    // While a send runs the rows stay as readable as in any other list:
    // dark text on a light ground, the ticked row light on its highlight.
    const QString styleBefore = qApp->styleSheet();
    const auto expectReadable = [&](const char* setting) {
        // Adding the tasks again rebuilds the rows, so they are created under the style sheet in
        // force. Row 2 is then selected to cover the highlighted look, and the list is disabled as
        // it is during a send.
        dlg.addTask(two.list); // fresh rows
        dlg.list()->setCurrentRow(2);
        dlg.list()->setEnabled(false);
        waitFor([] { return false; }, 100);
        saveShot(&dlg, QStringLiteral("printer-sendtask-sending-%1").arg(setting));
        for (int i : {0, 1, 2}) {
            // The text against the ground it stands on, in grey levels.
            const QImage shot = dlg.list()->viewport()->grab(dlg.list()->visualItemRect(dlg.list()->item(i)))
                                    .toImage();
            // Counts the pixels of each grey level, 0 to 255, in the picture of one row.
            QMap<int, int> counts;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    ++counts[qGray(shot.pixel(x, y))];
            // The ground is the most frequent level. Starting at 0 works even without a black
            // pixel, since value() gives 0 for a missing level and any level found beats that.
            int ground = 0;
            for (auto it = counts.begin(); it != counts.end(); ++it)
                if (it.value() > counts.value(ground))
                    ground = it.key();
            // The text is taken to be the level farthest from the ground, and levels with 20
            // pixels or fewer are passed over as stray. On a ground of 250, text at 60 gives 190
            // and passes, while pale text at 170 gives 80 and fails.
            int farthest = 0;
            for (auto it = counts.begin(); it != counts.end(); ++it)
                if (it.value() > 20)
                    farthest = std::max(farthest, std::abs(it.key() - ground));
            EXPECT_GT(farthest, 110) << setting << ": row " << i << " cannot be read while the list is busy";
        }
        dlg.list()->setEnabled(true);
    };
    expectReadable("plain");
    qApp->setStyleSheet(Style::labelStyle() + Style::listStyle(32)); // the program's own
    expectReadable("styled");
    // The style sheet belongs to the application, so the earlier one returns before other tests
    // build their widgets.
    qApp->setStyleSheet(styleBefore);
    dlg.hide();
    for (int i : {0, 1, 2})
        reg->dat(fakes.id(i)).status.state = 0;

    // A printer that disconnects loses its row.
    fakes.drop(0);
    EXPECT_TRUE(waitFor([&] { return dlg.list()->count() == 2; }, 5000));
    // The remaining rows move up, so index 0 must now belong to another printer; the count alone
    // would not show which row went.
    EXPECT_NE(dlg.row(0)->id(), fakes.id(0));
}
