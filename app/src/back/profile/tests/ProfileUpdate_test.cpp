// The online parameter update: installing from installer data, comparing
// with the service's descriptions, applying the user's answer, and the
// worker thread with its hand-over, period and stop. The service is a
// loopback server of the test; packages come from the project's package
// writer with the maker's flag.
#include "ProfileUpdateMgr.h"

#include "MsgDlg.h"
#include "PathMgr.h"
#include "ServiceSettings.h"
#include "SliceCfgMgr.h"
#include "TextMgr.h"
#include "UrlMgr.h"
#include "Utils.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProfileTestFiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QSettings>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Answers offers as told, optionally staying open until dismissed or
// answered later by the test.
class FakeAsker : public ProfileUpdateAsker {
public:
    // Plays one showing of the dialog. A call with show false returns 0 and leaves no trace, so
    // texts and the script index count real showings only.
    int exec(const QString& text, bool show) override
    {
        if (!show)
            return 0;
        // Taken before the text is appended, so the first showing has index 0 and runs script[0].
        // A showing past the end of script, or one with an empty function, returns at once with
        // the current answer.
        const int showing = texts.size();
        texts << text;
        m_open = true;
        if (showing < int(script.size()) && script[showing]) {
            // Stays open until the scripted action releases or dismisses it.
            QEventLoop loop;
            // The loop lives on this stack frame. The pointer lets release() and dismiss() reach
            // it from inside exec() and is cleared afterwards, so a late call finds null instead
            // of a dead loop.
            m_loop = &loop;
            // A zero timer fires only once loop.exec() is running. Called directly, an action that
            // quits the loop would do so before it started, which has no effect, and the loop
            // would then never end.
            QTimer::singleShot(0, script[showing]);
            loop.exec();
            m_loop = nullptr;
        }
        m_open = false;
        // A dismissal wins over any answer and is used up here, so it cannot cancel the next
        // showing as well.
        if (m_dismissed) {
            m_dismissed = false;
            return 0;
        }
        // Yes and Skip both return 1, and the caller tells them apart through status(). Since
        // answer is read at the end, a scripted action can still change it while the dialog is
        // open.
        return answer == UpdateStatus::No ? 0 : 1;
    }
    UpdateStatus status() const override { return answer; }
    void dismiss() override
    {
        // Counts every call, even with nothing open, but only an open showing is marked. Otherwise
        // a stale mark would turn the next answer into 0.
        ++dismissals;
        if (m_open) {
            m_dismissed = true;
            if (m_loop)
                m_loop->quit();
        }
    }
    // Ends an open showing without the dismissed mark, so exec() goes on to return the answer.
    void release()
    {
        if (m_loop)
            m_loop->quit();
    }

    UpdateStatus answer = UpdateStatus::Yes;
    // Action for the n-th showing, run from inside the open dialog.
    std::vector<std::function<void()>> script;
    QStringList texts;
    int dismissals = 0;

private:
    bool m_open = false;
    bool m_dismissed = false;
    QEventLoop* m_loop = nullptr;
};

// One package as the tests think of it. The installed folder, the service's description and the
// expected summary line are all derived from the same values, so they agree with each other.
struct Pkg {
    int id;
    QString machine;
    QString factory;
    QString material;
    QString version;
    QString thickness;
    QString name;       // file name of the package
    QString updateTime; // "yyyy-MM-ddThh:mm:ss" or empty
    QString folder() const
    {
        // For example pkg(280, "Grey", kT1) gives "280_material_Vendor_Grey_1.0.0_0.05". The
        // updateTime is not part of the name, so a later release of the same version falls on the
        // same folder and counts as an update, not as an addition.
        return QStringLiteral("%1_material_%2_%3_%4_%5").arg(id).arg(factory, material, version, thickness);
    }
    QString line() const
    {
        return QStringLiteral("%1--%2--%3--%4--%5").arg(machine, factory, material, version, thickness);
    }
};

Pkg pkg(int id, const QString& material, const QString& time, const QString& version = "1.0.0")
{
    // Id 271 gets its own machine name and every other id, including 1 and 12, shares "Lirra
    // Ultra". The file name follows from material and version, such as "Grey_1.0.0.svss".
    return Pkg{id, id == 271 ? "Lirra 6K" : "Lirra Ultra", "Vendor", material, version, "0.05",
               material + "_" + version + ".svss", time};
}

// One loopback server serves the whole suite, while each test has its own manager and temporary
// folder. Answers registered by one test stay on the server, so a test sets each path it depends
// on.
class ProfileUpdate : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // SetUp deletes the folders PathMgr names, with all their content, so the private home has
        // to be in place before PathMgr is first used.
        usePrivateHome();
        ensureTestApp(true);
        s_server = new LoopbackHttpServer;
        LoopbackHttpServer::Answer hello;
        hello.body = "hello";
        s_server->answer("/svc/hello", hello);
        ServiceSettings::setCandidates({s_server->url("/svc/")});
        ServiceSettings::setDownloadTimeoutMs(3000);
        PathMgr::instance();
        TextMgr::instance();
        // The service address is decided once, before any worker asks.
        ASSERT_EQ(UrlMgr::getAndWait(UrlId::ProfileInfo), s_server->url("/svc/profileInfo"));
    }
    static void TearDownTestSuite()
    {
        // UrlMgr is ended first, while the server whose address it was given still exists.
        UrlMgr::exit(2000);
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        // Some tests call SetUp again to start a new scenario midway. It empties the folders and
        // the request log, but keeps the server's answers, the package cache and m_payloadSet.
        for (const QString& d : {P(), T(), PathMgr::instance()->m_profileImgDir}) {
            QDir(d).removeRecursively();
            QDir().mkpath(d);
        }
        // Names a file that does not exist, so a test gets installer data only if it sets a path
        // of its own.
        PathMgr::instance()->m_installerProfilePath = m_dir.filePath("none.dat");
        s_server->clearLog();
    }

    static QString P() { return PathMgr::instance()->m_profileDir; }
    static QString T() { return PathMgr::instance()->m_tempProfileDir; }
    static QStringList folders(const QString& dir)
    {
        return QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QVariant info(const QString& folder, const char* key)
    {
        // A missing key yields an invalid QVariant, which reads as 0, an empty string or an
        // invalid date. Checks for an absent mark rely on this.
        QSettings ini(folder + "/info", QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        return ini.value(key);
    }
    static void setInfo(const QString& folder, const char* key, const QVariant& v)
    {
        // The value reaches the disk when ini is destroyed at the end of this function, so the
        // manager can read it as soon as the call returns.
        QSettings ini(folder + "/info", QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        ini.setValue(key, v);
    }

    // A package file of the maker naming printer id and material.
    QByteArray package(int id, const QString& material)
    {
        // Built once per id and material, so the bytes the server sends are the very bytes a test
        // compares with later. Version and time are not in the key: Grey at kT2 and Grey at kT3
        // have the same payload.
        const QString key = QStringLiteral("%1-%2").arg(id).arg(material);
        if (m_packages.contains(key))
            return m_packages[key];
        return m_packages[key] = makerPackage(m_dir.path(), key, id, material, APPPROFILE_SAMPLES);
    }

    static QByteArray description(const Pkg& p, const QString& url)
    {
        // The multi-string arg() fills its places in one pass and takes strings only, so the
        // numeric id has a call of its own: first %1 and %2, then %3, then %4 to %9.
        return QStringLiteral("name=%1\nmachine=%2\nid=%3\ntype=material\nfactory=%4\nmaterial=%5\nversion=%6\n"
                              "thickness=%7\nurl=%8\nupdateTime=%9\n")
            .arg(p.name, p.machine)
            .arg(p.id)
            .arg(p.factory, p.material, p.version, p.thickness, url, p.updateTime)
            .toUtf8();
    }

    // An installed package: folder, "info" and (unless infoOnly) its file.
    void install(const Pkg& p, bool localData = false, bool infoOnly = false)
    {
        // The package file is just the text "installed-<material>", not a real package. A test can
        // therefore see from the content whether the manager replaced the file.
        const QString f = P() + "/" + p.folder();
        QDir().mkpath(f);
        ASSERT_TRUE(writeFile(f + "/info", description(p, "")));
        // Has to follow the write of the description, which replaces the whole "info" and would
        // drop the key.
        setInfo(f, "localData", localData);
        if (!infoOnly)
            ASSERT_TRUE(writeFile(f + "/" + p.name, "installed-" + p.material.toUtf8()));
    }

    // The service offers exactly these packages; payload paths "/pay/<material>".
    void serve(const QList<Pkg>& offered, const QByteArray& version = "1.0")
    {
        // Builds the chain a check follows: profileInfo names the list, each list item names a
        // description "/svc/d<i>", and the description's url names the payload. Descriptions left
        // from a longer earlier offer do no harm, as the new list no longer names them.
        QByteArray list;
        for (int i = 0; i < offered.size(); ++i) {
            const Pkg& p = offered[i];
            const QString d = QStringLiteral("/svc/d%1").arg(i);
            s_server->answer(d, 200, description(p, s_server->url("/pay/" + p.material + "/" + p.name)));
            list += QStringLiteral("[item_%1]\nurl=%2\nname=%3\n").arg(i).arg(s_server->url(d), p.name).toUtf8();
            // A payload the test chose through payload() is left alone, so a failing or wrong
            // answer survives this call.
            if (!m_payloadSet.contains(p.material))
                s_server->answer("/pay/" + p.material + "/" + p.name, 200, package(p.id, p.material));
        }
        s_server->answer("/svc/list", 200, list);
        s_server->answer("/svc/profileInfo", 200,
                         "version=" + version + "\n[machine_1]\nurl=" + s_server->url("/svc/list").toUtf8()
                             + "\nmachine=Lirra Ultra\n");
    }
    void payload(const Pkg& p, int status, const QByteArray& body)
    {
        // Only the material is remembered and the path holds no printer id. Two packages with the
        // same material and version but different ids thus share one payload path, which is enough
        // for tests that only compare.
        m_payloadSet << p.material;
        s_server->answer("/pay/" + p.material + "/" + p.name, status, body);
    }

    // Fetches the offer into the temporary profile folder as a check does.
    bool fetch()
    {
        // Clears the descriptions of an earlier offer, which would otherwise be compared along
        // with the new ones.
        m_mgr.removeDirFiles(T());
        QFile index(T() + "/profileInfo");
        return m_mgr.downloadFile(index, s_server->url("/svc/profileInfo")) && m_mgr.downloadMaterialInfos();
    }
    bool compare()
    {
        // The comparison leaves its result in the manager's members. Handing them back through
        // setOffer() stands in for the worker, so a test can call updateSliceProfiles() directly
        // afterwards.
        const bool r = m_mgr.compareSliceProfiles();
        m_mgr.setOffer({m_mgr.m_summary, m_mgr.m_removed, m_mgr.m_added, m_mgr.m_updated});
        return r;
    }

    // Writes installer data holding the given packages.
    QString installerData(const QList<Pkg>& pkgs, const QString& name = "profile.dat")
    {
        // The tree is <machine>/<folder> with "info" and the package in it. It is rebuilt from
        // nothing, so a second call with the same name does not pick up packages of the first.
        const QString tree = m_dir.filePath("tree-" + name);
        QDir(tree).removeRecursively();
        for (const Pkg& p : pkgs) {
            const QString f = tree + "/" + p.machine + "/" + p.folder();
            QDir().mkpath(f);
            EXPECT_TRUE(writeFile(f + "/info", description(p, "")));
            EXPECT_TRUE(writeFile(f + "/" + p.name, package(p.id, p.material)));
        }
        const QString out = m_dir.filePath(name);
        EXPECT_TRUE(SliceCfgMgr().writeInsatllerData(tree, out));
        return out;
    }

    static bool waitFor(const std::function<bool()>& done, int ms = 8000)
    {
        // Events are processed while waiting because the worker hands the question and the result
        // to this thread; a plain sleep would block it. With a condition that is never true, the
        // call is a pause during which events still run.
        QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return true;
    }

    static LoopbackHttpServer* s_server;
    QTemporaryDir m_dir;
    QMap<QString, QByteArray> m_packages;
    QSet<QString> m_payloadSet;
    // Declared last and therefore destroyed first: the manager waits for its thread while the
    // temporary folder and the other members still exist.
    ProfileUpdateMgr m_mgr;
};

LoopbackHttpServer* ProfileUpdate::s_server = nullptr;

// Rising times. An offer with the same folder name but a later one of these is an update, and an
// equal one is no change.
const QString kT1 = "2026-01-01T00:00:00";
const QString kT2 = "2026-02-01T00:00:00";
const QString kT3 = "2026-03-01T00:00:00";

} // namespace

TEST_F(ProfileUpdate, ShippedInstallerDataInstallsIntoAFreshHome)
{
    PathMgr::instance()->m_installerProfilePath = APPPROFILE_INSTALLER_DATA;
    ASSERT_TRUE(m_mgr.compareLocalProfiles());
    const QStringList installed = folders(P());
    // Thickness names are whole micrometres, as the menu bar offers them.
    ASSERT_EQ(installed, (QStringList{"271_material_Solvandrel_Ring Sample_1.0.0_50um",
                                      "280_material_Solvandrel_Ring Sample_1.0.0_50um"}));
    for (const QString& f : installed) {
        EXPECT_EQ(info(P() + "/" + f, "localData").toString(), "true");
        EXPECT_TRUE(m_mgr.existsProfile(P() + "/" + f));
        // The installed file opens as the maker's package.
        const QStringList files = QDir(P() + "/" + f).entryList(QDir::Files);
        // Exactly "info" and the package. Their order depends on the file name, which is why the
        // package is picked below as the one that is not "info".
        ASSERT_EQ(files.size(), 2) << qPrintable(files.join(","));
        QTemporaryDir out;
        SliceCfgInfo i;
        const QString file = files[0] == "info" ? files[1] : files[0];
        EXPECT_TRUE(SliceCfgMgr().importSliceCfg(P() + "/" + f + "/" + file, out.path(), i, true));
        EXPECT_EQ(i.materialType, "Ring Sample");
    }
    // Unreadable installer data installs nothing and says so.
    PathMgr::instance()->m_installerProfilePath = m_dir.filePath("bad.dat");
    ASSERT_TRUE(writeFile(m_dir.filePath("bad.dat"), QByteArray("\xff\xff\xff\x7f", 4)));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m_mgr.compareLocalProfiles());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Read local profiles failed!");
}

TEST_F(ProfileUpdate, InstallerDataInstallsNewerAndMissingAndClearsLocalData)
{
    // Three starting points: Grey is installed but older than the data, Blue has the data's time
    // but no package file, and Old is not in the data at all.
    const Pkg a = pkg(280, "Grey", kT1), b = pkg(280, "Blue", kT2), gone = pkg(280, "Old", kT1);
    const Pkg aNewer = pkg(280, "Grey", kT2);
    install(a, true);
    install(b, false, /*infoOnly*/ true); // only "info", not ignored: not installed
    install(gone, true);
    PathMgr::instance()->m_installerProfilePath = installerData({aNewer, b});
    ASSERT_TRUE(m_mgr.compareLocalProfiles());

    EXPECT_EQ(readFile(P() + "/" + a.folder() + "/" + a.name), package(280, "Grey"));
    EXPECT_EQ(info(P() + "/" + a.folder(), "updateTime").toDateTime(), QDateTime::fromString(kT2, Qt::ISODate));
    // Blue's "info" already carries kT2, the same time as the data, so this copy happens only
    // because the package file was missing.
    EXPECT_EQ(readFile(P() + "/" + b.folder() + "/" + b.name), package(280, "Blue"));
    // A package that the data no longer holds stays installed and merely loses its localData mark.
    // From then on a comparison with the service may list it as deleted.
    EXPECT_EQ(info(P() + "/" + gone.folder(), "localData").toString(), "false");

    // Same data again: nothing is copied (a local change stays).
    ASSERT_TRUE(writeFile(P() + "/" + a.folder() + "/" + a.name, "kept"));
    ASSERT_TRUE(m_mgr.compareLocalProfiles());
    EXPECT_EQ(readFile(P() + "/" + a.folder() + "/" + a.name), "kept");

    // Names from the data that would leave the profile folder are not installed.
    const QString src = m_dir.filePath("crafted");
    QDir().mkpath(src);
    ASSERT_TRUE(writeFile(src + "/x.svss", "payload"));
    // Put into the folder pattern, this factory and material give "280_material_.._/../../m",
    // which resolves to a folder beside the profile folder instead of one inside it.
    ASSERT_TRUE(writeFile(src + "/info", "name=x.svss\nid=280\ntype=material\nfactory=..\nmaterial=/../../m\n"));
    ASSERT_TRUE(m_mgr.updateLocalProfiles({src + "/x.svss", src}));
    // Here the folder name is fine, but the file name climbs two levels, from the package folder
    // to the parent of the profile folder. Both calls return true: an entry that is passed over is
    // not a failure.
    ASSERT_TRUE(writeFile(src + "/info", "name=../../x.svss\nid=280\ntype=material\nfactory=V\nmaterial=M\n"));
    ASSERT_TRUE(m_mgr.updateLocalProfiles({src + "/x.svss", src}));
    EXPECT_EQ(folders(P()), (QStringList{b.folder(), a.folder(), gone.folder()}));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(P()).absolutePath() + "/x.svss"));
}

TEST_F(ProfileUpdate, ComparisonListsRemovedAddedAndUpdatedInThreeBlocks)
{
    // Each package stands for one outcome: Clear is removed, Grey updated, both Blue ones added.
    // Ring is not offered but carries localData, and Same has an equal time, so neither may
    // appear.
    const Pkg a = pkg(280, "Grey", kT1), c = pkg(280, "Clear", kT1), shipped = pkg(280, "Ring", kT1);
    const Pkg aLater = pkg(280, "Grey", kT2), b = pkg(280, "Blue", kT1), b2 = pkg(271, "Blue", kT1);
    const Pkg same = pkg(280, "Same", kT1);
    install(a);
    install(c);
    install(shipped, /*localData*/ true);
    install(same);
    serve({b2, aLater, b, same});
    ASSERT_TRUE(fetch());
    ASSERT_TRUE(compare());
    // Numbering starts again at 1 in each block, and a blank line parts the blocks. The two Blue
    // packages differ only in id, which shows up here as the machine name.
    EXPECT_EQ(m_mgr.m_summary, "Deleted files:\n1. " + c.line() + "\n\nNewly added files:\n1. " + b2.line()
                                   + "\n2. " + b.line() + "\n\nUpdated files:\n1. " + aLater.line() + "\n");
    // The lists hold pairs of folder name and path, so one package makes two entries. Removed
    // paths point at the installed folder, added and updated ones at the fetched folder in the
    // temporary directory.
    EXPECT_EQ(m_mgr.m_removed, (QStringList{c.folder(), P() + "/" + c.folder()}));
    EXPECT_EQ(m_mgr.m_added, (QStringList{b2.folder(), T() + "/" + b2.folder(), b.folder(), T() + "/" + b.folder()}));
    EXPECT_EQ(m_mgr.m_updated, (QStringList{aLater.folder(), T() + "/" + aLater.folder()}));

    // Only updates: the updated block alone.
    SetUp();
    install(a);
    serve({aLater});
    ASSERT_TRUE(fetch());
    ASSERT_TRUE(compare());
    EXPECT_EQ(m_mgr.m_summary, "Updated files:\n1. " + aLater.line() + "\n");

    // Id 1 offered, id 12 installed: the name test passes, the ids differ.
    SetUp();
    install(pkg(12, "Grey", kT1));
    serve({pkg(1, "Grey", kT2)});
    ASSERT_TRUE(fetch());
    ASSERT_TRUE(compare());
    // One pair added and one pair removed. Although kT2 is later than the installed kT1, packages
    // with different printer ids are never matched as an update.
    EXPECT_EQ(m_mgr.m_added.size(), 2);
    EXPECT_EQ(m_mgr.m_updated.size(), 0);
    EXPECT_EQ(m_mgr.m_removed.size(), 2);
}

TEST_F(ProfileUpdate, NewerOnlyByUpdateTimeAndTheIgnoreMarks)
{
    // With ignoreFlag 0 the offered time is measured against local; with 1 it is measured against
    // back alone. In the last case the installed time of March is later than the offered February,
    // yet the offer is newer because the mark has no time. A missing local time loses to a valid
    // offer, and a missing offered time is never newer.
    struct Case {
        const char* local;
        int ignoreFlag;
        const char* back;
        const char* offered;
        bool newer;
    } cases[] = {
        {"2026-01-01T00:00:00", 0, "", "2026-02-01T00:00:00", true},
        {"2026-02-01T00:00:00", 0, "", "2026-02-01T00:00:00", false},
        {"2026-03-01T00:00:00", 0, "", "2026-02-01T00:00:00", false},
        {"", 0, "", "2026-02-01T00:00:00", true},
        {"2026-01-01T00:00:00", 0, "", "", false},
        {"2026-01-01T00:00:00", 1, "2026-02-01T00:00:00", "2026-02-01T00:00:00", false},
        {"2026-01-01T00:00:00", 1, "2026-01-15T00:00:00", "2026-02-01T00:00:00", true},
        {"2026-03-01T00:00:00", 1, "", "2026-02-01T00:00:00", true},
    };
    const QString local = m_dir.filePath("local"), offered = m_dir.filePath("offered");
    QDir().mkpath(local);
    QDir().mkpath(offered);
    for (const Case& c : cases) {
        // Rewrites the whole file, so a mark set by the case before does not carry over.
        ASSERT_TRUE(writeFile(local + "/info", QByteArray("updateTime=") + c.local + "\n"));
        setInfo(local, "ignoreFlag", c.ignoreFlag);
        if (*c.back)
            setInfo(local, "updateTimeBack", QDateTime::fromString(c.back, Qt::ISODate));
        ASSERT_TRUE(writeFile(offered + "/info", QByteArray("updateTime=") + c.offered + "\n"));
        EXPECT_EQ(m_mgr.compareInfoFile(local, offered), c.newer) << c.local << " " << c.back << " " << c.offered;
    }
}

TEST_F(ProfileUpdate, YesInstallsSkipIgnoresUntilTheServiceMovesOn)
{
    // Grey will be an update, Clear a removal and Blue an addition, so each answer below is tried
    // on all three kinds.
    const Pkg a = pkg(280, "Grey", kT1), c = pkg(280, "Clear", kT1);
    const Pkg aLater = pkg(280, "Grey", kT2), b = pkg(280, "Blue", kT1);
    install(a);
    install(c);
    serve({aLater, b});
    ASSERT_TRUE(fetch());
    ASSERT_TRUE(compare());

    // Skip: marks only, nothing downloaded; the new package leaves its "info".
    s_server->clearLog();
    ASSERT_TRUE(m_mgr.updateSliceProfiles(UpdateStatus::Skip));
    EXPECT_TRUE(s_server->requests().isEmpty());
    // Skipping keeps the installed updateTime and stores the offered one in updateTimeBack. Later
    // comparisons use the stored time, so kT2 offered again is no longer newer.
    EXPECT_EQ(info(P() + "/" + a.folder(), "ignoreFlag").toInt(), 1);
    EXPECT_EQ(info(P() + "/" + a.folder(), "updateTimeBack").toDateTime(), QDateTime::fromString(kT2, Qt::ISODate));
    EXPECT_EQ(readFile(P() + "/" + a.folder() + "/" + a.name), "installed-Grey");
    // Clear is not offered, so it has no time to store; the flag alone keeps it from being listed
    // as deleted again.
    EXPECT_EQ(info(P() + "/" + c.folder(), "ignoreFlag").toInt(), 1);
    EXPECT_EQ(QDir(P() + "/" + b.folder()).entryList(QDir::Files), QStringList{"info"});
    // The folder of a skipped new package holds no package file, and its "info" has no updateTime
    // to claim that one is installed. Once the mark is cleared, Blue therefore counts as new
    // again.
    EXPECT_FALSE(info(P() + "/" + b.folder(), "updateTime").toDateTime().isValid());
    EXPECT_EQ(info(P() + "/" + b.folder(), "updateTimeBack").toDateTime(), QDateTime::fromString(kT1, Qt::ISODate));
    EXPECT_EQ(info(P() + "/" + b.folder(), "ignoreFlag").toInt(), 1);

    // Nothing is offered again while the service stays the same.
    ASSERT_TRUE(fetch());
    EXPECT_FALSE(compare());

    // A later updateTime offers the package again.
    serve({pkg(280, "Grey", kT3), b});
    ASSERT_TRUE(fetch());
    ASSERT_TRUE(compare());
    // One pair, for Grey: kT3 is later than the stored kT2. Blue is still offered at kT1, which
    // equals its stored time, so its mark holds.
    EXPECT_EQ(m_mgr.m_updated.size(), 2);
    EXPECT_TRUE(m_mgr.m_added.isEmpty());

    // Clearing the marks offers everything again; Yes installs it.
    ASSERT_TRUE(m_mgr.cancelIgnore());
    EXPECT_EQ(info(P() + "/" + a.folder(), "ignoreFlag").toInt(), 0);
    ASSERT_TRUE(fetch());
    ASSERT_TRUE(compare());
    // Without the marks all three kinds return, one pair each: Grey updated, Blue added, Clear
    // removed.
    EXPECT_EQ(m_mgr.m_updated.size(), 2);
    EXPECT_EQ(m_mgr.m_added.size(), 2);
    EXPECT_EQ(m_mgr.m_removed.size(), 2);
    ASSERT_TRUE(m_mgr.updateSliceProfiles(UpdateStatus::Yes));
    EXPECT_EQ(readFile(P() + "/" + a.folder() + "/" + a.name), package(280, "Grey"));
    EXPECT_EQ(readFile(P() + "/" + b.folder() + "/" + b.name), package(280, "Blue"));
    // The offered description carried the payload address; the installed "info" does not keep it.
    EXPECT_EQ(info(P() + "/" + a.folder(), "url").toString(), "");
    EXPECT_EQ(info(P() + "/" + a.folder(), "updateTime").toDateTime(), QDateTime::fromString(kT3, Qt::ISODate));
    // Yes deletes the folder of a removed package, where Skip only marked it.
    EXPECT_FALSE(QDir(P() + "/" + c.folder()).exists());
    ASSERT_TRUE(fetch());
    EXPECT_FALSE(compare());
}

TEST_F(ProfileUpdate, OnlyARealPackageOfTheOfferReplacesAnInstalledOne)
{
    // The server answers 200 for each payload here, so the HTTP status cannot give the refusal; it
    // has to come from the content.
    const Pkg a = pkg(280, "Grey", kT1), aLater = pkg(280, "Grey", kT2);
    const QByteArray html = "<html><body>Service maintenance</body></html>";
    // A complete package that opens properly but names another material than the offer.
    const QByteArray foreign = package(280, "Other");
    const QByteArray corrupt = package(280, "Grey").left(200);
    for (const QByteArray& bad : {html, foreign, corrupt}) {
        SetUp();
        install(a);
        payload(aLater, 200, bad);
        serve({aLater});
        ASSERT_TRUE(fetch());
        ASSERT_TRUE(compare());
        EXPECT_FALSE(m_mgr.updateSliceProfiles(UpdateStatus::Yes));
        EXPECT_EQ(readFile(P() + "/" + a.folder() + "/" + a.name), "installed-Grey");
        EXPECT_EQ(info(P() + "/" + a.folder(), "updateTime").toDateTime(), QDateTime::fromString(kT1, Qt::ISODate));
        // Hidden files are counted too, so a leftover from the refused download would show up as a
        // third entry.
        EXPECT_EQ(QDir(P() + "/" + a.folder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        m_payloadSet.clear();
    }
    // A new package whose payload is refused leaves no folder behind.
    SetUp();
    const Pkg b = pkg(280, "Blue", kT1);
    payload(b, 200, html);
    serve({b});
    ASSERT_TRUE(fetch());
    ASSERT_TRUE(compare());
    EXPECT_FALSE(m_mgr.updateSliceProfiles(UpdateStatus::Yes));
    EXPECT_TRUE(folders(P()).isEmpty());
}

TEST_F(ProfileUpdate, FailingPayloadStopsTheInstallationWhereItIs)
{
    // B fails with A before it and C after it, while Gone and New show whether removals and
    // additions are reached.
    const Pkg a = pkg(280, "A", kT1), b = pkg(280, "B", kT1), c = pkg(280, "C", kT1), gone = pkg(280, "Gone", kT1);
    install(a);
    install(b);
    install(c);
    install(gone);
    payload(pkg(280, "B", kT2), 404, "");
    serve({pkg(280, "A", kT2), pkg(280, "B", kT2), pkg(280, "C", kT2), pkg(280, "New", kT1)});
    ASSERT_TRUE(fetch());
    ASSERT_TRUE(compare());
    ASSERT_EQ(m_mgr.m_updated.size(), 6);
    // Updates run first and in order. A is installed and stays so, as nothing is rolled back; B
    // fails with 404; C, the removal of Gone and the addition of New are then not started.
    EXPECT_FALSE(m_mgr.updateSliceProfiles(UpdateStatus::Yes));
    EXPECT_EQ(readFile(P() + "/" + a.folder() + "/" + a.name), package(280, "A"));
    EXPECT_EQ(readFile(P() + "/" + b.folder() + "/" + b.name), "installed-B");
    EXPECT_EQ(readFile(P() + "/" + c.folder() + "/" + c.name), "installed-C");
    EXPECT_TRUE(QDir(P() + "/" + gone.folder()).exists());
    EXPECT_FALSE(QDir(P() + "/" + pkg(280, "New", kT1).folder()).exists());
}

TEST_F(ProfileUpdate, OfferedFolderNamesStayInTheProfileFolder)
{
    // The offers are made by hand, because a comparison would take its folder names from folders
    // that exist. One list is filled at a time, so each result belongs to one kind of entry.
    ProfileUpdateOffer offer;
    offer.updated = QStringList{"../escape", T() + "/x"};
    m_mgr.setOffer(offer);
    EXPECT_FALSE(m_mgr.updateSliceProfiles(UpdateStatus::Skip));
    offer.updated.clear();
    offer.added = QStringList{"../../added", T() + "/x"};
    m_mgr.setOffer(offer);
    EXPECT_FALSE(m_mgr.updateSliceProfiles(UpdateStatus::Skip));
    offer.added.clear();
    // Tried with Yes because Skip deletes nothing. The name ".." means the parent of the profile
    // folder and the path is the profile folder itself, so following either one would remove the
    // folder checked below.
    offer.removed = QStringList{"..", P()};
    m_mgr.setOffer(offer);
    EXPECT_FALSE(m_mgr.updateSliceProfiles(UpdateStatus::Yes));
    EXPECT_TRUE(QDir(P()).exists());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(P()).absolutePath() + "/added"));

    // A payload address whose last segment is no usable file name.
    const Pkg a = pkg(280, "Grey", kT1);
    install(a);
    const QString offered = T() + "/" + a.folder();
    QDir().mkpath(offered);
    // The address ends in a slash, so its last segment is empty and gives no name to store the
    // download under.
    ASSERT_TRUE(writeFile(offered + "/info", description(pkg(280, "Grey", kT2), s_server->url("/pay/"))));
    m_mgr.setOffer({"x", {}, {}, {a.folder(), offered}});
    EXPECT_FALSE(m_mgr.updateSliceProfiles(UpdateStatus::Yes));
}

// ---- the worker ----

TEST_F(ProfileUpdate, WorkerAsksAndAppliesTheAnswerOnTheGuiThread)
{
    const Pkg a = pkg(280, "Grey", kT1);
    install(a);
    serve({pkg(280, "Grey", kT2), pkg(280, "Blue", kT1)});
    std::vector<MsgRequest> boxes;
    ScopedMsgResponder responder([&](const MsgRequest& r) {
        boxes.push_back(r);
        return 0;
    });
    FakeAsker asker;
    // Set up before the worker starts, since a spy records only signals emitted after its
    // creation.
    QSignalSpy updated(&m_mgr, &ProfileUpdateMgr::emitUpdateProfile);
    m_mgr.doProcess(&asker, false);
    ASSERT_TRUE(waitFor([&] { return !updated.isEmpty(); }));
    ASSERT_EQ(asker.texts.size(), 1);
    EXPECT_TRUE(asker.texts[0].startsWith("Newly added files:\n1. "));
    EXPECT_EQ(updated.takeFirst().at(0).toBool(), false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Tips");
    EXPECT_EQ(boxes[0].text, "Material profile is updated successfully.");
    EXPECT_EQ(readFile(P() + "/" + a.folder() + "/" + a.name), package(280, "Grey"));
    // m_mgr belongs to the fixture and outlives the asker and the responder of this test, so its
    // thread is ended while both still exist.
    EXPECT_TRUE(m_mgr.exit(1000));
    EXPECT_TRUE(m_mgr.isFinished());
}

TEST_F(ProfileUpdate, WorkerWithFailingInstallAndInstallerData)
{
    // Ring comes from the installer data and is also offered with the same time, so the service
    // comparison has nothing to report for it.
    PathMgr::instance()->m_installerProfilePath = installerData({pkg(271, "Ring", kT1)});
    install(pkg(280, "A", kT1));
    install(pkg(280, "B", kT1));
    payload(pkg(280, "A", kT2), 500, "");
    serve({pkg(280, "A", kT2), pkg(280, "B", kT2), pkg(271, "Ring", kT1)});
    std::vector<MsgRequest> boxes;
    ScopedMsgResponder responder([&](const MsgRequest& r) {
        boxes.push_back(r);
        return 0;
    });
    FakeAsker asker;
    QSignalSpy updated(&m_mgr, &ProfileUpdateMgr::emitUpdateProfile);
    m_mgr.doProcess(&asker);
    // Installer data read: a refresh; then the failed answer still refreshes.
    ASSERT_TRUE(waitFor([&] { return updated.size() >= 2; }));
    EXPECT_TRUE(QDir(P() + "/" + pkg(271, "Ring", kT1).folder()).exists());
    EXPECT_EQ(asker.texts.size(), 1);
    // The success message is tied to a complete installation. A's payload answers 500, so only the
    // refresh signal is sent.
    EXPECT_TRUE(boxes.empty());
    // B comes after A in the offer and is not reached once A has failed.
    EXPECT_EQ(readFile(P() + "/" + pkg(280, "B", kT1).folder() + "/" + pkg(280, "B", kT1).name), "installed-B");
    EXPECT_TRUE(m_mgr.exit(1000));
}

TEST_F(ProfileUpdate, WorkerEndsChecksQuietlyOrWithItsLine)
{
    FakeAsker asker;
    // The field lastPath is the last address the check requests in that case. Seeing it in the log
    // shows that the check got that far; a later major version, for example, ends it right after
    // profileInfo.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string out;
        QString lastPath;
    };
    const Case cases[] = {
        {"later major version", [&] { serve({pkg(280, "Blue", kT1)}, "2.0"); }, "", "/svc/profileInfo"},
        {"no service", [&] { s_server->answer("/svc/profileInfo", 404, ""); },
         "Download profileInfo failed, please check network!\n", "/svc/profileInfo"},
        {"no lists", [&] { serve({pkg(280, "Blue", kT1)}); s_server->answer("/svc/list", 404, ""); },
         "Download material infos failed!\n", "/svc/list"},
        {"nothing new", [&] { install(pkg(280, "Blue", kT1)); serve({pkg(280, "Blue", kT1)}); },
         "Material parameter do not need to update!\n", "/svc/d0"},
    };
    for (const Case& c : cases) {
        // Also empties the request log. Otherwise a request of the previous case could satisfy the
        // wait below before this check has begun.
        SetUp();
        c.prepare();
        ProfileUpdateMgr mgr;
        testing::internal::CaptureStdout();
        mgr.doProcess(&asker, false);
        // Kept in a variable instead of asserted, because leaving the test here would skip the end
        // of the stdout capture.
        const bool fetched = waitFor([&] { return s_server->count(c.lastPath) >= 1; });
        // The check ends right after its last request; then the worker waits.
        waitFor([] { return false; }, 300);
        // The thread is ended before the output is collected, so a late line still belongs to this
        // case.
        EXPECT_TRUE(mgr.exit(2000)) << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(fetched) << c.what;
        if (c.out.empty())
            EXPECT_EQ(out, "") << c.what;
        else
            EXPECT_NE(out.find(c.out), std::string::npos) << c.what << ": " << out;
        EXPECT_TRUE(asker.texts.isEmpty()) << c.what;
    }
}

TEST_F(ProfileUpdate, RefreshClearsTheIgnoreMarks)
{
    const Pkg a = pkg(280, "Grey", kT1);
    install(a);
    setInfo(P() + "/" + a.folder(), "ignoreFlag", 1);
    setInfo(P() + "/" + a.folder(), "updateTimeBack", QDateTime::fromString(kT2, Qt::ISODate));
    // Makes the check end before any comparison, so a change to the marks can come only from
    // doProcess() itself.
    s_server->answer("/svc/profileInfo", 404, "");
    FakeAsker asker;
    m_mgr.doProcess(&asker, false);
    EXPECT_EQ(info(P() + "/" + a.folder(), "ignoreFlag").toInt(), 1);
    // Invoked by name with the dialog alone, queued: the marks are cleared.
    ASSERT_TRUE(QMetaObject::invokeMethod(&m_mgr, "doProcess", Qt::QueuedConnection,
                                          Q_ARG(ProfileUpdateAsker*, &asker)));
    // The call is still waiting in the event queue at this point; processEvents() below runs it,
    // and the marks are gone by the time it returns.
    EXPECT_EQ(info(P() + "/" + a.folder(), "ignoreFlag").toInt(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(info(P() + "/" + a.folder(), "ignoreFlag").toInt(), 0);
    EXPECT_FALSE(info(P() + "/" + a.folder(), "updateTimeBack").toDateTime().isValid());
    EXPECT_TRUE(m_mgr.exit(2000));
}

TEST_F(ProfileUpdate, PeriodAndNoCheckWhileTheAnswerIsOpen)
{
    serve({pkg(280, "Blue", kT1)});
    FakeAsker asker;
    asker.answer = UpdateStatus::No;
    // Stays at -1 if the first scripted action never runs, so the check for 1 below cannot pass by
    // accident.
    int checksWhileOpen = -1;
    asker.script = {
        // Several periods pass with the dialog open: no further check.
        [&] {
            // 600 ms cover six periods of 100 ms. The timer fires inside the loop of the open
            // dialog, and the count is taken before the release lets checks go on.
            QTimer::singleShot(600, [&] {
                checksWhileOpen = s_server->count("/svc/profileInfo");
                asker.release();
            });
        },
        // A new request while the dialog is open closes it.
        [&] {
            // Does not affect the showing that is open, since a dismissed one returns 0 whatever
            // the answer is. It is meant for the third showing, which has no script and returns at
            // once.
            asker.answer = UpdateStatus::Yes;
            m_mgr.doProcess(&asker, false);
        },
    };
    ScopedMsgResponder noBoxes([](const MsgRequest&) { return 0; });
    m_mgr.setPeriodMs(100);
    QSignalSpy updated(&m_mgr, &ProfileUpdateMgr::emitUpdateProfile);
    m_mgr.doProcess(&asker, false);
    ASSERT_TRUE(waitFor([&] { return asker.texts.size() >= 3; }));
    EXPECT_EQ(checksWhileOpen, 1);
    // "No" and the closed dialog change nothing; the offer comes back.
    EXPECT_EQ(asker.texts[0], asker.texts[1]);
    EXPECT_EQ(asker.dismissals, 1);
    EXPECT_TRUE(m_mgr.exit(2000));
    // Only the third showing was answered (Yes).
    EXPECT_EQ(updated.size(), 1);
}

TEST_F(ProfileUpdate, ExitEndsAWaitingWorkerAndAbortsAHangingDownload)
{
    s_server->answer("/svc/profileInfo", 404, "");
    FakeAsker asker;
    {
        ProfileUpdateMgr mgr; // waits an hour after its first check
        mgr.doProcess(&asker, false);
        ASSERT_TRUE(waitFor([&] { return s_server->count("/svc/profileInfo") == 1; }));
        // The server logs the request before the worker has dealt with the answer. The pause gives
        // the check time to end, so that exit() meets a worker that is waiting.
        QThread::msleep(100);
        // The short limit matters: the worker has to be woken from its long wait, not left to
        // finish it.
        EXPECT_TRUE(mgr.exit(100));
        EXPECT_TRUE(mgr.isFinished());
        // Ended by exit: a later request starts a thread that ends at once.
        mgr.doProcess(&asker, false);
        EXPECT_TRUE(mgr.wait(2000));
        // Still the single request from before, so the restarted thread ended without making a
        // check.
        EXPECT_EQ(s_server->count("/svc/profileInfo"), 1);
    }

    LoopbackHttpServer::Answer silent;
    silent.neverAnswer = true;
    s_server->answer("/svc/profileInfo", silent);
    s_server->clearLog();
    // Far longer than the waits below, so the download cannot end by its own timeout and only an
    // abort lets the thread finish in time.
    ServiceSettings::setDownloadTimeoutMs(60000);
    {
        ProfileUpdateMgr mgr;
        mgr.doProcess(&asker, false);
        ASSERT_TRUE(waitFor([&] { return s_server->count("/svc/profileInfo") == 1; }));
        // The download is aborted: the thread ends within the wait.
        EXPECT_TRUE(mgr.exit(2000));
    }
    {
        // Destroyed while the download hangs: the object waits for its thread.
        ProfileUpdateMgr mgr;
        mgr.doProcess(&asker, false);
        // The log was not cleared after the block above, so this manager's request is the second
        // one.
        ASSERT_TRUE(waitFor([&] { return s_server->count("/svc/profileInfo") == 2; }));
    }
    // The setting is shared by the whole process, so the suite's value is put back for tests that
    // run later.
    ServiceSettings::setDownloadTimeoutMs(3000);
}
