#pragma once

#include <new>

// Process-wide single instance of a manager, made on first use and never
// destroyed. The pointer is published before the constructor runs, so a
// constructor may call the manager's own static operations (the settings
// reset writes groups while the settings are still being read) without a
// second instance being made. The first access must come from one thread
// (the GUI thread during start-up); afterwards the pointer never changes.
template <typename T>
class Singleton {
public:
    static T* instance()
    {
        if (!s_instance) {
            void* mem = ::operator new(sizeof(T), std::align_val_t(alignof(T)));
            s_instance = static_cast<T*>(mem);
            new (mem) T();
        }
        return s_instance;
    }

    static bool exists() { return s_instance != nullptr; }

private:
    static inline T* s_instance = nullptr;
};
