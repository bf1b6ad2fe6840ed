/*
 * Sends one file to several printers at once through MultiSendMgr and checks the outcome sets, the
 * limit on parallel uploads and the reported progress. Plate starts the fake printers, opens a
 * connection to each through a MultiComMgr and returns only when they are ready or a wait has run
 * out; the sender then works on the connection ids. The outcome arrives once, as a
 * MultiCmdExecInfo carried by sendMultiGcodeDone. What a printer really received is read from its
 * own log and files. The current machine source and the transport factory are process-wide, so
 * each test sets the ones it depends on.
 */
#include "ComCmd.h"
#include "FakePrinter.h"
#include "MultiComMgr.h"
#include "MultiSendMgr.h"
#include "support/PrinterTestApp.h"

#include <QDateTime>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using comfake::FakeConfig;
using comfake::FakePrinter;

namespace {

// Creates a temporary file of the given size and returns its path; the caller removes it with
// unlink. The bytes follow i * 7 + 3 modulo 256, so they begin 3, 10, 17 and repeat every 256
// bytes, which lets a comparison notice most shifted or missing pieces.
std::string writeFile(size_t size)
{
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/multisendXXXXXX";
    int fd = mkstemp(path);
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = char(i * 7 + 3);
    EXPECT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
    close(fd);
    return path;
}

// Times (ms) of the lines of a fake's log that start with the given text.
std::vector<qint64> timesOf(const FakePrinter& fake, const std::string& what)
{
    std::vector<qint64> times;
    for (const std::string& line : fake.log()) {
        // "YYYY-MM-DD HH:MM:SS.mmm #client line"
        const std::string::size_type hash = line.find(" #");
        // Skips the " #" and finds the space after the client, so the command starts at text + 1.
        // In "... #1 ~M28 300000" the comparison with "~M28" begins at the tilde. If hash is npos,
        // the sum wraps round to 1 and the search is harmless; the next test rejects the line.
        const std::string::size_type text = line.find(' ', hash + 2);
        if (hash == std::string::npos || text == std::string::npos || line.compare(text + 1, what.size(), what) != 0)
            continue;
        // Everything before " #" is the timestamp. Milliseconds are kept because uploads on
        // different printers are ordered by them.
        const QDateTime t = QDateTime::fromString(QString::fromStdString(line.substr(0, hash)), "yyyy-MM-dd HH:mm:ss.zzz");
        times.push_back(t.toMSecsSinceEpoch());
    }
    return times;
}

// A set of running fake printers with their open connections; ids[i] belongs to fakes[i]. Members
// are destroyed in reverse order, so the registry goes before the printers it talks to.
struct Plate {
    std::vector<std::unique_ptr<FakePrinter>> fakes;
    MultiComMgr registry;
    QList<int> ids;

    explicit Plate(const std::vector<const char*>& types)
    {
        ComConnection::setTransportFactory(nullptr);
        // The spy exists before the first connection is opened, so no early result can be missed.
        QSignalSpy finished(&registry, &MultiComMgr::connectFinished);
        for (const char* type : types) {
            FakeConfig cfg;
            cfg.machineType = type;
            fakes.emplace_back(new FakePrinter(cfg));
            EXPECT_TRUE(fakes.back()->start());
            fakes.back()->addKnob({"M29", comfake::Knob::Delay, 300, 100});
            ids << registry.openConnection("127.0.0.1", fakes.back()->port());
        }
        // EXPECT is used throughout because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(waitUntil([&] { return finished.count() == int(types.size()); }, 8000));
        for (const auto& args : finished)
            EXPECT_TRUE(args.at(1).toBool()) << "connection " << args.at(0).toInt() << " failed";
        // A finished connection attempt is not taken as readiness. The registry is asked until it
        // lists as many ready connections as there are printers.
        EXPECT_TRUE(waitUntil([&] {
            std::vector<int> ready;
            registry.getReadyConnections(ready);
            return ready.size() == types.size();
        }, 5000));
    }
    // Ends the connections while the fakes are still alive.
    ~Plate() { registry.exit(2000); }
};

const char* kUltra = "Brenthaval Lirra Ultra"; // catalogue machine 20
const char* k6K = "Brenthaval Lirra 6K";       // catalogue machine 21

} // namespace

TEST(MultiSend, SevenPrintersFiveAtATime)
{
    ensurePrinterTestApp();
    MultiSendMgr::setCurrentMachineSource([] { return 20; });
    // Seven printers match the current machine 20. The last one is machine 21 and must be skipped,
    // not counted as failed.
    Plate plate({kUltra, kUltra, kUltra, kUltra, kUltra, kUltra, kUltra, k6K});
    // Declared after the plate, so it is destroyed before the registry it points to.
    MultiSendMgr sender(&plate.registry);
    QSignalSpy done(&sender, &MultiSendMgr::sendMultiGcodeDone);
    QSignalSpy progress(&sender, &MultiSendMgr::sendPrecentChanged);
    const std::string file = writeFile(300000);
    ASSERT_TRUE(sender.sendMultiGcode(plate.ids, QString::fromStdString(file), "part.dqz", false));
    EXPECT_TRUE(sender.isBusy());
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }, 20000));
    EXPECT_FALSE(sender.isBusy());
    const auto info = done.at(0).at(0).value<MultiCmdExecInfo>();
    EXPECT_EQ(info.succeeded.size(), 7);
    EXPECT_EQ(info.skipped, QSet<int>({plate.ids.last()})); // another printer model
    EXPECT_TRUE(info.failed.isEmpty());

    // At most five uploads open at once (between "~M28" and "~M29").
    std::vector<std::pair<qint64, int>> events;
    // Only the seven matching printers are examined; the eighth got no upload and would fail the
    // size checks.
    for (size_t i = 0; i < 7; ++i) {
        const auto opened = timesOf(*plate.fakes[i], "~M28");
        const auto closed = timesOf(*plate.fakes[i], "~M29");
        ASSERT_EQ(opened.size(), 1u);
        ASSERT_EQ(closed.size(), 1u);
        // An opening counts +1 and a closing -1, so a running sum over the sorted events gives the
        // number of uploads open at each moment.
        events.push_back({opened[0], +1});
        events.push_back({closed[0], -1});
        EXPECT_TRUE(timesOf(*plate.fakes[i], "~M23").empty()); // upload only
        std::string bytes;
        {
            std::FILE* f = std::fopen(file.c_str(), "rb");
            bytes.resize(300000);
            EXPECT_EQ(std::fread(&bytes[0], 1, bytes.size(), f), bytes.size());
            std::fclose(f);
        }
        EXPECT_EQ(plate.fakes[i]->files()["0:/user/part.dqz"], bytes);
    }
    // Within the same millisecond closings sort before openings. With five open, one ending and
    // one starting then counts 4, 5; the other order would give 6 and break the limit without
    // cause.
    std::sort(events.begin(), events.end(), [](auto a, auto b) { return a.first != b.first ? a.first < b.first : a.second < b.second; });
    int open = 0, most = 0;
    for (auto& e : events)
        most = std::max(most, open += e.second);
    // Equality checks both sides: the limit is never exceeded, and five uploads really do run
    // together.
    EXPECT_EQ(most, 5);
    // Progress of a multi-send is reported under the smallest id.
    for (const auto& args : progress)
        if (args.at(1).toInt() > 0)
            EXPECT_EQ(args.at(0).toInt(), plate.ids.first());
    unlink(file.c_str());
}

TEST(MultiSend, APrinterLostMidUploadFails)
{
    ensurePrinterTestApp();
    MultiSendMgr::setCurrentMachineSource([] { return 20; });
    Plate plate({kUltra, kUltra, kUltra});
    MultiSendMgr sender(&plate.registry);
    QSignalSpy done(&sender, &MultiSendMgr::sendMultiGcodeDone);
    const std::string file = writeFile(100000);
    ASSERT_TRUE(sender.sendMultiGcode(plate.ids, QString::fromStdString(file), "part.dqz", true));
    // The printer is stopped only after its log shows the start of the upload, so the loss falls
    // in the transfer and not before it.
    ASSERT_TRUE(waitUntil([&] { return !timesOf(*plate.fakes[1], "~M28").empty(); }, 5000));
    plate.fakes[1]->stop();
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }, 20000));
    const auto info = done.at(0).at(0).value<MultiCmdExecInfo>();
    // Losing one printer must not disturb the other two, which still finish and are listed as
    // succeeded.
    EXPECT_EQ(info.failed, QSet<int>({plate.ids[1]}));
    EXPECT_EQ(info.succeeded, QSet<int>({plate.ids[0], plate.ids[2]}));
    EXPECT_FALSE(timesOf(*plate.fakes[0], "~M23").empty()); // print started
    unlink(file.c_str());
}

// A send that ends reports 100: the delivered printers count in full, and a
// printer that failed leaves the combined bar instead of holding it short
// (it is reported in the outcome). A single printer ends on its own 100.
TEST(MultiSend, ACompletedSendEndsAt100)
{
    ensurePrinterTestApp();
    MultiSendMgr::setCurrentMachineSource([] { return 20; });
    const std::string file = writeFile(100000); // sent in well under half a second
    struct Row {
        const char* name;
        int printers;
        int failing; // index of the printer that refuses the file, or -1
    };
    const Row rows[] = {
        {"five printers, one refuses", 5, 2},
        {"five printers", 5, -1},
        {"one printer", 1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Plate plate(std::vector<const char*>(size_t(row.printers), kUltra));
        // This knob on M28 makes the chosen printer refuse the file at the start of its upload.
        if (row.failing >= 0)
            plate.fakes[size_t(row.failing)]->addKnob({"M28", comfake::Knob::AckExtraDot});
        MultiSendMgr sender(&plate.registry);
        QSignalSpy done(&sender, &MultiSendMgr::sendMultiGcodeDone);
        QSignalSpy progress(&sender, &MultiSendMgr::sendPrecentChanged);
        ASSERT_TRUE(sender.sendMultiGcode(plate.ids, QString::fromStdString(file), "part.dqz", false));
        ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }, 20000));
        const auto info = done.at(0).at(0).value<MultiCmdExecInfo>();
        // With five printers and one refusing, four remain; without a failing one the count is the
        // full number.
        EXPECT_EQ(info.succeeded.size(), row.printers - (row.failing >= 0 ? 1 : 0));
        if (row.failing >= 0)
            EXPECT_EQ(info.failed, QSet<int>({plate.ids[row.failing]}));
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last().at(1).toInt(), 100);
    }
    unlink(file.c_str());
}

TEST(MultiSend, AbortAllCancelsRunningAndDropsWaiting)
{
    ensurePrinterTestApp();
    MultiSendMgr::setCurrentMachineSource([] { return 20; });
    struct SlowUpload : ScriptedPrinter {
        int com_send_file(const std::string&, const std::string&, com::ProgressFn, void*, int,
                          const std::string&, int) override
        {
            // Drops a cancel left from before, so that only an abort arriving during this upload
            // can stop it.
            clearCancel();
            // Runs for up to 300 rounds of 10 ms, about three seconds, far longer than the pause
            // before the abort.
            for (int i = 0; i < 300 && !cancelled(); ++i)
                QThread::msleep(10);
            return cancelled() ? 15 : 0;
        }
    };
    ComConnection::setTransportFactory([](const ComConnectionInfo&, const std::string&) { return new SlowUpload; });
    MultiComMgr registry;
    QSignalSpy up(&registry, &MultiComMgr::connectStateChanged);
    QList<int> ids;
    // The factory supplies the transport, so nothing has to listen on ports 1 to 7; they only give
    // each connection its own address.
    for (int i = 0; i < 7; ++i)
        ids << registry.openConnection("127.0.0.1", quint16(1 + i));
    ASSERT_TRUE(waitUntil([&] { return up.count() == 7; }, 5000));
    MultiSendMgr sender(&registry);
    QSignalSpy done(&sender, &MultiSendMgr::sendMultiGcodeDone);
    ASSERT_TRUE(sender.sendMultiGcode(ids, "/tmp/x", "x.dqz", false));
    QThread::msleep(200); // the five uploads are running
    // Here -1 stands for the whole send instead of a single connection id.
    sender.abortMultiSend(-1);
    ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }, 5000));
    const auto info = done.at(0).at(0).value<MultiCmdExecInfo>();
    // Of seven printers five were uploading and two still waiting, so five are cancelled.
    EXPECT_EQ(info.cancelled.size(), 5);
    EXPECT_TRUE(info.succeeded.isEmpty());
    EXPECT_TRUE(info.failed.isEmpty()); // the two waiting ones get no outcome
    registry.exit(1000);
    ComConnection::setTransportFactory(nullptr);
}

TEST(MultiSend, NoPrinterOfTheCurrentModel)
{
    ensurePrinterTestApp();
    // The only printer is machine 20, so nothing is left to send to when the current machine is
    // 21.
    MultiSendMgr::setCurrentMachineSource([] { return 21; });
    Plate plate({kUltra});
    MultiSendMgr sender(&plate.registry);
    QSignalSpy started(&sender, &MultiSendMgr::sendMultiGcodeStart);
    QSignalSpy done(&sender, &MultiSendMgr::sendMultiGcodeDone);
    EXPECT_FALSE(sender.sendMultiGcode(plate.ids, "/tmp/x", "x.dqz", false));
    EXPECT_FALSE(sender.isBusy());
    // The refusal is told by the return value alone: neither a start nor a done signal is emitted.
    EXPECT_EQ(started.count() + done.count(), 0);
}
