// The single-printer manager against the fake printer: connecting, the
// start-print task end to end, refusals, the position query after homing, a
// late disconnect request, a slow connect, a cancelled upload and ending the
// thread.
#include "TaskMgr.h"
#include "TaskStartPrint.h"
#include "support/GatedPrinter.h"
#include "support/ManagerFixture.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>

using Manager = ManagerTest;
using comfake::FakePrinter;

namespace {

void ensureTaskThread()
{
    static const bool started = (TaskMgr::instance()->init(nullptr), true);
    (void)started;
}

} // namespace

TEST_F(Manager, StartPrintTaskSendsTheFileEndToEnd)
{
    QSignalSpy states(m, &ComMgr::statusUpdated);
    connectFake();
    EXPECT_TRUE(m->isConnect());
    EXPECT_FALSE(m->connect("127.0.0.1", 1)); // one printer at a time
    com::usb_dev last{};
    EXPECT_FALSE(m->isConnectUsb(last));
    EXPECT_EQ(m->updateFirmware("/nonexistent", 1, nullptr, nullptr), 1); // refused while connected

    QTemporaryDir dir;
    QByteArray data(300 * 1024, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 131 + i / 977) & 0xff);
    QFile file(dir.filePath("part.dqz"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();

    ensureTaskThread();
    qRegisterMetaType<TaskBase*>("TaskBase*");
    TaskStartPrint task;
    task.setArgs(file.fileName(), "part.dqz", true);
    task.moveToThread(TaskMgr::instance());
    QList<int> percents;
    QStringList texts;
    QObject ctx;
    QObject::connect(TaskMgr::instance(), &TaskMgr::taskUpdated, &ctx, [&](TaskBase*, TaskStatus s) {
        percents << s.percent;
        texts << s.text;
    });
    QSignalSpy stopped(TaskMgr::instance(), &TaskMgr::taskStoped);
    QSignalSpy finished(TaskMgr::instance(), &TaskMgr::taskFinished);
    states.clear();
    fake.setDataThrottle(40); // long enough for progress reports on the way
    ASSERT_TRUE(TaskMgr::instance()->doTask(&task));
    ASSERT_TRUE(waitUntil([&] { return stopped.count() == 1; }, 15000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(task.resultCode(), 0);

    const auto files = fake.files();
    ASSERT_EQ(files.count("0:/user/part.dqz"), 1u);
    EXPECT_TRUE(files.at("0:/user/part.dqz") == data.toStdString());
    EXPECT_EQ(count("~M23 0:/user/part.dqz"), 1); // and started
    // The spies count on the task thread; the progress comes queued.
    ASSERT_TRUE(waitUntil([&] { return !percents.isEmpty() && percents.last() == 100; }, 2000));
    ASSERT_GE(percents.size(), 2);
    EXPECT_LE(*std::max_element(percents.begin(), percents.end() - 1), 99);
    EXPECT_TRUE(texts.first().startsWith("Sending print file... ("));
    EXPECT_TRUE(texts.first().endsWith("KB/S)")) << texts.first().toStdString();
    EXPECT_EQ(texts.last(), "Sending print file... "); // no rate with the last report
    // Before the upload, the printer is shown busy.
    ASSERT_GE(states.count(), 1);
    EXPECT_EQ(states.at(0).at(0).value<ComStatus>().state, 1);

    ASSERT_TRUE(m->disconnect());
    ASSERT_TRUE(waitUntil([&] { return course.names.contains("changed(0)"); }, 5000));
    EXPECT_EQ(course.names.mid(2), QStringList({"disconnected", "changed(0)"}));
    EXPECT_FALSE(m->isConnect());
    EXPECT_EQ(fake.receivedLines().back(), "~M602");
    EXPECT_FALSE(m->disconnect());
}

TEST_F(Manager, WithoutPrinterCommandsAreRefused)
{
    EXPECT_FALSE(m->isConnect());
    EXPECT_FALSE(m->putCmd(new ComGetStatus, 3, false));
    TaskStartPrint task;
    task.setArgs("/nonexistent", "x.dqz", false);
    QSignalSpy errored(&task, &TaskBase::errored);
    task.run(); // ends at once: the command was refused and reported so
    EXPECT_EQ(task.resultCode(), -1);
    ASSERT_EQ(errored.count(), 1);
    EXPECT_EQ(errored.at(0).at(0).value<TaskError>().message,
              "Failed to send the print file. Check the connection and try again.");

    // A refused connect: no printer on the port.
    FakePrinter gone;
    ASSERT_TRUE(gone.start());
    const unsigned short port = gone.port();
    gone.stop();
    ASSERT_TRUE(m->connect("127.0.0.1", port));
    ASSERT_TRUE(waitUntil([&] { return !course.names.isEmpty(); }, 8000));
    EXPECT_EQ(course.names, QStringList({"done(0)"}));
    EXPECT_FALSE(m->isConnect());
}

TEST_F(Manager, EndOfHomingAsksForThePosition)
{
    connectFake();
    ASSERT_TRUE(waitUntil([&] { return count("~M114") == 1; }, 2000));
    ComDatMgr* dat = ComDatMgr::instance();
    ComStatus s;
    s.state = 3;
    dat->onStatusUpdated(s);
    dat->onStatusUpdated(s); // 3 to 3: nothing
    s.state = 0;
    dat->onStatusUpdated(s); // homing ended
    dat->onStatusUpdated(s);
    ASSERT_TRUE(waitUntil([&] { return count("~M114") == 2; }, 3000));
    QThread::msleep(600);
    EXPECT_EQ(count("~M114"), 2);
}

// A disconnect that comes while the loop is already ending because of
// failures: the loop gives up without seeing it, and the leftover request
// does not end the next connection.
TEST_F(Manager, LateDisconnectDoesNotEndTheNextConnection)
{
    // A USB printer whose failing commands wait at a gate, so the request
    // can be made while the fourth failure is on its way.
    GatedPrinter* printer = nullptr;
    ComConnection::setTransportFactory([&](const ComConnectionInfo&, const std::string&) {
        printer = new GatedPrinter;
        return printer;
    });
    com::usb_dev device{};
    std::strcpy(device.product, "Gated");
    ASSERT_TRUE(m->connect(device));
    ASSERT_TRUE(waitUntil([&] { return course.names.contains("changed(1)"); }, 5000));
    com::usb_dev last{};
    EXPECT_TRUE(m->isConnectUsb(last));
    EXPECT_STREQ(last.product, "Gated");
    printer->failing = true;
    printer->gate.release(3);
    ASSERT_TRUE(printer->entered.tryAcquire(4, 8000));
    EXPECT_TRUE(m->disconnect()); // too late: the fourth failure ends the loop
    printer->gate.release(1);
    ASSERT_TRUE(waitUntil([&] { return course.names.contains("changed(0)"); }, 5000));
    EXPECT_EQ(course.names, QStringList({"done(1)", "changed(1)", "errored:Network error!", "changed(0)"}));

    course.names.clear();
    ASSERT_TRUE(m->connect(device));
    ASSERT_TRUE(waitUntil([&] { return course.names.contains("changed(1)"); }, 5000));
    waitUntil([] { return false; }, 600);
    EXPECT_TRUE(m->isConnect());
    EXPECT_EQ(course.names, QStringList({"done(1)", "changed(1)"}));
    ASSERT_TRUE(m->disconnect());
    ASSERT_TRUE(waitUntil([&] { return course.names.contains("changed(0)"); }, 5000));
    ComConnection::setTransportFactory(nullptr);
}

// Callers on other threads are not held up by a printer that is slow to
// connect: the manager's lock is not held across the connect.
TEST_F(Manager, SlowConnectBlocksNoCaller)
{
    GatedPrinter* printer = nullptr;
    ComConnection::setTransportFactory([&](const ComConnectionInfo&, const std::string&) {
        printer = new GatedPrinter;
        printer->holdConnect = true;
        return printer;
    });
    ASSERT_TRUE(m->connect("127.0.0.1", 1));
    ASSERT_TRUE(waitUntil([&] { return printer && printer->entered.tryAcquire(1); }, 5000));
    // The connect is on its way; every call answers without waiting for it.
    std::atomic<int> answers{0};
    QThread* caller = QThread::create([&] {
        answers += m->isConnect() ? 0 : 1;
        answers += m->connect("127.0.0.1", 2) ? 0 : 1; // one request at a time
        answers += m->putCmd(new ComGetStatus, 3, false) ? 0 : 1;
        m->abortStartPrint();
        answers += m->disconnect() ? 0 : 1;
        answers += m->updateFirmware("/nonexistent", 1, nullptr, nullptr) == 1 ? 1 : 0;
    });
    caller->start();
    const bool returned = caller->wait(5000);
    printer->connectGate.release();
    caller->wait();
    delete caller;
    EXPECT_TRUE(returned);
    EXPECT_EQ(answers, 5);
    ASSERT_TRUE(waitUntil([&] { return course.names.contains("changed(1)"); }, 5000));
    ASSERT_TRUE(m->disconnect());
    ASSERT_TRUE(waitUntil([&] { return course.names.contains("changed(0)"); }, 5000));
    ComConnection::setTransportFactory(nullptr);
}

// A cancelled upload counts as a success: the task ends as aborted and the
// printer stays connected. The printer takes a second to open the file, and
// the cancel comes meanwhile, before any of the file's bytes: a cancel after
// much of the file went into the socket's buffers may be read by the printer
// as part of the file, and the upload then ends only after its closing
// answer's time-out (its own 10 s and 4 s more), still as a cancel.
TEST_F(Manager, CancelledUploadKeepsTheConnection)
{
    connectFake();
    QTemporaryDir dir;
    QFile file(dir.filePath("big.dqz"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(400 * 1024, 'x'));
    file.close();
    fake.setDataThrottle(40);
    fake.addKnob({"M28", comfake::Knob::Delay, 1000});
    ensureTaskThread();
    TaskStartPrint task;
    // However the test ends, the task thread is done with the task first.
    struct TaskEnd {
        ~TaskEnd() { TaskMgr::instance()->waitTask(30000); }
    } taskEnd;
    task.setArgs(file.fileName(), "big.dqz", false);
    task.moveToThread(TaskMgr::instance());
    QSignalSpy aborted(&task, &TaskBase::aborted);
    QSignalSpy errored(&task, &TaskBase::errored);
    ASSERT_TRUE(TaskMgr::instance()->doTask(&task));
    ASSERT_TRUE(waitUntil([&] { return count("~M28 409600 0:/user/big.dqz") == 1; }, 5000));
    task.abort();
    ASSERT_TRUE(waitUntil([&] { return !TaskMgr::instance()->isBusy(); }, 20000));
    EXPECT_EQ(task.resultCode(), 15);
    EXPECT_EQ(aborted.count(), 1);
    EXPECT_EQ(errored.count(), 0);
    EXPECT_EQ(fake.files().count("0:/user/big.dqz"), 0u);
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(m->isConnect());
    EXPECT_EQ(course.names, QStringList({"done(1)", "changed(1)"}));
}

// Last: the thread does not come back.
TEST_F(Manager, ExitWhileIdleEndsAtOnce)
{
    ASSERT_FALSE(m->isConnect());
    EXPECT_TRUE(m->exit(100));
    EXPECT_TRUE(m->isFinished());
}
