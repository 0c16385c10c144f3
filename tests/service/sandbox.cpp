// Runs a program inside the system call side of corvane-bridge.service's
// sandbox, built as systemd builds it (one seccomp filter per setting, all
// stacked), for tests on a host where systemd is not init:
//   SystemCallFilter=      the names in LIST (one a line), what else fails
//                          with EPERM (SystemCallErrorNumber=EPERM), or kills
//                          the process with --kill (to find a call the list
//                          leaves out)
//   SystemCallArchitectures=native
//   MemoryDenyWriteExecute=yes   also the kernel's own (PR_SET_MDWE) where it has it
//   RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX
//   RestrictRealtime=yes
//   NoNewPrivileges=yes
//
//   service-sandbox [--kill] LIST PROGRAM [ARG...]
//   service-sandbox [--kill] LIST --probe wx|netlink|inet|chroot|realtime
//   service-sandbox --outside --probe ...
//
// --probe does one thing inside the sandbox and exits 0 when it worked, 1
// when it was refused: the tests' proof that the filters are in force
// (--outside: the same without the filters, to show that the probe works).
#include <seccomp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#endif
#ifndef PR_MDWE_REFUSE_EXEC_GAIN
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif
#ifndef SCHED_DEADLINE
#define SCHED_DEADLINE 6
#endif

// One comparison of a rule, every field named (libseccomp's SCMP_An macros
// leave one out).
scmp_arg_cmp Arg(unsigned arg, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0)
{
    return scmp_arg_cmp{arg, op, a, b};
}

bool Load(scmp_filter_ctx ctx, const char *what)
{
    const int rc = seccomp_load(ctx);
    seccomp_release(ctx);
    if (rc != 0)
        std::fprintf(stderr, "service-sandbox: cannot load the %s filter: %s\n", what, std::strerror(-rc));
    return rc == 0;
}

bool AllowList(const char *path, bool kill)
{
    std::ifstream list(path);
    if (!list) {
        std::fprintf(stderr, "service-sandbox: cannot read %s\n", path);
        return false;
    }
    scmp_filter_ctx ctx = seccomp_init(kill ? SCMP_ACT_KILL_PROCESS : SCMP_ACT_ERRNO(EPERM));
    int allowed = 0;
    std::string name;
    while (std::getline(list, name)) {
        if (name.empty() || name[0] == '#')
            continue;
        const int nr = seccomp_syscall_resolve_name(name.c_str());
        if (nr == __NR_SCMP_ERROR)
            continue; // not a call of this architecture
        if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, nr, 0) != 0) {
            std::fprintf(stderr, "service-sandbox: cannot allow %s\n", name.c_str());
            seccomp_release(ctx);
            return false;
        }
        ++allowed;
    }
    if (allowed == 0) {
        std::fprintf(stderr, "service-sandbox: %s allows no system call\n", path);
        seccomp_release(ctx);
        return false;
    }
    return Load(ctx, "system call");
}

// systemd's rules: no mapping both writable and executable, no mapping made
// executable later, no executable shared memory.
bool MemoryDenyWriteExecute()
{
    if (prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0L, 0L, 0L) != 0 && errno != EINVAL) {
        std::fprintf(stderr, "service-sandbox: PR_SET_MDWE: %s\n", std::strerror(errno));
        return false;
    }
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    const scmp_datum_t wx = PROT_WRITE | PROT_EXEC;
    const bool ok = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(mmap), 1, Arg(2, SCMP_CMP_MASKED_EQ, wx, wx)) == 0
                    && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(mprotect), 1,
                                        Arg(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC))
                           == 0
                    && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(pkey_mprotect), 1,
                                        Arg(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, PROT_EXEC))
                           == 0
                    && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(shmat), 1,
                                        Arg(2, SCMP_CMP_MASKED_EQ, SHM_EXEC, SHM_EXEC))
                           == 0;
    if (!ok) {
        seccomp_release(ctx);
        std::fprintf(stderr, "service-sandbox: cannot build the memory filter\n");
        return false;
    }
    return Load(ctx, "memory");
}

// socket() for AF_UNIX (1), AF_INET (2) and AF_INET6 (10) only.
bool AddressFamilies()
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    bool ok = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EAFNOSUPPORT), SCMP_SYS(socket), 1, Arg(0, SCMP_CMP_EQ, AF_UNSPEC)) == 0
              && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EAFNOSUPPORT), SCMP_SYS(socket), 1, Arg(0, SCMP_CMP_GT, AF_INET6))
                     == 0;
    for (int family = AF_INET + 1; ok && family < AF_INET6; ++family)
        ok = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EAFNOSUPPORT), SCMP_SYS(socket), 1, Arg(0, SCMP_CMP_EQ, scmp_datum_t(family))) == 0;
    if (!ok) {
        seccomp_release(ctx);
        std::fprintf(stderr, "service-sandbox: cannot build the address family filter\n");
        return false;
    }
    return Load(ctx, "address family");
}

bool RestrictRealtime()
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    bool ok = true;
    for (int policy : {SCHED_FIFO, SCHED_RR, SCHED_DEADLINE})
        ok = ok
             && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(sched_setscheduler), 1,
                                 Arg(1, SCMP_CMP_MASKED_EQ, ~scmp_datum_t(SCHED_RESET_ON_FORK), scmp_datum_t(policy)))
                    == 0;
    if (!ok) {
        seccomp_release(ctx);
        std::fprintf(stderr, "service-sandbox: cannot build the realtime filter\n");
        return false;
    }
    return Load(ctx, "realtime");
}

// One thing the sandbox must refuse (or, for inet, allow): 0 done, 1 refused.
int Probe(const std::string &what)
{
    if (what == "wx") {
        void *p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? 1 : 0;
    }
    if (what == "netlink" || what == "inet") {
        const int fd = socket(what == "inet" ? AF_INET : AF_NETLINK, SOCK_DGRAM, 0);
        return fd < 0 ? 1 : 0;
    }
    if (what == "chroot") // outside @system-service (@privileged)
        return chroot("/") != 0 ? 1 : 0;
    if (what == "realtime") {
        sched_param param{};
        param.sched_priority = 1;
        return sched_setscheduler(0, SCHED_FIFO, &param) != 0 ? 1 : 0;
    }
    std::fprintf(stderr, "service-sandbox: no probe %s\n", what.c_str());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--outside") == 0 && std::strcmp(argv[2], "--probe") == 0)
        return Probe(argv[3]);
    int first = 1;
    const bool kill = argc > 1 && std::strcmp(argv[1], "--kill") == 0;
    if (kill)
        ++first;
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: service-sandbox [--kill] LIST PROGRAM [ARG...]\n"
                             "       service-sandbox [--kill] LIST --probe wx|netlink|inet|chroot|realtime\n"
                             "       service-sandbox --outside --probe wx|netlink|inet|chroot|realtime\n");
        return 2;
    }
    // The filters that allow everything else go first: the allow list, loaded
    // last, must still let the later seccomp() calls through otherwise.
    if (!MemoryDenyWriteExecute() || !AddressFamilies() || !RestrictRealtime() || !AllowList(argv[first], kill))
        return 2;
    if (std::strcmp(argv[first + 1], "--probe") == 0)
        return argc - first < 3 ? 2 : Probe(argv[first + 2]);
    execv(argv[first + 1], argv + first + 1);
    std::fprintf(stderr, "service-sandbox: cannot run %s: %s\n", argv[first + 1], std::strerror(errno));
    return 2;
}
