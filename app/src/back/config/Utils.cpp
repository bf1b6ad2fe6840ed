/*
 * Helpers that turn inputs into strings, paths or plain structs and keep no state of their own.
 * Both language lookups, one over a folder and one over a given list of paths, reduce their
 * candidates to bare file names, let matchLanguage pick an index and map it back to a full path.
 * The filter functions convert between extension lists and the pattern text of file dialogs. The
 * rest formats numbers, picks icons by product id and copies slicer settings into the preferences
 * struct.
 */
#include "Utils.h"

#include "DataMgr.h"

#include <bvcommon/ConfigParser.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QChar kSep = QLatin1Char('/');

} // namespace

QString Utils::joinPath(const QString& a, const QString& b)
{
    // Only a trailing '/' on a is noticed; a leading one on b is kept. An empty a still gets the
    // separator, so "" and "b" give "/b".
    if (a.endsWith(kSep))
        return a + b;
    return a + QDir::separator() + b;
}

QString Utils::joinPath(const QString& a, const QString& b, const QString& c)
{
    // The separator before c is added unconditionally, so b should come without a trailing slash.
    return joinPath(a, b) + QDir::separator() + c;
}

// The base comes by pointer because va_start must not be used on a parameter of reference type. It
// is dereferenced at once and so must not be null.
QString Utils::joinPath(const QString* base, ...)
{
    QString result = *base;
    va_list args;
    va_start(args, base);
    const char* part = va_arg(args, const char*);
    if (part) {
        // Only the base is tested for a trailing slash; each later part gets a separator whatever
        // the part before it ends with.
        if (!result.endsWith(kSep))
            result += QDir::separator();
        result += QString::fromUtf8(part);
        while ((part = va_arg(args, const char*)))
            result += QDir::separator() + QString::fromUtf8(part);
    }
    va_end(args);
    return result;
}

QString Utils::replacePath(const QString& path)
{
    QString result = path;
    result.replace(QLatin1Char('\\'), kSep);
    return result;
}

std::string Utils::combine(const std::string& a, const std::string& b)
{
    // An empty b returns a unchanged, without adding a trailing separator.
    if (b.empty())
        return a;
    if (!a.empty() && a.back() == '/')
        return a + b;
    return a + QDir::separator().toLatin1() + b;
}

bool Utils::isInvalidChar(QChar c) { return c == QLatin1Char(':'); }

// Only a leading dot, which would hide the file on Unix, and colons are replaced: ".a:b" becomes
// "_a_b". Slashes pass through, so this is for a single name and not a path.
QString Utils::changeInvalidName(QString name)
{
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    for (QChar& c : name)
        if (isInvalidChar(c))
            c = QLatin1Char('_');
    return name;
}

// {"stl", "obj"} gives "*.stl *.obj", with no description or parentheses around it.
QString Utils::toQtFilter(const QStringList& extensions)
{
    QStringList patterns;
    for (const QString& e : extensions)
        patterns << QStringLiteral("*.") + e;
    return patterns.join(QLatin1Char(' '));
}

QString Utils::toQtFilter(const QStringList* first, ...)
{
    QString result = toQtFilter(*first);
    va_list args;
    va_start(args, first);
    while (const QStringList* next = va_arg(args, const QStringList*))
        result += QStringLiteral(";;") + toQtFilter(*next);
    va_end(args);
    return result;
}

// Reverses toQtFilter: "*.stl *.obj;;*.svss" gives {stl, obj} and {svss}. Words of a description
// are not dropped, so "Models (*.stl)" gives {Models, stl}. An empty filter gives one list holding
// one empty string.
void Utils::fromQtFilter(const QString& filter, QVector<QStringList>& lists)
{
    lists.clear();
    for (QString part : filter.split(QStringLiteral(";;"))) {
        part.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        QStringList items = part.split(QLatin1Char(' '));
        for (QString& item : items)
            item.remove(QStringLiteral("*."));
        lists.append(items);
    }
}

namespace {

// Index into names of the language variant, or -1.
int matchLanguage(const QStringList& fileNames, const QString& prefix, const QString& language,
                  const QString& suffix)
{
    // Four passes from the closest match to the loosest. With prefix "help_", suffix ".html" and
    // language "de_AT" they look for help_de_AT.html, then help_de_DE.html, then a name starting
    // with "help_de_", and last help_en_US.html.
    const QString two = language.left(2);
    const QString exact = prefix + language + suffix;
    for (int i = 0; i < fileNames.size(); ++i)
        if (fileNames[i] == exact)
            return i;
    const QString country = prefix + two + QLatin1Char('_') + two.toUpper() + suffix;
    for (int i = 0; i < fileNames.size(); ++i)
        if (fileNames[i] == country)
            return i;
    // The first hit in list order wins here, so the caller's ordering decides between several
    // countries of one language.
    const QString start = prefix + two + QLatin1Char('_');
    for (int i = 0; i < fileNames.size(); ++i)
        if (QFileInfo(fileNames[i]).completeBaseName().startsWith(start))
            return i;
    const QString english = prefix + QStringLiteral("en_US") + suffix;
    for (int i = 0; i < fileNames.size(); ++i)
        if (fileNames[i] == english)
            return i;
    return -1;
}

} // namespace

QString Utils::matchLanFile(const QString& folder, QString prefix, const QString& language,
                            const QString& suffix)
{
    QDir dir(folder);
    // Sorting by name makes the looser passes give the same answer on each run. Folders are listed
    // too, so a variant may be a folder.
    const QStringList names = dir.entryList({prefix + QLatin1Char('*') + suffix},
                                            QDir::AllEntries | QDir::NoDotAndDotDot,
                                            QDir::Name | QDir::IgnoreCase);
    const int i = matchLanguage(names, prefix, language, suffix);
    return i < 0 ? QString() : dir.absoluteFilePath(names[i]);
}

QString Utils::matchLanStr(const QStringList& paths, QString prefix, const QString& language,
                           const QString& suffix)
{
    // names stays parallel to paths, which lets the index found in one be used in the other.
    QStringList names;
    for (const QString& p : paths)
        names << p.mid(p.lastIndexOf(kSep) + 1);
    const int i = matchLanguage(names, prefix, language, suffix);
    return i < 0 ? QString() : paths[i];
}

// Level 1 and any value outside 0 to 2 give the neutral factor 1.0.
double Utils::fontScaleFactor(int level)
{
    if (level == 0)
        return 0.75;
    if (level == 2)
        return 1.3;
    return 1.0;
}

QString Utils::toString(float value, int decimals)
{
    // With two decimals 1.5 is printed as "1.50" and cut to "1.5", and 2 as "2.00" and cut to "2".
    // Without decimals the cut is skipped, as it would turn "10" into "1".
    QString text = QString::number(double(value), 'f', decimals);
    if (decimals >= 1)
        text.remove(QRegularExpression(QStringLiteral("(\\.){0,1}0+$")));
    return text;
}

QString Utils::machineIcon(int productId)
{
    switch (productId) {
    case 269: return QStringLiteral(":/mac-lirra-8.9");
    case 271: return QStringLiteral(":/mac-lirra-6k-xl");
    case 272: return QStringLiteral(":/mac-orsk-s");
    case 274: return QStringLiteral(":/mac-lirra-6k");
    case 278: return QStringLiteral(":/mac-r260-4k");
    case 279: return QStringLiteral(":/mac-r410-4k");
    case 280: return QStringLiteral(":/mac-lirra-ultra");
    default: return QStringLiteral(":/mac-orsk");
    }
}

QString Utils::machineIconById(DMachineId machineId)
{
    // machineIcon switches on product ids, so the machine id is first resolved through the
    // catalogue.
    return machineIcon(DataMgr::machine(machineId).pid);
}

int Utils::graphPrinterType(DMachineId) { return 3; }

// Copies field by field; a preference not assigned here keeps the value SlicePrefDLP is
// constructed with.
SlicePrefDLP Utils::cfgToPref(const bvslicer::slicer_config_t& config)
{
    SlicePrefDLP pref;
    pref.layerHeight = config.layerHeight;
    pref.baseTime = config.dlpBaseParam.baseTime;
    pref.attachTime = config.dlpBaseParam.attachTime;
    pref.gradualTimeLayer = float(config.dlpBaseParam.gradualTimeLayerCnt);
    pref.xAdjust = config.poly2img.adjustX;
    pref.yAdjust = config.poly2img.adjustY;
    pref.baseInfillEnable = config.bottomHoleInfill.enable;
    pref.baseInfillDensity = config.bottomHoleInfill.density;
    pref.baseInfillThickness = config.bottomHoleInfill.infillThickness;
    // The configuration counts layers while the preference holds a height: 20 layers of 0.05 give
    // 1.0.
    pref.baseInfillHeight = config.layerHeight * config.bottomHoleInfill.layerCnt;
    return pref;
}
