// bvslicer-dlp: runs one slicing job and ends. The desktop program starts it
// with the path of a parameter file holding the whole command line; by hand it
// takes the same options as program arguments. Exit code 0 on success, 255 on
// failure with the reason as the last line on standard output.

#include "BVSlicer.h"
#include "OptParser.h"

#include <cstring>
#include <exception>
#include <iostream>

namespace {

int report_failure(const char* text)
{
    std::cout << text << std::endl;
    return 255;
}

bool is_version_switch(const char* arg)
{
    return std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace bvslicer;
    try
    {
        opt_data_t opt;
        OptParser parser;
        if (argc == 2 && !is_version_switch(argv[1]))
            parser.parse(argv[1], opt);
        else
            parser.parse(argc, argv, opt);

        if (opt.dieInfo)
            BVSlicer::export_die_info(opt, nullptr, nullptr);
        else
            BVSlicer::do_slice(opt, nullptr, nullptr);
        return 0;
    }
    catch (const std::exception& e)
    {
        return report_failure(e.what());
    }
    catch (const char* text)
    {
        return report_failure(text);
    }
    catch (...)
    {
        return report_failure("unknown exception");
    }
}
