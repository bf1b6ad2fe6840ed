/*
 * Gives each test the same starting point and stands in for the user at the dialogs. SetUp empties
 * the store and installs three responders; each first records what it was shown, then answers from
 * msgAnswer or from the queues a test fills beforehand, front entry first. TearDown takes the
 * responders out again.
 */
#include "MaterialTestEnv.h"

#include "AddMaterial2Dlg.h"
#include "AddMaterialDlg.h"
#include "ConfigMgr.h"
#include "CustomMaterialFiles.h"
#include "MaterialPackage.h"
#include "support/PackageMaker.h"
#include "support/PackageReader.h"
#include "PathMgr.h"
#include "support/ToolkitTestApp.h"

#include <QDir>

void MaterialTestEnv::SetUp()
{
    ensureToolkitApp();
    setTestFontLevel(1);
    ConfigMgr::instance()->language = QStringLiteral("en_US");
    ConfigMgr::platformSize(20) = 0;
    QDir folder(storeFolder());
    for (const QString &e : folder.entryList(QDir::Files | QDir::Hidden))
        folder.remove(e);
    CustomMaterialFiles::rebuildTable();

    // A failed assertion leaves SetUp here with no responder installed; googletest then skips the
    // test body but still runs TearDown.
    ASSERT_TRUE(writeText(tmp("engine/default-dlp.cfg"), cfgText(0.05)));
    MaterialPackage::setDefaultCfgPath(tmp("engine/default-dlp.cfg"));

    m_msg = std::make_unique<ScopedMsgResponder>([this](const MsgRequest &r) {
        asked.push_back(r);
        return msgAnswer;
    });
    AddMaterialDlg::setResponder([this](const AddMaterialDlg::Request &r, QString &text) {
        promptTexts << text;
        promptTitles << r.title;
        if (typedNames.empty())
            return std::pair<int, bool>(2, false);
        text = typedNames.front();
        typedNames.pop_front();
        return std::pair<int, bool>(0, false);
    });
    AddMaterial2Dlg::setResponder([this](const AddMaterial2Dlg::Request &r, QString &name, int &um) {
        promptTexts << name;
        promptTitles << r.title + (r.readOnly ? "(read-only)" : "");
        if (typedThickness.empty())
            return 2;
        // A read-only prompt keeps its own name, yet the whole pair is used up: with ("A", 50)
        // queued, um becomes 50 and "A" is dropped.
        if (!r.readOnly)
            name = typedThickness.front().first;
        um = typedThickness.front().second;
        typedThickness.pop_front();
        return 0;
    });
}

void MaterialTestEnv::TearDown()
{
    // The responders capture this, so they must not outlive the fixture, which googletest destroys
    // after each test.
    AddMaterialDlg::setResponder({});
    AddMaterial2Dlg::setResponder({});
    m_msg.reset();
    MaterialPackage::setDefaultCfgPath(QString());
}

QString MaterialTestEnv::storeFolder()
{
    return PathMgr::instance()->m_sliceProfileDir;
}

QStringList MaterialTestEnv::storedPackages()
{
    return QDir(storeFolder()).entryList({"*.svss"}, QDir::Files, QDir::Name);
}

QStringList MaterialTestEnv::messages() const
{
    QStringList out;
    for (const MsgRequest &r : asked)
        out << r.title + "/" + r.text;
    return out;
}
