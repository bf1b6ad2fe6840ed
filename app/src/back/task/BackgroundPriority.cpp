#include "BackgroundPriority.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace background {

namespace {

// On Linux the niceness belongs to each thread, named by its thread id.
id_t threadId() { return static_cast<id_t>(::syscall(SYS_gettid)); }

}  // namespace

int currentThreadNice()
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, threadId());
    return errno == 0 ? nice : 0;
}

int backgroundNice()
{
    // The main thread's id is the process id.
    errno = 0;
    int main = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (errno != 0)
        main = 0;
    return std::min(main + kNiceIncrement, 19);
}

void lowerCurrentThread()
{
    const int level = backgroundNice();
    if (currentThreadNice() < level)
        ::setpriority(PRIO_PROCESS, threadId(), level);
}

}  // namespace background
