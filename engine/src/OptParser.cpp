/*
 * Builds the job description from program arguments or from a parameter file, whose text is split
 * into arguments and handed to the same argv parser. Boost recognises the options; the values are
 * then copied into opt_data_t, with tables and model descriptions going through the static parse
 * functions. Paths are only wrapped in file objects here. The checks on outputs, thumbnails and
 * profile come last because they compare fields filled before them. Faulty values end the process
 * through fail(), while option syntax errors leave as exceptions.
 */
#include "OptParser.h"

#include "bvcommon/VirtualFile.h"

#include <boost/program_options.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <locale.h>
#include <map>
#include <stdexcept>

namespace po = boost::program_options;

namespace bvslicer {

namespace {

const int kVersionMajor = 1;
const int kVersionMinor = 6;
const int kVersionPatch = 0;

// A fault of the job: the desktop program reads the last output line, so the
// message goes to standard output and the process ends at once.
[[noreturn]] void fail(const std::string& message)
{
    std::cout << message << std::endl;
    std::exit(255);
}

// atof in the classic locale, whatever locale the process runs in: leading
// blanks skipped, the longest numeric prefix taken, anything else reads as 0.
double read_number(const std::string& text)
{
    // Created once, on first use, and kept for the life of the process.
    static locale_t classic = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtod_l(text.c_str(), nullptr, classic);
}

// Returns at least one field, and keeps empty ones: "a**b" split on '*' gives "a", "" and "b", and
// an empty text gives one empty field. Callers rely on this to notice missing items.
std::vector<std::string> split_on(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::string::size_type begin = 0;
    for (;;)
    {
        const std::string::size_type end = text.find(separator, begin);
        if (end == std::string::npos)
        {
            fields.push_back(text.substr(begin));
            return fields;
        }
        fields.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

// Rows separated by semicolons (trailing ones dropped), fields by commas.
// Returns false when a row has not exactly `fieldCount` fields, or when a
// field reads as infinity or not-a-number: such a hole would reach the
// integer geometry of the raft and die-hole stages.
bool read_table(const std::string& value, std::size_t fieldCount, std::vector<std::vector<float>>& rows)
{
    // With two fields per row, "1,2;3,4;" gives the rows {1, 2} and {3, 4}. "1,2;;3,4" is refused
    // because the middle row has a single empty field, and an empty value is refused for the same
    // reason.
    std::string text = value;
    while (!text.empty() && text.back() == ';')
        text.pop_back();

    for (const std::string& row : split_on(text, ';'))
    {
        const std::vector<std::string> fields = split_on(row, ',');
        if (fields.size() != fieldCount)
            return false;
        std::vector<float> numbers;
        for (const std::string& field : fields)
        {
            // Narrowed before the test, so that a number such as 1e39, finite as a double but too
            // large for a float, is refused as well.
            const float number = static_cast<float>(read_number(field));
            if (!std::isfinite(number))
                return false;
            numbers.push_back(number);
        }
        rows.push_back(numbers);
    }
    return true;
}

// Leaves `rest` untouched when the prefix does not match, so one string can serve a chain of
// tests.
bool starts_with(const std::string& text, const char* prefix, std::string& rest)
{
    const std::size_t n = std::strlen(prefix);
    if (text.compare(0, n, prefix) != 0)
        return false;
    rest = text.substr(n);
    return true;
}

// Boost fills the template of an option error by replacing each placeholder
// again and again in its own output, so an argument that holds placeholder
// text such as "%option%" makes the message loop forever or grow without
// bound. Such messages are filled here in one pass; every other error keeps
// the library's own text.
class OptionErrorText : public po::error_with_option_name
{
public:
    // Empty when the library's own message is safe to build.
    static std::string of(const po::error_with_option_name& e)
    {
        // The members are protected in the base class; naming them through the derived class gives
        // access to them on an exception object of the base type. The map is copied, so the two
        // entries added below do not alter the exception.
        std::map<std::string, std::string> values = e.*(&OptionErrorText::m_substitutions);
        values["canonical_option"] = (e.*(&OptionErrorText::get_canonical_option_name))();
        values["prefix"] = (e.*(&OptionErrorText::get_canonical_option_prefix))();
        bool placeholders = false;
        for (const auto& v : values)
            placeholders = placeholders || v.second.find('%') != std::string::npos;
        if (!placeholders)
            return std::string();

        // The default phrases are settled on the bare template, before any value is put in, so
        // text from an argument cannot be mistaken for one of them.
        std::string text = e.m_error_template;
        for (const auto& d : e.*(&OptionErrorText::m_substitution_defaults))
        {
            const auto v = values.find(d.first);
            if (v != values.end() && !v->second.empty())
                continue;
            // A missing value drops its whole phrase, as the library does.
            const std::string& from = d.second.first;
            // The search resumes behind the inserted phrase, so a replacement that contains the
            // searched text is not replaced again.
            for (std::string::size_type at = text.find(from); at != std::string::npos;
                 at = text.find(from, at + d.second.second.size()))
                text.replace(at, from.size(), d.second.second);
        }
        std::string message;
        std::string::size_type pos = 0;
        while (pos < text.size())
        {
            const std::string::size_type open = text.find('%', pos);
            const std::string::size_type close = open == std::string::npos ? open : text.find('%', open + 1);
            if (close == std::string::npos)
                break;
            const auto v = values.find(text.substr(open + 1, close - open - 1));
            if (v == values.end())
            {
                // Not a known name, so the text is copied up to the second percent sign, which may
                // itself open a placeholder. In "50% of %option%" the first pair encloses " of ";
                // "50% of " is copied and "%option%" is then filled.
                message += text.substr(pos, close - pos);
                pos = close;
                continue;
            }
            // The value goes to `message`, which is never scanned; this is what keeps placeholder
            // text inside an argument from being expanded.
            message += text.substr(pos, open - pos) + v->second;
            pos = close + 1;
        }
        return message + text.substr(pos);
    }
};

// An option with a default counts as present, so "config" yields a file even when it was not
// given.
std::shared_ptr<IVirtualFile> file_of(const po::variables_map& vm, const char* option)
{
    if (!vm.count(option))
        return nullptr;
    return std::make_shared<DiskFile>(vm[option].as<std::string>());
}

std::string text_of(const po::variables_map& vm, const char* option)
{
    return vm.count(option) ? vm[option].as<std::string>() : std::string();
}

} // namespace

OptParser::OptParser()
    : m_options(new po::options_description("bvslicer options", 80, 40))
{
    // "version" and "encrypt" are plain switches, the others take a value. Only "model" collects
    // into a vector and may be repeated; Boost reports a second occurrence of a single-valued
    // option as an error.
    m_options->add_options()
        ("version,V", "print version and eixt")
        ("encrypt", "the profile file is encrypted, default false")
        ("config,C", po::value<std::string>()->default_value("./default.cfg"))
        ("ref", po::value<std::string>())
        ("die-hole-params", po::value<std::string>())
        ("plat-holes", po::value<std::string>())
        ("material-name", po::value<std::string>())
        ("task-name", po::value<std::string>())
        ("small-thumb", po::value<std::string>())
        ("normal-thumb", po::value<std::string>())
        ("model,M", po::value<std::vector<std::string>>())
        ("svg", po::value<std::string>())
        ("dqs", po::value<std::string>())
        ("dqz", po::value<std::string>())
        ("die-info", po::value<std::string>());
}

// Defined here because the header only forward-declares options_description, and unique_ptr needs
// the complete type to delete it.
OptParser::~OptParser() = default;

// Quotes switch grouping on and off anywhere in an argument, so a" b"c becomes the single argument
// "a bc". A quote that is never closed runs to the end of the text.
std::vector<std::string> OptParser::split_arguments(const std::string& text)
{
    std::vector<std::string> args;
    std::string current;
    bool quoted = false;
    for (const char c : text)
    {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == ' ' || c == '\t' || c == '\n'))
        {
            if (!current.empty())
                args.push_back(current);
            current.clear();
        }
        else
            current.push_back(c);
    }
    if (!current.empty())
        args.push_back(current);
    return args;
}

void OptParser::parse(const char* path, opt_data_t& data)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        fail(std::string("can't open file ") + path);

    std::string text;
    char block[4096];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0)
        text.append(block, n);
    // A path that opens but cannot be read (a folder) is as good as missing.
    const bool readFailed = std::ferror(file) != 0;
    // The error state is read before the close, as the stream cannot be queried afterwards.
    std::fclose(file);
    if (readFailed)
        fail(std::string("can't open file ") + path);

    std::vector<std::string> args = split_arguments(text);
    std::vector<char*> argv;
    // These pointers refer to the strings in `args`, which must not be changed or resized until
    // the call below returns.
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    // Ends the array as main's argv does; it is not included in the count passed on.
    argv.push_back(nullptr);
    parse(static_cast<int>(args.size()), argv.data(), data);
}

// Appends to the model, platform-hole and die-hole lists without clearing them, so `data` should
// be a fresh object.
void OptParser::parse(int argc, char** argv, opt_data_t& data)
{
    // argv[0] names the program; an empty parameter file has not even that.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);

    po::variables_map vm;
    try
    {
        po::store(po::command_line_parser(args).options(*m_options).run(), vm);
        po::notify(vm);
    }
    catch (const po::error_with_option_name& e)
    {
        const std::string text = OptionErrorText::of(e);
        // An empty text means the library can build its own message, so the original exception
        // goes on with its type intact.
        if (text.empty())
            throw;
        throw std::runtime_error(text);
    }

    // Handled ahead of the job checks, so the version can be asked for without naming a model or
    // an output.
    if (vm.count("version"))
    {
        char version[32];
        std::snprintf(version, sizeof version, "%d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch);
        std::printf("bvslicer vesion: %s\n", version);
        std::fflush(stdout);
        std::exit(0);
    }

    set_default(data);
    data.encrypt = vm.count("encrypt") > 0;
    data.config = file_of(vm, "config");
    data.ref = file_of(vm, "ref");
    if (vm.count("die-hole-params"))
        parse_dieHoleParams(vm["die-hole-params"].as<std::string>(), data.dieHoleParams);
    if (vm.count("plat-holes"))
        parse_platHoles(vm["plat-holes"].as<std::string>(), data.platHoles);
    data.materialName = text_of(vm, "material-name");
    data.taskName = text_of(vm, "task-name");
    data.smallThumb = file_of(vm, "small-thumb");
    data.normalThumb = file_of(vm, "normal-thumb");

    if (!vm.count("model"))
        fail("not specify any stl models.");
    for (const std::string& value : vm["model"].as<std::vector<std::string>>())
    {
        // The entry is created first, so items missing from the value keep the defaults of
        // opt_model_t: general type and STL format.
        data.models.emplace_back();
        parse_model(value, data.models.back());
        // Every reader needs a file; catching it here names the faulty value.
        if (!data.models.back().file)
            fail("not specify model file: " + value);
    }

    data.svg = file_of(vm, "svg");
    data.dqs = file_of(vm, "dqs");
    data.dqz = file_of(vm, "dqz");
    data.dieInfo = file_of(vm, "die-info");

    // One output is enough, and several may be asked for in one run.
    if (!data.svg && !data.dqs && !data.dqz && !data.dieInfo)
        fail("not specify any output.");
    // Only the dqs and dqz outputs call for thumbnails, and then for both; an SVG or
    // die-information run does without them.
    if ((data.dqs || data.dqz) && (!data.smallThumb || !data.normalThumb))
        fail("not specify thumbnail file.");
    if (data.dqz && !data.ref)
        fail("not specify ref file.");
}

void OptParser::set_default(opt_data_t& data)
{
    data.encrypt = false;
}

// "12.5,0.1;30,0.2" adds two rows: area 12.5 with offset 0.1, and area 30 with offset 0.2. Rows
// are appended in the order given.
void OptParser::parse_dieHoleParams(const std::string& value, std::vector<opt_die_hole_param_t>& params)
{
    std::vector<std::vector<float>> rows;
    if (!read_table(value, 2, rows))
        fail("unrecognised die hole param option: " + value);
    for (const std::vector<float>& row : rows)
    {
        opt_die_hole_param_t param;
        param.area = row[0];
        param.offset = row[1];
        params.push_back(param);
    }
}

// The three fields are centre x, centre y and radius, so "10,20,3" is a hole of radius 3 mm around
// (10, 20).
void OptParser::parse_platHoles(const std::string& value, std::vector<opt_plat_hole_t>& holes)
{
    std::vector<std::vector<float>> rows;
    if (!read_table(value, 3, rows))
        fail("unrecognised platform hole option: " + value);
    for (const std::vector<float>& row : rows)
    {
        opt_plat_hole_t hole;
        hole.x = row[0];
        hole.y = row[1];
        hole.r = row[2];
        holes.push_back(hole);
    }
}

// Items are separated by '*' and may come in any order, as in "type:dental-die*file:a.stl". A
// repeated item overrides the earlier one. An empty item, such as a trailing '*' leaves, is
// refused, and a path cannot contain '*' itself.
void OptParser::parse_model(const std::string& value, opt_model_t& model)
{
    for (const std::string& item : split_on(value, '*'))
    {
        std::string rest;
        if (starts_with(item, "file:", rest))
            model.file = std::make_shared<DiskFile>(rest);
        else if (starts_with(item, "type:", rest))
            parse_modelType(rest, model.type);
        else if (starts_with(item, "format:", rest))
            parse_modelFormat(rest, model.format);
        else if (starts_with(item, "name:", rest))
            model.name = std::make_shared<DiskFile>(rest);
        else
            fail("unrecognised model option: " + item);
    }
}

// Compares whole words and respects case, so "post-support" does not catch "post-support-tip"
// whatever the order of the table.
void OptParser::parse_modelType(const std::string& word, obj_type_t& type)
{
    static const struct { const char* word; obj_type_t type; } kTypes[] = {
        { "general", typeGeneral },
        { "dental-die", typeDentalDie },
        { "post-support", typePostSupport },
        { "post-support-tip", typePostSupportTip },
        { "post-support-bottom", typePostSupportBottom },
        { "make-hole", typeMakeHole },
    };
    for (const auto& entry : kTypes)
    {
        if (word == entry.word)
        {
            type = entry.type;
            return;
        }
    }
    fail("unrecognised part type: " + word);
}

// The format comes from this word alone; the extension of the model file is not looked at.
void OptParser::parse_modelFormat(const std::string& word, obj_format_type_t& format)
{
    if (word == "stl")
        format = formatStl;
    else if (word == "slc")
        format = formatSlc;
    else if (word == "bvm")
        format = formatBvm;
    else
        fail("unrecognised part format type: " + word);
}

} // namespace bvslicer
