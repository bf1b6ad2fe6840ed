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

void lowerCurrentThread()
{
    ::setpriority(PRIO_PROCESS, threadId(), std::min(currentThreadNice() + kNiceIncrement, 19));
}

}  // namespace background
