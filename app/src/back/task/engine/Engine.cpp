/*
 * Keeps the state the engine drivers share, such as the stop flag, the progress callback and the
 * model writer; slicing itself is left to the derived class.
 */
#include "Engine.h"

namespace engine {

Engine::Engine()
    : m_modelManager(createModelIo())
{
}

Engine::~Engine() = default;

int Engine::terminal()
{
    m_terminal = true;
    return 0;
}

int Engine::pause()
{
    m_paused = true;
    return 0;
}

int Engine::resume()
{
    m_paused = false;
    return 0;
}

void Engine::setUserData(void* userData)
{
    m_userData = userData;
}

void Engine::setCallback(ProgressCallback callback)
{
    m_callback = callback;
}

void Engine::initModelManager()
{
    m_modelManager = createModelIo();
}

bool Engine::isTerminal()
{
    return m_terminal;
}

} // namespace engine
