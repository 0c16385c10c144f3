// Cost of the serial object's 50 ms poll on an open, idle port (a pty):
// process CPU time over a stretch of real polling, and heap allocations per tick.
//
//   bench_serial_poll [seconds]     (default 10)
#include "support/hostport.h"
#include "support/ptypair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using e2e::HostPort;
using e2e::PtyPair;

#ifndef CORVANE_NO_ALLOC_HOOK
// Every heap allocation of the process passes here (operator new and Qt's
// containers both end in malloc), so a count shows any allocation at all.
namespace {
std::atomic<unsigned long long> g_allocs{0};
}
// glibc's own allocator entries, which the hooks below call on.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
// NOLINTEND(bugprone-reserved-identifier)

void *malloc(size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
void *memalign(size_t align, size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(align, n);
}
void *aligned_alloc(size_t align, size_t n) { return memalign(align, n); }
int posix_memalign(void **out, size_t align, size_t n)
{
    void *p = memalign(align, n);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
void free(void *p) { __libc_free(p); }
}
static unsigned long long allocations() { return g_allocs.load(std::memory_order_relaxed); }
static const bool kCounting = true;
#else
static unsigned long long allocations() { return 0; }
static const bool kCounting = false;
#endif

static double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }

    PtyPair pty;
    if (!pty.ok()) {
        std::fprintf(stderr, "no pty pair\n");
        return 1;
    }
    HostPort port({pty.path()});
    cComm &comm = port.comm;
    QTimer &timerPCComm = port.timerPCComm;
    if (comm.OpenComm(1, 9600, 0, 0) != cComm::Opened) {
        std::fprintf(stderr, "the pty %s did not open\n", qPrintable(pty.path()));
        return 1;
    }
    int ticks = 0;
    QObject::connect(&timerPCComm, &QTimer::timeout, &app, [&ticks] { ++ticks; });

    // Settle: the first ticks may set up lazily created things.
    {
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // The count must see Qt's allocations, or its zeros mean nothing.
    unsigned long long hookSeen = allocations();
    {
        QByteArray probe(100, 'p');
        probe.detach();
    }
    hookSeen = allocations() - hookSeen;

    // The tick by itself, called directly.
    const int direct = 10000;
    const unsigned long long a0 = allocations();
    for (int i = 0; i < direct; ++i)
        comm.PollTick();
    const unsigned long long directAllocs = allocations() - a0;

    // Real polling by the window timer on an idle line.
    ticks = 0;
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const unsigned long long a1 = allocations();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    loop.exec();
    const double cpu = cpuSeconds() - cpu0;
    const double wallS = double(wall.elapsed()) / 1000.0;
    const unsigned long long loopAllocs = allocations() - a1;

    const double share = 100.0 * cpu / wallS;
    std::printf("serial poll on an idle pty (%s), %d ms timer\n", qPrintable(pty.path()), cComm::kPollIntervalMs);
    std::printf("  process CPU time: %.3f ms over %.2f s wall, %d ticks\n", cpu * 1000.0, wallS, ticks);
    std::printf("  share of one core: %.4f %% (target at most 0.5 %%: %s)\n", share, share <= 0.5 ? "met" : "NOT met");
    std::printf("  CPU per tick: %.1f us\n", ticks ? cpu * 1e6 / ticks : 0.0);
    if (kCounting && hookSeen == 0) {
        std::printf("  heap allocations: the count saw no allocation of a test array; figures left out\n");
    } else if (kCounting) {
        std::printf("  heap allocations in %d direct poll ticks: %llu (target 0: %s)\n", direct, directAllocs,
                    directAllocs == 0 ? "met" : "NOT met");
        std::printf("  heap allocations while the timer polled (event loop included): %llu in %d ticks\n", loopAllocs,
                    ticks);
    } else {
        std::printf("  heap allocations: not counted in this build (sanitizers own malloc)\n");
    }
    comm.CloseComm();
    return 0;
}
