// Zip archives written from the format's tables, for tests that hand the 3MF
// reader packages no 3MF writer would make: stored or deflated entries,
// headers that state another size than the data holds, entries far larger
// than the memory it takes to write them, and central directories that zip
// readers may choose between.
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
    // The entry holds `prefix`, `data` this many times over and `suffix`;
    // `data` once when 0. A deflated entry is deflated as a stream, never
    // held whole.
    uint32_t repeat = 0;
    std::string prefix, suffix;
};

uint32_t crc32Of(const std::string& data);
std::string zipOf(const std::vector<Entry>& entries);

// The parts of an archive, for writing directories by hand: the local
// entries, and the central directory records of each entry (in order) with
// the offset where the records start.
struct Parts {
    std::string local;
    std::vector<std::string> records;
};
Parts partsOf(const std::vector<Entry>& entries);
// An end-of-central-directory record for `count` records of `size` bytes at
// `offset`, followed by a comment of `comment`.
std::string endRecord(uint16_t count, uint32_t size, uint32_t offset, const std::string& comment = "");
// A ZIP64 end record for `count` records of `size` bytes at `offset`, and
// its locator naming the record at `at`.
std::string zip64EndRecord(uint64_t count, uint64_t size, uint64_t offset);
std::string zip64Locator(uint64_t at);

} // namespace testzip
