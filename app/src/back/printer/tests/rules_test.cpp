/*
 * Exercises the printer rules, the command queue and single commands without a real device. The
 * rule tests compare plain functions with fixed inputs, and the queue test pushes and pops shared
 * command objects. The remaining tests destroy or execute a command, with a ScriptedPrinter as its
 * transport where one is needed and one overridden method to force the outcome. Those tests call
 * ensurePrinterTestApp() before they make a command.
 */
#include "ComCmdQue.h"
#include "DataMgr.h"
#include "PrinterRules.h"
#include "support/PrinterTestApp.h"

#include <QElapsedTimer>
#include <cstring>
#include <gtest/gtest.h>

TEST(PrinterRules, MachineStateFromStatusAndMoveMode)
{
    struct Row { const char* status; const char* move; int state; };
    // The rows fix which text wins: ERROR beats HOMING (2, not 3), and HOMING beats READY and
    // BUILDING_ONBOARD (3). PAUSED gives 4 while building from SD but 1 when the status is READY.
    // Lower-case "ready" and empty texts end at 0.
    const Row rows[] = {
        {"READY", "READY", 0},         {"READY", "HOMING", 3},          {"READY", "PAUSED", 1},
        {"BUSYING", "READY", 1},       {"ERROR", "HOMING", 2},          {"BUILDING_FROM_SD", "PAUSED", 4},
        {"BUILDING_FROM_SD", "WAIT_ON_TOOL", 5}, {"BUILDING_FROM_SD", "WAIT_ON_PLATFORM", 5},
        {"BUILDING_FROM_SD", "READY", 6}, {"BUILDING_ONBOARD", "HOMING", 3}, {"BUILDING_ONBOARD", "READY", 0},
        {"ready", "READY", 0},         {"", "", 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(machineState(r.status, r.move), r.state) << r.status << "/" << r.move;
}

TEST(PrinterRules, ProgressPercent)
{
    EXPECT_EQ(progressPercent(50, 200), 25);
    // 1 of 3 is 33.3 percent, reported as the whole number 33.
    EXPECT_EQ(progressPercent(1, 3), 33);
    // A total of zero or below gives 0, so there is no division by zero and no negative
    // percentage.
    EXPECT_EQ(progressPercent(5, 0), 0);
    EXPECT_EQ(progressPercent(5, -1), 0);
    EXPECT_EQ(progressPercent(200, 200), 100);
}

TEST(PrinterRules, CatalogueIdOfAReportedType)
{
    QList<DatMachine> catalogue;
    DatMachine a;
    a.id = 20;
    a.fullName = "Brenthaval Lirra Ultra";
    DatMachine b = a;
    b.id = 30; // a second record with the same name: the later wins
    DatMachine c;
    c.id = 21;
    c.fullName = "Brenthaval Lirra 6K";
    // b goes in last, behind c, so a search that stopped at the first matching name would return
    // 20 and fail.
    catalogue << a << c << b;
    EXPECT_EQ(machineIdOfType(catalogue, "Brenthaval Lirra Ultra"), 30);
    EXPECT_EQ(machineIdOfType(catalogue, "Brenthaval Lirra 6K"), 21);
    // The whole name must match exactly: a trailing space or another letter case gives -1.
    EXPECT_EQ(machineIdOfType(catalogue, "Brenthaval Lirra 6K "), -1);
    EXPECT_EQ(machineIdOfType(catalogue, "brenthaval lirra 6k"), -1);
}

TEST(CommandQueue, PriorityThenArrivalAndDuplicates)
{
    ComGetStatus a, b;
    ComGetPopup popup;
    // Two separate status requests count as duplicates because they ask for the same thing; a
    // popup request does not.
    EXPECT_TRUE(a.isDup(&b));
    EXPECT_FALSE(a.isDup(&popup));

    ComCmdQue q;
    auto status1 = QSharedPointer<ComCmd>(new ComGetStatus);
    auto popup5 = QSharedPointer<ComCmd>(new ComGetPopup);
    auto pause3 = QSharedPointer<ComCmd>(new ComPausePrint);
    auto abort3 = QSharedPointer<ComCmd>(new ComAbortPrint);
    // The smaller number leaves first, so the two commands at 3 overtake the two at 5 that were
    // pushed earlier. Equal numbers leave in order of arrival. Five pushes leave four entries,
    // because the second status request is refused.
    q.pushBack(status1, 5, true);
    q.pushBack(popup5, 5, true);
    q.pushBack(pause3, 3, false);
    q.pushBack(abort3, 3, false);
    q.pushBack(QSharedPointer<ComCmd>(new ComGetStatus), 5, true); // dropped: one already waits
    EXPECT_EQ(q.size(), 4);
    EXPECT_EQ(q.popFront(1), pause3);
    EXPECT_EQ(q.popFront(1), abort3);
    EXPECT_EQ(q.popFront(1), status1);
    EXPECT_EQ(q.popFront(1), popup5);

    // A pop waits its time-out even when an entry is already there.
    q.pushBack(status1, 5, true);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(q.popFront(100), status1);
    // The bound is 90 rather than 100, so a wait that ends slightly early still passes.
    EXPECT_GE(clock.elapsed(), 90);
    // With nothing queued, the pop returns a null pointer once its time is up.
    EXPECT_TRUE(q.popFront(20).isNull());
}

TEST(StartPrintCommand, DestroyedUnexecutedTellsItsWaiters)
{
    ensurePrinterTestApp();
    auto* cmd = new ComStartPrint("/tmp/x", "x.dqz", true, nullptr, nullptr);
    QSignalSpy errored(cmd, &ComStartPrint::execErrored);
    QSignalSpy stopped(cmd, &ComStartPrint::execStoped);
    // exec() was not called, so both signals must come from the destructor. The spies keep what
    // they recorded after the sender is gone.
    delete cmd;
    // ASSERT, not EXPECT: at(0) on an empty spy would be out of range.
    ASSERT_EQ(errored.count(), 1);
    EXPECT_EQ(errored.at(0).at(0).toString(), "Failed to send the print file. Check the connection and try again.");
    EXPECT_EQ(stopped.count(), 1); // every waiter ends
}

TEST(StartPrintCommand, OutcomeSignals)
{
    ensurePrinterTestApp();
    struct Row { int code; int aborted; int errored; const char* text; };
    // Columns are the send result, the expected counts of execAborted and execErrored, and the
    // error text. Code 15 is an abort and raises no error, 16 has its own message, and 14 gets the
    // general one.
    const Row rows[] = {{0, 0, 0, ""}, {15, 1, 0, ""},
                        {16, 0, 1, "Insufficient storage space on the printer's TF card."},
                        {14, 0, 1, "Failed to send the print file. Check the connection and try again."}};
    for (const Row& r : rows) {
        // Replaces the file transfer alone, so the chosen code reaches the command while the rest
        // of the scripted printer behaves normally.
        struct UploadResult : ScriptedPrinter {
            int code = 0;
            int com_send_file(const std::string&, const std::string&, com::ProgressFn, void*, int,
                              const std::string&, int) override { return code; }
        } printer;
        printer.code = r.code;
        ComStartPrint cmd("/tmp/x", "x.dqz", false, nullptr, nullptr);
        QSignalSpy started(&cmd, &ComStartPrint::execStarted);
        QSignalSpy aborted(&cmd, &ComStartPrint::execAborted);
        QSignalSpy errored(&cmd, &ComStartPrint::execErrored);
        QSignalSpy stopped(&cmd, &ComStartPrint::execStoped);
        EXPECT_EQ(cmd.exec(&printer)->code, r.code);
        EXPECT_EQ(started.count(), 1);
        EXPECT_EQ(aborted.count(), r.aborted);
        ASSERT_EQ(errored.count(), r.errored);
        if (r.errored)
            EXPECT_EQ(errored.at(0).at(0).toString(), r.text);
        // execStoped comes exactly once whatever the outcome, so a waiter may rely on it alone.
        EXPECT_EQ(stopped.count(), 1);
    }
}

TEST(InfoCommand, UnknownPrinterTypeIsRefused)
{
    ensurePrinterTestApp();
    struct OtherType : ScriptedPrinter {
        int com_readline(char* line, int size, int& len, int t) override
        {
            // The base supplies the line and just the type line is rewritten. The comma keeps the
            // copy and the new length under the same if, so len matches the replaced text.
            int rc = ScriptedPrinter::com_readline(line, size, len, t);
            if (rc == 0 && std::string(line).rfind("Machine Type:", 0) == 0)
                std::strcpy(line, "Machine Type: Somebody Else's Printer"), len = int(std::strlen(line));
            return rc;
        }
    } printer;
    ComGetInfo info;
    EXPECT_EQ(info.exec(&printer)->code, 1);
    EXPECT_EQ(info.m_ret.machineId, -1);
    ScriptedPrinter known;
    ComGetInfo info2;
    EXPECT_EQ(info2.exec(&known)->code, 0);
    // The script reports "Brenthaval Lirra Ultra", which resolves to 20; the name comes from the
    // reply's "Machine Name" line.
    EXPECT_EQ(info2.m_ret.machineId, 20);
    EXPECT_EQ(info2.m_ret.machineName, "Scripted");
}
