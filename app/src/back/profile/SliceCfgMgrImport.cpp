// Importing package files as custom materials of the current printer.

#include "SliceCfgMgr.h"

#include "CurrentMachine.h"
#include "CustomMaterialFiles.h"
#include "FolderNames.h"
#include "MainWndPtr.h"
#include "MsgDlg.h"
#include "TextMgr.h"
#include "Utils.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace Files = CustomMaterialFiles;

namespace {

// Keys for TextMgr::text. The texts for an existing type, a failure and a success take one
// argument through arg; the other two are used as they stand.
enum : TextId {
    kTips = 14,
    kAlreadyExists = 431,
    kImportFailed = 485,
    kImportDone = 486,
    kMachineMismatch = 487,
};

// The question3 results that the importers act on. Any other result matches neither branch, so the
// file is passed over without a message.
enum Answer { Yes = 0, No = 1 };

// Ends the base name of a copy stored beside an existing entry; first imports and overwrites do
// not carry it.
const QString kRename = QStringLiteral("_#Rename#");

void warnFailed(const QString& file)
{
    MsgDlg::warning(MainWndPtr::s_ptr, TextMgr::text(kTips),
                    TextMgr::text(kImportFailed).arg(QFileInfo(file).fileName()));
}

void sayDone(const QString& file)
{
    MsgDlg::complete(MainWndPtr::s_ptr, TextMgr::text(kTips),
                     TextMgr::text(kImportDone).arg(QFileInfo(file).fileName()));
}

int askOverwrite(const QString& type)
{
    return MsgDlg::question3(MainWndPtr::s_ptr, TextMgr::text(kTips), TextMgr::text(kAlreadyExists).arg(type));
}

// Number after the last hyphen of a name; 0 when it is no integer.
int copyNumber(const QString& name) { return name.mid(name.lastIndexOf(QLatin1Char('-')) + 1).toInt(); }

// Micrometres before the first "um" of a thickness name.
int thicknessOf(const QString& name)
{
    // "50um-2" is cut before "um" and gives 50. A name without "um" is converted whole, which
    // gives 0 when it is no integer.
    const int um = name.indexOf(QLatin1String("um"));
    return (um < 0 ? name : name.left(um)).toInt();
}

// An entry counts as custom only when both its type and its factory hold the custom manufacturer's
// name; one match is not enough.
QList<MachineMaterial> customEntries(int pid)
{
    QList<MachineMaterial> out;
    const QString custom = Utils::getCustomManufacturerName();
    for (const MachineMaterial& m : Files::table().params.value(pid))
        if (m.type == custom && m.factory == custom)
            out.append(m);
    return out;
}

// Read from the current table, so the answer is only as fresh as the last Files::rebuildTable.
QStringList customTypes(int pid)
{
    QStringList types;
    Utils::getMaterialTypes(pid, Utils::getCustomManufacturerName(), Files::table(), types, true);
    return types;
}

bool hasPackageSuffix(const QString& file)
{
    // Without a dot lastIndexOf gives -1, so mid starts at 0 and the whole text is compared.
    const QString suffix = file.mid(file.lastIndexOf(QLatin1Char('.')) + 1);
    for (const QString& e : Utils::getSliceCfgExt())
        if (suffix.compare(e, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The package's record, or false after the failure message.
bool unpack(SliceCfgMgr& mgr, const QString& file, int pid, SliceCfgInfo& info)
{
    // Removed with its contents when unpack returns. Only info outlives it; the import later
    // stores from the original package file.
    QTemporaryDir scratch;
    if (!scratch.isValid() || !mgr.importSliceCfg(file, scratch.path(), info, false)) {
        warnFailed(file);
        return false;
    }
    // A package for another product gets its own message, and the caller goes on with the next
    // file.
    if (info.id != pid) {
        MsgDlg::warning(MainWndPtr::s_ptr, TextMgr::text(kTips), TextMgr::text(kMachineMismatch));
        return false;
    }
    return true;
}

// Takes the outcome of Files::store, which has already run as the argument. The table is rebuilt
// after a failure as well.
bool stored(const QString& file, bool ok)
{
    if (ok)
        sayDone(file);
    else
        warnFailed(file);
    // Each stored file counts for the next one: its type and copy number.
    Files::rebuildTable();
    return ok;
}

} // namespace

// Handles each file on its own: unpack, check the names, then store at once or ask first. A
// refused or failed file does not stop the ones after it.
void SliceCfgMgr::importCustomMaterial(const QStringList& files)
{
    const int pid = CurrentMachine::productId();
    // For this product, entries are told apart by thickness as well as by type, which the other
    // method handles.
    if (pid == 271) {
        importCustomMaterial_6K(files);
        return;
    }
    const QString machine = CurrentMachine::name();
    for (const QString& file : files) {
        SliceCfgInfo info;
        if (!unpack(*this, file, pid, info))
            continue;
        const QString type = info.materialType;
        // These texts come out of the package, and the type becomes part of the stored base name,
        // so they are checked before any name is built from them.
        if (!FolderNames::staysInFolder(type) || !FolderNames::staysInFolder(info.version)) {
            warnFailed(file);
            continue;
        }
        // A type that is not yet in the table needs no question. With product 5 and type "ABC" the
        // base is "5_ABC".
        if (!hasPackageSuffix(file) || !customTypes(pid).contains(type)) {
            const QString base = QString::number(pid) + QLatin1Char('_') + type;
            stored(file, Files::store(file, base,
                                      Files::entryKeys(machine, pid, type, nullptr, info.version, type, base), false));
            continue;
        }
        const int answer = askOverwrite(type);
        // Overwriting uses the same base as a first import of the type, so no copy number is
        // involved.
        if (answer == Yes) {
            const QString base = QString::number(pid) + QLatin1Char('_') + type;
            stored(file, Files::store(file, base, Files::overwriteKeys(type, base), true));
        } else if (answer == No) {
            // Keeping both needs a number not yet in use. If "ABC" has only its plain entry,
            // numbers gives 1, own is "ABC-1" and the base becomes "5_ABC-1_#Rename#".
            std::map<QString, int> numbers;
            getCustomMaterials(numbers);
            const QString own = type + QLatin1Char('-') + QString::number(numbers[type]);
            const QString base = QString::number(pid) + QLatin1Char('_') + own + kRename;
            stored(file, Files::store(file, base,
                                      Files::entryKeys(machine, pid, type, &own, info.version, type, base), false));
        }
    }
    // Also reached when every file was skipped and stored never rebuilt the table.
    Files::rebuildTable();
}

// Same course as importCustomMaterial, but an entry is identified by type and thickness name
// together.
void SliceCfgMgr::importCustomMaterial_6K(const QStringList& files)
{
    const int pid = CurrentMachine::productId();
    const QString machine = CurrentMachine::name();
    const QString empty = QLatin1String("");
    for (const QString& file : files) {
        SliceCfgInfo info;
        if (!unpack(*this, file, pid, info))
            continue;
        const QString type = info.materialType;
        const QString thick = info.cfgName;
        if (!FolderNames::staysInFolder(type) || !FolderNames::staysInFolder(thick)
            || !FolderNames::staysInFolder(info.version)) {
            warnFailed(file);
            continue;
        }
        // Stays false unless the type already has an entry with this very thickness name, so a new
        // thickness of a known type is stored without a question.
        bool known = false;
        if (hasPackageSuffix(file) && customTypes(pid).contains(type)) {
            MaterialInfos newest;
            Utils::getNewestMaterisls(pid, Utils::getCustomManufacturerName(), type, Files::table(), newest, true);
            known = newest.infos.contains(thick);
        }
        // Type "ABC" with thickness "50um" under product 271 gives "271_ABC_50um".
        const QString base = QString::number(pid) + QLatin1Char('_') + type + QLatin1Char('_') + thick;
        if (!known) {
            stored(file, Files::store(file, base,
                                      Files::entryKeys(machine, pid, type, nullptr, info.version, thick, base), false));
            continue;
        }
        const int answer = askOverwrite(type);
        if (answer == Yes) {
            stored(file, Files::store(file, base, Files::overwriteKeys(thick, base), true));
        } else if (answer == No) {
            // Copies are numbered per thickness. With only a plain "50um" present, numbers[50] is
            // 1, the copy is "50um-1" and its base "271_ABC_50um-1_#Rename#".
            std::map<int, int> numbers;
            getCustomThicks(type, numbers);
            const int t = thicknessOf(thick);
            const QString copy = QStringLiteral("%1um-%2").arg(t).arg(numbers[t]);
            const QString copyBase = QString::number(pid) + QLatin1Char('_') + type + QLatin1Char('_') + copy + kRename;
            stored(file, Files::store(file, copyBase,
                                      Files::entryKeys(machine, pid, type, &empty, info.version, copy, copyBase),
                                      false));
        }
    }
    Files::rebuildTable();
}

// Leaves for each material one more than its highest copy number, whatever the order of the
// entries. A plain entry, copy 1 and copy 3 give 1, then 2, then 4; the gap at 2 is not filled.
// The map is not cleared first, and false means there are no custom entries.
bool SliceCfgMgr::getCustomMaterials(std::map<QString, int>& numbers)
{
    bool counted = false;
    for (const MachineMaterial& m : customEntries(CurrentMachine::productId())) {
        counted = true;
        auto it = numbers.find(m.material);
        // The plain entry counts as number 0, so the next copy gets at least 1, and a higher
        // number found earlier is kept.
        if (m.materialDef.isEmpty()) {
            if (it == numbers.end() || it->second < 1)
                numbers[m.material] = 1;
        } else {
            const int c = copyNumber(m.materialDef);
            if (it == numbers.end() || it->second <= c)
                numbers[m.material] = c + 1;
        }
    }
    return counted;
}

// The same counting within one material, keyed by micrometres: "50um" and "50um-2" share key 50
// and give 3 as the next number.
bool SliceCfgMgr::getCustomThicks(QString material, std::map<int, int>& numbers)
{
    bool counted = false;
    for (const MachineMaterial& m : customEntries(CurrentMachine::productId())) {
        if (m.material != material)
            continue;
        counted = true;
        const int t = thicknessOf(m.thickness);
        auto it = numbers.find(t);
        if (!m.thickness.contains(QLatin1Char('-'))) {
            if (it == numbers.end() || it->second < 1)
                numbers[t] = 1;
        } else {
            const int c = copyNumber(m.thickness);
            if (it == numbers.end() || it->second <= c)
                numbers[t] = c + 1;
            if (numbers[t] < 1)
                numbers[t] = 1;
        }
    }
    return counted;
}

// Imports the packages among the files and returns the others, in their given order, for the
// caller to handle.
QStringList SliceCfgMgr::importOpened(const QStringList& files)
{
    QStringList packages, rest;
    for (const QString& f : files)
        (hasPackageSuffix(QFileInfo(f).fileName()) ? packages : rest).append(f);
    // The importers look for existing types in the table before their first store, so it has to be
    // current when they start.
    if (!packages.isEmpty()) {
        Files::rebuildTable();
        SliceCfgMgr().importCustomMaterial(packages);
    }
    return rest;
}
