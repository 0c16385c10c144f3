// Time from the peer's last reply byte to the box showing the value, for reads
// made with the window's buttons over a pty, at 9600 and 115200 baud.
//
// The tool waits on purpose: the 50 ms poll has to see more than 100 ms of
// quiet line before it raises OnComm, and the reply timer then runs 300 ms.
// For each read the bench takes
//   latency = box shows the value - last reply byte
//   quiet   = OnComm - last reply byte          (the quiet time as the poll sees it)
//   over    = latency - quiet - 300 ms          (everything the tool adds to its waits)
// and prints p50, p95 and max of each; the aim is over <= 10 ms at p95.
//
// Two peers answer:
//   master  the bench itself on the pty's master side, answering with the
//           simulator's module model and sending the reply one character time
//           per byte; it takes the time of its last write, so "last reply byte"
//           is exact.
//   sim     the corvane-sim program; the last byte is its log's TX time stamp
//           (whole milliseconds, first byte) plus the reply's remaining
//           character times, so each figure is good to about 1 ms.
//
//   bench_reads [--samples N] [--precise-reply-timer]
//     --samples N             reads per case (default 50)
//     --precise-reply-timer   runs Timer1 as a precise timer: shows how much of
//                             the time over the waits is the coarse timer's slack
#include "module/registers.h"
#include "sim/linesettings.h"
#include "sim/modulemodel.h"
#include "support/ptypair.h"
#include "support/simprocess.h"
#include "support/windowharness.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kReplyTimerMs = 300.0;
constexpr double kAllowanceMs = 10.0;

qint64 nowNs(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// --- the bench as the peer, on the pty's master side ------------------------

class MasterPeer {
public:
    explicit MasterPeer(int baud)
    {
        sim::LineSettings line;
        line.baud = baud;
        m_charUs = line.CharTimeUs();
        m_gapUs = line.FrameGapUs();
        if (!m_pty.ok())
            return;
        m_thread = std::thread([this] { run(); });
    }
    ~MasterPeer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    QString path() const { return m_pty.path(); }

    // CLOCK_MONOTONIC time of the last byte of the latest reply, once.
    std::optional<qint64> takeLastByte()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::optional<qint64> t = m_lastByte;
        m_lastByte.reset();
        return t;
    }

private:
    void run()
    {
        sim::ModuleModel model; // station 1; answers station 00 too
        QByteArray frame;
        qint64 lastRx = 0;
        while (!m_stop) {
            pollfd p{m_pty.master(), POLLIN, 0};
            // Wake often enough to see the end of a frame (3.5 characters of quiet).
            timespec wait{0, long(std::max<qint64>(m_gapUs / 2, 200)) * 1000};
            ppoll(&p, 1, &wait, nullptr);
            char buf[512];
            const ssize_t n = read(m_pty.master(), buf, sizeof buf);
            const qint64 t = nowNs(CLOCK_MONOTONIC);
            if (n > 0) {
                frame.append(buf, int(n));
                lastRx = t;
                continue;
            }
            if (frame.isEmpty() || t - lastRx < m_gapUs * 1000)
                continue;
            const QByteArray reply = model.HandleFrame(frame);
            frame.clear();
            if (!reply.isEmpty())
                send(reply, t);
        }
    }

    // Byte k leaves at the end of its character time, as on a line.
    void send(const QByteArray &reply, qint64 startNs)
    {
        for (int k = 0; k < reply.size(); ++k) {
            const qint64 due = startNs + qint64(k + 1) * m_charUs * 1000;
            timespec at{time_t(due / 1000000000), long(due % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) { }
            while (write(m_pty.master(), reply.constData() + k, 1) != 1) {
                if (errno != EAGAIN && errno != EINTR)
                    return;
            }
        }
        const qint64 last = nowNs(CLOCK_MONOTONIC);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastByte = last;
    }

    qint64 m_charUs = 0;
    qint64 m_gapUs = 0;
    e2e::PtyPair m_pty; // its slave side keeps the pty alive while the window opens and closes it
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::optional<qint64> m_lastByte;
};

// --- corvane-sim as the peer: the last byte from its log --------------------

class SimLog {
public:
    explicit SimLog(QString file) : m_file(std::move(file)) { }

    // The last TX line that came since the previous call: its time stamp on
    // CLOCK_REALTIME (ns, the middle of its millisecond) and its byte count.
    std::optional<std::pair<qint64, int>> takeLastTx()
    {
        QFile f(m_file);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        f.seek(m_offset);
        std::optional<std::pair<qint64, int>> out;
        for (;;) {
            const qint64 start = f.pos();
            const QByteArray raw = f.readLine();
            if (!raw.endsWith('\n')) { // nothing more, or a line still being written
                f.seek(start);
                break;
            }
            const QString line = QString::fromUtf8(raw).trimmed();
            // "yyyy-MM-dd HH:mm:ss.zzz TX 01 03 02 00 EB F8 0B"
            const qsizetype tx = line.indexOf(QLatin1String(" TX "));
            if (tx != 23)
                continue;
            const QDateTime stamp = QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            const int bytes = int(line.mid(27).split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
            if (stamp.isValid())
                out = std::make_pair(stamp.toMSecsSinceEpoch() * 1000000 + 500000, bytes);
        }
        m_offset = f.pos();
        return out;
    }

private:
    QString m_file;
    qint64 m_offset = 0;
};

// --- figures ------------------------------------------------------------------

struct Sample {
    double latency, quiet, over;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = size_t(std::min<double>(double(v.size() - 1), std::ceil(p * double(v.size())) - 1));
    return v[i];
}

struct Figures {
    double p50, p95, max;
};
Figures figuresOf(const std::vector<Sample> &s, double Sample::*field)
{
    std::vector<double> v;
    v.reserve(s.size());
    for (const Sample &x : s)
        v.push_back(x.*field);
    return {percentile(v, 0.50), percentile(v, 0.95), v.empty() ? 0 : *std::max_element(v.begin(), v.end())};
}

struct Case {
    const char *peer; // "master" or "sim"
    int baud;
    const char *what;
    const char *button;
    const char *box; // the last box the reply fills
};

bool g_preciseReplyTimer = false;

struct Result {
    Case c;
    std::vector<Sample> samples;
    int lost = 0;
    QString error;
};

// One read: the click after a random pause (so that replies meet every phase
// of the poll), then the event loop until the box shows a value.
bool measureOne(e2e::WindowHarness &h, const Case &c, clockid_t clock, qint64 &shown, qint64 &onComm)
{
    h.settle(int(QRandomGenerator::global()->bounded(50)));
    shown = onComm = 0;
    QLineEdit *box = h.box(QString::fromLatin1(c.box));
    const QMetaObject::Connection a = QObject::connect(box, &QLineEdit::textChanged, [&](const QString &t) {
        if (t.trimmed().size() > 0)
            shown = nowNs(clock);
    });
    const QMetaObject::Connection b =
        QObject::connect(h.window().oComm, &cComm::OnComm, [&] { onComm = nowNs(clock); });
    const bool ok = h.exchange(QString::fromLatin1(c.button), 3000) && shown != 0;
    QObject::disconnect(a);
    QObject::disconnect(b);
    return ok && onComm != 0;
}

void addSample(Result &r, qint64 lastByte, qint64 shown, qint64 onComm)
{
    const double latency = double(shown - lastByte) / 1e6;
    const double quiet = double(onComm - lastByte) / 1e6;
    r.samples.push_back({latency, quiet, latency - quiet - kReplyTimerMs});
}

Result runMaster(const Case &c, int samples)
{
    Result r{c, {}, 0, {}};
    MasterPeer peer(c.baud);
    if (peer.path().isEmpty()) {
        r.error = QStringLiteral("openpty failed");
        return r;
    }
    e2e::WindowHarness h({peer.path()});
    if (!h.open(1, c.baud)) {
        r.error = QStringLiteral("the window did not open the pty");
        return r;
    }
    if (g_preciseReplyTimer)
        h.window().findChild<QTimer *>(QStringLiteral("Timer1"))->setTimerType(Qt::PreciseTimer);
    for (int i = 0; i < samples; ++i) {
        qint64 shown = 0, onComm = 0;
        const bool ok = measureOne(h, c, CLOCK_MONOTONIC, shown, onComm);
        const std::optional<qint64> last = peer.takeLastByte();
        if (!ok || !last) {
            ++r.lost;
            continue;
        }
        addSample(r, *last, shown, onComm);
    }
    return r;
}

Result runSim(const Case &c, int samples)
{
    Result r{c, {}, 0, {}};
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("sim.log"));
    e2e::SimProcess sim(e2e::SimulatorProgram(),
                        {QStringLiteral("--baud"), QString::number(c.baud), QStringLiteral("--log"), logFile});
    if (!sim.start()) {
        r.error = sim.error();
        return r;
    }
    sim::LineSettings line;
    line.baud = c.baud;
    const qint64 charNs = line.CharTimeUs() * 1000;
    SimLog log(logFile);
    e2e::WindowHarness h({sim.path()});
    if (!h.open(1, c.baud)) {
        r.error = QStringLiteral("the window did not open the pty");
        return r;
    }
    if (g_preciseReplyTimer)
        h.window().findChild<QTimer *>(QStringLiteral("Timer1"))->setTimerType(Qt::PreciseTimer);
    log.takeLastTx();
    for (int i = 0; i < samples; ++i) {
        qint64 shown = 0, onComm = 0;
        const bool ok = measureOne(h, c, CLOCK_REALTIME, shown, onComm);
        const auto tx = log.takeLastTx();
        if (!ok || !tx) {
            ++r.lost;
            continue;
        }
        addSample(r, tx->first + qint64(tx->second - 1) * charNs, shown, onComm);
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int samples = 50;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--samples")));
    if (at > 0 && at + 1 < args.size())
        samples = std::max(1, args.at(at + 1).toInt());
    g_preciseReplyTimer = args.contains(QStringLiteral("--precise-reply-timer"));

    const Case cases[] = {
        {"master", 9600, "CH1 (7-byte reply)", "Command41", "PT_T1"},
        {"master", 9600, "read all (29 bytes)", "Command45", "PT_T12"},
        {"master", 115200, "CH1 (7-byte reply)", "Command41", "PT_T1"},
        {"master", 115200, "read all (29 bytes)", "Command45", "PT_T12"},
        {"sim", 9600, "CH1 (7-byte reply)", "Command41", "PT_T1"},
        {"sim", 115200, "CH1 (7-byte reply)", "Command41", "PT_T1"},
    };

    std::printf("reads over a pty: last reply byte -> box shows the value, %d reads per case\n", samples);
    std::printf("the tool's own waits: quiet time as the 50 ms poll sees it + %.0f ms reply timer\n", kReplyTimerMs);
    std::printf("aim: over the waits <= %.0f ms at p95; all figures in ms\n", kAllowanceMs);
    std::printf("reply timer: %s\n\n",
                g_preciseReplyTimer ? "made precise by the bench (--precise-reply-timer)" : "as the window sets it");
    std::printf("%-6s %6s  %-20s %4s | %-23s | %-23s | %-23s %4s\n", "peer", "baud", "read", "n", "latency p50/p95/max",
                "quiet p50/p95/max", "over waits p50/p95/max", ">10");
    bool allWithin = true;
    for (const Case &c : cases) {
        const Result r = QLatin1String(c.peer) == QLatin1String("master") ? runMaster(c, samples) : runSim(c, samples);
        if (!r.error.isEmpty() || r.samples.empty()) {
            std::printf("%-6s %6d  %-20s  failed: %s\n", c.peer, c.baud, c.what,
                        qPrintable(r.error.isEmpty() ? QStringLiteral("no read completed") : r.error));
            allWithin = false;
            continue;
        }
        const Figures l = figuresOf(r.samples, &Sample::latency);
        const Figures q = figuresOf(r.samples, &Sample::quiet);
        const Figures o = figuresOf(r.samples, &Sample::over);
        const long beyond =
            std::count_if(r.samples.begin(), r.samples.end(), [](const Sample &x) { return x.over > kAllowanceMs; });
        std::printf("%-6s %6d  %-20s %4d | %6.1f %7.1f %7.1f  | %6.1f %7.1f %7.1f  | %6.1f %7.1f %7.1f  %3ld  %s\n",
                    c.peer, c.baud, c.what, int(r.samples.size()), l.p50, l.p95, l.max, q.p50, q.p95, q.max, o.p50,
                    o.p95, o.max, beyond, o.p95 <= kAllowanceMs ? "within" : "OVER");
        if (r.lost)
            std::printf("       %d read(s) without a reply or a value were left out\n", r.lost);
        allWithin = allWithin && o.p95 <= kAllowanceMs && r.lost == 0;
        std::fflush(stdout);
    }
    std::printf("\n%s\n", allWithin ? "every case within its waits + 10 ms at p95"
                                    : "at least one case is beyond its waits + 10 ms at p95, or lost reads");
    return 0;
}
