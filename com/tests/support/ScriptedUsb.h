/*
 * Plays the USB library in memory: a test lists devices, the code under test enumerates and opens
 * them, and bulk transfers on a handle run through that handle's own protocol engine. Command
 * bytes written are answered at once into a buffer of the handle, which later reads drain, so no
 * transfer ever blocks. Device pointers given out point into the device vector, and open handles
 * refer to its elements, so that vector must not be resized while either is in use.
 */
#pragma once
// A scripted USB bus for the USB transport and the device listing: devices
// with descriptors and strings, and behind every opened device the fake
// printer's protocol engine (commands on 0x01/0x02, replies on 0x81, upload
// data on 0x03/0x04). Faults can be queued per endpoint; every call that
// changes device state is written to `calls`.
#include "FakePrinter.h"
#include "com/UsbApi.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ScriptedUsb : public com::UsbApi {
public:
    using Device_ = com::UsbApi::Device; // the seam's opaque device
    struct Device {
        com::UsbDescriptor descriptor;
        std::uint8_t bus = 1;
        std::uint8_t address = 1;
        std::map<int, std::string> strings; // index → text; a missing index fails to read
        int openError = 0;                  // libusb_open's answer
        bool descriptorFails = false;
    };
    struct Fault {
        unsigned char endpoint;
        int rc;             // a libusb error, or 0 for a short transfer
        int shortBy = 0;    // with rc 0: bytes left untransferred
    };

    explicit ScriptedUsb(comfake::FakePrinter& printer) : m_printer(printer) {}
    ~ScriptedUsb() override = default;

    std::vector<Device> devices;
    // A transfer uses up the first entry that names its endpoint and leaves the others queued, so
    // one entry spoils one transfer and entries for different endpoints do not hold each other up.
    std::deque<Fault> faults;
    std::vector<std::string> calls;
    int initResult = 0;
    long listResult = 0; // negative: the device list fails
    int refs = 0;        // references to the context held
    std::map<unsigned char, std::string> sent; // bytes per out endpoint

    static Device printer(std::uint16_t vid, std::uint16_t pid, const std::string& serial,
                          std::uint8_t address = 1)
    {
        Device d;
        d.descriptor.vid = vid;
        d.descriptor.pid = pid;
        // These three indexes are the keys of the string map filled below, so a lookup by
        // descriptor index finds its text.
        d.descriptor.manufacturerIndex = 1;
        d.descriptor.productIndex = 2;
        d.descriptor.serialIndex = 3;
        d.address = address;
        d.strings = {{1, "Brenthaval"}, {2, "Lirra"}, {3, serial}};
        return d;
    }
    int count(const std::string& call) const
    {
        return int(std::count(calls.begin(), calls.end(), call));
    }
    // Index of the first matching call, or -1 if there is none; comparing two positions shows
    // which call came first.
    int position(const std::string& call) const
    {
        auto it = std::find(calls.begin(), calls.end(), call);
        return it == calls.end() ? -1 : int(it - calls.begin());
    }

    // Only a successful init takes a reference, so the count is back at 0 when each of those was
    // matched by one exit.
    int init() override
    {
        if (initResult == 0)
            ++refs;
        return initResult;
    }
    void exit() override { --refs; }
    long getDeviceList(std::vector<Device_>& out, void*& list) override
    {
        // Set even when listing fails. It is only a non-null token: freeDeviceList ignores it and
        // records the call.
        list = this;
        out.clear();
        if (listResult < 0)
            return listResult;
        // By reference, because the address handed out must be that of the element itself and not
        // of a copy that ends with the loop pass.
        for (Device& d : devices)
            out.push_back(&d);
        return long(out.size());
    }
    void freeDeviceList(void*) override { calls.push_back("free list"); }
    int getDescriptor(Device_ device, com::UsbDescriptor& out) override
    {
        Device& d = *static_cast<Device*>(device);
        if (d.descriptorFails)
            return ErrorIo;
        out = d.descriptor;
        return 0;
    }
    std::uint8_t busNumber(Device_ device) override { return static_cast<Device*>(device)->bus; }
    std::uint8_t deviceAddress(Device_ device) override { return static_cast<Device*>(device)->address; }
    int open(Device_ device, Handle& handle) override
    {
        Device& d = *static_cast<Device*>(device);
        // Recorded before the error check, so a refused open counts as an attempt too; the handle
        // is then left untouched.
        calls.push_back("open " + std::to_string(d.address));
        if (d.openError)
            return d.openError;
        handle = openDevice(d);
        return 0;
    }
    Handle openVidPid(std::uint16_t vid, std::uint16_t pid) override
    {
        // The first match that can be opened wins. A device with an open error is passed over and,
        // unlike in open(), leaves no record.
        for (Device& d : devices)
            if (d.descriptor.vid == vid && d.descriptor.pid == pid && !d.openError) {
                calls.push_back("open " + std::to_string(d.address));
                return openDevice(d);
            }
        return nullptr;
    }
    void close(Handle handle) override
    {
        Opened* o = static_cast<Opened*>(handle);
        calls.push_back("close " + std::to_string(o->device->address));
        // The engine is told and the address read before the erase, which destroys the object
        // behind the handle.
        o->engine.linkClosed();
        m_opened.erase(std::remove_if(m_opened.begin(), m_opened.end(),
                                      [o](const std::unique_ptr<Opened>& p) { return p.get() == o; }),
                       m_opened.end());
    }
    int stringAscii(Handle handle, std::uint8_t index, unsigned char* buf, int size) override
    {
        Opened* o = static_cast<Opened*>(handle);
        auto it = o->device->strings.find(index);
        if (it == o->device->strings.end())
            return ErrorPipe;
        // Text is cut to leave room for the zero, and the length returned excludes it: "Lirra"
        // with size 4 gives "Lir" and 3. The size must be at least 1.
        const int n = std::min(int(it->second.size()), size - 1);
        std::memcpy(buf, it->second.data(), size_t(n));
        buf[n] = 0;
        return n;
    }
    int setAutoDetachKernelDriver(Handle, int enable) override
    {
        calls.push_back("auto detach " + std::to_string(enable));
        return 0;
    }
    int claimInterface(Handle, int number) override
    {
        // Noted before the result is known, so a refused claim is in the record as well.
        calls.push_back("claim " + std::to_string(number));
        return claimResult;
    }
    int releaseInterface(Handle, int number) override
    {
        calls.push_back("release " + std::to_string(number));
        return 0;
    }
    int bulkTransfer(Handle handle, unsigned char endpoint, unsigned char* data, int length,
                     int& transferred, unsigned) override
    {
        Opened* o = static_cast<Opened*>(handle);
        transferred = 0;
        int shortBy = 0;
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->endpoint != endpoint)
                continue;
            Fault f = *it;
            faults.erase(it);
            // An error ends the transfer before any byte moves: nothing reaches the engine, and
            // replies already pending stay for the next read.
            if (f.rc != 0)
                return f.rc;
            shortBy = f.shortBy;
            break;
        }
        // The top bit of the endpoint address gives the direction: 0x81 has it and reads, 0x01
        // lacks it and writes.
        if (!(endpoint & 0x80)) {
            // With length 512 and shortBy 12, the engine and the record get the first 500 bytes.
            // The call still returns 0, so the caller learns of the missing 12 only from
            // transferred.
            transferred = std::max(0, length - shortBy);
            sent[endpoint].append(reinterpret_cast<char*>(data), size_t(transferred));
            if (endpoint == 0x03 || endpoint == 0x04) {
                o->engine.feedData(reinterpret_cast<char*>(data), size_t(transferred));
                if (onData)
                    onData();
                return 0;
            }
            // Only Send actions are kept. Pauses are skipped, so a reply the engine would delay
            // can be read at once.
            for (const comfake::Action& a : o->engine.feed(reinterpret_cast<char*>(data), size_t(transferred)))
                if (a.type == comfake::Action::Send)
                    o->pending += a.data;
            return 0;
        }
        if (o->pending.empty())
            return ErrorTimeout; // nothing comes within any time-out
        // A read takes what fits and leaves the rest: 100 pending bytes read with length 64 come
        // as 64, then 36.
        const int n = std::min(length, int(o->pending.size()));
        std::memcpy(data, o->pending.data(), size_t(n));
        o->pending.erase(0, size_t(n));
        transferred = n;
        return 0;
    }
    int clearHalt(Handle, unsigned char endpoint) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "clear halt 0x%02x", endpoint);
        calls.push_back(text);
        return 0;
    }
    const char* errorText(int code) override { return code == ErrorAccess ? "Access denied" : "Error"; }

    int claimResult = 0;
    std::function<void()> onData; // after each upload transfer
    // Bytes the printer sends outside any exchange.
    void inject(const std::string& bytes)
    {
        for (auto& o : m_opened)
            o->pending += bytes;
    }

private:
    // State of one open handle. Each has its own engine and unread replies, so handles do not take
    // each other's answers, while all of them act on the same fake printer.
    struct Opened {
        Opened(comfake::FakePrinter& p, Device& d, int client) : device(&d), engine(p, client)
        {
            engine.setSeparateData(true);
        }
        Device* device;
        comfake::ProtocolEngine engine;
        std::string pending;
    };
    Handle openDevice(Device& d)
    {
        // The client number is one more than the handles now open: 1 for the first, 2 for another
        // opened beside it.
        m_opened.emplace_back(new Opened(m_printer, d, int(m_opened.size()) + 1));
        return m_opened.back().get();
    }
    comfake::FakePrinter& m_printer;
    // Held by pointer so that an object keeps its address when the vector grows; the handle given
    // to the caller is that address.
    std::vector<std::unique_ptr<Opened>> m_opened;
};
