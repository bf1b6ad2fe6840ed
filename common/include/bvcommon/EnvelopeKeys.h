#pragma once

// The key text and initialisation vector of the profile envelope. They are
// shared with the printers (the exposure profile inside a dqz package is
// sealed with them), so every party must use the same pair. The defaults are
// build settings (CMake cache variables BV_ENVELOPE_KEY_TEXT and
// BV_ENVELOPE_IV); a program may replace them at start-up from its own
// settings. Never print or log these values.

#include <string>

namespace bvslicer {

struct EnvelopeKeys {
    // 38 characters: "[" + GUID in upper-case hex, 8-4-4-4-12 + "]".
    // The AES-128 key is its first 16 bytes.
    std::string keyText;
    // 16 ASCII characters, used as they are.
    std::string iv;

    // True when both values have the forms above.
    bool isValid() const;

    // The pair compiled in from the build settings.
    static EnvelopeKeys defaults();
    // The pair in use: the defaults unless replaced by set().
    static EnvelopeKeys current();
    // Replaces the pair in use; refuses (returns false, keeps the old pair)
    // values of the wrong form. Call before envelopes are read or written.
    static bool set(const EnvelopeKeys& keys);
    // Back to the build defaults.
    static void reset();
};

} // namespace bvslicer
