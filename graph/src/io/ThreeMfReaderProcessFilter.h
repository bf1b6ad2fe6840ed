// System-call filters for the 3MF reader's processes, written with the
// kernel's own seccomp and BPF headers. Each is installed by the process it
// binds, holds for it and everything it starts from then on, and cannot be
// lifted. Both calls make only system calls, so a process forked from a
// program with threads may make them before it executes the reader.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>

namespace graph {
namespace threemf {

namespace filter {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;
#endif

constexpr unsigned kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);

// The program's head: a call of another architecture (the 32-bit entry of a
// 64-bit kernel, whose numbers differ) ends the process, and on x86-64 the
// x32 numbers are refused, so no call passes under another number.
#define BVTHREEMF_FILTER_HEAD                                                                    \
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),                    \
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, graph::threemf::filter::kArch, 1, 0),                \
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),                                     \
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr))

// Refuses the call numbered `nr` with EPERM.
#define BVTHREEMF_REFUSE(nr)                                                                     \
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (nr), 0, 1), BPF_STMT(BPF_RET | BPF_K, graph::threemf::filter::kRefuse)

#if defined(__x86_64__)
#define BVTHREEMF_REFUSE_X32                                                                     \
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1),                                \
        BPF_STMT(BPF_RET | BPF_K, graph::threemf::filter::kRefuse),
#else
#define BVTHREEMF_REFUSE_X32
#endif

inline bool install(const sock_filter* program, size_t length)
{
    if (kArch == 0)
        return false;
    const sock_fprog prog{static_cast<unsigned short>(length), const_cast<sock_filter*>(program)};
    // Without privileges a filter needs this; the reader gains none by
    // executing anything anyway.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
}

}  // namespace filter

// Keeps the calling process and all it starts in their process group: a
// new session or another group is refused (EPERM). The group is what the
// program ends with the load, so nothing the reader starts can outlive the
// load by leaving it, as a child that calls setsid otherwise would.
inline bool keepInProcessGroup()
{
    static const sock_filter program[] = {
        BVTHREEMF_FILTER_HEAD,
        BVTHREEMF_REFUSE_X32
        BVTHREEMF_REFUSE(__NR_setsid),
        BVTHREEMF_REFUSE(__NR_setpgid),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return filter::install(program, sizeof(program) / sizeof(program[0]));
}

// Refuses the calling process any new process and any other program: no
// fork, no clone but of a thread, no exec (EPERM; clone3, whose flags a
// filter cannot read, answers ENOSYS so that a thread is made by clone).
// The reader program binds itself so once it starts: it needs neither, and
// a reader subverted by a hostile package starts nothing that the end of
// its load, or of the program, would have to find.
inline bool forbidNewProcesses()
{
    static const sock_filter program[] = {
        BVTHREEMF_FILTER_HEAD,
        BVTHREEMF_REFUSE_X32
#if defined(__NR_fork)
        BVTHREEMF_REFUSE(__NR_fork),
#endif
#if defined(__NR_vfork)
        BVTHREEMF_REFUSE(__NR_vfork),
#endif
        BVTHREEMF_REFUSE(__NR_execve),
        BVTHREEMF_REFUSE(__NR_execveat),
        BVTHREEMF_REFUSE(__NR_setsid),
        BVTHREEMF_REFUSE(__NR_setpgid),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        // clone: its flags are the first argument (the low word on both
        // architectures); a thread shares the process and is let through.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, filter::kRefuse),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    return filter::install(program, sizeof(program) / sizeof(program[0]));
}

#undef BVTHREEMF_FILTER_HEAD
#undef BVTHREEMF_REFUSE
#undef BVTHREEMF_REFUSE_X32

}  // namespace threemf
}  // namespace graph
