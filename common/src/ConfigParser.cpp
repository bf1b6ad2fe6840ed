/*
 * Turns slicer_config_t into INI text and back, plain or inside an encrypted envelope. One table,
 * kFields, ties a dotted key to its member, type and range, and load, save and set_range walk it.
 * Loading parses into a property tree, reads the values through the get_config_value overloads,
 * clamps them and then hands over the result; saving clamps a copy and prints it in table order.
 * The encrypted forms run the same two methods on a MemFile and leave the envelope to EncryptProc.
 * Print mode words and colours sit in two globals that the first ConfigParser fills, so construct
 * one before looking up either.
 */
#include "bvcommon/ConfigParser.h"

#include "bvcommon/EncryptProc.h"
#include "bvcommon/VirtualFile.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <limits>
#include <locale>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace bvslicer {

using boost::property_tree::ptree;

// Shared by the whole process and read without a lock. While g_printModes is empty no word
// matches, so reading a print mode yields the caller's default.
PrintModeMap g_printModes;
std::vector<std::string> g_svgColors;

// Duplicates are not checked. Both lookups take the first match, so a later pair with the same
// mode or word is hidden by the earlier one.
void PrintModeMap::insert(print_mode_t mode, const std::string& word)
{
    m_pairs.emplace_back(mode, word);
}

// Throws for a mode without a word, so a mode must be inserted before a configuration that uses it
// can be saved.
const std::string& PrintModeMap::word(print_mode_t mode) const
{
    for (const auto& p : m_pairs)
        if (p.first == mode)
            return p.second;
    throw std::out_of_range("bimap<>: invalid key");
}

// Exact, case-sensitive match: "DlpBase" does not find "dlpBase". On failure mode keeps its old
// value.
bool PrintModeMap::find(const std::string& word, print_mode_t& mode) const
{
    for (const auto& p : m_pairs)
        if (p.second == word) {
            mode = p.first;
            return true;
        }
    return false;
}

// ------------------------------------------------------------- value reading

// The value text of a key: cut at the first '#' and stripped at its end, so a
// trailing remark does not spoil the value. Throws when the key is absent.
std::string get_config_string(const ptree& pt, const char* key)
{
    // The dot splits the path, so "raft.margin" is the key margin in section [raft]. With the cut
    // below, "0.2 # fine" gives "0.2", and a value that starts with '#' gives an empty text.
    std::string text = pt.get_child(ptree::path_type(key, '.')).data();
    const size_t hash = text.find('#');
    if (hash != std::string::npos)
        text.erase(hash);
    // isspace is undefined for negative char values, hence the cast for bytes above 0x7f.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

namespace {

// Probes first because get_config_string throws on an absent key. An absent key returns false and
// leaves text alone; a key with an empty value returns true with empty text.
bool findText(const ptree& pt, const char* key, std::string& text)
{
    if (!pt.get_child_optional(ptree::path_type(key, '.')))
        return false;
    text = get_config_string(pt, key);
    return true;
}

// Takes an optional sign and then digits to the end, so "12.5" and "1e3" are refused instead of
// being cut to 12 and 1. value is written on success only.
bool parseInt(const std::string& text, int& value)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Empty text, or a sign with nothing after it.
    if (i == text.size())
        return false;
    for (size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9')
            return false;
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // refuse a good number. The limits below catch what fits long long but not int, such as
    // 3000000000.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

// Classic-locale decimal with optional exponent; the whole text must be
// consumed. Words such as "nan" or "inf" and numbers beyond the float range
// do not convert, so no non-finite value enters a configuration.
bool parseFloat(const std::string& text, float& value)
{
    if (text.empty())
        return false;
    // Refuses a decimal comma, hex digits and inner blanks before the stream sees them.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'))
            return false;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    float v = 0.0f;
    in >> v;
    // "1.5-2" passes the character test but leaves "-2" unread, which peek() reveals. fail() has
    // to be tested before peek(): once the number has used up the text, peek() sets the fail bit
    // itself, and good values would be refused.
    if (in.fail() || in.peek() != std::char_traits<char>::eof() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// A missing key and a text the parser refuses both fall back to the default.
template <typename T, typename Parse>
T parsedOrDefault(const ptree& pt, const char* key, T defaultValue, Parse parse)
{
    std::string text;
    T v = defaultValue;
    if (findText(pt, key, text) && parse(text, v))
        return v;
    return defaultValue;
}

} // namespace

// An unknown word does not fall back to the default as it does for numbers: "True", "1" and "yes"
// are read as false. Only the first four characters are compared, so "true" followed by more text
// is still true.
bool get_config_value(const ptree& pt, const char* key, bool defaultValue)
{
    std::string text;
    if (!findText(pt, key, text) || text.empty())
        return defaultValue;
    return text.compare(0, 4, "true") == 0;
}

// The type of defaultValue picks the overload and with it the parser. A number that does not fit
// int gives the default, not the nearest bound: for poly2img.pixelX, "99999" parses and set_range
// later cuts it to 51200, while "3000000000" ends as the default.
int get_config_value(const ptree& pt, const char* key, int defaultValue)
{
    return parsedOrDefault(pt, key, defaultValue, parseInt);
}

float get_config_value(const ptree& pt, const char* key, float defaultValue)
{
    return parsedOrDefault(pt, key, defaultValue, parseFloat);
}

print_mode_t get_config_value(const ptree& pt, const char* key, print_mode_t defaultValue)
{
    return parsedOrDefault(pt, key, defaultValue,
                           [](const std::string& text, print_mode_t& mode) { return g_printModes.find(text, mode); });
}

// The first allowed word doubles as the default, so the order of the list matters. An empty list
// gives an empty string.
std::string get_config_value(const ptree& pt, const char* key,
                             const std::vector<std::string>& allowedWords)
{
    std::string text;
    if (findText(pt, key, text)
        && std::find(allowedWords.begin(), allowedWords.end(), text) != allowedWords.end())
        return text;
    return allowedWords.empty() ? std::string() : allowedWords.front();
}

// ------------------------------------------------------------- field table

namespace {

// Names the C++ type behind Field::ref: bool, int, float, print_mode_t and std::string, in this
// order. A new kind needs a case in the switches of both load and save.
enum class Kind { Bool, Int, Float, PrintMode, Color };

// One row of the table. Row order is file order: keys without a dot must come before the first
// section, since an INI key belongs to the header above it, and the rows of one section must stay
// together.
struct Field {
    const char* key; // dotted path; top-level keys have no dot
    Kind kind;
    // Finds the member in whichever configuration is passed, so one row serves the loaded, default
    // and clamped objects alike.
    void* (*ref)(slicer_config_t&);
    // When false, lo and hi are unused zeros. A Float without a range is still checked for being
    // finite.
    bool ranged;
    double lo;
    double hi;
};

// The lambda returns void*, so the compiler cannot notice a kind that disagrees with the member's
// type; the two must be matched by hand.
#define BV_FIELD(path, member, kind) \
    Field{path, Kind::kind, [](slicer_config_t& c) -> void* { return &c.member; }, false, 0, 0}
// Both bounds are inclusive. Int rows cast them to int, so give those whole numbers.
#define BV_RANGED(path, member, kind, lo, hi) \
    Field{path, Kind::kind, [](slicer_config_t& c) -> void* { return &c.member; }, true, lo, hi}

// Every key in file order.
const Field kFields[] = {
    BV_RANGED("precision", precision, Float, 0.01, 0.5),
    BV_RANGED("layerHeight", layerHeight, Float, 0.01, 0.5),
    BV_FIELD("printMode", printMode, PrintMode),
    BV_FIELD("fixOpenPoly.enable", fixOpenPoly.enable, Bool),
    BV_RANGED("fixOpenPoly.maxGapDist", fixOpenPoly.maxGapDist, Float, 0, 100),
    BV_RANGED("fixOpenPoly.maxGapRatio", fixOpenPoly.maxGapRatio, Float, 0, 1),
    BV_FIELD("dimension.enable", dimension.enable, Bool),
    BV_RANGED("dimension.innerOfs", dimension.innerOfs, Float, -10, 10),
    BV_RANGED("dimension.outerOfs", dimension.outerOfs, Float, -10, 10),
    BV_FIELD("raft.enable", raft.enable, Bool),
    BV_RANGED("raft.margin", raft.margin, Float, 0, 15),
    BV_RANGED("raft.thickness", raft.thickness, Float, 0.2, 2),
    BV_FIELD("raft.squareOutline", raft.squareOutline, Bool),
    BV_RANGED("raft.outlineZPrecision", raft.outlineZPrecision, Float, 0.01, 1),
    BV_FIELD("raft.bevelEdge", raft.bevelEdge, Bool),
    BV_RANGED("raft.edgeAngle", raft.edgeAngle, Int, 15, 75),
    BV_RANGED("raft.edgeHeight", raft.edgeHeight, Float, 1, 5),
    BV_RANGED("raft.edgeThickness", raft.edgeThickness, Float, 0.5, 5),
    BV_FIELD("raftName.enable", raftName.enable, Bool),
    BV_FIELD("raftName.lineHeight", raftName.lineHeight, Float),
    BV_FIELD("raftName.thickness", raftName.thickness, Float),
    BV_FIELD("raftName.maxMargin", raftName.maxMargin, Float),
    BV_FIELD("infill.enable", infill.enable, Bool),
    BV_FIELD("infill.hollowTouchPlat", infill.hollowTouchPlat, Bool),
    BV_RANGED("infill.topSolidCnt", infill.topSolidCnt, Int, 1, 300),
    BV_RANGED("infill.bottomSolidCnt", infill.bottomSolidCnt, Int, 1, 300),
    BV_RANGED("infill.shellThickness", infill.shellThickness, Float, 0.2, 10),
    BV_RANGED("infill.infillThickness", infill.infillThickness, Float, 0.1, 5),
    BV_RANGED("infill.density", infill.density, Float, 0, 1),
    BV_RANGED("infill.zPrecision", infill.zPrecision, Float, 0.025, 0.25),
    BV_FIELD("bottomHoleInfill.enable", bottomHoleInfill.enable, Bool),
    BV_RANGED("bottomHoleInfill.layerCnt", bottomHoleInfill.layerCnt, Int, 1, 1000),
    BV_RANGED("bottomHoleInfill.infillThickness", bottomHoleInfill.infillThickness, Float, 0.1, 10),
    BV_RANGED("bottomHoleInfill.density", bottomHoleInfill.density, Float, 0, 1),
    BV_RANGED("dieHole.minHoleArea", dieHole.minHoleArea, Float, 0.5, 10),
    BV_RANGED("dieHole.maxEstimatedArea", dieHole.maxEstimatedArea, Float, 100, 300),
    BV_RANGED("dieHole.minHoleAngle", dieHole.minHoleAngle, Float, 30, 75),
    BV_RANGED("supportSpace.space", supportSpace.space, Float, 0, 1),
    BV_RANGED("supportSpace.tipTopHeight", supportSpace.tipTopHeight, Float, 0, 5),
    BV_RANGED("supportSpace.maxSpaceAngle", supportSpace.maxSpaceAngle, Int, 15, 75),
    BV_RANGED("supportSpace.maxSpliceDist", supportSpace.maxSpliceDist, Float, 0, 0.1),
    BV_RANGED("poly2img.sizeX", poly2img.sizeX, Float, 1, 1000),
    BV_RANGED("poly2img.sizeY", poly2img.sizeY, Float, 1, 1000),
    BV_RANGED("poly2img.sizeZ", poly2img.sizeZ, Float, 1, 1000),
    BV_RANGED("poly2img.pixelX", poly2img.pixelX, Int, 256, 51200),
    BV_RANGED("poly2img.pixelY", poly2img.pixelY, Int, 256, 51200),
    BV_RANGED("poly2img.adjustX", poly2img.adjustX, Float, 50, 150),
    BV_RANGED("poly2img.adjustY", poly2img.adjustY, Float, 50, 150),
    BV_RANGED("poly2img.grayLevel", poly2img.grayLevel, Int, 2, 256),
    BV_FIELD("poly2img.flipXy", poly2img.flipXy, Bool),
    BV_RANGED("dlpBaseParam.baseTime", dlpBaseParam.baseTime, Float, 0.1, 655.34),
    BV_RANGED("dlpBaseParam.attachLayerCnt", dlpBaseParam.attachLayerCnt, Int, 0, 10),
    BV_RANGED("dlpBaseParam.attachTime", dlpBaseParam.attachTime, Float, 0.1, 655.34),
    BV_RANGED("dlpBaseParam.gradualTimeLayerCnt", dlpBaseParam.gradualTimeLayerCnt, Int, 0, 100),
    BV_RANGED("dlpBaseParam.lightIntensityRatio", dlpBaseParam.lightIntensityRatio, Float, 0.01, 2),
    BV_RANGED("dlpBaseParam.printMode", dlpBaseParam.printMode, Int, 0, 10),
    BV_FIELD("dlpBaseParam.color", dlpBaseParam.color, Color),
};

#undef BV_FIELD
#undef BV_RANGED

// An unchecked cast: T must be the type that f.kind stands for. The reference points into c, so
// assigning to it changes the configuration.
template <typename T>
T& at(const Field& f, slicer_config_t& c)
{
    return *static_cast<T*>(f.ref(c));
}

} // namespace

// ------------------------------------------------------------- ConfigParser

ConfigParser::ConfigParser()
{
    // Runs once per process even when several threads construct parsers. The empty() tests keep
    // words that were put in earlier. "red" comes first and is therefore the fallback colour.
    static std::once_flag filled;
    std::call_once(filled, [] {
        if (g_svgColors.empty())
            g_svgColors = {"red", "white"};
        if (g_printModes.empty()) {
            g_printModes.insert(dlpBase, "dlpBase");
            g_printModes.insert(ref, "ref");
        }
    });
}

void ConfigParser::set_range(slicer_config_t& config)
{
    slicer_config_t defaults;
    for (const Field& f : kFields) {
        if (f.kind == Kind::Float) {
            float& v = at<float>(f, config);
            // Must come before the clamp: comparisons with NaN are false, so min and max would let
            // it through. An infinity takes the default too, not the nearer bound.
            if (!std::isfinite(v))
                v = at<float>(f, defaults);
            else if (f.ranged)
                v = std::min(std::max(v, static_cast<float>(f.lo)), static_cast<float>(f.hi));
        } else if (f.kind == Kind::Int && f.ranged) {
            int& v = at<int>(f, config);
            v = std::min(std::max(v, static_cast<int>(f.lo)), static_cast<int>(f.hi));
        }
    }
}

// Values missing from the file come from the defaults of slicer_config_t, not from what config
// held before. config is assigned last, so when opening or parsing throws it keeps its old
// contents.
void ConfigParser::load(IVirtualFile* file, slicer_config_t& config)
{
    ptree pt;
    file->open(IVirtualFile::openRead);
    {
        // The inner scope ends the stream before the file under it is closed.
        std::istream in(file->rdbuf());
        boost::property_tree::ini_parser::read_ini(in, pt);
    }
    file->close();

    slicer_config_t loaded;
    for (const Field& f : kFields) {
        switch (f.kind) {
        case Kind::Bool: at<bool>(f, loaded) = get_config_value(pt, f.key, at<bool>(f, loaded)); break;
        case Kind::Int: at<int>(f, loaded) = get_config_value(pt, f.key, at<int>(f, loaded)); break;
        case Kind::Float: at<float>(f, loaded) = get_config_value(pt, f.key, at<float>(f, loaded)); break;
        case Kind::PrintMode:
            at<print_mode_t>(f, loaded) = get_config_value(pt, f.key, at<print_mode_t>(f, loaded));
            break;
        // Unlike the other kinds, the default of the struct is not used here: a missing or unknown
        // colour becomes the first word of g_svgColors.
        case Kind::Color: at<std::string>(f, loaded) = get_config_value(pt, f.key, g_svgColors); break;
        }
    }
    set_range(loaded);
    config = loaded;
}

void ConfigParser::load_encrypted(IVirtualFile* file, slicer_config_t& config)
{
    // MemFile merely points at these bytes, so plain has to outlive mem.
    const QByteArray plain = EncryptProc::load_encrypted(file);
    MemFile mem(plain.constData(), plain.size());
    load(&mem, config);
}

// Clamps a copy, so the caller's object stays unchanged even where the file gets other numbers.
// The file is opened here but not closed; that is left to the caller.
void ConfigParser::save(IVirtualFile* file, const slicer_config_t& config)
{
    slicer_config_t clamped = config;
    set_range(clamped);

    file->open(IVirtualFile::openWrite);
    std::ostream out(file->rdbuf());
    // Another locale could print 51200 as "51,200" or 0.5 as "0,5", which parseInt and parseFloat
    // would refuse on loading.
    out.imbue(std::locale::classic());

    std::string section;
    for (const Field& f : kFields) {
        const std::string key = f.key;
        const size_t dot = key.find('.');
        if (dot != std::string::npos) {
            const std::string s = key.substr(0, dot);
            // A header is written whenever the section differs from the previous row's. Rows of
            // one section that were split up would get two headers, which read_ini rejects as a
            // duplicate section.
            if (s != section) {
                section = s;
                out << "\n[" << section << "]\n";
            }
        }
        // Drops the section: "raft.margin" prints "margin = ", while "precision" has no dot and
        // prints whole.
        out << key.substr(dot == std::string::npos ? 0 : dot + 1) << " = ";
        switch (f.kind) {
        case Kind::Bool: out << (at<bool>(f, clamped) ? "true" : "false"); break;
        case Kind::Int: out << at<int>(f, clamped); break;
        // The stream's default of six significant digits applies: 655.34 is kept, 0.1234567 is
        // written as 0.123457.
        case Kind::Float: out << at<float>(f, clamped); break;
        case Kind::PrintMode: out << g_printModes.word(at<print_mode_t>(f, clamped)); break;
        case Kind::Color: out << at<std::string>(f, clamped); break;
        }
        out << '\n';
    }
    // A stream error stays set, so one test after the loop covers the rows before it.
    if (!out)
        throw std::runtime_error("fail to write the slicing configuration.");
}

// The text is completed in memory first, because the envelope starts with its length. If save
// throws, the target file has not been opened yet and keeps its contents.
void ConfigParser::save_encrypted(IVirtualFile* file, const slicer_config_t& config)
{
    std::vector<char> bytes;
    MemFile mem(bytes);
    save(&mem, config);
    EncryptProc::save_encrypted(QByteArray(bytes.data(), static_cast<int>(bytes.size())), file);
}

} // namespace bvslicer
