#pragma once

// The files around an engine job: configuration and exposure profile written
// through the same parsers the desktop program uses, and plain text read back.

#include <string>
#include <vector>

#include "bvcommon/ConfigParser.h"
#include "bvcommon/RefParser.h"

namespace jobfix {

// Writes a slicing configuration, sealed when encrypted.
void writeConfig(const std::string& path, const bvslicer::slicer_config_t& config, bool encrypted = false);
// Writes an exposure profile, sealed when encrypted.
void writeProfile(const std::string& path, const bvslicer::ref_config_t& profile, bool encrypted = false);

// The whole file as bytes; "" when it cannot be read.
std::string readText(const std::string& path);
// Lines without their line feeds; a final line feed starts no empty line.
std::vector<std::string> splitLines(const std::string& text);

} // namespace jobfix
