// The engineer dialog's custom materials: the list from the store, loading
// packages, adding, renaming, removing and saving materials, and building,
// exporting and importing packages.

#include "EngineerModeDlg.h"

#include "AddMaterialDlg.h"
#include "ComboBox.h"
#include "EngineerTexts.h"
#include "MaterialNames.h"
#include "MaterialPackage.h"
#include "MsgDlg.h"
#include "ParamTblWgt.h"
#include "TextMgr.h"
#include "Utils.h"

#include <bvcommon/VirtualFile.h>

#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTemporaryDir>

#include <exception>

using bvslicer::ref_config_t;
using namespace EngineerText;

namespace {

QString tx(TextId id)
{
    return TextMgr::text(id);
}

const QString kSvssFilter = QStringLiteral("*.svss");

// Starts with image settings and preparation values but adds no section, so a new material has no
// layer range until rows are added and packageData() checks whatever the user has entered by then.
std::unique_ptr<ref_config_t> newMaterialProfile()
{
    auto p = std::make_unique<ref_config_t>();
    p->image.xyAliasing = true;
    p->image.zAliasing = false;
    p->image.grayLevel = 256;
    p->image.adjustX = 100.0;
    p->image.adjustY = 100.0;
    p->image.outlineOffset = 0.0;
    p->preparation.startLift = 0.0;
    p->preparation.waitTime = 1.0;
    return p;
}

// Returns the rows in list order, trailing stars included. The name checks work on this snapshot,
// so they also see materials that were added or imported but not saved yet.
QStringList itemTexts(const ComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

} // namespace

// A null store is replaced by a fresh default one, so m_store is never null and
// customMaterialStore() can dereference it without a check.
void EngineerModeDlg::setCustomMaterialStore(std::shared_ptr<CustomMaterialStore> store)
{
    m_store = store ? std::move(store) : std::make_shared<CustomMaterialStore>();
}

// ---------------------------------------------------------------- the list

void EngineerModeDlg::updateMaterialCmb(DMachineId id)
{
    const MaterialParams params = m_store->params();
    const DatMachine &machine = DataMgr::machine(id);
    // lists[0] holds the names shown as they are, lists[1] the copies, which are shown with a
    // trailing star.
    QVector<QStringList> lists(2);
    Utils::getMaterialRealTypes(machine.pid, Utils::getCustomManufacturerName(), params, lists, true);
    {
        // The list changes row by row while m_profiles is still empty or partly filled. Without
        // the block, each index change would reach slots that expect a profile for the row.
        QSignalBlocker block(m_materialList);
        m_materialList->clear();
        m_nameTable.clear();
        m_profiles.clear();
        for (int l = 0; l < 2; ++l) {
            for (const QString &name : lists[l]) {
                const QString shown = l == 0 ? name : name + QLatin1Char('*');
                m_materialList->addItem(shown);
                MaterialNameInfo info;
                info.name = shown;
                info.isCopy = l == 1;
                info.saved = true;
                m_nameTable[shown] = info;
            }
        }
        m_materialList->setCurrentIndex(m_materialList->count() > 0 ? 0 : -1);
        // A material whose package is missing or broken leaves the list, so
        // that the profiles stay in step with it.
        for (int i = 0; i < m_materialList->count();) {
            if (importMainScreenMaterial(i, true)) {
                ++i;
            } else {
                m_nameTable.remove(m_materialList->itemText(i));
                m_materialList->removeItem(i);
            }
        }
        m_materialList->setCurrentIndex(m_materialList->count() > 0 ? 0 : -1);
    }
    // The signals were blocked above, so the first material has to be selected and shown by hand.
    // The row selection is dropped too, because it referred to a section of the former profile.
    m_curMaterial = 0;
    m_selectedPair = -1;
    m_table->clearAllBackgroundColor();
    reloadShowData(0);
    setBtnState();
}

// Returns false when the name has no package path, without a message. Otherwise the result is that
// of loadSingleSvssFile(), which appends a profile only on success.
bool EngineerModeDlg::importMainScreenMaterial(int index, bool fromStore)
{
    const QString path = findSvssFilePath(index);
    if (path.isEmpty())
        return false;
    return loadSingleSvssFile(path, fromStore);
}

QString EngineerModeDlg::findSvssFilePath(int index)
{
    return getMaterialInfo(m_materialList->itemText(index));
}

// Looks up the package path for a listed name and returns an empty string when the key is not
// among the results, which importMainScreenMaterial() treats as a failed load.
QString EngineerModeDlg::getMaterialInfo(const QString &name)
{
    const DatMachine machine = getCurSelectMachineInfo();
    const MaterialParams params = m_store->params();
    // operator[] inserts a default entry when the name is unknown, so this lookup can add to
    // m_nameTable.
    const MaterialNameInfo &entry = m_nameTable[name];
    QString query = name;
    QString key = name;
    // A copy is queried without its star, but its result is picked by the part before the last
    // dash. "Resin-2*" gives the query "Resin-2" and the key "Resin"; "Resin*" gives "Resin" for
    // both.
    if (entry.isCopy) {
        query = name.left(name.size() - 1);
        const int dash = query.lastIndexOf(QLatin1Char('-'));
        key = dash < 0 ? query : query.left(dash);
    }
    MaterialInfos infos;
    Utils::getMaterials(machine.pid, Utils::getCustomManufacturerName(), query, QStringLiteral("1.0.0"), params,
                        infos, true);
    return infos.infos.value(key).path;
}

// Unpacks a package into a temporary folder, which is deleted on return, and parses its profile.
// The checks come first and change none of the dialog's state, so a refused package leaves the
// list, m_nameTable and m_profiles as they were.
bool EngineerModeDlg::loadSingleSvssFile(const QString &path, bool fromStore)
{
    QTemporaryDir dir;
    SliceCfgInfo info;
    if (!dir.isValid() || !unCompressToSpecifiedDir(path, dir.path(), info)) {
        MsgDlg::warning(this, tx(kError), QStringLiteral("%1_%2").arg(path, QStringLiteral("Decompression Failed!")));
        return false;
    }
    // Checked before the profile is read: the older dialog's packages carry
    // an empty profile, which would otherwise be dropped without a word.
    if (info.id == 271) {
        MsgDlg::warning(this, tx(kError), tx(kMachineTypeMismatch));
        return false;
    }
    QByteArray bytes;
    Utils::decryptFileToBytes(bytes, Utils::joinPath(dir.path(), QStringLiteral("default-ref.json")), false);
    if (bytes.isEmpty())
        return false;
    auto profile = std::make_unique<ref_config_t>();
    // The parser reports bad data by throwing. The half-read profile is still owned by the local
    // pointer and is freed on return.
    try {
        bvslicer::MemFile mem(bytes.constData(), bytes.size());
        bvslicer::RefParser().load(&mem, *profile);
    } catch (const std::exception &) {
        MsgDlg::warning(this, tx(kError), QStringLiteral("%1_%2").arg(info.materialType, tx(kDataParseFailed)));
        return false;
    }
    // The name becomes the stored package's file name.
    if (!fromStore && !MaterialNames::usablePackageName(info.materialType)) {
        MsgDlg::warning(this, tx(kError), tx(kInvalidMaterialName));
        return false;
    }

    // Appended before a row is added for an import: the signals are not blocked here, so a slot
    // that reacts to the new index must already find its profile.
    m_profiles.push_back(std::move(profile));
    QString name;
    if (fromStore) {
        // When loading from the store the row exists already. The profile just appended has the
        // same index as its row, so the size minus one finds the name. This holds only while
        // updateMaterialCmb() loads the rows in order.
        name = m_materialList->itemText(static_cast<int>(m_profiles.size()) - 1);
    } else {
        // The name is settled before the row is added, so that it is compared with the other
        // materials and not with itself.
        name = renameMaterialName(info.materialType);
        m_materialList->addItem(name);
        m_curMaterial = m_materialList->count() - 1;
        m_materialList->setCurrentIndex(m_curMaterial);
    }
    MaterialNameInfo entry;
    entry.name = name;
    entry.isCopy = name.endsWith(QLatin1Char('*'));
    // An imported material counts as unsaved until onSaveMaterialBtnClicked() has stored it, so
    // removing it before then asks no question and leaves the store alone.
    entry.saved = fromStore;
    m_nameTable[name] = entry;
    return true;
}

// ---------------------------------------------------------------- names

bool EngineerModeDlg::existMaterialName(const QString &name) const
{
    return MaterialNames::existMaterialName(name, itemTexts(m_materialList));
}

QString EngineerModeDlg::renameMaterialName(const QString &name) const
{
    return MaterialNames::renameMaterialName(name, itemTexts(m_materialList));
}

void EngineerModeDlg::onAddMaterialBtnClicked()
{
    addMaterial(true, QString());
    setBtnState();
}

void EngineerModeDlg::onModifyMaterialBtnClicked()
{
    modifyMaterial(true, QString());
}

// Asks until the name is accepted or the user cancels, which leaves everything unchanged. With
// isNew the prompt starts from the default material name, otherwise from the name passed in.
void EngineerModeDlg::addMaterial(bool isNew, QString name)
{
    QString text = isNew ? tx(kCustomMaterial) : name;
    for (;;) {
        if (AddMaterialDlg::showMsg(this, tx(kAddMaterial), tx(kEnterMaterialName), text, tx(kOk), QString()).first
            != 0)
            return;
        // A negative result means that the name is acceptable; any other value is the text to show
        // as the reason before asking again.
        const TextId refusal = MaterialNames::refusal(text, itemTexts(m_materialList));
        if (refusal < 0)
            break;
        MsgDlg::warning(this, tx(kError), tx(refusal));
    }
    m_modifiedNames.append(text);
    m_profiles.push_back(newMaterialProfile());
    // The new profile is last, and the row added below is last too, so both get the same index:
    // with three materials present it is 3.
    m_curMaterial = static_cast<int>(m_profiles.size()) - 1;
    {
        QSignalBlocker block(m_materialList);
        m_materialList->addItem(text);
        m_materialList->setCurrentIndex(m_curMaterial);
    }
    MaterialNameInfo entry;
    entry.name = text;
    m_nameTable[text] = entry;
    m_selectedPair = -1;
    m_table->clearAllBackgroundColor();
    // The list's signals were blocked, so the editors are refreshed here, after the profile, the
    // row and the name entry are all in place.
    reloadShowData(m_curMaterial);
    intValue();
    initPrintModeValue(false);
    m_toTheEndBtn->setChecked(false);
    m_endLayer->setEnabled(true);
}

// Renames the current material in the list and in m_nameTable only; the store is not touched until
// the material is saved. With isFirst the prompt starts from the current name without its star.
void EngineerModeDlg::modifyMaterial(bool isFirst, QString name)
{
    if (m_materialList->count() == 0)
        return;
    QString text = isFirst ? MaterialNames::withoutStar(m_materialList->currentText()) : name;
    for (;;) {
        if (AddMaterialDlg::showMsg(this, tx(kModifyMaterialName), tx(kEnterMaterialName), text, tx(kOk), QString())
                .first
            != 0)
            return;
        const TextId refusal = MaterialNames::refusal(text, itemTexts(m_materialList));
        if (refusal < 0)
            break;
        MsgDlg::warning(this, tx(kError), tx(refusal));
    }
    const QString old = m_materialList->currentText();
    m_modifiedNames.removeAll(old);
    m_modifiedNames.append(text);
    // The entry is carried over under the new key with its saved and isCopy flags. Its name field
    // keeps the earlier name until a save succeeds, so the store is handed both the new name and
    // the one before it.
    MaterialNameInfo info = m_nameTable[old];
    m_materialList->setItemText(m_materialList->currentIndex(), text);
    info.wasRenamed = true;
    m_nameTable[text] = info;
}

// ---------------------------------------------------------------- remove, save

void EngineerModeDlg::onRemoveMaterialBtnClicked()
{
    if (m_materialList->count() == 0)
        return;
    // With no current row the first one is taken, so the index is valid for the non-empty list.
    const int i = m_materialList->currentIndex() < 0 ? 0 : m_materialList->currentIndex();
    const QString name = m_materialList->itemText(i);
    const MaterialNameInfo entry = m_nameTable.value(name);
    // A stored material is deleted from the store: ask first. One that was
    // never saved goes at once.
    if (entry.saved && !entry.name.isEmpty()
        && MsgDlg::question(this, tx(kTips),
                            QStringLiteral("%1 \"%2\"?").arg(tx(kConfirmRemoveMaterial), name))
            != 0)
        return;

    m_table->setRowCount(3);
    m_curMaterial = 0;
    m_selectedPair = -1;
    m_toTheEndBtn->setChecked(false);
    m_endLayer->setEnabled(true);
    // The profile and the row must go at the same index to keep the two in step. The store removal
    // comes in between, as it still needs the entry in m_nameTable.
    if (i < static_cast<int>(m_profiles.size()))
        m_profiles.erase(m_profiles.begin() + i);
    m_modifiedNames.removeAll(name);
    onRemoveMaterial(name);
    {
        QSignalBlocker block(m_materialList);
        m_materialList->removeItem(i);
        m_materialList->setCurrentIndex(m_materialList->count() > 0 ? 0 : -1);
    }
    m_table->clearAllBackgroundColor();
    // The first remaining material is shown, not the neighbour of the removed one: removing row 2
    // of 4 leaves row 0 current.
    reloadShowData(0);
    if (m_profiles.empty()) {
        intValue();
        initPrintModeValue(false);
    }
    setBtnState();
}

// Deletes a material from the store and drops its name entry. One that was never saved has nothing
// in the store, so the call returns early.
void EngineerModeDlg::onRemoveMaterial(const QString &name)
{
    const MaterialNameInfo info = m_nameTable[name];
    if (info.name.isEmpty() || !info.saved)
        return;
    const DatMachine machine = getCurSelectMachineInfo();
    m_store->removeCustomMaterial(machine.pid, machine.name, name, info);
    m_nameTable.remove(name);
}

// Builds the package in a temporary folder and hands it to the store. The folder must live until
// saveCustomMaterial() has returned, because the package is deleted with it.
void EngineerModeDlg::onSaveMaterialBtnClicked()
{
    if (m_materialList->count() == 0)
        return;
    const QString shown = m_materialList->currentText();
    QTemporaryDir dir;
    // Both values go into one arg() call, which fills the placeholders in a single pass, so a
    // material name that itself contains "%2" stays intact.
    const QString target =
        Utils::joinPath(dir.path(), QStringLiteral("%1.%2").arg(MaterialNames::withoutStar(shown), QStringLiteral("svss")));
    const QString result = dir.isValid() ? packageData(target) : QString();
    if (result.isEmpty()) {
        MsgDlg::warning(this, tx(kTips), tx(kFileSavingFailed));
        return;
    }
    // A reference into m_nameTable, so the changes below land in the table. They follow the store
    // call, so a failed save keeps the old flags and leaves the name among the modified ones.
    MaterialNameInfo &info = m_nameTable[shown];
    const DatMachine machine = getCurSelectMachineInfo();
    if (!m_store->saveCustomMaterial(machine.pid, machine.name, shown, result, info)) {
        MsgDlg::warning(this, tx(kError), tx(kFileSavingFailed));
        return;
    }
    if (!shown.endsWith(QLatin1Char('*')))
        info.isCopy = false;
    info.name = shown;
    info.saved = true;
    MsgDlg::complete(this, tx(kTips), tx(kFileSavingSucceeded));
    m_modifiedNames.removeAll(shown);
}

// ---------------------------------------------------------------- packages

QString EngineerModeDlg::packageData(const QString &target)
{
    const int index = m_materialList->currentIndex();
    if (m_materialList->count() == 0 || index < 0 || index >= static_cast<int>(m_profiles.size())
        || !m_profiles[index])
        return QString();
    const ref_config_t &profile = *m_profiles[index];
    if (!verifyIntervalContinuity(profile.sections)) {
        MsgDlg::warning(this, tx(kError), tx(kNonsequentialLayers));
        return QString();
    }
    if (!verifyFirstLayerLegality(profile.sections)) {
        MsgDlg::warning(this, tx(kError), tx(kInvalidStartLayer));
        return QString();
    }
    // The parts are written to a separate folder and compressed only when all of them succeeded,
    // so a failure while writing them never reaches the target file.
    QTemporaryDir dir;
    if (!dir.isValid())
        return QString();
    if (!saveRefData(dir.path(), profile) || !saveInfoData(dir.path()) || !saveCfgData(dir.path()))
        return QString();
    return compressDir(target, dir.path()) ? target : QString();
}

bool EngineerModeDlg::saveRefData(const QString &folder, const ref_config_t &profile)
{
    return MaterialPackage::saveRefData(folder, &profile);
}

bool EngineerModeDlg::saveInfoData(const QString &folder)
{
    const DatMachine machine = getCurSelectMachineInfo();
    const QString shown = m_materialList->currentText();
    return MaterialPackage::saveInfoData(folder, MaterialPackage::packageInfo(machine.name, machine.pid, shown, shown));
}

bool EngineerModeDlg::saveCfgData(const QString &folder)
{
    bool ok = false;
    const DMachineId id = currentPrinterId(&ok);
    // The last argument is 20 for printer id 20 and 0 for every other printer, also when no id
    // could be determined.
    return MaterialPackage::saveCfgData(folder, {}, ok && id == 20 ? 20 : 0);
}

bool EngineerModeDlg::compressDir(const QString &target, const QString &folder)
{
    return MaterialPackage::compressDir(target, folder);
}

bool EngineerModeDlg::unCompressToSpecifiedDir(const QString &package, const QString &folder, SliceCfgInfo &info)
{
    return MaterialPackage::unCompressToSpecifiedDir(package, folder, info);
}

void EngineerModeDlg::exportFile()
{
    // Checked before the file question, so that the user does not choose a path for a profile that
    // cannot be packaged. packageData() checks again and adds the start layer rule.
    if (!verifyIntervalContinuity()) {
        MsgDlg::warning(this, tx(kError), tx(kNonsequentialLayers));
        return;
    }
    const QString path = m_fileAsk.save(this, QStringLiteral("Save File"), m_materialList->currentText(), kSvssFilter);
    if (path.isEmpty())
        return;
    if (!packageData(path).isEmpty())
        MsgDlg::complete(this, tx(kTips), tx(kFileExportSucceeded));
    else
        MsgDlg::warning(this, tx(kError), tx(kFileExportFailed));
}

void EngineerModeDlg::importFile()
{
    const QString path = m_fileAsk.open(this, QStringLiteral("save svss"), QString(), kSvssFilter);
    if (path.isEmpty())
        return;
    if (loadSingleSvssFile(path, false))
        MsgDlg::complete(this, tx(kTips), tx(kFileImportSucceeded));
    // Runs after a failed import as well; only a cancelled file question skips it. The loader
    // shows its own warnings, so none is added here.
    setBtnState();
}
