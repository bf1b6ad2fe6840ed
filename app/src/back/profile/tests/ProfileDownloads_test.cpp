/*
 * Drives ProfileUpdateMgr through its downloads with a loopback server in place of the service. A
 * test writes an index named profileInfo into the temporary profile folder; the manager follows
 * its addresses to item lists, from those to item descriptions, and creates one folder per
 * description. Pictures and packed profile files are fetched in separate steps that build on the
 * same folder. The tests check the resulting folders together with the server's log, and that
 * names or links coming from outside cannot lead a write elsewhere. The private home must be set
 * before PathMgr is first used, and its folders are emptied before each test.
 */
#include "ProfileUpdateMgr.h"

#include "PathMgr.h"
#include "ServiceSettings.h"
#include "SliceCfgMgr.h"
#include "Utils.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProfileTestFiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

namespace {

class Downloads : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        usePrivateHome();
        ensureTestApp();
        // Creates the path manager now, after the home has been replaced, so that its folders lie
        // in the private one.
        PathMgr::instance();
        ServiceSettings::setDownloadTimeoutMs(2000);
    }

    void SetUp() override
    {
        // Emptying and recreating the folders also removes the index. Some tests call SetUp()
        // again between two cases and then have to write their index anew.
        for (const QString& d : {temp(), pictures(), PathMgr::instance()->m_profileDir}) {
            QDir(d).removeRecursively();
            QDir().mkpath(d);
        }
    }

    static QString temp() { return PathMgr::instance()->m_tempProfileDir; }
    static QString pictures() { return PathMgr::instance()->m_profileImgDir; }
    static QStringList folders(const QString& dir)
    {
        return QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    void index(const QByteArray& text) { ASSERT_TRUE(writeFile(temp() + "/profileInfo", text)); }
    QString u(const QString& path) const { return m_server.url(path); }
    // Text of an item description. The folder made for it is named after its fields, for example
    // 280_material_Vendor_Grey_1.0_0.05.
    static QByteArray material(const char* id, const char* factory, const char* name, const char* thickness)
    {
        return QByteArray("name=") + name + "\nmachine=Lirra Ultra\nid=" + id + "\ntype=material\nfactory=" + factory
            + "\nmaterial=" + name + "\nversion=1.0\nthickness=" + thickness + "\nurl=http://127.0.0.1/p.svss\n"
            + "updateTime=2026-02-01T10:00:00\n";
    }

    LoopbackHttpServer m_server;
    ProfileUpdateMgr m_mgr;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(Downloads, ItemFoldersAndPictures)
{
    // Only sections such as [machine_1] are followed, and every key in them that starts with url
    // counts, so both lists are read. The address under [other] must stay untouched.
    index("version=1.0\n[machine_1]\nurl=" + u("/list1").toUtf8() + "\nmachine=Lirra Ultra\nurl2="
          + u("/list2").toUtf8() + "\n[other]\nurl=" + u("/never").toUtf8() + "\n");
    // Section and key names are matched by case: "urlx" is followed, but "Url" and the section
    // "[Item_3]" are not.
    m_server.answer("/list1", 200,
                    "[item_1]\nurl=" + u("/d1").toUtf8() + "\nname=Grey\n[item_2]\nurlx=" + u("/d2").toUtf8()
                        + "\nUrl=" + u("/never").toUtf8() + "\n[Item_3]\nurl=" + u("/never").toUtf8() + "\n");
    m_server.answer("/list2", 200, "[item_9]\nurl=" + u("/img").toUtf8() + "\n");
    const QByteArray grey = material("280", "Vendor", "Grey", "0.05");
    m_server.answer("/d1", 200, grey);
    // An id that is not a number becomes 0 in the folder name.
    m_server.answer("/d2", 200, material("abc", "Vendor", "Blue", "0.1"));
    // In the folder name the leading dot and the colon turn into underscores, giving
    // 280_image_model__front_1.png. The picture itself later keeps its name unchanged.
    m_server.answer("/img", 200,
                    "name=.front:1.png\nid=280\ntype=image\napplication=model\nurl=" + u("/pic").toUtf8() + "\n");
    // The explicit length is the 8 signature bytes plus the 9 characters of "-picture-".
    const QByteArray png("\x89PNG\r\n\x1a\n-picture-", 17);
    m_server.answer("/pic", 200, png);

    ASSERT_TRUE(m_mgr.downloadMaterialInfos());
    EXPECT_EQ(folders(temp()), (QStringList{"0_material_Vendor_Blue_1.0_0.1", "280_image_model__front_1.png",
                                            "280_material_Vendor_Grey_1.0_0.05"}));
    EXPECT_EQ(readFile(temp() + "/280_material_Vendor_Grey_1.0_0.05/info"), grey);
    EXPECT_EQ(m_server.count("/never"), 0);
    // Both lists are fetched before the first description, and the picture is not yet asked for;
    // that happens in downloadImages().
    EXPECT_EQ(m_server.requests(), (QStringList{"/list1", "/list2", "/d1", "/d2", "/img"}));

    // Old pictures go; the served picture lands under its unchanged name.
    ASSERT_TRUE(writeFile(pictures() + "/271_model/old.png", "old"));
    // Works from the description folders left in the temporary folder by the call above, so it has
    // to run after it.
    ASSERT_TRUE(m_mgr.downloadImages());
    EXPECT_EQ(folders(pictures()), QStringList{"280_model"});
    EXPECT_EQ(QDir(pictures() + "/280_model").entryList(QDir::Files | QDir::Hidden), QStringList{".front:1.png"});
    EXPECT_EQ(readFile(pictures() + "/280_model/.front:1.png"), png);

    // Unreachable pictures leave the folder empty.
    m_server.answer("/pic", 404, "");
    // A picture that cannot be fetched does not make the step fail, but the pictures from the
    // previous run are gone all the same.
    ASSERT_TRUE(m_mgr.downloadImages());
    EXPECT_TRUE(folders(pictures()).isEmpty());
}

TEST_F(Downloads, FailingSteps)
{
    const QByteArray twoLists = "[machine_1]\nurl=" + u("/list1").toUtf8() + "\nurl2=" + u("/list2").toUtf8() + "\n";
    m_server.answer("/list2", 200, "[item_1]\nurl=" + u("/d1").toUtf8() + "\n");
    m_server.answer("/d1", 200, material("280", "V", "Grey", "0.05"));
    m_server.answer("/d1again", 200, material("280", "V", "Grey", "0.05"));
    m_server.answer("/empty", 200, "");

    // An unreachable item list stops the step; the later list is not fetched.
    index(twoLists);
    // No answer has been set for /list1 yet, while /list2 would succeed, so the log shows where
    // the work stopped.
    EXPECT_FALSE(m_mgr.downloadMaterialInfos());
    EXPECT_EQ(m_server.requests(), QStringList{"/list1"});

    // An empty description.
    m_server.clearLog();
    m_server.answer("/list1", 200, "[item_1]\nurl=" + u("/empty").toUtf8() + "\n");
    EXPECT_FALSE(m_mgr.downloadMaterialInfos());

    // Two items of one folder name.
    SetUp();
    index(twoLists);
    // /d1again serves the same description as /d1, so the items of both lists lead to one folder
    // name. The second makes the call fail, and the folder of the first remains.
    m_server.answer("/list1", 200, "[item_1]\nurl=" + u("/d1again").toUtf8() + "\n");
    EXPECT_FALSE(m_mgr.downloadMaterialInfos());
    EXPECT_EQ(folders(temp()), QStringList{"280_material_V_Grey_1.0_0.05"});

    // No printer model in the index: nothing to do.
    SetUp();
    index("version=1.0\n[material_1]\nurl=" + u("/d1").toUtf8() + "\n");
    EXPECT_TRUE(m_mgr.downloadMaterialInfos());
    EXPECT_TRUE(folders(temp()).isEmpty());

    // No index at all.
    QFile::remove(temp() + "/profileInfo");
    EXPECT_TRUE(m_mgr.downloadMaterialInfos());

    // Only http and https are fetched.
    QTemporaryFile target;
    // The file exists and is readable, so the refusal comes from the kind of address and not from
    // a missing file.
    ASSERT_TRUE(writeFile(m_dir.filePath("local"), "secret"));
    EXPECT_FALSE(m_mgr.downloadFile(target, QUrl::fromLocalFile(m_dir.filePath("local")).toString()));
    EXPECT_FALSE(m_mgr.downloadFile(target, "error"));
}

TEST_F(Downloads, NothingFromTheServiceLeavesItsFolder)
{
    index("[machine_1]\nurl=" + u("/list").toUtf8() + "\n");
    QByteArray items;
    // Each entry breaks one rule: "..", path separators or a tab in a field used for the folder
    // name, a separator in a picture's file name or application, or an unknown type.
    const QByteArray bad[] = {
        material("280", "..", "Grey", "0.05"),       material("280", "V", "../../x", "0.05"),
        material("280", "V", "Grey", "0.05/../.."),  material("280", "V\tTab", "Grey", "0.05"),
        "name=a/b.png\nid=280\ntype=image\napplication=model\nurl=" + u("/pic").toUtf8() + "\n",
        "name=p.png\nid=280\ntype=image\napplication=../model\nurl=" + u("/pic").toUtf8() + "\n",
        "name=q.png\nid=280\ntype=other\n",
    };
    for (int i = 0; i < int(std::size(bad)); ++i) {
        m_server.answer(QString("/bad%1").arg(i), 200, bad[i]);
        items += QString("[item_%1]\nurl=%2\n").arg(i).arg(u(QString("/bad%1").arg(i))).toUtf8();
    }
    m_server.answer("/good", 200, material("280", "V", "Grey", "0.05"));
    // Comes last in the list, so it is only reached if the bad items are skipped one by one
    // instead of ending the step.
    items += "[item_z]\nurl=" + u("/good").toUtf8() + "\n";
    m_server.answer("/list", 200, items);

    testing::internal::CaptureStdout();
    const bool ok = m_mgr.downloadMaterialInfos();
    const std::string out = testing::internal::GetCapturedStdout();
    // Bad items do not make the call fail; they are only reported on standard output, which is why
    // the output is captured.
    EXPECT_TRUE(ok);
    EXPECT_EQ(folders(temp()), QStringList{"280_material_V_Grey_1.0_0.05"});
    EXPECT_NE(out.find("Skipped item"), std::string::npos);
    // Searches from the folder above the temporary one, so that a file that climbed a few levels
    // up is found too.
    QDirIterator all(QFileInfo(PathMgr::instance()->m_tempDir).absolutePath(), QDir::Files | QDir::Hidden,
                     QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString f = all.next();
        EXPECT_TRUE(f.startsWith(temp() + "/")) << qPrintable(f);
    }
}

TEST_F(Downloads, TemporaryProfileFolderIsPrivate)
{
    index("version=1.0\n");
    // Opens the folder to other users first, so the 0700 seen below must have been set by the
    // call.
    ASSERT_EQ(::chmod(QFile::encodeName(temp()).constData(), 0755), 0);
    EXPECT_TRUE(m_mgr.downloadMaterialInfos());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(temp()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link in its place is not used.
    QDir(temp()).removeRecursively();
    QDir().mkpath(m_dir.filePath("elsewhere"));
    // The index behind the link is usable and names an address. Had the link been followed, the
    // server's log would show a request.
    ASSERT_TRUE(writeFile(m_dir.filePath("elsewhere/profileInfo"), "[machine_1]\nurl=" + u("/list").toUtf8()));
    ASSERT_TRUE(QFile::link(m_dir.filePath("elsewhere"), temp()));
    EXPECT_FALSE(m_mgr.downloadMaterialInfos());
    EXPECT_FALSE(m_mgr.downloadProfileDats());
    EXPECT_TRUE(m_server.requests().isEmpty());
    // Removes the link and not the folder it points to, so that the next SetUp() can create a real
    // folder under this name.
    QFile::remove(temp());
}

TEST_F(Downloads, OperationsNothingCallsYet)
{
    // copyFiles: the i-th file in the envelope under the i-th name.
    std::list<QTemporaryFile> files(2);
    QByteArray contents[] = {"first", "second"};
    int i = 0;
    for (QTemporaryFile& f : files) {
        ASSERT_TRUE(f.open());
        f.write(contents[i++]);
        f.close();
    }
    QDir().mkpath(m_dir.filePath("copies"));
    ASSERT_TRUE(m_mgr.copyFiles({"a", "b"}, files, m_dir.filePath("copies")));
    QByteArray plain;
    ASSERT_TRUE(Utils::decryptFileToBytes(plain, m_dir.filePath("copies/b"), false));
    EXPECT_EQ(plain, contents[1]);
    // One bad name fails the whole call, even though the name before it is fine.
    EXPECT_FALSE(m_mgr.copyFiles({"ok", "../up"}, files, m_dir.filePath("copies")));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("up")));

    // downloadMaterialFiles: a package over "info" three levels down; no package, no write.
    QDir().mkpath(m_dir.filePath("src"));
    ASSERT_TRUE(Utils::encryptFile(m_dir.filePath("src/default-dlp.cfg"), QByteArray("layerHeight = 0.05\n")));
    ASSERT_TRUE(writeFile(m_dir.filePath("src/info.json"), "{}"));
    ASSERT_TRUE(SliceCfgMgr().exportSliceCfg(m_dir.filePath("p.svss"), m_dir.filePath("src"), true, true));
    m_server.answer("/p.svss", 200, readFile(m_dir.filePath("p.svss")));
    m_server.answer("/junk", 200, "junk");
    ASSERT_TRUE(writeFile(temp() + "/a/b/c/info", "url=" + u("/p.svss").toUtf8() + "\n"));
    ASSERT_TRUE(m_mgr.downloadMaterialFiles());
    // The package has replaced the text of the info file and is stored encrypted. Only the
    // beginning is compared, so bytes following the package after decryption do not matter.
    ASSERT_TRUE(Utils::decryptFileToBytes(plain, temp() + "/a/b/c/info", true));
    EXPECT_TRUE(plain.startsWith(readFile(m_dir.filePath("p.svss"))));
    const QByteArray junkInfo = "url=" + u("/junk").toUtf8() + "\n";
    ASSERT_TRUE(writeFile(temp() + "/a/b/c/info", junkInfo));
    // The answer is a success for the server but not a package, so the info file must keep its old
    // text, address included.
    EXPECT_FALSE(m_mgr.downloadMaterialFiles());
    EXPECT_EQ(readFile(temp() + "/a/b/c/info"), junkInfo);

    // compareProfileInfo: counters of the installed and the fetched index.
    SetUp();
    // One machine is installed and the fetched index counts two, so only [machine_2] is reported
    // as new. Materials go from 0 to 1, and the name "Grey" comes from the description behind the
    // address of [material_1].
    ASSERT_TRUE(writeFile(PathMgr::instance()->m_profileDir + "/profileInfo", "machineCount=1\nmaterialCount=0\n"));
    m_server.answer("/m1", 200, material("280", "V", "Grey", "0.05"));
    index("machineCount=2\nmaterialCount=1\n[machine_1]\nmachine=Lirra Ultra\n[machine_2]\nmachine=Lirra 6K\n"
          "[material_1]\nurl="
          + u("/m1").toUtf8() + "\n");
    EXPECT_TRUE(m_mgr.compareProfileInfo());
    EXPECT_EQ(m_mgr.m_summary, "Added machines:\n1. Lirra 6K\nAdded material files:\n1. Grey\n");
    // The summary is a member that keeps its text between calls; without clearing it, the check
    // for an empty one below would see the old lines.
    m_mgr.m_summary.clear();
    // The same counters as the installed index, so there is nothing to report.
    index("machineCount=1\nmaterialCount=0\n");
    EXPECT_FALSE(m_mgr.compareProfileInfo());
    EXPECT_TRUE(m_mgr.m_summary.isEmpty());

    // Ignore marks of installed packages.
    const QString installed = PathMgr::instance()->m_profileDir + "/280_material_V_Grey_1.0_0.05";
    ASSERT_TRUE(writeFile(installed + "/info", "ignoreFlag=0\n"));
    EXPECT_FALSE(m_mgr.ignoreDeleteProfile(installed));
    EXPECT_FALSE(m_mgr.hasIgnoreFlag());
    // (another size, so the settings reader sees the change)
    ASSERT_TRUE(writeFile(installed + "/info", "ignoreFlag=1\nname=x\n"));
    EXPECT_TRUE(m_mgr.ignoreDeleteProfile(installed));
    EXPECT_TRUE(m_mgr.hasIgnoreFlag());
}

TEST_F(Downloads, DownloadedInstallerDataIsReadLikeTheShippedOne)
{
    const QByteArray grey = material("280", "V", "Grey", "0.05");
    ASSERT_TRUE(writeFile(m_dir.filePath("tree/Lirra Ultra/pkg/info"), grey));
    ASSERT_TRUE(writeFile(m_dir.filePath("tree/Lirra Ultra/pkg/Grey.svss"), "package"));
    ASSERT_TRUE(SliceCfgMgr().writeInsatllerData(m_dir.filePath("tree"), m_dir.filePath("p.dat")));
    m_server.answer("/p.dat", 200, readFile(m_dir.filePath("p.dat")));
    index("[machine_1]\nurl=" + u("/p.dat").toUtf8() + "\n");
    ASSERT_TRUE(m_mgr.downloadProfileDats());
    // The folder is named from the fields of the packed info file, not from its place "Lirra
    // Ultra/pkg" in the archive.
    EXPECT_EQ(folders(temp()), QStringList{"280_material_V_Grey_1.0_0.05"});
    EXPECT_EQ(readFile(temp() + "/280_material_V_Grey_1.0_0.05/info"), grey);

    // A hostile archive is refused by the same reader.
    SetUp();
    QByteArray hostile(4, '\0');
    const QByteArray name = "../../../escaped";
    // The name has 16 characters, so the first byte becomes 16 and the other three stay 0, which
    // is the little-endian length. After the name come the data length 1 in four bytes and the
    // single data byte "x". The record is well formed, so only its name can be the reason for
    // refusal.
    hostile[0] = char(name.size());
    hostile += name + QByteArray("\x01\0\0\0x", 5);
    m_server.answer("/p.dat", 200, hostile);
    index("[machine_1]\nurl=" + u("/p.dat").toUtf8() + "\n");
    EXPECT_FALSE(m_mgr.downloadProfileDats());
    EXPECT_TRUE(folders(temp()).isEmpty());
}
