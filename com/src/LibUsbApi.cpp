// The USB seam over the real libusb, always on the default context.
#include "com/UsbApi.h"

#include <libusb-1.0/libusb.h>

namespace com {

// Taking both constants as int lets values of different types be compared as plain numbers at
// compile time.
constexpr bool same(int seam, int libusb)
{
    return seam == libusb;
}

// The methods below pass libusb's return codes on unchanged, so a caller may compare them with the
// seam's constants only while the numbers agree. A mismatch stops the build.
static_assert(same(UsbApi::ErrorIo, LIBUSB_ERROR_IO) && same(UsbApi::ErrorAccess, LIBUSB_ERROR_ACCESS)
                  && same(UsbApi::ErrorNoDevice, LIBUSB_ERROR_NO_DEVICE)
                  && same(UsbApi::ErrorNotFound, LIBUSB_ERROR_NOT_FOUND)
                  && same(UsbApi::ErrorTimeout, LIBUSB_ERROR_TIMEOUT)
                  && same(UsbApi::ErrorOverflow, LIBUSB_ERROR_OVERFLOW)
                  && same(UsbApi::ErrorPipe, LIBUSB_ERROR_PIPE)
                  && same(UsbApi::ErrorOther, LIBUSB_ERROR_OTHER),
              "the seam's codes are libusb's");

namespace {

// Devices, handles and lists cross the seam as opaque pointers and are cast back to libusb's types
// here, so a pointer passed in must have come from this same class.
class LibUsb : public UsbApi {
public:
    // Null selects libusb's default context. libusb counts its users, so each successful init()
    // needs its own exit().
    int init() override { return libusb_init(nullptr); }
    void exit() override { libusb_exit(nullptr); }
    long getDeviceList(std::vector<Device>& devices, void*& list) override
    {
        libusb_device** raw = nullptr;
        const ssize_t n = libusb_get_device_list(nullptr, &raw);
        devices.clear();
        // Set before the error check, so the caller's list is overwritten on failure too and no
        // pointer from an earlier call remains in it.
        list = raw;
        if (n < 0)
            return long(n);
        // The device pointers are borrowed from the list: freeing it drops the references that
        // keep them valid, so they must be used or opened before that.
        for (ssize_t i = 0; i < n; ++i)
            devices.push_back(raw[i]);
        return long(n);
    }
    void freeDeviceList(void* list) override
    {
        // The 1 makes libusb drop its reference on each device along with the array; an open
        // handle holds a reference of its own.
        if (list)
            libusb_free_device_list(static_cast<libusb_device**>(list), 1);
    }
    int getDescriptor(Device device, UsbDescriptor& out) override
    {
        libusb_device_descriptor d;
        const int rc = libusb_get_device_descriptor(static_cast<libusb_device*>(device), &d);
        if (rc < 0)
            return rc;
        // The three indexes are not text: they are numbers to pass to stringAscii() on an open
        // handle, and 0 means the device has no such string.
        out.vid = d.idVendor;
        out.pid = d.idProduct;
        out.manufacturerIndex = d.iManufacturer;
        out.productIndex = d.iProduct;
        out.serialIndex = d.iSerialNumber;
        return 0;
    }
    std::uint8_t busNumber(Device device) override
    {
        return libusb_get_bus_number(static_cast<libusb_device*>(device));
    }
    std::uint8_t deviceAddress(Device device) override
    {
        return libusb_get_device_address(static_cast<libusb_device*>(device));
    }
    int open(Device device, Handle& handle) override
    {
        libusb_device_handle* h = nullptr;
        const int rc = libusb_open(static_cast<libusb_device*>(device), &h);
        // The handle is null on every failure, so a caller cannot close a stale one.
        handle = rc == 0 ? h : nullptr;
        return rc;
    }
    Handle openVidPid(std::uint16_t vid, std::uint16_t pid) override
    {
        // Takes the first device with these ids. Null covers both no match and a failed open, with
        // no code to tell them apart.
        return libusb_open_device_with_vid_pid(nullptr, vid, pid);
    }
    void close(Handle handle) override { libusb_close(static_cast<libusb_device_handle*>(handle)); }
    int stringAscii(Handle handle, std::uint8_t index, unsigned char* buf, int size) override
    {
        return libusb_get_string_descriptor_ascii(static_cast<libusb_device_handle*>(handle), index,
                                                  buf, size);
    }
    int setAutoDetachKernelDriver(Handle handle, int enable) override
    {
        return libusb_set_auto_detach_kernel_driver(static_cast<libusb_device_handle*>(handle), enable);
    }
    int claimInterface(Handle handle, int number) override
    {
        return libusb_claim_interface(static_cast<libusb_device_handle*>(handle), number);
    }
    int releaseInterface(Handle handle, int number) override
    {
        return libusb_release_interface(static_cast<libusb_device_handle*>(handle), number);
    }
    int bulkTransfer(Handle handle, unsigned char endpoint, unsigned char* data, int length,
                     int& transferred, unsigned timeoutMs) override
    {
        // Cleared first so that an early failure reports no bytes. After a timeout the count may
        // still be above zero, as part of the data can have moved.
        transferred = 0;
        return libusb_bulk_transfer(static_cast<libusb_device_handle*>(handle), endpoint, data,
                                    length, &transferred, timeoutMs);
    }
    int clearHalt(Handle handle, unsigned char endpoint) override
    {
        return libusb_clear_halt(static_cast<libusb_device_handle*>(handle), endpoint);
    }
    const char* errorText(int code) override { return libusb_strerror(code); }
};

} // namespace

UsbApi& systemUsb()
{
    // Built on the first call and shared by every later caller, which matches the single default
    // context underneath.
    static LibUsb api;
    return api;
}

} // namespace com
