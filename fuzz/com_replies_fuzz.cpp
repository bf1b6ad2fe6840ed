// Printer replies: whatever a printer (or anything on its port) answers, every
// command method ends with a code of the transport's table, sends only its own
// single command line, and leaves no half-read reply in a state that crashes.

#include "FuzzSupport.h"
#include "support/ScriptedCom.h"

#include <functional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    float f1, f2, f3, f4, f5;
    int i1, i2, i3, i4, i5, i6, i7, i8, i9, i10;
    std::string s1, s2, s3, s4, s5, s6;
    const std::vector<std::function<int(ScriptedCom&)>> calls = {
        [&](ScriptedCom& c) { return c.get_machine_info(s1, s2, s3, s4, f1, f2, f3, i1, s5, i2, f4, 1000); },
        [&](ScriptedCom& c) { return c.get_machine_status(i1, i2, i3, s1, s2, s3, i4, i5, i6, i7, 1000); },
        [&](ScriptedCom& c) { return c.get_current_position(f1, f2, f3, f4, f5, 1000); },
        [&](ScriptedCom& c) { return c.get_temp(i1, i2, i3, i4, i5, i6, 1000); },
        [&](ScriptedCom& c) { return c.get_print_progress(i8, i9, 1000); },
        [&](ScriptedCom& c) { return c.get_projector_status(i10, 1000); },
        [&](ScriptedCom& c) { return c.get_machine_extrdist(f1, f2, 1000); },
        [&](ScriptedCom& c) { return c.get_popup_info(s6, i1, 1000); },
        [&](ScriptedCom& c) { return c.set_machine_name("Lab", 1000); },
        [&](ScriptedCom& c) { return c.set_machine_extrcnt(2, 1000); },
        [&](ScriptedCom& c) { return c.jog_to(true, true, true, false, false, 1, 2, 3, 0, 0, 1000); },
        [&](ScriptedCom& c) { return c.check_size(1, 2, 3, 4, 1000); },
        [&](ScriptedCom& c) { return c.send_print("/nonexistent", "a.dqz", nullptr, nullptr, "", 1000); },
        [&](ScriptedCom& c) { return c.update_firmware("/nonexistent", "fw", nullptr, nullptr, "", 1000); },
        [&](ScriptedCom& c) { return c.pause_print(1000); },
    };
    for (const auto& call : calls) {
        ScriptedCom c;
        c.incoming = reply;
        const int code = call(c);
        fuzz::check(code >= 0 && code <= 17, "a result outside the transport's codes");
        // Every line sent is one command: it starts with '~' and ends the line once.
        size_t lines = 0;
        for (size_t pos = 0; pos < c.written.size();) {
            const size_t end = c.written.find("\r\n", pos);
            fuzz::check(end != std::string::npos, "a command line without its line end");
            fuzz::check(c.written[pos] == '~', "a command line that does not start with '~'");
            pos = end + 2;
            ++lines;
        }
        fuzz::check(lines <= 3, "more command lines than any method sends");
    }
    return 0;
}
