/*
 * Keeps the key text and IV in use for the whole process, starting from the build's values. set
 * replaces the pair and reset restores the build's; one mutex guards these and current, which
 * returns a copy so that callers work on without the lock.
 */
#include "bvcommon/EnvelopeKeys.h"

#include <mutex>

// The values come from the build settings only; see common/CMakeLists.txt.
#if !defined(BV_ENVELOPE_KEY_TEXT) || !defined(BV_ENVELOPE_IV)
#error "BV_ENVELOPE_KEY_TEXT and BV_ENVELOPE_IV must be set by the build"
#endif

namespace bvslicer {

namespace {

std::mutex& keysMutex()
{
    static std::mutex m;
    return m;
}

EnvelopeKeys& keysInUse()
{
    // Built on first use. Callers must hold keysMutex() while they touch the reference.
    static EnvelopeKeys keys = EnvelopeKeys::defaults();
    return keys;
}

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

} // namespace

// The key text is 36 characters in brackets: groups of 8, 4, 4, 4 and 12 upper-case hex digits
// joined by dashes. The IV is 16 printable ASCII characters.
bool EnvelopeKeys::isValid() const
{
    if (keyText.size() != 38 || keyText.front() != '[' || keyText.back() != ']')
        return false;
    for (size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? keyText[i] != '-' : !isUpperHex(keyText[i]))
            return false;
    }
    if (iv.size() != 16)
        return false;
    for (char c : iv)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

EnvelopeKeys EnvelopeKeys::defaults()
{
    return EnvelopeKeys{BV_ENVELOPE_KEY_TEXT, BV_ENVELOPE_IV};
}

EnvelopeKeys EnvelopeKeys::current()
{
    std::lock_guard<std::mutex> lock(keysMutex());
    return keysInUse();
}

bool EnvelopeKeys::set(const EnvelopeKeys& keys)
{
    // A refused pair leaves the current one in use.
    if (!keys.isValid())
        return false;
    std::lock_guard<std::mutex> lock(keysMutex());
    keysInUse() = keys;
    return true;
}

void EnvelopeKeys::reset()
{
    std::lock_guard<std::mutex> lock(keysMutex());
    keysInUse() = defaults();
}

} // namespace bvslicer
