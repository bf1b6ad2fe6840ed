/*
 * Writes job inputs through freshly made engine parsers and reads text back as raw bytes or as
 * separate lines.
 */
#include "support/JobFiles.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "bvcommon/VirtualFile.h"

using namespace bvslicer;

namespace jobfix {

void writeConfig(const std::string& path, const slicer_config_t& config, bool encrypted)
{
    DiskFile file(path);
    if (encrypted)
        ConfigParser().save_encrypted(&file, config);
    else
        ConfigParser().save(&file, config);
}

void writeProfile(const std::string& path, const ref_config_t& profile, bool encrypted)
{
    DiskFile file(path);
    if (encrypted) {
        RefParser().save_encrypted(&file, profile);
        return;
    }
    // The plain writer takes an opened file.
    file.open(IVirtualFile::openWrite);
    RefParser().save(&file, profile);
    file.close();
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline yields nothing after a final line feed, so "a\nb\n" gives a and b, while the empty
    // middle line of "a\n\nb" is kept. The stream ends at the buffer's end, so a last line without
    // a line feed is still returned, and empty text gives no lines.
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace jobfix
