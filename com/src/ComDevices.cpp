/*
 * Lists the USB models this library recognises and finds one by vendor and product id. The search
 * walks the rows from the top and returns a pointer into the constant table, so callers must not
 * free it.
 */
#include "com/ComDevices.h"

namespace com {

namespace {
// The maker's USB vendor id. Configuration data, kept with the rows below.
constexpr std::uint16_t kMakerVid = 0x3184;
} // namespace

const dev_info bv_device_list[kDeviceListRows] = {
    {"Brenthaval", "Lirra Mini", kMakerVid, 1},
    {"Brenthaval", "Lirra Mini S", kMakerVid, 2},
    {"Brenthaval", "Lirra", kMakerVid, 3},
    {"Brenthaval", "Lirra Pro", kMakerVid, 4},
    {"Brenthaval", "Lirra Max", kMakerVid, 5},
    {"Brenthaval", "Lirra 4K", kMakerVid, 6},
    {"Brenthaval", "Lirra 4K Pro", kMakerVid, 7},
    {"Brenthaval", "Lirra 8K", kMakerVid, 8},
    {"Brenthaval", "Lirra 8K Pro", kMakerVid, 9},
    {"Brenthaval", "Lirra Jewel", kMakerVid, 12},
    {"Brenthaval", "Lirra Dental", kMakerVid, 238},
    {"Brenthaval", "Lirra 6K", kMakerVid, 271},
    {"Brenthaval", "Lirra Ultra", kMakerVid, 280},
};

const dev_info* get_dev_info(unsigned short vid, unsigned short pid)
{
    for (const dev_info& row : bv_device_list) {
        // Rows without an initialiser are all zero, so the first such row ends the list; looking
        // up 0:0 gives null.
        if (row.vid == 0 && row.pid == 0)
            break;
        if (row.vid == vid && row.pid == pid)
            return &row;
    }
    return nullptr;
}

} // namespace com
