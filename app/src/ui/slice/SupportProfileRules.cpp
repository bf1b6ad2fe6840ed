/*
 * Holds the rules behind support-profile files: unique names, the conversion between SupportPref
 * and text values, and the INI output. Export runs from exportValues() through iniEscapedKey()
 * into writeExportFile(), and import hands its raw values to importValues(), which replaces or
 * clamps unusable ones. Both directions find their keys by position in exportKeys(). NameCounters
 * maps a base name to the next number to append; rebuild() fills it from existing names and each
 * claim advances it.
 */
#include "SupportProfileRules.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace supportProfile {

void NameCounters::rebuild(const QStringList& names)
{
    // For "Fine", "Fine-3" and "Fine-1" the counter of "Fine" goes to 1, then to 4, and stays at
    // 4, because a lower number never pulls it back. The match is greedy, so "Fine-2-3" counts as
    // number 3 of the base "Fine-2".
    m_map.clear();
    static const QRegularExpression suffixed(QStringLiteral("\\A(.*)-([0-9]+)\\z"));
    for (const QString& name : names) {
        const QRegularExpressionMatch m = suffixed.match(name);
        if (m.hasMatch()) {
            const QString base = m.captured(1);
            bool ok = false;
            int n = m.captured(2).toInt(&ok);
            // Digits too long for an int count as number 0.
            if (!ok)
                n = 0;
            if (!m_map.contains(base) || n >= m_map.value(base))
                m_map[base] = n + 1;
        } else if (!m_map.contains(name)) {
            m_map[name] = 1;
        }
    }
}

QString NameCounters::claimForRename(const QString& name)
{
    // With a counter of 4, "Fine" becomes "Fine-4" and the counter moves to 5. An unknown name is
    // returned unchanged and its counter starts at 1, so the next claim gives "Fine-1".
    if (m_map.contains(name)) {
        const int n = m_map.value(name);
        m_map[name] = n + 1;
        return QStringLiteral("%1-%2").arg(name).arg(n);
    }
    m_map[name] = 1;
    return name;
}

QString NameCounters::claimForImport(const QString& name, bool userProfileExists)
{
    if (m_map.contains(name)) {
        const int n = m_map.value(name);
        m_map[name] = n + 1;
        return QStringLiteral("%1-%2").arg(name).arg(n);
    }
    // An existing profile can lack a counter of its own: rebuild() files "Fine-2" under "Fine".
    // Importing another "Fine-2" then gives "Fine-2-1", and the counter is set to 2 for the next
    // one.
    if (userProfileExists) {
        const QString first = name + QStringLiteral("-1");
        if (m_map.contains(first)) {
            const int n = m_map.value(first);
            m_map[first] = n + 1;
            return QStringLiteral("%1-%2").arg(name).arg(n);
        }
        m_map[name] = 2;
        return first;
    }
    m_map[name] = 1;
    return name;
}

const QStringList& exportKeys()
{
    // exportValues() and importValues() use these keys by index, so a key that is added or moved
    // here needs the same change in both.
    static const QStringList keys = {
        "OverhangThreshold", "PostSpace",      "CrossConnection", "YShapedConnection", "TipDiameter",
        "TipAngle",          "PostDiameter",   "BottomDiameter",  "BottomHeight",      "TipBallEnabled",
        "TipBallDiameter",   "BottomSupportOnly", "BottomThickness", "ExteriorOnly"};
    return keys;
}

namespace {
// Writes the shortest text that reads back as the same double, with a point as decimal sign in any
// locale.
QString number(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }
QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

double readNumber(const QVariant& v, double fallback, Range range)
{
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Text such as "nan" or "inf" converts without an error, and NaN would pass through the min
    // and max below unchanged, so it is turned away here. A finite value out of range is clamped
    // instead: with a range of 0 to 1e6, -5 becomes 0.
    if (!ok || !std::isfinite(d))
        return fallback;
    return std::min(std::max(d, range.min), range.max);
}

bool readFlag(const QVariant& v, bool fallback) { return v.isValid() ? v.toBool() : fallback; }
}  // namespace

std::vector<std::pair<QString, QString>> exportValues(const SupportPref& p)
{
    const QStringList& k = exportKeys();
    return {{k[0], number(p.overhagThresh)}, {k[1], number(p.space)},        {k[2], flag(p.linkPosts)},
            {k[3], flag(p.yConnection)},     {k[4], number(p.tipSize)},      {k[5], number(p.tipAngle)},
            {k[6], number(p.postSize)},      {k[7], number(p.baseSize)},     {k[8], number(p.baseHeight)},
            {k[9], flag(p.tipBall)},         {k[10], number(p.tipBallSize)}, {k[11], flag(p.bottomSupport)},
            {k[12], number(p.bottomThickness)}, {k[13], flag(p.exteriorSupport)}};
}

SupportPref importValues(const std::function<QVariant(const QString&)>& value)
{
    // An untouched SupportPref supplies the fallback for each field that is missing or unreadable.
    const SupportPref d;
    SupportPref p;
    const QStringList& k = exportKeys();
    p.overhagThresh = readNumber(value(k[0]), d.overhagThresh, kOverhang);
    p.space = readNumber(value(k[1]), d.space, kSpace);
    p.linkPosts = readFlag(value(k[2]), d.linkPosts);
    p.yConnection = readFlag(value(k[3]), d.yConnection);
    p.tipSize = readNumber(value(k[4]), d.tipSize, kTipSize);
    p.tipAngle = readNumber(value(k[5]), d.tipAngle, kTipAngle);
    p.postSize = readNumber(value(k[6]), d.postSize, kPostSize);
    p.baseSize = readNumber(value(k[7]), d.baseSize, kBaseSize);
    p.baseHeight = readNumber(value(k[8]), d.baseHeight, kBaseHeight);
    p.tipBall = readFlag(value(k[9]), d.tipBall);
    p.tipBallSize = readNumber(value(k[10]), d.tipBallSize, kTipBallSize);
    p.bottomSupport = readFlag(value(k[11]), d.bottomSupport);
    // The bottom thickness has no editor: any finite size of 0 or more.
    p.bottomThickness = readNumber(value(k[12]), d.bottomThickness, Range{0, 1e6});
    p.exteriorSupport = readFlag(value(k[13]), d.exteriorSupport);
    // As the editors keep them: the point no wider than the pillar, the
    // ball no smaller than the point.
    p.tipSize = std::min(p.tipSize, p.postSize);
    // Runs after the point has been limited to the pillar. With point 1.2, pillar 0.8 and ball 1.0
    // the point drops to 0.8 and the ball stays at 1.0; in the reverse order the ball would have
    // grown to 1.2.
    p.tipBallSize = std::max(p.tipBallSize, p.tipSize);
    return p;
}

QString iniEscapedKey(const QString& key)
{
    QString out;
    for (const QChar c : key) {
        const ushort u = c.unicode();
        if (u == '/') {
            out += QLatin1Char('\\');
        } else if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                   || u == '-' || u == '.') {
            out += c;
        } else if (u <= 0xFF) {
            // The first percent sign is literal and %1 takes two hex digits, so a space becomes
            // "%20". Characters above 0xFF get "%U" and four digits, one group for each UTF-16
            // unit.
            out += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += QStringLiteral("%U%1").arg(u, 4, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

bool writeExportFile(const QString& path, const QString& dateTime, int machineId,
                     const std::vector<std::pair<QString, SupportPref>>& profiles)
{
    // Groups whose names split at "/" (Qt's nesting) are written as Qt's
    // INI format does: the first level is the section, the rest prefixes
    // the keys. A name written twice keeps its last values.
    QStringList sections;
    // The map sorts its keys, so the separate list keeps the sections in the order of the
    // profiles.
    QMap<QString, std::vector<std::pair<QString, QString>>> content;
    for (const auto& [name, pref] : profiles) {
        const QString group = QStringLiteral("SupportProfile-") + name;
        const int cut = group.indexOf('/');
        const QString section = cut < 0 ? group : group.left(cut);
        // For the name "a/b" the section is "SupportProfile-a" and the prefix "b/", so a key is
        // written as "b\TipAngle". A profile "a/c" shares that section without its keys colliding.
        const QString prefix = cut < 0 ? QString() : group.mid(cut + 1) + '/';
        auto& lines = content[section];
        if (!sections.contains(section))
            sections << section;
        for (const auto& [key, value] : exportValues(pref)) {
            const QString escaped = iniEscapedKey(prefix + key);
            auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == escaped; });
            if (it != lines.end())
                it->second = value;
            else
                lines.emplace_back(escaped, value);
        }
    }
    // QSettings reads the [General] section as top-level keys, which is why importConfig() asks
    // for MachineID without a group.
    QString text = QStringLiteral("[General]\nDateTime=%1\nMachineID=%2\nVersion=1.0.0\n").arg(dateTime).arg(machineId);
    for (const QString& section : sections) {
        text += QStringLiteral("\n[%1]\n").arg(iniEscapedKey(section));
        for (const auto& [key, value] : content.value(section))
            text += key + '=' + value + '\n';
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so returning
    // early leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

}  // namespace supportProfile
