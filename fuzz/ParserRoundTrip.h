#pragma once

// Load and save-and-load steps shared by the targets of the settings files
// (the INI configuration and the JSON profile), whose parsers read from and
// write to a virtual file and throw on refused content.

#include "FuzzSupport.h"
#include "bvcommon/VirtualFile.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

namespace fuzz {

// Loads the input into value. A refusal must carry a message (noMessage names
// the broken promise otherwise); false when the input was refused.
template <typename Parser, typename Value>
bool loadOrRefuse(Parser& parser, Value& value, const uint8_t* data, size_t size, const char* noMessage)
{
    try {
        bvslicer::MemFile in(bytes(data), static_cast<long long>(size));
        parser.load(&in, value);
    } catch (const std::exception& e) {
        check(e.what() && *e.what(), noMessage);
        return false;
    }
    return true;
}

// Saves value and loads the saved bytes into again; what was saved must load.
template <typename Parser, typename Value>
void saveAndReload(Parser& parser, const Value& value, Value& again)
{
    std::vector<char> saved;
    bvslicer::MemFile out(saved);
    parser.save(&out, value);
    bvslicer::MemFile back(saved.data(), static_cast<long long>(saved.size()));
    parser.load(&back, again);
}

} // namespace fuzz
