#pragma once

// The files of a folder and the kept fuzz inputs of one reader. Every
// library's bad-input tests replay the inputs that once broke its readers.

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bvfuzz {

// The entries of a folder that do not start with a dot, as full paths, sorted;
// none when the folder cannot be read.
inline std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

#ifdef BV_FUZZ_REGRESSIONS_DIR
// fuzz/regressions/<reader>/*: inputs that crashed or hung a reader once.
inline std::vector<std::string> regressionFiles(const std::string& reader)
{
    return filesIn(std::string(BV_FUZZ_REGRESSIONS_DIR) + "/" + reader);
}
#endif

} // namespace bvfuzz
