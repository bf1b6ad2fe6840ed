/*
 * Keeps the process-wide factory and its lock, both made on first use.
 */
#include "ModelIo.h"

#include <mutex>

namespace engine {

namespace {
std::mutex& factoryLock()
{
    static std::mutex lock;
    return lock;
}
ModelIoFactory& factory()
{
    static ModelIoFactory f;
    return f;
}
} // namespace

void setModelIoFactory(ModelIoFactory f)
{
    std::lock_guard<std::mutex> guard(factoryLock());
    factory() = std::move(f);
}

std::unique_ptr<ModelIo> createModelIo()
{
    // The lock is held while the factory runs, so a factory must not call back into these two
    // functions.
    std::lock_guard<std::mutex> guard(factoryLock());
    return factory() ? factory()() : nullptr;
}

} // namespace engine
