// Zip archives written from the format's tables, for tests that hand the 3MF
// reader packages no 3MF writer would make: stored or deflated entries, and
// headers that state another size than the data holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testzip {

struct Entry {
    std::string name;
    std::string data;
    bool deflate = false;
    // The inflated size the headers state; the real one when 0.
    uint32_t stated = 0;
};

uint32_t crc32Of(const std::string& data);
std::string zipOf(const std::vector<Entry>& entries);

} // namespace testzip
