/*
 * Reads and writes print profiles as JSON, either plain or encrypted. Loading pulls the whole text
 * through the file's stream buffer, checks its bracket depth, parses it into a property tree and
 * fills ref_config_t group by group; it then sorts the sections and refuses gaps or overlaps in
 * their layers. Saving builds Qt JSON objects from the same groups and writes the finished text at
 * once. A section's concrete type follows general.printMode, and the get_section and make_section
 * overloads tie that type to its zAxis keys. The encrypted variants run the plain ones on a
 * MemFile. Failures surface as exceptions.
 */
#define BOOST_BIND_GLOBAL_PLACEHOLDERS // silences a deprecation note inside the JSON reader
#include "bvcommon/RefParser.h"

#include "bvcommon/EncryptProc.h"
#include "bvcommon/VirtualFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <istream>
#include <iterator>
#include <limits>
#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace bvslicer {

using boost::property_tree::ptree;

namespace {

// ------------------------------------------------------------------ reading
// The JSON reader keeps every value as text, so numbers and booleans may also
// arrive quoted. Numbers are read in the classic locale whatever the
// program's global locale is.

double getDouble(const ptree& pt, const char* path)
{
    // Without an explicit translator the conversion would follow the global locale, where "0.05"
    // may fail because a comma is the decimal sign. A missing path throws, and so does text that
    // is not wholly a number, such as "0.05mm".
    boost::property_tree::stream_translator<char, std::char_traits<char>, std::allocator<char>, double>
        tr(std::locale::classic());
    return pt.get<double>(ptree::path_type(path, '.'), tr);
}

// The translator tries the numeric form first and the word form second, so 1 and true both give
// true, 0 and false both give false, and other text throws.
bool getBool(const ptree& pt, const char* path)
{
    boost::property_tree::stream_translator<char, std::char_traits<char>, std::allocator<char>, bool>
        tr(std::locale::classic());
    return pt.get<bool>(ptree::path_type(path, '.'), tr);
}

// Integer fields are stored as numbers and truncated toward zero; a value
// outside the int32 range is refused instead of converted.
int32_t getInt(const ptree& pt, const char* path)
{
    // Truncating before the range test lets 2147483647.9 pass as 2147483647, while 2147483648 is
    // refused. Likewise 12.9 gives 12 and -0.5 gives 0.
    const double v = std::trunc(getDouble(pt, path));
    // The range is tested in negated form because both comparisons are false for a NaN, which then
    // also ends in the throw. The test has to precede the cast: converting an out-of-range double
    // to int32_t is undefined behaviour.
    if (!(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()))
        throw std::runtime_error(std::string("ref value out of integer range: ") + path);
    return static_cast<int32_t>(v);
}

// The getters have no fallback value, so an absent key throws instead of leaving the field as it
// was. The other group readers below behave the same way.
void get_image(const ptree& pt, ref_image_t& image)
{
    image.xyAliasing = getBool(pt, "xyAliasing");
    image.zAliasing = getBool(pt, "zAliasing");
    image.grayLevel = getInt(pt, "grayLevel");
    image.adjustX = getDouble(pt, "adjustX");
    image.adjustY = getDouble(pt, "adjustY");
    image.outlineOffset = getDouble(pt, "outlineOffset");
}

void get_preparation(const ptree& pt, ref_preparation_t& prep)
{
    prep.startLift = getDouble(pt, "startLift");
    prep.waitTime = getDouble(pt, "waitTime");
}

void get_general(const ptree& pt, ref_general_t& general)
{
    general.firstLayer = getInt(pt, "firstLayer");
    general.lastLayer = getInt(pt, "lastLayer");
    general.layerHeight = getDouble(pt, "layerHeight");
}

void get_projector(const ptree& pt, ref_projector_t& proj)
{
    proj.lightIntensity = getDouble(pt, "lightIntensity");
    proj.baseTime = getDouble(pt, "baseTime");
    proj.releaseTime = getDouble(pt, "releaseTime");
    proj.breatheTime = getDouble(pt, "breatheTime");
    proj.settleTime = getDouble(pt, "settleTime");
}

void get_dlp_motion(const ptree& pt, ref_dlp_motion_t& motion)
{
    motion.dist = getDouble(pt, "dist");
    motion.accDecTime = getDouble(pt, "accDecTime");
    motion.speed = getDouble(pt, "speed");
}

// There is one overload per section type, and readSection selects it by the static type of its
// object. A new mode needs an overload here, one of make_section, and a branch in both
// get_sections and make_sections.
void get_section(const ptree& z, ref_dlp_section_t& s)
{
    get_dlp_motion(z.get_child("slowLift"), s.slowLift);
    get_dlp_motion(z.get_child("fastLift"), s.fastLift);
    get_dlp_motion(z.get_child("fastDrop"), s.fastDrop);
    get_dlp_motion(z.get_child("slowDrop"), s.slowDrop);
}

// Only slowLift belongs to this mode. Other motions found under zAxis are not read, so they are
// gone after the next save.
void get_section(const ptree& z, ref_fast_dlp_section_t& s)
{
    get_dlp_motion(z.get_child("slowLift"), s.slowLift);
}

// Both clip modes move the plate with one acceleration time and speed.
template <typename ClipSection>
void get_clip_motion(const ptree& z, ClipSection& s)
{
    s.accDecTime = getDouble(z, "accDecTime");
    s.speed = getDouble(z, "speed");
}

void get_section(const ptree& z, ref_clip_section_t& s) { get_clip_motion(z, s); }

void get_section(const ptree& z, ref_backflow_clip_section_t& s)
{
    get_clip_motion(z, s);
    // The key's spelling is part of the file format and has to stay the same as in make_section,
    // or saved profiles would no longer load.
    s.backflowIntervel = getInt(z, "backflowIntervel");
    s.backflowLiftDist = getDouble(z, "backflowLiftDist");
}

template <typename Section>
std::shared_ptr<ref_section_t> readSection(const ptree& pt)
{
    auto section = std::make_shared<Section>(); // sets general.printMode
    get_general(pt.get_child("general"), section->general);
    get_projector(pt.get_child("projector"), section->projector);
    // The overloads must be declared above this template. They live in an unnamed namespace, which
    // argument-dependent lookup does not search at instantiation, so one added further down would
    // not be found.
    get_section(pt.get_child("zAxis"), *section);
    return section;
}

// Appends one object per child in file order; sort_sections settles order and continuity later. An
// empty array adds nothing.
void get_sections(const ptree& pt, std::vector<std::shared_ptr<ref_section_t>>& sections)
{
    // Elements of a JSON array arrive as children with empty keys, so only the second half of the
    // pair carries data.
    for (const auto& child : pt) {
        const ptree& s = child.second;
        // The mode is read before anything is allocated because it decides which type to build.
        // The comparison is case-sensitive: "dlp" is accepted, "DLP" throws.
        const std::string mode = s.get<std::string>(ptree::path_type("general.printMode", '.'));
        if (mode == "dlp")
            sections.push_back(readSection<ref_dlp_section_t>(s));
        else if (mode == "fastDlp")
            sections.push_back(readSection<ref_fast_dlp_section_t>(s));
        else if (mode == "clip")
            sections.push_back(readSection<ref_clip_section_t>(s));
        else if (mode == "backflowClip")
            sections.push_back(readSection<ref_backflow_clip_section_t>(s));
        else
            throw std::runtime_error("undefined print mode.");
    }
}

// ------------------------------------------------------------------ writing
// A NaN or infinity would be written as null and could not be read back.

QJsonValue number(double v, const char* key)
{
    // The doubles of a profile pass through here on their way into the document, so the key in the
    // message points to the field that was refused.
    if (!std::isfinite(v))
        throw std::runtime_error(std::string("invalid ref value: ") + key + " is not a finite number.");
    return QJsonValue(v);
}

QJsonObject make_image(const ref_image_t& image)
{
    // QJsonObject orders its keys by name, so the order of these assignments does not show in the
    // file. The reader looks keys up by name and does not depend on order either.
    QJsonObject o;
    o["xyAliasing"] = image.xyAliasing;
    o["zAliasing"] = image.zAliasing;
    o["grayLevel"] = image.grayLevel;
    o["adjustX"] = number(image.adjustX, "adjustX");
    o["adjustY"] = number(image.adjustY, "adjustY");
    o["outlineOffset"] = number(image.outlineOffset, "outlineOffset");
    return o;
}

QJsonObject make_preparation(const ref_preparation_t& prep)
{
    QJsonObject o;
    o["startLift"] = number(prep.startLift, "startLift");
    o["waitTime"] = number(prep.waitTime, "waitTime");
    return o;
}

// The word comes from the switch in make_sections, so the written mode and the zAxis layout beside
// it are chosen by the same case.
QJsonObject make_general(const ref_general_t& general, const char* word)
{
    QJsonObject o;
    o["printMode"] = word;
    o["firstLayer"] = general.firstLayer;
    o["lastLayer"] = general.lastLayer;
    o["layerHeight"] = number(general.layerHeight, "layerHeight");
    return o;
}

QJsonObject make_projector(const ref_projector_t& proj)
{
    QJsonObject o;
    o["lightIntensity"] = number(proj.lightIntensity, "lightIntensity");
    o["baseTime"] = number(proj.baseTime, "baseTime");
    o["releaseTime"] = number(proj.releaseTime, "releaseTime");
    o["breatheTime"] = number(proj.breatheTime, "breatheTime");
    o["settleTime"] = number(proj.settleTime, "settleTime");
    return o;
}

QJsonObject make_dlp_motion(const ref_dlp_motion_t& motion)
{
    QJsonObject o;
    o["dist"] = number(motion.dist, "dist");
    o["accDecTime"] = number(motion.accDecTime, "accDecTime");
    o["speed"] = number(motion.speed, "speed");
    return o;
}

// The make_section overloads mirror get_section key for key. A motion left out here would make the
// next load throw, since get_child has no fallback.
QJsonObject make_section(const ref_dlp_section_t& s)
{
    QJsonObject z;
    z["slowLift"] = make_dlp_motion(s.slowLift);
    z["fastLift"] = make_dlp_motion(s.fastLift);
    z["fastDrop"] = make_dlp_motion(s.fastDrop);
    z["slowDrop"] = make_dlp_motion(s.slowDrop);
    return z;
}

QJsonObject make_section(const ref_fast_dlp_section_t& s)
{
    QJsonObject z;
    z["slowLift"] = make_dlp_motion(s.slowLift);
    return z;
}

template <typename ClipSection>
QJsonObject make_clip_motion(const ClipSection& s)
{
    QJsonObject z;
    z["accDecTime"] = number(s.accDecTime, "accDecTime");
    z["speed"] = number(s.speed, "speed");
    return z;
}

QJsonObject make_section(const ref_clip_section_t& s) { return make_clip_motion(s); }

QJsonObject make_section(const ref_backflow_clip_section_t& s)
{
    QJsonObject z = make_clip_motion(s);
    z["backflowIntervel"] = s.backflowIntervel;
    z["backflowLiftDist"] = number(s.backflowLiftDist, "backflowLiftDist");
    return z;
}

// The variant is the one general.printMode names. A section object built as
// another type than its mode says is a programming error and is refused
// rather than read through the wrong type.
template <typename Section>
const Section& as(const ref_section_t& s)
{
    // The pointer form of the cast gives null on a mismatch, which leads to the message below; the
    // reference form would throw std::bad_cast instead.
    const auto* variant = dynamic_cast<const Section*>(&s);
    if (!variant)
        throw std::runtime_error("invalid ref printMode.");
    return *variant;
}

QJsonArray make_sections(const std::vector<std::shared_ptr<ref_section_t>>& sections)
{
    // Sections are written in the order the vector holds them; sorting and the continuity check
    // belong to loading.
    QJsonArray array;
    for (const auto& sp : sections) {
        if (!sp)
            throw std::runtime_error("invalid ref section: empty entry.");
        const ref_section_t& s = *sp;
        QJsonObject zAxis;
        const char* word = nullptr;
        // Each case sets the word and the zAxis object together, and the words are the ones
        // get_sections compares against. Changing one on a single side breaks the round trip.
        switch (s.general.printMode) {
        case refDlp: word = "dlp"; zAxis = make_section(as<ref_dlp_section_t>(s)); break;
        case refFastDlp: word = "fastDlp"; zAxis = make_section(as<ref_fast_dlp_section_t>(s)); break;
        case refClip: word = "clip"; zAxis = make_section(as<ref_clip_section_t>(s)); break;
        case refBackflowClip:
            word = "backflowClip";
            zAxis = make_section(as<ref_backflow_clip_section_t>(s));
            break;
        default: throw std::runtime_error("invalid ref printMode.");
        }
        QJsonObject o;
        o["general"] = make_general(s.general, word);
        o["projector"] = make_projector(s.projector);
        o["zAxis"] = zAxis;
        array.append(o);
    }
    return array;
}

// A profile nests five levels deep; far more is no profile.
constexpr int kMaxNesting = 64;

// Counts the brackets outside strings the way the JSON reader meets them.
void checkNesting(const std::string& text)
{
    // For a DLP profile the root object is level 1, the sections array 2, one section 3, its zAxis
    // 4 and slowLift 5. Level 64 still passes and level 65 throws.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so in "a\"{" the inner quote does not
            // end the string and the brace is not counted. A backslash as the last character just
            // moves i past the end, which stops the loop.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxNesting)
                throw std::runtime_error("invalid ref file: nested deeper than "
                                         + std::to_string(kMaxNesting) + " levels.");
        } else if (c == '}' || c == ']') {
            // Balance is not judged here: surplus closing brackets take depth below zero, and the
            // parser reports them.
            --depth;
        }
    }
}

} // namespace

// ------------------------------------------------------------------ RefParser

void RefParser::load(IVirtualFile* file, ref_config_t& ref)
{
    ptree pt;
    file->open(IVirtualFile::openRead);
    std::string text;
    {
        // The iterators read the stream buffer directly, so white space is kept. An empty file
        // gives an empty text, which the parser refuses.
        std::istream in(file->rdbuf());
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Closing before the parse means malformed JSON cannot throw while the file is still open.
    file->close();
    // The JSON reader descends once per nesting level; a file of brackets
    // alone would overflow the stack long before it reported an error.
    checkNesting(text);
    {
        std::istringstream in(text);
        boost::property_tree::json_parser::read_json(in, pt);
    }

    // Values go straight into ref as they are read, so an exception from a later group leaves the
    // earlier ones assigned.
    get_image(pt.get_child("image"), ref.image);
    get_preparation(pt.get_child("preparation"), ref.preparation);
    get_sections(pt.get_child("sections"), ref.sections);
    sort_sections(ref);
}

void RefParser::load_encrypted(IVirtualFile* file, ref_config_t& ref)
{
    const QByteArray plain = EncryptProc::load_encrypted(file);
    // MemFile keeps only the pointer and size, so plain has to outlive it. constData is not null
    // even for an empty array, so an empty result gets past the constructor and fails in the
    // parser.
    MemFile mem(plain.constData(), plain.size());
    load(&mem, ref);
}

void RefParser::save(IVirtualFile* file, const ref_config_t& ref)
{
    // The whole document is built before the stream is used, so a refused value or section throws
    // with nothing written.
    QJsonObject root;
    root["image"] = make_image(ref.image);
    root["preparation"] = make_preparation(ref.preparation);
    root["sections"] = make_sections(ref.sections);
    const QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Indented);

    std::ostream out(file->rdbuf());
    // A stream reports a short write only through its state bits. This mask turns them into an
    // exception, so a failed write does not pass unnoticed.
    out.exceptions(std::ios_base::badbit | std::ios_base::failbit);
    out.write(json.constData(), json.size());
    out.flush();
}

void RefParser::save_encrypted(IVirtualFile* file, const ref_config_t& ref)
{
    // The JSON is gathered in memory because the encryption step takes it as one block. If save
    // throws, the target file has not been touched.
    std::vector<char> bytes;
    MemFile mem(bytes);
    save(&mem, ref);
    EncryptProc::save_encrypted(QByteArray(bytes.data(), static_cast<int>(bytes.size())), file);
}

void RefParser::sort_sections(ref_config_t& ref)
{
    auto& sections = ref.sections;
    // The comparator below dereferences both pointers, so empty entries have to be refused before
    // sorting.
    for (const auto& s : sections)
        if (!s)
            throw std::runtime_error("invalid ref section: empty entry.");
    std::sort(sections.begin(), sections.end(),
              [](const std::shared_ptr<ref_section_t>& a, const std::shared_ptr<ref_section_t>& b) {
                  return a->general.firstLayer < b->general.firstLayer;
              });
    for (size_t i = 1; i < sections.size(); ++i) {
        // Widened because lastLayer + 1 would overflow at the int32 maximum. After a section
        // covering 0 to 4 the next must start at 5: 6 leaves a gap, 4 overlaps, and both throw.
        // The start of the first section is not constrained, and a list of none or one passes.
        const long long expected = static_cast<long long>(sections[i - 1]->general.lastLayer) + 1;
        if (sections[i]->general.firstLayer != expected)
            throw std::runtime_error("invalid ref section layer index.");
    }
}

} // namespace bvslicer
