/*
 * Supplies the device panel and the printer dialogs with the wording and small rules they share,
 * without touching widgets. The status functions return English source text, which callers pass to
 * uiText to get the current language. Remembered printers are read through loadMacInfoFile, where
 * parseMacInfo filters them, and written through saveMacInfoFile, which serialises first and then
 * replaces the file. The only state kept between calls is the lookup cache in uiText.
 */
#include "PanelRules.h"

#include "DataMgr.h"
#include "TextMgr.h"
#include "TextTable.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextDocument>

#include <cstring>
#include <stdexcept>

// The cache holds table ids, not translations, so a change of language needs no reset. A miss is
// stored as -1, which spares a second search of the whole table. The cache has no lock, so calls
// must stay on one thread.
QString uiText(const char* english)
{
    static QHash<QByteArray, int> ids;
    const QByteArray key(english);
    auto it = ids.constFind(key);
    if (it == ids.constEnd()) {
        int found = -1;
        for (int id = 0; id < kTextCount && found < 0; ++id)
            if (std::strcmp(textSource(id).text, english) == 0)
                found = id;
        it = ids.insert(key, found);
    }
    return *it < 0 ? QString::fromUtf8(english) : TextMgr::text(*it);
}

const char* deviceStatusSource(int code)
{
    static const char* const texts[] = {"Idle",  "Busy",    "Error",    "Homing",
                                        "Pause", "Preheat", "Printing", "Sending print file..."};
    return code >= 0 && code <= 7 ? texts[code] : "Busy";
}

const char* machineStatusSource(int code)
{
    return code >= 0 && code <= 7 ? deviceStatusSource(code) : "Idle";
}

// Idle (0) and Error (2) are not busy, nor is a code outside the table: 9 gives false here
// although deviceStatusSource words it as "Busy".
bool isBusyStatus(int code)
{
    return code >= 1 && code <= 7 && code != 2;
}

const char* sendRowStatusSource(int code)
{
    return code == 6 ? "Printing" : code == 7 ? "Sending" : "Idle";
}

// The fraction is cut, not rounded: 7199 seconds give "1h", 7200 give "2h".
QString printHoursText(float seconds)
{
    if (seconds < 0)
        return QStringLiteral("0h");
    return QStringLiteral("%1h").arg(int(seconds / 3600));
}

QString platformSizeText(float x, float y, float z)
{
    return QString::asprintf("%g*%g*%gmm", double(x), double(y), double(z));
}

int demoImageRows(int n)
{
    return n / 3 + 1;
}

// Each row of demoImageRows takes 130, with two rows as the least: 7 pictures give 2 * 130 + 130 =
// 390, 5 give 260.
int demoPageMinHeight(int n)
{
    return n >= 6 ? (n / 3) * 130 + 130 : 260;
}

QString demoCaption(int number)
{
    return number < 10 ? QStringLiteral("model-0%1").arg(number) : QStringLiteral("model-%1").arg(number);
}

MacInfoMap parseMacInfo(const QByteArray& json, bool (*isValidMachine)(int))
{
    MacInfoMap infos;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return infos;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject element = v.toObject();
        const QJsonObject rec = element.value("macInfo").toObject();
        ConnectedMacInfo info;
        info.machineId = rec.value("machineId").toInt(0);
        // Without a check function every element is dropped. A missing machine id reads as 0 and
        // must pass the check like any other.
        if (!isValidMachine || !isValidMachine(info.machineId))
            continue;
        info.macName = rec.value("macName").toString();
        info.bindUser = rec.value("bindUser").toString();
        info.printTime = rec.value("printTime").toString();
        info.firmware = rec.value("firmware").toString();
        infos[element.value("macSN").toString()] = info;
    }
    return infos;
}

QByteArray serializeMacInfo(const MacInfoMap& infos)
{
    // QJsonDocument indents by four blanks and orders keys; it leaves
    // "[]" as "[\n]", which readers take as the same empty array.
    if (infos.empty())
        return QByteArrayLiteral("[]\n");
    // The map is ordered by serial number and QJsonObject by key, so equal data gives equal bytes.
    QJsonArray array;
    for (const auto& e : infos) {
        QJsonObject rec;
        rec.insert("macName", e.second.macName);
        rec.insert("machineId", e.second.machineId);
        rec.insert("bindUser", e.second.bindUser);
        rec.insert("printTime", e.second.printTime);
        rec.insert("firmware", e.second.firmware);
        QJsonObject element;
        element.insert("macSN", e.first);
        element.insert("macInfo", rec);
        array.append(element);
    }
    QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Indented);
    if (!text.endsWith('\n'))
        text.append('\n');
    return text;
}

MacInfoMap loadMacInfoFile(const QString& path, bool (*isValidMachine)(int))
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseMacInfo(file.readAll(), isValidMachine);
}

bool saveMacInfoFile(const QString& path, const MacInfoMap& infos)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = serializeMacInfo(infos);
    // Check the bytes on disk before the file replaces the old one: a write
    // stopped half-way (a full disk, a size limit) must not count as saved.
    if (file.write(text) != text.size() || !file.flush() || file.error() != QFileDevice::NoError
        || file.size() != text.size()) {
        file.cancelWriting();
        return false;
    }
    // Only commit puts the new content in the old file's place.
    return file.commit();
}

bool isCatalogueMachine(int machineId)
{
    try {
        DataMgr::machine(machineId);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Empty text stays empty, because converting it would produce markup and Qt shows no tooltip only
// for an empty string.
QString plainForTooltip(const QString& text)
{
    return text.isEmpty() ? text : Qt::convertFromPlainText(text);
}

// Text that Qt would not take for rich text is returned unchanged; anything else is escaped so
// that its tags appear as typed.
QString plainForMessage(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text;
}
