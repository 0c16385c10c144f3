/*
 * Runs register reads, register writes and raw byte exchanges against one Modbus station, on a
 * serial port or through a TCP gateway. open() builds a stack in a fixed order (port lock,
 * libmodbus context, line, exchange) and close() takes it down in reverse. The register calls meet
 * in transact(), which builds a Request, takes its waits from timingFor(), lets the exchange run
 * it with retries and turns the Outcome into values or an Error. Raw requests go to the same
 * exchange without passing transact(). Station and timeout are read from the settings for each
 * request, so a change applies from the next one.
 */
#include "master/connection.h"

#include "master/customrate.h"
#include "master/modbusline.h"
#include "master/rawread.h"

#include "modbus/codes.h"
#include "modbus/frame.h"
#include "modbus/linetime.h"
#include "serial/porttable.h"

#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

// The default level is warning, so the qCDebug lines below stay silent until a logging rule
// enables debug output for this category.
Q_LOGGING_CATEGORY(cliConnection, "corvane.cli.connection", QtWarningMsg)

namespace connection {

namespace {

// What a module, a long line and a USB adapter with a large latency timer
// add to a reply's line time before it is late: well above what healthy
// modules need, since only a failure waits it out.
constexpr int kMarginMs = 300;
// A gateway adds its own network round trip and queueing.
constexpr int kGatewayMarginMs = 100;
// What the hint for late replies adds to the lateness seen.
constexpr int kLateHintMarginMs = 100;
// Silence between two bytes of one reply that still counts as the same reply;
// USB adapters deliver in chunks up to 16 ms apart.
constexpr int kMinByteTimeoutMs = 25;
// The most a raw exchange takes from the line.
constexpr int kMaxTake = 4096;

modbus::Framing LineFraming(const Settings &s) { return modbus::FramingOf(s.parity, s.stopBits); }

// Lets a system message follow a colon in the middle of a sentence.
QString LowerFirst(QString text)
{
    // An empty text has no first character to index.
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

// strerror() answers in the locale's encoding, hence fromLocal8Bit. The code comes in as a value,
// so a caller can save errno before cleanup calls overwrite it.
QString ErrnoText(int err) { return LowerFirst(QString::fromLocal8Bit(std::strerror(err))); }

// Sets *n on both outcomes: the port number when the name is of the COM form, in upper or lower
// case, and 0 otherwise.
bool IsComName(const QString &port, int *n)
{
    const std::optional<int> number = PortNumberOfName(port, Qt::CaseInsensitive);
    *n = number.value_or(0);
    return number.has_value();
}

void SetTimeout(modbus_t *ctx, int ms, bool response)
{
    // libmodbus takes seconds and microseconds apart and wants the microseconds below one million:
    // 1500 ms becomes 1 s and 500000 us.
    const auto s = uint32_t(ms / 1000);
    const uint32_t us = uint32_t(ms % 1000) * 1000;
    if (response)
        modbus_set_response_timeout(ctx, s, us);
    else
        modbus_set_byte_timeout(ctx, s, us);
}

} // namespace

// The match is exact and case-sensitive, so "Yes" gives nullopt and the caller decides how to
// report it.
std::optional<EchoMode> EchoModeOf(const QString &text)
{
    if (text == QLatin1String("auto"))
        return EchoMode::Auto;
    if (text == QLatin1String("yes"))
        return EchoMode::Yes;
    if (text == QLatin1String("no"))
        return EchoMode::No;
    return std::nullopt;
}

QString EchoModeText(EchoMode m)
{
    switch (m) {
    case EchoMode::Yes:
        return QStringLiteral("yes");
    case EchoMode::No:
        return QStringLiteral("no");
    // Auto leaves the switch for the return below, which also gives every path a value. Without a
    // default label the compiler can warn when a new mode is not handled here.
    case EchoMode::Auto:
        break;
    }
    return QStringLiteral("auto");
}

// The 8 is fixed text because open() always asks libmodbus for eight data bits.
QString LineText(const Settings &s)
{
    return QStringLiteral("%1 8%2%3").arg(s.baud).arg(QLatin1Char(s.parity)).arg(s.stopBits);
}

QString Describe(const Settings &s)
{
    if (!s.tcpHost.isEmpty())
        return QStringLiteral("gateway %1:%2")
            .arg(s.tcpHost.contains(QLatin1Char(':')) ? QLatin1Char('[') + s.tcpHost + QLatin1Char(']') : s.tcpHost)
            .arg(s.tcpPort); // an IPv6 address in brackets
    int n = 0;
    QString port = s.port;
    // A COM name is shown with the device it stands for. When the port table has no path for it,
    // or the path is the name itself, the name stands alone.
    if (IsComName(s.port, &n)) {
        const QString path = PortPath(n);
        if (!path.isEmpty() && path != s.port)
            port = QStringLiteral("%1 (%2)").arg(s.port, path);
    }
    return QStringLiteral("%1 at %2").arg(port, LineText(s));
}

// Knows nothing of a configured timeout or a gateway; timeoutFor() adds both. A reply that takes
// 27 ms on the line gives 27 + 300 = 327 ms.
int DefaultTimeoutMs(int baud, int replyBytes, char parity, int stopBits)
{
    return modbus::FrameMilliseconds(baud, modbus::FramingOf(parity, stopBits), replyBytes) + kMarginMs;
}

QString ExceptionText(int code)
{
    // A null name marks a code the Modbus table does not have. The number is still printed, as two
    // hex digits: 11 shows as "0b".
    const QString name = modbus::ExceptionName(quint8(code));
    return QStringLiteral("exception %1 (%2)")
        .arg(code, 2, 16, QLatin1Char('0'))
        .arg(name.isNull() ? QStringLiteral("unknown exception") : name);
}

Error InContext(Error e, const QString &doing)
{
    // Only an exception's message lacks the place where it happened, so every other kind passes
    // through unchanged, as does an empty text.
    if (e.kind == Failure::Exception && !doing.isEmpty())
        e.message += QLatin1Char(' ') + doing;
    return e;
}

// Only stores the settings. Nothing is opened or locked until open().
Connection::Connection(Settings s) : m_settings(std::move(s)) { }

Connection::~Connection() { close(); }

const Settings &Connection::settings() const { return m_settings; }

// The context is the mark of an open connection: open() sets it back to null or calls close() on
// its failure paths after creating it.
bool Connection::isOpen() const { return m_ctx != nullptr; }

// libmodbus takes stations 0 to 247, the module's own addresses go to 254.
// Every request goes out whole through the exchange (a raw request with its
// own station), so libmodbus's own station is a placeholder above 247.
namespace {
// Station 254 becomes 1 here, while the request itself still carries 254 from the settings. A
// negative station passes through and is left for libmodbus to refuse.
int LibmodbusSlave(int station) { return station > 247 ? 1 : station; }
} // namespace

// Works on an open connection without reopening it: transact() reads the station from the settings
// for each request. While closed, open() picks it up later.
void Connection::setStation(int station)
{
    m_settings.station = station;
    if (m_ctx)
        modbus_set_slave(m_ctx, LibmodbusSlave(station));
}

// Can be called at any stage: on a connection never opened, twice in a row, or from open() when a
// later step fails.
void Connection::close()
{
    // The exchange holds a plain pointer to the line, and the line was built on the context, so
    // they go in this order before the context is freed.
    m_exchange.reset();
    m_line.reset();
    if (m_ctx) {
        modbus_close(m_ctx);
        modbus_free(m_ctx);
        m_ctx = nullptr;
    }
    // Released last, so that another program cannot take the port while this one still has it
    // open.
    m_lock.release();
}

// On success the whole stack stands; on failure the context is null again and *error, where given,
// says which step failed. The rate and RS-485 steps need a connected port, so they come after
// modbus_connect().
bool Connection::open(Error *error)
{
    // Opening again starts from nothing: the old exchange with its counts, the old context and the
    // old lock go first.
    close();
    auto fail = [error](Failure kind, const QString &message) {
        if (error)
            *error = Error{kind, 0, message};
        return false;
    };

    // The host alone decides the transport; the serial port setting is ignored when a host is set.
    const bool tcp = !m_settings.tcpHost.isEmpty();
    if (tcp) {
        // The protocol-independent variant takes IPv4 and IPv6 addresses as well as host names,
        // and wants the port as text.
        m_ctx = modbus_new_tcp_pi(m_settings.tcpHost.toLocal8Bit().constData(),
                                  QByteArray::number(m_settings.tcpPort).constData());
        if (!m_ctx)
            return fail(Failure::BadSettings,
                        QStringLiteral("cannot use %1: %2").arg(Describe(m_settings), ErrnoText(errno)));
    } else {
        m_device = m_settings.port;
        int n = 0;
        if (IsComName(m_settings.port, &n)) {
            // An empty path means the name has the COM form but no entry in the port table, so
            // there is no device to lock or open.
            m_device = PortPath(n);
            if (m_device.isEmpty())
                return fail(Failure::CannotOpen,
                            QStringLiteral("%1 names no port (the port table has %2; see corvane-cli ports)")
                                .arg(m_settings.port)
                                .arg(PortTable().size() == 1 ? QStringLiteral("1 entry")
                                                             : QStringLiteral("%1 entries").arg(PortTable().size())));
        }
        // The port is ours before libmodbus opens or configures it. Where our
        // own open fails, libmodbus's open below names the reason.
        QString why;
        bool busy = false;
        if (!m_lock.take(m_device, &why, &busy) && busy)
            return fail(Failure::PortBusy, why);
        // libmodbus opens the port at 9600 for a rate it does not know; the
        // rate is then set through termios2.
        m_ctx =
            modbus_new_rtu(m_device.toLocal8Bit().constData(), StandardRate(m_settings.baud) ? m_settings.baud : 9600,
                           m_settings.parity, 8, m_settings.stopBits);
        if (!m_ctx)
            return fail(Failure::BadSettings,
                        QStringLiteral("cannot use %1: %2").arg(Describe(m_settings), ErrnoText(errno)));
    }
    // Stations above 247 have already become 1 here, so what can still be refused is a negative
    // one.
    if (modbus_set_slave(m_ctx, LibmodbusSlave(m_settings.station)) != 0) {
        // Freed without modbus_close(), since nothing has been connected yet.
        modbus_free(m_ctx);
        m_ctx = nullptr;
        return fail(Failure::BadSettings,
                    QStringLiteral("station %1 cannot be reached through libmodbus (stations 0 to 247)")
                        .arg(m_settings.station));
    }

    if (modbus_connect(m_ctx) != 0) {
        // Saved before modbus_free(), which may change errno.
        const int err = errno;
        modbus_free(m_ctx);
        m_ctx = nullptr;
        if (tcp)
            return fail(Failure::CannotOpen,
                        QStringLiteral("cannot connect to %1: %2").arg(Describe(m_settings), ErrnoText(err)));
        QString message = QStringLiteral("cannot open %1: %2")
                              .arg(m_device, err == ENOTTY ? QStringLiteral("not a serial port") : ErrnoText(err));
        if (err == EACCES)
            message += QStringLiteral(" (is your user in the dialout group?)");
        return fail(Failure::CannotOpen, message);
    }

    // Has to follow modbus_connect(), because the rate is set on the open descriptor, which
    // modbus_get_socket() returns for a serial port too.
    if (!tcp && !StandardRate(m_settings.baud)) {
        QString why;
        if (!SetCustomRate(modbus_get_socket(m_ctx), m_settings.baud, &why)) {
            close();
            return fail(
                Failure::CannotOpen,
                QStringLiteral("cannot set %1 to %2 baud: %3").arg(m_device).arg(m_settings.baud).arg(LowerFirst(why)));
        }
    }

    if (!tcp && m_settings.rs485) {
        // The kernel's RS-485 mode where the driver has one; else libmodbus
        // raises RTS around each request itself.
        if (modbus_rtu_set_serial_mode(m_ctx, MODBUS_RTU_RS485) != 0
            && modbus_rtu_set_rts(m_ctx, MODBUS_RTU_RTS_UP) != 0) {
            // The error of the second call, reached only when both ways of driving RTS failed. It
            // is saved because close() may overwrite errno.
            const int err = errno;
            close();
            return fail(Failure::CannotOpen,
                        QStringLiteral("cannot drive RTS on %1: %2").arg(m_device, ErrnoText(err)));
        }
    }

    // Bytes of one reply follow each other at the character time; a longer
    // silence means the reply was cut.
    const qint64 charUs = tcp ? 0 : modbus::CharMicroseconds(m_settings.baud, LineFraming(m_settings));
    // Five character times rounded up to whole milliseconds, but at least 25. A character of 1042
    // us gives 6 ms and so 25; one of 8334 us (1200 baud, ten bits) gives 42. Over TCP the
    // character time is 0, which leaves 25.
    m_byteTimeoutMs = qMax<int>(kMinByteTimeoutMs, int((charUs * 5 + 999) / 1000));
    SetTimeout(m_ctx, m_byteTimeoutMs, false);
    m_line = std::make_unique<ModbusLine>(m_ctx, tcp);
    // The exchange borrows the line and the clock, both members of this object, so it must not
    // outlive them; close() drops it first.
    m_exchange = std::make_unique<Exchange>(m_line.get(), &m_clock, tcp ? Framing::Tcp : Framing::Rtu, m_settings.echo);
    qCDebug(cliConnection) << "opened" << Describe(m_settings) << "station" << m_settings.station;
    return true;
}

// A configured timeout of 0 or more is taken as it is, without the gateway's margin. Otherwise a
// reply with 20 ms of line time gets 320 ms on a serial port and 420 ms through a gateway.
int Connection::timeoutFor(int replyBytes) const
{
    if (m_settings.timeoutMs >= 0)
        return m_settings.timeoutMs;
    const int ms = DefaultTimeoutMs(m_settings.baud, replyBytes, m_settings.parity, m_settings.stopBits);
    return m_settings.tcpHost.isEmpty() ? ms : ms + kGatewayMarginMs;
}

// Collects the waits for one request. The settings and the size of the expected reply decide them,
// so the result belongs to this request and should not be kept for another.
ExchangeTiming Connection::timingFor(const Request &req) const
{
    const bool tcp = !m_settings.tcpHost.isEmpty();
    // Over TCP --baud names the gateway's line, whose reply is what takes time.
    const int replyBytes = ReplyBytes(req, Framing::Rtu);
    ExchangeTiming t;
    t.line = LineFraming(m_settings);
    t.baud = m_settings.baud;
    t.timeoutMs = timeoutFor(replyBytes);
    // A configured quiet time is used but never goes below what QuietMs() gives for the bare line.
    // Without one, the quiet time follows from the timeout and the reply's line time.
    t.quietMs = m_settings.quietMs >= 0 ? qMax(QuietMs(0, 0, m_settings.baud, t.line), m_settings.quietMs)
                                        : QuietMs(t.timeoutMs, replyLineMs(req), m_settings.baud, t.line);
    t.byteTimeoutMs = m_byteTimeoutMs;
    // Only with a configured quiet time may a try that heard nothing count its own silence towards
    // it.
    t.silenceCounts = m_settings.quietMs >= 0;
    // Through a gateway the quiet time gets the same 25 ms floor as the byte timeout.
    if (tcp)
        t.quietMs = qMax(t.quietMs, kMinByteTimeoutMs);
    return t;
}

// Reckoned with RTU framing even over TCP, because the slow part is the serial line behind the
// gateway.
int Connection::replyLineMs(const Request &req) const
{
    return modbus::FrameMilliseconds(m_settings.baud, LineFraming(m_settings), ReplyBytes(req, Framing::Rtu));
}

std::optional<std::chrono::steady_clock::time_point> Connection::quietAt() const
{
    if (!m_exchange)
        return std::nullopt;
    // A request with nothing but the station, since timingFor() needs one to work out the quiet
    // time.
    Request line;
    line.station = quint8(m_settings.station);
    const qint64 us = m_exchange->quietAtUs(timingFor(line));
    // A negative time is the exchange's way of saying that no silence is owed.
    if (us < 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(us));
}

// Blocks while it listens. A closed connection has taken no reply, so the answer is false at once.
bool Connection::answeredTwice()
{
    if (!m_exchange)
        return false;
    Request line;
    line.station = quint8(m_settings.station);
    return m_exchange->listen(timingFor(line));
}

// Needs an existing exchange, which transact() has checked before calling. The flag is set even
// without a notice callback, and close() leaves it set, so reopening does not repeat the message.
void Connection::noticeEcho()
{
    if (m_echoTold || !m_exchange->echoes())
        return;
    m_echoTold = true;
    if (m_settings.notice)
        m_settings.notice(QStringLiteral("%1 echoes every request (an RS-485 adapter that hears itself send); the "
                                         "echoes are skipped")
                              .arg(Describe(m_settings)));
}

// The exchange keeps the counts, so they read as zero while closed and start again with each
// open().
ExchangeCounts Connection::counts() const { return m_exchange ? m_exchange->counts() : ExchangeCounts(); }

// Turns a failed outcome into an error, most useful cause first: a reply that came late, then
// silence, then a bad checksum, then whatever else was heard.
Error Connection::noReply(const ExchangeTiming &timing, int replyLineMs, const Outcome &o) const
{
    const int tries = o.tries;
    const QString where = QStringLiteral("station %1 on %2").arg(m_settings.station).arg(Describe(m_settings));
    const QString triesText = tries == 1 ? QStringLiteral("1 try") : QStringLiteral("%1 tries").arg(tries);
    // The hint is the lateness plus the reply's line time plus 100, rounded up to a full hundred,
    // and at least 100 above the present timeout. With 450 ms late, 20 ms of line time and a
    // timeout of 320 ms: 570 rounds to 600, which beats 420.
    if (o.lateMs >= 0) {
        // A module that answers, only later than the tool waits: say how to wait long enough.
        const int suggest = (o.lateMs + replyLineMs + kLateHintMarginMs + 99) / 100 * 100;
        return Error{
            Failure::NoReply, 0,
            QStringLiteral("no reply from %1 within %2 ms (replies come about %3 ms late: try --timeout %4; %5)")
                .arg(where)
                .arg(timing.timeoutMs)
                .arg(o.lateMs)
                .arg(qMax(suggest, timing.timeoutMs + 100))
                .arg(triesText)};
    }
    if (o.heard == Outcome::Nothing)
        return Error{
            Failure::NoReply, 0,
            QStringLiteral("no reply from %1 within %2 ms (%3)").arg(where).arg(timing.timeoutMs).arg(triesText)};
    if (o.heard == Outcome::BadCrc)
        return Error{Failure::BadCrc, 0, QStringLiteral("%1 from %2 (%3)").arg(o.why, where, triesText)};
    return Error{Failure::Garbled, 0, QStringLiteral("invalid reply from %1 (%2; %3)").arg(where, o.why, triesText)};
}

// The one path for functions 03, 06 and 16. For a read, in must have room for count words and out
// is unused; for a write, out must hold count words and in is unused. error may be null. Ranges
// are the callers' job.
bool Connection::transact(Op op, quint16 address, int count, const quint16 *out, quint16 *in, Error *error)
{
    if (!m_ctx || !m_exchange) {
        if (error)
            *error = Error{Failure::Closed, 0, QStringLiteral("%1 is not open").arg(Describe(m_settings))};
        return false;
    }
    if (m_settings.tcpHost.isEmpty() && !RawReadSupported()) {
        if (error)
            *error = Error{Failure::CannotOpen, 0,
                           QStringLiteral("%1 cannot be read on this system").arg(Describe(m_settings))};
        return false;
    }
    Request req;
    req.station = quint8(m_settings.station);
    req.address = address;
    req.count = count;
    switch (op) {
    case Op::Read:
        req.function = modbus::code(modbus::Function::ReadHoldingRegisters);
        break;
    case Op::Write:
        req.function = modbus::code(modbus::Function::WriteSingleRegister);
        // Function 06 carries a single word, so only the first is read whatever count says.
        req.values = {out[0]};
        break;
    case Op::WriteMany:
        req.function = modbus::code(modbus::Function::WriteMultipleRegisters);
        req.values = QVector<quint16>(out, out + count);
        break;
    }
    const ExchangeTiming timing = timingFor(req);
    // Retries happen inside run(), so the requests sent are the difference of the exchange's own
    // count. Summing them here keeps requestsSent() growing across a reopen, when the exchange
    // starts from zero.
    const int before = m_exchange->counts().requests;
    const Outcome o = m_exchange->run(req, timing, m_settings.retries);
    m_requests += m_exchange->counts().requests - before;
    noticeEcho();
    qCDebug(cliConnection) << "function" << req.function << "at" << Qt::hex << address << Qt::dec << count << "outcome"
                           << int(o.kind) << "after" << o.tries << "tries" << o.why;
    switch (o.kind) {
    case Outcome::Ok:
        // value(i) gives 0 past the end of the list instead of reading outside it. Writes have
        // nothing to copy.
        if (op == Op::Read)
            for (int i = 0; i < count; ++i)
                in[i] = o.values.value(i);
        return true;
    case Outcome::Exception:
        if (error)
            *error = Error{Failure::Exception, o.exceptionCode, ExceptionText(o.exceptionCode)};
        return false;
    case Outcome::Lost:
        // The port or the socket itself failed: another try will not help.
        if (error)
            *error =
                Error{Failure::Closed, 0, QStringLiteral("lost %1: %2").arg(Describe(m_settings), ErrnoText(o.err))};
        return false;
    case Outcome::TwoAnswers:
        if (error)
            *error =
                Error{Failure::TwoAnswers, 0,
                      QStringLiteral("station %1 answered twice: two modules may share the address").arg(o.station)};
        return false;
    // Both mean that no usable reply came, and share the error built below the switch.
    case Outcome::Echo:
    case Outcome::NoReply:
        break;
    }
    if (error) {
        // Only the adapter's echo came: as unanswered as silence, said the same way.
        *error = noReply(timing, replyLineMs(req), o);
        // The message stays that of a missing reply; only the kind tells a caller that the
        // adapter's echo was heard.
        if (o.kind == Outcome::Echo)
            error->kind = Failure::Echo;
    }
    return false;
}

// Nothing is interpreted here: a true result with an empty *take means the line worked and nobody
// answered. There are no retry settings passed on, unlike in transact().
bool Connection::exchange(const QByteArray &request, QByteArray *take, const TakeRule &rule, Error *error)
{
    // Cleared before the checks, so a refused call does not leave the bytes of an earlier one.
    take->clear();
    auto fail = [error](Failure kind, const QString &message) {
        if (error)
            *error = Error{kind, 0, message};
        return false;
    };
    if (!m_ctx || !m_exchange)
        return fail(Failure::Closed, QStringLiteral("%1 is not open").arg(Describe(m_settings)));
    if (!m_settings.tcpHost.isEmpty())
        return fail(Failure::BadSettings,
                    QStringLiteral("raw requests need a serial line, not %1").arg(Describe(m_settings)));
    if (!RawReadSupported())
        return fail(Failure::CannotOpen,
                    QStringLiteral("raw requests on a serial line are not supported on this system"));
    // The two extra bytes are the CRC added below. With libmodbus's limit of 256 for a whole
    // frame, 254 bytes is the longest request.
    if (request.isEmpty() || request.size() + 2 > MODBUS_RTU_MAX_ADU_LENGTH)
        return fail(Failure::BadSettings, QStringLiteral("cannot send a request of %1 bytes").arg(request.size()));
    // Without a timeout in the rule, the line time covers the request, its CRC and the longest
    // take: 6 bytes with a limit of 256 count as 264. A timeout in the settings still comes before
    // that.
    const int timeoutMs =
        rule.timeoutMs >= 0 ? rule.timeoutMs : timeoutFor(int(request.size()) + 2 + qBound(1, rule.maxBytes, kMaxTake));
    RawRule raw;
    raw.timeoutMs = timeoutMs;
    raw.quietMs = rule.quietMs >= 0 ? rule.quietMs : m_byteTimeoutMs;
    // Held between 1 and 4096, the same bounds as in the timeout above, so that the wait and the
    // take agree.
    raw.maxBytes = qBound(1, rule.maxBytes, kMaxTake);
    raw.length = rule.length;
    Request line; // only the line's timing: the 3.5-character silence, the echo's time
    const int before = m_exchange->counts().requests;
    const int err = m_exchange->raw(AppendCRC16(request), raw, timingFor(line), take);
    m_requests += m_exchange->counts().requests - before;
    qCDebug(cliConnection) << "raw exchange:" << request.toHex(' ') << "took" << take->toHex(' ') << "error" << err;
    if (err)
        return fail(Failure::Closed, QStringLiteral("lost %1: %2").arg(Describe(m_settings), ErrnoText(err)));
    return true;
}

// One request exactly as asked, never split; transact() still repeats it as often as the retry
// setting allows.
bool Connection::readOnce(quint16 address, int count, quint16 *in, Error *error)
{
    return transact(Op::Read, address, count, nullptr, in, error);
}

// *values is written only on full success, so a caller keeps its old values when any part fails.
bool Connection::read(quint16 address, int count, QVector<quint16> *values, Error *error)
{
    // The sum is an int and cannot wrap: one register at 65535 gives 65536 and passes, two from
    // there are refused.
    if (count < 1 || count > MODBUS_MAX_READ_REGISTERS || address + count > 0x10000) {
        if (error)
            *error = Error{Failure::BadSettings, 0,
                           QStringLiteral("cannot read %1 registers from %2").arg(count).arg(address)};
        return false;
    }
    QVector<quint16> v(count);
    // The count is at most 125 and fits the low eight bits, so different runs never share a key:
    // address 0x0100 with 10 registers gives 0x01000A.
    const quint32 key = quint32(address) << 8 | quint32(count);
    if (count == 1 || !m_refusedRuns.contains(key)) {
        // Kept local so that a refused block leaves no error with the caller when the single reads
        // then succeed.
        Error e;
        if (readOnce(address, count, v.data(), &e)) {
            *values = v;
            return true;
        }
        // These two exceptions speak about the address or the length asked for, which single reads
        // may get round. Silence, a bad checksum or another exception would only be repeated for
        // each register.
        const bool refused = e.kind == Failure::Exception
                             && (e.exceptionCode == modbus::code(modbus::Exception::IllegalDataAddress)
                                 || e.exceptionCode == modbus::code(modbus::Exception::IllegalDataValue));
        if (count == 1 || !refused) {
            if (error)
                *error = e;
            return false;
        }
        qCDebug(cliConnection) << "block read refused at" << Qt::hex << address << Qt::dec << count << "- single reads";
        // The next read of the same run goes straight to single reads and saves the request that
        // would be refused.
        m_refusedRuns.insert(key);
    }
    // Each register is a request of its own, so the values may come from slightly different
    // moments. The first failure ends the loop with its error.
    for (int i = 0; i < count; ++i) {
        if (!readOnce(quint16(address + i), 1, v.data() + i, error))
            return false;
    }
    *values = v;
    return true;
}

// Has the same limits as read(), but a refusal goes back to the caller as the module gave it, and
// refused runs are neither looked up nor remembered.
bool Connection::readBlock(quint16 address, int count, QVector<quint16> *values, Error *error)
{
    if (count < 1 || count > MODBUS_MAX_READ_REGISTERS || address + count > 0x10000) {
        if (error)
            *error = Error{Failure::BadSettings, 0,
                           QStringLiteral("cannot read %1 registers from %2").arg(count).arg(address)};
        return false;
    }
    QVector<quint16> v(count);
    if (!readOnce(address, count, v.data(), error))
        return false;
    *values = v;
    return true;
}

bool Connection::write(quint16 address, quint16 value, Error *error)
{
    // value is this call's own copy, and it lives until transact() returns, so its address can
    // stand for an array of one word.
    return transact(Op::Write, address, 1, &value, nullptr, error);
}

bool Connection::writeMany(quint16 address, const QVector<quint16> &values, Error *error)
{
    // Checked here because transact() takes the count as given; libmodbus's limit keeps the
    // request within one frame.
    if (values.isEmpty() || values.size() > MODBUS_MAX_WRITE_REGISTERS) {
        if (error)
            *error =
                Error{Failure::BadSettings, 0, QStringLiteral("cannot write %1 registers at once").arg(values.size())};
        return false;
    }
    return transact(Op::WriteMany, address, int(values.size()), values.constData(), nullptr, error);
}

} // namespace connection
