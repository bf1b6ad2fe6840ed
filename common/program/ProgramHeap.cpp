// The heap of our programs: mimalloc, linked into each program (never into
// a library), replaces the C library's malloc for the whole process.
//
// A slicing job makes and drops tens of megabytes of short-lived arrays on
// several threads. With the heap in 4 KiB pages each fresh page costs a
// fault. Programs built with large heap pages (the engine) take their heap in
// transparent 2 MiB pages where the kernel offers them, commit it whole, and
// keep what they free for the next array instead of handing it back: a
// 1-million-triangle job pinned to two processors ran 2.84 s instead of
// 3.0 s for 7 % more memory. The desktop program holds models for hours
// beside many threads of its own and of the graphics driver; there large
// pages cost more memory than the faults cost time (904 MB instead of 743 MB
// with two 1-million-triangle models loaded), so it keeps the allocator's own
// defaults, and so does the support probe, which measures the support run as
// the desktop program makes it.
//
// The settings are the process's own: nothing is put into the environment,
// so the programs it starts run as they would without it.

#include <mimalloc.h>

#include <cstring>

namespace {

bool given(char** envp, const char* variable)
{
    const size_t length = std::strlen(variable);
    for (char** e = envp; e && *e; ++e)
        if (std::strncmp(*e, variable, length) == 0 && (*e)[length] == '=')
            return true;
    return false;
}

// A choice the user made for mimalloc in its own variables stands.
void setUnlessGiven(char** envp, mi_option_t option, const char* variable, long value)
{
    if (!given(envp, variable))
        mi_option_set(option, value);
}

// mimalloc reads its options when it starts, before any library or static
// object of the program is made, and takes its first memory then; a
// constructor of the program would come too late for that memory. The
// program's pre-initialisers run before every library's initialisation, so
// the settings are made there (setting an option only stores it, which is
// safe before mimalloc has started). The environment comes as an argument:
// the C library may not have set it up yet.
void configureHeap(int, char**, char** envp)
{
#ifdef SOLVANDREL_LARGE_HEAP_PAGES
    setUnlessGiven(envp, mi_option_large_os_pages, "MIMALLOC_LARGE_OS_PAGES", 1);
    setUnlessGiven(envp, mi_option_eager_commit_delay, "MIMALLOC_EAGER_COMMIT_DELAY", 0);
    setUnlessGiven(envp, mi_option_allow_decommit, "MIMALLOC_ALLOW_DECOMMIT", 0);
#else
    (void)envp;
#endif
}

__attribute__((section(".preinit_array"), used)) void (*const preinitHeap)(int, char**, char**) = configureHeap;

} // namespace
