#pragma once
// The libusb calls the USB transport and the device listing make, behind an
// interface: the real one goes to libusb's default context, tests put a
// scripted device behind it. Codes and meanings are libusb's own.
#include <cstdint>
#include <vector>

namespace com {

struct UsbDescriptor {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::uint8_t manufacturerIndex = 0;
    std::uint8_t productIndex = 0;
    std::uint8_t serialIndex = 0;
};

class UsbApi {
public:
    // libusb's error codes (LIBUSB_ERROR_*), the ones the transport tells apart.
    enum : int {
        Success = 0,
        ErrorIo = -1,
        ErrorAccess = -3,
        ErrorNoDevice = -4,
        ErrorNotFound = -5,
        ErrorTimeout = -7,
        ErrorOverflow = -8,
        ErrorPipe = -9,
        ErrorOther = -99,
    };
    using Device = void*; // libusb_device*
    using Handle = void*; // libusb_device_handle*

    virtual ~UsbApi() = default;

    // Takes / gives back a reference to the default context.
    virtual int init() = 0;
    virtual void exit() = 0;
    // Fills `devices`; a negative result is an error. `list` is handed back
    // to freeDeviceList.
    virtual long getDeviceList(std::vector<Device>& devices, void*& list) = 0;
    virtual void freeDeviceList(void* list) = 0;
    virtual int getDescriptor(Device device, UsbDescriptor& out) = 0;
    virtual std::uint8_t busNumber(Device device) = 0;
    virtual std::uint8_t deviceAddress(Device device) = 0;
    virtual int open(Device device, Handle& handle) = 0;
    // Null when no device with these ids can be opened.
    virtual Handle openVidPid(std::uint16_t vid, std::uint16_t pid) = 0;
    virtual void close(Handle handle) = 0;
    // Bytes of the ASCII string (without the zero), or a negative error.
    virtual int stringAscii(Handle handle, std::uint8_t index, unsigned char* buf, int size) = 0;
    virtual int setAutoDetachKernelDriver(Handle handle, int enable) = 0;
    virtual int claimInterface(Handle handle, int number) = 0;
    virtual int releaseInterface(Handle handle, int number) = 0;
    virtual int bulkTransfer(Handle handle, unsigned char endpoint, unsigned char* data, int length,
                             int& transferred, unsigned timeoutMs) = 0;
    virtual int clearHalt(Handle handle, unsigned char endpoint) = 0;
    virtual const char* errorText(int code) = 0;
};

// The process's libusb.
UsbApi& systemUsb();

} // namespace com
