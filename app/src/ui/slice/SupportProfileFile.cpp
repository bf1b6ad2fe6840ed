// Export and import of support profiles: the members of SupportSettingDlg
// that read and write the support-profile export file (INI, "*.cfg").

#include "SupportSettingDlg.h"

#include "ConfigMgr.h"
#include "CustomSupSlnMgr.h"
#include "FileSaveDlg.h"
#include "MsgDlg.h"
#include "SliceTexts.h"
#include "SupportSlnAid.h"
#include "TextMgr.h"
#include "UiStateMgr.h"
#include "Utils.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include <exception>

namespace {

QString askExportPath(QWidget* parent, const QString& caption, const QString& file, const QString& filter)
{
    FileSaveDlg dlg(parent, caption, file, filter);
    // A result other than 1 counts as cancelled; the empty path tells exportProfiles() to stop
    // without a message.
    if (dlg.exec() != 1)
        return QString();
    return dlg.getSelectedFile(nullptr);
}

QStringList askImportPaths(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
}

}  // namespace

void SupportSettingDlg::onExportBtnClicked() { exportProfiles(false); }

void SupportSettingDlg::onExportAllBtnClicked() { exportProfiles(true); }

void SupportSettingDlg::exportProfiles(bool all)
{
    ConfigMgr* cfg = ConfigMgr::instance();
    const QString start = Utils::joinPath(cfg->history.loadFileDir, QStringLiteral("support_profile"));
    const ExportPathSource source = exportPathSource();
    const QString caption = sliceText("Select a path to save file");
    const QString filter = QStringLiteral("*.cfg");
    // A path source that has been set replaces the dialog, so an export can run without user
    // input.
    const QString path = source ? source(this, caption, start, filter) : askExportPath(this, caption, start, filter);
    if (path.isEmpty())
        return;
    if (!exportConfig(path, all)) {
        MsgDlg::warning(this, sliceText("Error"),
                        sliceText("Failed to export file %1. Please try again with a different file name.").arg(path));
        return;
    }
    // The folder is remembered only after the file was written, so a failed export leaves the last
    // good folder in the history.
    cfg->history.loadFileDir = QFileInfo(path).absolutePath();
    ConfigMgr::syncHistory();
}

bool SupportSettingDlg::exportConfig(const QString& path, bool all)
{
    // Collects the profiles first and writes afterwards, so a lookup that throws returns false
    // before the target file is touched. A single export takes the current support settings, while
    // a full export reads the stored values of each entry in the list. Id -1 marks a user profile,
    // whose name is exported as it stands; other names are exported in translation.
    const DMachineId m = UiStateMgr::instance()->m_machineId;
    std::vector<std::pair<QString, SupportPref>> profiles;
    auto shownName = [](int id, const QString& name) {
        return id == -1 ? name : TextMgr::ts("resolution", name);
    };
    try {
        if (!all) {
            const int index = m_typeCombo.currentIndex();
            if (index >= 0)
                profiles.emplace_back(shownName(itemId(index), itemName(index)),
                                      SupportSlnAid::currentSupportExpertSln());
        } else {
            for (int i = 0; i < m_typeCombo.count(); ++i) {
                const int id = itemId(i);
                const SupportPref pref =
                    id == -1 ? CustomSupSlnMgr::sln(m, itemName(i)) : ConfigMgr::solutionSupport(m, id);
                profiles.emplace_back(shownName(id, itemName(i)), pref);
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    return supportProfile::writeExportFile(path, now, m, profiles);
}

void SupportSettingDlg::onImportBtnClicked()
{
    // Must come before importConfig(), which changes the selected profile.
    saveOrNotIfChanged();
    ConfigMgr* cfg = ConfigMgr::instance();
    const ImportPathSource source = importPathSource();
    const QString caption = sliceText("Select a file to load");
    const QString filter = QStringLiteral("*.cfg");
    const QStringList files = source ? source(this, caption, cfg->history.loadFileDir, filter)
                                     : askImportPaths(this, caption, cfg->history.loadFileDir, filter);
    if (!files.isEmpty()) {
        const QString title = sliceText("Import Support Profile");
        // Only the first chosen file is imported, and its folder is remembered only if that
        // succeeds.
        if (importConfig(files.first())) {
            cfg->history.loadFileDir = QFileInfo(files.first()).absolutePath();
            ConfigMgr::syncHistory();
            MsgDlg::complete(this, title, sliceText("Profile import succeeded!"));
        } else {
            MsgDlg::warning(this, title, sliceText("Profile import failed!"));
        }
    }
    // Emitted on every path, including a cancelled dialog and a failed import.
    emit typeListChanged();
}

bool SupportSettingDlg::importConfig(const QString& path)
{
    // QSettings reports no error for a file that does not exist and just looks empty, so the path
    // is checked beforehand.
    if (!QFileInfo(path).isFile())
        return false;
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return false;
    bool ok = false;
    int id = settings.value(QStringLiteral("MachineID")).toInt(&ok);
    // A missing or unreadable machine id counts as 0 and so leads to the question below unless the
    // current machine's id is 0 too.
    if (!ok)
        id = 0;
    if (id != UiStateMgr::instance()->m_machineId) {
        const int answer = MsgDlg::question(this, sliceText("Import Support Profile"),
                                            sliceText("Machine ID does not match. Are you sure you want to continue?"));
        // Answer 1 stops the import before anything is stored.
        if (answer == 1)
            return false;
    }
    int imported = 0;
    const QStringList groups = settings.childGroups();
    for (const QString& g : groups) {
        if (!g.startsWith(QStringLiteral("SupportProfile-")))
            continue;
        // The prefix "SupportProfile-" is 15 characters long, so "SupportProfile-Fine" yields the
        // name "Fine". Names containing a slash are first put together again by profileName().
        const QString full = profileName(settings, g);
        if (importProfile(settings, full.mid(15)))
            ++imported;
    }
    if (imported == 0)
        return false;
    // The profile imported last is at the top; selecting it loads it.
    if (m_typeCombo.currentIndex() == 0) {
        // Setting the index a combo box already has emits no signal, so the selection is cleared
        // first to make index 0 count as a change. Index 0 can be current already when the list
        // was empty before the import.
        m_typeCombo.setCurrentIndex(-1);
    }
    m_typeCombo.setCurrentIndex(0);
    return true;
}

bool SupportSettingDlg::importProfile(QSettings& settings, const QString& name)
{
    const bool userExists =
        m_typeCombo.findData(QVariantList{-1, name}, Qt::UserRole, Qt::MatchExactly) >= 0;
    // The profile is stored under the claimed name, but its values are read from the group that
    // carries the name in the file.
    const QString final = m_counters.claimForImport(name, userExists);
    settings.beginGroup(QStringLiteral("SupportProfile-") + name);
    // An invalid QVariant stands for a missing key, for which importValues() keeps the default.
    const SupportPref pref = supportProfile::importValues([&](const QString& key) {
        return settings.contains(key) ? settings.value(key) : QVariant();
    });
    settings.endGroup();
    const DMachineId m = UiStateMgr::instance()->m_machineId;
    if (!CustomSupSlnMgr::saveNewSln(m, final, pref)) {
        // Clears whatever the failed save may have left under the new name. The list is not
        // touched, and importConfig() does not count the profile.
        CustomSupSlnMgr::removeSln(m, final);
        return false;
    }
    // Signals are blocked so that adding an entry does not act as a selection; importConfig()
    // selects once, after the last profile. The visible text gets " *" appended, while the item
    // data keeps the plain name that findData() compares.
    m_typeCombo.blockSignals(true);
    m_typeCombo.insertItem(0, final + QStringLiteral(" *"), QVariantList{-1, final});
    m_typeCombo.blockSignals(false);
    m_deleteBtn.setEnabled(true);
    return true;
}

QString SupportSettingDlg::profileName(QSettings& settings, const QString& group)
{
    // QSettings splits group names at slashes, so a profile "a/b" appears as group
    // "SupportProfile-a" with a child "b". The recursion follows the first child at each level
    // until a group has none, giving "SupportProfile-a/b". Each call closes its group before going
    // deeper, because the path it passes on is complete from the top.
    settings.beginGroup(group);
    const QStringList children = settings.childGroups();
    settings.endGroup();
    if (children.isEmpty())
        return group;
    return profileName(settings, group + '/' + children.first());
}
