// The engine's parameter file: split into arguments and parsed into a job.
// A faulty job ends the process with 255 (0 for the version switch); here that
// end arrives as FuzzExit. A job that parses must be complete.

#include "FuzzExit.h"
#include "FuzzSupport.h"
#include "OptParser.h"

#include <exception>

using namespace bvslicer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::ScratchFile file("param");
    file.write(data, size);

    static OptParser parser;
    opt_data_t job;
    try {
        parser.parse(file.path().c_str(), job);
    } catch (const FuzzExit& e) {
        fuzz::check(e.code == 255 || e.code == 0, "the parser ended with an unknown exit code");
        return 0;
    } catch (const std::exception& e) {
        // Option syntax errors of the command-line library, reported by main.
        fuzz::check(e.what() && *e.what(), "an option error without a message");
        return 0;
    }

    fuzz::check(job.config != nullptr, "a parsed job without a configuration");
    fuzz::check(!job.models.empty(), "a parsed job without models");
    for (const opt_model_t& model : job.models)
        fuzz::check(model.file != nullptr, "a parsed model without a file");
    fuzz::check(job.svg || job.dqs || job.dqz || job.dieInfo, "a parsed job without an output");
    if (job.dqs || job.dqz)
        fuzz::check(job.smallThumb && job.normalThumb, "a package job without thumbnails");
    if (job.dqz)
        fuzz::check(job.ref != nullptr, "a dqz job without an exposure profile");
    return 0;
}
