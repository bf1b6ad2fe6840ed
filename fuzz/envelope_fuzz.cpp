// The encrypted envelope: a stored length and the cipher text. Any file either
// opens to exactly its stored length or is refused with a message.

#include "FuzzSupport.h"
#include "bvcommon/EncryptProc.h"
#include "bvcommon/VirtualFile.h"

#include <cstring>
#include <exception>

using namespace bvslicer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray plain;
    try {
        MemFile in(fuzz::bytes(data), static_cast<long long>(size));
        plain = EncryptProc::load_encrypted(&in);
    } catch (const std::exception& e) {
        fuzz::check(e.what() && *e.what(), "an envelope error without a message");
        return 0;
    }
    fuzz::check(size >= 4, "an envelope shorter than its length field opened");
    int32_t length;
    std::memcpy(&length, data, 4);
    fuzz::check(length >= 0 && static_cast<size_t>(length) <= size - 4,
                "a stored length beyond the cipher text was accepted");
    fuzz::check(plain.size() == length, "the plain text is not as long as the stored length");

    // Sealing the plain text again gives back the same cipher bytes.
    std::vector<char> sealed;
    MemFile out(sealed);
    EncryptProc::save_encrypted(plain, &out);
    fuzz::check(sealed.size() >= 4 && std::memcmp(sealed.data(), data, 4) == 0,
                "a resealed envelope stores another length");
    fuzz::check(std::memcmp(sealed.data() + 4, data + 4, static_cast<size_t>(length)) == 0,
                "a resealed envelope differs from the one opened");
    return 0;
}
