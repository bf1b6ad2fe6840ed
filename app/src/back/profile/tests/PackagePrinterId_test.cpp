// A downloaded material package is installed only when it is a package of
// the printer its offer names: the same material made for another printer
// is refused and leaves nothing behind.
#include "PathMgr.h"
#include "ProfileUpdateMgr.h"
#include "ServiceSettings.h"
#include "SliceCfgMgr.h"
#include "Utils.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProfileTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

// A package file of the maker for the printer id and material.
QByteArray package(const QTemporaryDir& dir, int id, const QString& material)
{
    return makerPackage(dir.path(), QString::number(id), id, material, APPPROFILE_SAMPLES);
}

} // namespace

TEST(PackagePrinterId, OnlyAPackageOfTheOfferedPrinterIsInstalled)
{
    usePrivateHome();
    ensureTestApp(true);
    ServiceSettings::setDownloadTimeoutMs(3000);
    LoopbackHttpServer server;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString profiles = PathMgr::instance()->m_profileDir;
    const QString folder = "280_material_Vendor_Grey_1.0.0_0.05";
    const QString offered = dir.filePath("offered");
    QDir().mkpath(offered);
    ASSERT_TRUE(writeFile(offered + "/info",
                          QStringLiteral("name=Grey_1.0.0.svss\nmachine=Lirra Ultra\nid=280\ntype=material\n"
                                         "factory=Vendor\nmaterial=Grey\nversion=1.0.0\nthickness=0.05\n"
                                         "url=%1\nupdateTime=2026-02-01T00:00:00\n")
                              .arg(server.url("/pay/Grey_1.0.0.svss"))
                              .toUtf8()));

    struct Case {
        int printer;
        bool installed;
    } cases[] = {{271, false}, {280, true}};
    for (const Case& c : cases) {
        QDir(profiles).removeRecursively();
        QDir().mkpath(profiles);
        const QByteArray payload = package(dir, c.printer, "Grey");
        server.answer("/pay/Grey_1.0.0.svss", 200, payload);
        ProfileUpdateMgr mgr;
        mgr.setOffer({"summary", {}, {folder, offered}, {}});
        EXPECT_EQ(mgr.updateSliceProfiles(UpdateStatus::Yes), c.installed) << c.printer;
        EXPECT_EQ(QDir(profiles + "/" + folder).exists(), c.installed) << c.printer;
        if (c.installed)
            EXPECT_EQ(readFile(profiles + "/" + folder + "/Grey_1.0.0.svss"), payload);
    }
}
