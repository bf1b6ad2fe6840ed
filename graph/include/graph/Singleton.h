#pragma once

namespace graph {

// One process-wide instance of T, created with T's default constructor on
// first access and never destroyed. The creation takes no lock: the scene
// library makes its single instances on the GUI thread before any task runs.
template <typename T>
class Singleton {
public:
    static T* instance()
    {
        if (!s_instance)
            s_instance = new T();
        return s_instance;
    }

private:
    static T* s_instance;
};

template <typename T>
T* Singleton<T>::s_instance = nullptr;

}  // namespace graph
