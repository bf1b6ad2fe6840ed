#pragma once

// The engine's command line: the parsed job description that every stage
// reads, and the parser that builds it from program arguments or from a
// parameter file.

#include <memory>
#include <string>
#include <vector>

namespace boost { namespace program_options { class options_description; } }

namespace bvslicer {

class IVirtualFile;

// Model type; the numbers are stored in the layer data and must not change.
enum obj_type_t
{
    typeGeneral = 0,
    typeDentalDie = 1,
    typePostSupport = 2,
    typePostSupportTip = 3,
    typePostSupportBottom = 4,
    typeMakeHole = 5,
};

// Model file format.
enum obj_format_type_t
{
    formatStl = 0,
    formatSlc = 1,
    formatBvm = 2,
};

struct opt_model_t
{
    std::shared_ptr<IVirtualFile> file;             // model file, null when no "file:" item
    obj_type_t type = typeGeneral;
    obj_format_type_t format = formatStl;
    std::shared_ptr<IVirtualFile> name;             // name glyph file written on the raft, or null
};

// One platform hole, centre and radius in mm.
struct opt_plat_hole_t
{
    float x = 0.0f;
    float y = 0.0f;
    float r = 0.0f;
};

// One row of the die-hole offset table.
struct opt_die_hole_param_t
{
    float area = 0.0f;      // mm^2
    float offset = 0.0f;    // mm
};

// The parsed job. File fields hold a DiskFile made from the path given and are
// null when their option was not given; nothing here has been opened.
struct opt_data_t
{
    bool encrypt = false;                           // configuration and profile are in the encrypted envelope
    std::shared_ptr<IVirtualFile> config;           // INI slicing configuration, never null after parsing
    std::shared_ptr<IVirtualFile> ref;              // JSON exposure profile
    std::shared_ptr<IVirtualFile> svg;              // sliced-layer SVG output
    std::shared_ptr<IVirtualFile> dqs;              // dqs layer-file output
    std::shared_ptr<IVirtualFile> dqz;              // dqz print-package output
    std::shared_ptr<IVirtualFile> dieInfo;          // die-hole information output; set = die-information run
    std::shared_ptr<IVirtualFile> smallThumb;       // small thumbnail image for the package writers
    std::shared_ptr<IVirtualFile> normalThumb;      // normal thumbnail image for the package writers
    std::string materialName;
    std::string taskName;
    std::vector<opt_model_t> models;                // in the order of the --model options
    std::vector<opt_plat_hole_t> platHoles;
    std::vector<opt_die_hole_param_t> dieHoleParams;
};

// Parses and checks the job. Every fault of the job itself prints its one-line
// message on standard output and ends the process with exit code 255; errors of
// the option syntax are thrown for main to report.
class OptParser
{
public:
    OptParser();
    ~OptParser();
    OptParser(const OptParser&) = delete;
    OptParser& operator=(const OptParser&) = delete;

    // The parameter file: its text is split into arguments, the first of which
    // stands in the place of the program name.
    void parse(const char* path, opt_data_t& data);
    // argv[0] is the program name and is skipped.
    void parse(int argc, char** argv, opt_data_t& data);

    static void set_default(opt_data_t& data);

    static void parse_dieHoleParams(const std::string& value, std::vector<opt_die_hole_param_t>& params);
    static void parse_platHoles(const std::string& value, std::vector<opt_plat_hole_t>& holes);
    static void parse_model(const std::string& value, opt_model_t& model);
    static void parse_modelType(const std::string& word, obj_type_t& type);
    static void parse_modelFormat(const std::string& word, obj_format_type_t& format);

    // Splits a parameter file's text into arguments: blanks, tabs and line
    // feeds separate, double quotes group and are dropped, empty arguments
    // vanish. Exposed so the splitting can be checked without a process exit.
    static std::vector<std::string> split_arguments(const std::string& text);

private:
    std::unique_ptr<boost::program_options::options_description> m_options;
};

} // namespace bvslicer
