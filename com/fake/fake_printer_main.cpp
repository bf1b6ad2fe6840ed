// fake-printer: a stand-in printer on 127.0.0.1 for trying the program
// without hardware. Prints its port first, then serves until its standard
// input closes.
#include "FakePrinter.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    comfake::FakeConfig config;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const std::string value = argv[i + 1];
        if (opt == "--type") config.machineType = value;
        else if (opt == "--name") config.machineName = value;
        else if (opt == "--version") config.version = value == "1.0" ? std::string() : value;
        else if (opt == "--dir") config.storeDir = value;
        else {
            std::fprintf(stderr, "usage: fake-printer [--type NAME] [--name NAME] [--version 1.0|2.0] [--dir FOLDER]\n");
            return 2;
        }
    }
    comfake::FakePrinter printer(config);
    if (!printer.start()) {
        std::fprintf(stderr, "fake-printer: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%u\n", unsigned(printer.port()));
    std::fflush(stdout);
    std::string line;
    size_t shown = 0;
    while (std::getline(std::cin, line)) {
        auto log = printer.log();
        for (; shown < log.size(); ++shown)
            std::printf("%s\n", log[shown].c_str());
        std::fflush(stdout);
    }
    printer.stop();
    return 0;
}
