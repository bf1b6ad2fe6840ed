#pragma once

// Common ground of the engine's output writers: the printed layer list (raft
// layers first, then the model layers up to the last one holding model
// material), the per-layer area and perimeter and the print volume, the copy
// of thumbnail files, and the safe replacement of the output file.

#include <clipper.hpp>

#include <locale.h>

#include <cassert>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <type_traits>
#include <vector>

#include "SliceData.h"

namespace bvmesh {
class AtomicFile;
}

namespace bvslicer {

class IVirtualFile;
class DiskFile;

class ExportBase {
public:
    ExportBase();
    virtual ~ExportBase();
    ExportBase(const ExportBase&) = delete;
    ExportBase& operator=(const ExportBase&) = delete;

    virtual void init_vals(const slicer_config_t& config) = 0;
    virtual void do_export(const slice_data_t& data) = 0;

    // Number of model layers that are exported: up to and including the
    // topmost layer holding a general or dental-die part.
    static size_t get_valid_layer_cnt(const slice_data_t& data);
    // Layer at a position of the printed layer list (raft layers first).
    static const layer_data_t& get_printed_layer(const slice_data_t& data, size_t position);
    // Outline sets of every volume but make-hole volumes, in volume and part order.
    static ClipperLib::Paths get_layer_polys(const layer_data_t& layer);
    // area in cm² (holes subtract), perimeter in cm.
    static void get_layer_info(const layer_data_t& layer, float& area, float& perimeter);
    // Statistics of the raft layers and the first count model layers, and the
    // print volume over them in cm³.
    void init_sliceData_infos(const slice_data_t& data, size_t count);
    // Copies the whole input to byte offset pos of the output; returns its length.
    static int write_file(std::ostream& out, long long pos, std::istream& in);

    // Stores an integer or float little-endian at dest (sizeof(T) bytes).
    template <typename T>
    static void put_le(char* dest, T value)
    {
        static_assert(sizeof(T) <= 8, "scalar fields only");
        uint64_t bits = 0;
        if constexpr (std::is_floating_point<T>::value) {
            using Raw = typename std::conditional<sizeof(T) == 4, uint32_t, uint64_t>::type;
            Raw raw;
            std::memcpy(&raw, &value, sizeof(T));
            bits = raw;
        } else {
            bits = static_cast<uint64_t>(value);
        }
        for (size_t i = 0; i < sizeof(T); ++i)
            dest[i] = char(bits >> (8 * i));
    }
    template <typename T>
    static void put_le(std::vector<char>& block, size_t offset, T value)
    {
        assert(offset + sizeof(T) <= block.size());
        put_le(block.data() + offset, value);
    }

    float volume() const { return m_volume; }
    const std::vector<float>& areas() const { return m_areas; }
    const std::vector<float>& perimeters() const { return m_perimeters; }

protected:
    // Text writers format numbers with a point as decimal separator whatever
    // locale the process runs in: while one of these lives, the calling
    // thread (and only it) formats in the classic locale.
    class ClassicNumbers {
    public:
        ClassicNumbers();
        ~ClassicNumbers();
        ClassicNumbers(const ClassicNumbers&) = delete;
        ClassicNumbers& operator=(const ClassicNumbers&) = delete;

    private:
        locale_t m_classic;
        locale_t m_previous = locale_t(0);
    };

    // Opens the writer's output for writing. A file on disk is written to the
    // one file writer's new file, which only commit_output() puts under the
    // target's name: a failed export leaves neither a half-written target nor
    // anything beside it. Other files are written directly.
    IVirtualFile& open_output(const std::shared_ptr<IVirtualFile>& target);
    // Flushes and closes the output and moves it onto the target. The last
    // step of every successful export.
    void commit_output();
    // Opens a file for reading and puts a stream over it that throws on failure.
    static std::unique_ptr<std::istream> open_read_stream(const std::shared_ptr<IVirtualFile>& file,
                                                          const char* what);
    // A stream over an opened file that throws on failure.
    static std::unique_ptr<std::ostream> make_write_stream(IVirtualFile& file);

    float m_volume = 0.0f;            // cm³
    std::vector<float> m_areas;       // cm², one per printed layer
    std::vector<float> m_perimeters;  // cm, one per printed layer

private:
    void discard_output();

    std::shared_ptr<IVirtualFile> m_target;
    std::unique_ptr<bvmesh::AtomicFile> m_atomic;
    std::unique_ptr<DiskFile> m_tempFile;
    IVirtualFile* m_output = nullptr;
    bool m_committed = false;
};

} // namespace bvslicer
