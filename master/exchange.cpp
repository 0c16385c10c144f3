/*
 * Passes each exchange to one of two engines, chosen by the framing at construction. Exactly one
 * of m_rtu and m_tcp is set from then on, and the methods test m_rtu to tell which, so on TCP the
 * RTU extras give a fixed answer. The steady clock and the quiet time rule sit beside it.
 */
#include "master/exchange.h"

#include "master/rtuexchange.h"
#include "master/tcpexchange.h"

#include <chrono>
#include <thread>

Q_LOGGING_CATEGORY(masterExchange, "corvane.master.exchange", QtWarningMsg)

namespace connection {

qint64 SteadyClock::nowUs() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::sleepUs(qint64 us)
{
    if (us > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

int QuietMs(int timeoutMs, int replyLineMs, int baud, const modbus::Framing &line)
{
    // 3.5 characters, rounded up to whole milliseconds: at 8333 µs a character, 29165 + 999 gives
    // 30 ms, which beats the floor of 20.
    const int gapMs = int((modbus::CharMicroseconds(baud, line) * 7 / 2 + 999) / 1000);
    return qMax(qMax(20, gapMs), timeoutMs - replyLineMs);
}

Exchange::Exchange(ByteLine *line, ExchangeClock *clock, Framing framing, EchoMode echo) : m_framing(framing)
{
    if (framing == Framing::Rtu)
        m_rtu = std::make_unique<RtuExchange>(line, clock, echo);
    else
        m_tcp = std::make_unique<TcpExchange>(line, clock);
}

Exchange::~Exchange() = default;

Outcome Exchange::run(const Request &req, const ExchangeTiming &t, int retries)
{
    return m_rtu ? m_rtu->run(req, t, retries) : m_tcp->run(req, t, retries);
}

int Exchange::raw(const QByteArray &frame, const RawRule &rule, const ExchangeTiming &t, QByteArray *take)
{
    // Cleared first, so that ENOTSUP on TCP also leaves an empty take.
    take->clear();
    return m_rtu ? m_rtu->raw(frame, rule, t, take) : ENOTSUP;
}

bool Exchange::listen(const ExchangeTiming &t) { return m_rtu && m_rtu->listen(t); }

qint64 Exchange::quietAtUs(const ExchangeTiming &t) const { return m_rtu ? m_rtu->quietAtUs(t) : -1; }

const ExchangeCounts &Exchange::counts() const { return m_rtu ? m_rtu->counts() : m_tcp->counts(); }

bool Exchange::echoes() const { return m_rtu && m_rtu->echoes(); }

} // namespace connection
