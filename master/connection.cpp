#include "master/connection.h"

#include "master/customrate.h"
#include "master/rawread.h"

#include "modbus/codes.h"
#include "modbus/frame.h"
#include "serial/porttable.h"

#include <QElapsedTimer>

#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

Q_LOGGING_CATEGORY(cliConnection, "corvane.cli.connection", QtWarningMsg)

namespace connection {

namespace {

// What the module and the host add to the line time of a request and its
// reply: the module's turnaround, a USB adapter's latency, scheduling.
constexpr int kMarginMs = 40;
// A gateway adds its own network round trip and queueing.
constexpr int kGatewayMarginMs = 100;
// Silence between two bytes of one reply that still counts as the same reply;
// USB adapters deliver in chunks up to 16 ms apart.
constexpr int kMinByteTimeoutMs = 25;
// The most a raw exchange takes from the line.
constexpr int kMaxTake = 4096;

// Bytes of a request and of its reply, without and with the RTU framing.
constexpr int kReadRequestBytes = 8;
int ReadReplyBytes(int count) { return 5 + 2 * count; }
constexpr int kWriteBytes = 8; // request and echo alike
int WriteManyRequestBytes(int count) { return 9 + 2 * count; }

qint64 NowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int HalfBitsPerChar(const Settings &s) { return 2 * (1 + 8 + (s.parity == 'N' ? 0 : 1) + (s.stopBits == 2 ? 2 : 1)); }

QString LowerFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

QString ErrnoText(int err) { return LowerFirst(QString::fromLocal8Bit(std::strerror(err))); }

bool IsComName(const QString &port, int *n)
{
    const std::optional<int> number = PortNumberOfName(port, Qt::CaseInsensitive);
    *n = number.value_or(0);
    return number.has_value();
}

void SetTimeout(modbus_t *ctx, int ms, bool response)
{
    const uint32_t s = uint32_t(ms / 1000);
    const uint32_t us = uint32_t(ms % 1000) * 1000;
    if (response)
        modbus_set_response_timeout(ctx, s, us);
    else
        modbus_set_byte_timeout(ctx, s, us);
}

} // namespace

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
    if (IsComName(s.port, &n)) {
        const QString path = PortPath(n);
        if (!path.isEmpty() && path != s.port)
            port = QStringLiteral("%1 (%2)").arg(s.port, path);
    }
    return QStringLiteral("%1 at %2").arg(port, LineText(s));
}

int DefaultTimeoutMs(int baud, int replyBytes)
{
    // Twelve bits a character covers every framing the module offers (8E2).
    const qint64 lineUs = baud > 0 ? qint64(replyBytes) * 12 * 1000000 / baud : 0;
    const qint64 ms = (lineUs + 999) / 1000 + kMarginMs;
    return int((ms + 9) / 10 * 10);
}

QString ExceptionText(int code)
{
    const QString name = modbus::ExceptionName(quint8(code));
    return QStringLiteral("exception %1 (%2)")
        .arg(code, 2, 16, QLatin1Char('0'))
        .arg(name.isNull() ? QStringLiteral("unknown exception") : name);
}

Error InContext(Error e, const QString &doing)
{
    if (e.kind == ErrorKind::Exception && !doing.isEmpty())
        e.message += QLatin1Char(' ') + doing;
    return e;
}

Connection::Connection(const Settings &s) : m_settings(s) { }

Connection::~Connection() { close(); }

const Settings &Connection::settings() const { return m_settings; }

bool Connection::isOpen() const { return m_ctx != nullptr; }

void Connection::setStation(int station)
{
    m_settings.station = station;
    if (m_ctx)
        modbus_set_slave(m_ctx, station);
}

void Connection::close()
{
    if (m_ctx) {
        modbus_close(m_ctx);
        modbus_free(m_ctx);
        m_ctx = nullptr;
    }
    m_lock.release();
}

bool Connection::open(Error *error)
{
    close();
    auto fail = [error](ErrorKind kind, const QString &message) {
        if (error)
            *error = Error{kind, 0, message};
        return false;
    };

    const bool tcp = !m_settings.tcpHost.isEmpty();
    if (tcp) {
        m_ctx = modbus_new_tcp_pi(m_settings.tcpHost.toLocal8Bit().constData(),
                                  QByteArray::number(m_settings.tcpPort).constData());
        if (!m_ctx)
            return fail(ErrorKind::Usage,
                        QStringLiteral("cannot use %1: %2").arg(Describe(m_settings), ErrnoText(errno)));
    } else {
        m_device = m_settings.port;
        int n = 0;
        if (IsComName(m_settings.port, &n)) {
            m_device = PortPath(n);
            if (m_device.isEmpty())
                return fail(ErrorKind::Connection,
                            QStringLiteral("%1 names no port (the port table has %2; see corvane-cli ports)")
                                .arg(m_settings.port)
                                .arg(PortTable().size() == 1 ? QStringLiteral("1 entry")
                                                             : QStringLiteral("%1 entries").arg(PortTable().size())));
        }
        // The port is ours before libmodbus opens or configures it. Where our
        // own open fails, libmodbus's open below names the reason.
        QString why;
        bool busy = false;
        if (!m_lock.take(m_device, &why, &busy) && busy) {
            if (error)
                *error = Error{ErrorKind::Connection, 0, why, true};
            return false;
        }
        // libmodbus opens the port at 9600 for a rate it does not know; the
        // rate is then set through termios2.
        m_ctx =
            modbus_new_rtu(m_device.toLocal8Bit().constData(), StandardRate(m_settings.baud) ? m_settings.baud : 9600,
                           m_settings.parity, 8, m_settings.stopBits);
        if (!m_ctx)
            return fail(ErrorKind::Usage,
                        QStringLiteral("cannot use %1: %2").arg(Describe(m_settings), ErrnoText(errno)));
    }
    modbus_set_slave(m_ctx, m_settings.station);

    if (modbus_connect(m_ctx) != 0) {
        const int err = errno;
        modbus_free(m_ctx);
        m_ctx = nullptr;
        if (tcp)
            return fail(ErrorKind::Connection,
                        QStringLiteral("cannot connect to %1: %2").arg(Describe(m_settings), ErrnoText(err)));
        QString message = QStringLiteral("cannot open %1: %2")
                              .arg(m_device, err == ENOTTY ? QStringLiteral("not a serial port") : ErrnoText(err));
        if (err == EACCES)
            message += QStringLiteral(" (is your user in the dialout group?)");
        return fail(ErrorKind::Connection, message);
    }

    if (!tcp && !StandardRate(m_settings.baud)) {
        QString why;
        if (!SetCustomRate(modbus_get_socket(m_ctx), m_settings.baud, &why)) {
            close();
            return fail(
                ErrorKind::Connection,
                QStringLiteral("cannot set %1 to %2 baud: %3").arg(m_device).arg(m_settings.baud).arg(LowerFirst(why)));
        }
    }

    if (!tcp && m_settings.rs485) {
        // The kernel's RS-485 mode where the driver has one; else libmodbus
        // raises RTS around each request itself.
        if (modbus_rtu_set_serial_mode(m_ctx, MODBUS_RTU_RS485) != 0
            && modbus_rtu_set_rts(m_ctx, MODBUS_RTU_RTS_UP) != 0) {
            const int err = errno;
            close();
            return fail(ErrorKind::Connection,
                        QStringLiteral("cannot drive RTS on %1: %2").arg(m_device, ErrnoText(err)));
        }
    }

    // Bytes of one reply follow each other at the character time; a longer
    // silence means the reply was cut.
    const qint64 charUs = tcp ? 0 : CharTimeMicroseconds(m_settings.baud, HalfBitsPerChar(m_settings));
    m_byteTimeoutMs = qMax<int>(kMinByteTimeoutMs, int((charUs * 5 + 999) / 1000));
    SetTimeout(m_ctx, m_byteTimeoutMs, false);
    m_lastEndUs = -1;
    qCDebug(cliConnection) << "opened" << Describe(m_settings) << "station" << m_settings.station;
    return true;
}

int Connection::timeoutFor(int lineBytes) const
{
    if (m_settings.timeoutMs >= 0)
        return m_settings.timeoutMs;
    const int line = DefaultTimeoutMs(m_settings.baud, lineBytes);
    return m_settings.tcpHost.isEmpty() ? line : line + kGatewayMarginMs;
}

void Connection::waitGap()
{
    // A new request may start only after 3.5 characters of silence on the line.
    if (!m_settings.tcpHost.isEmpty() || m_lastEndUs < 0)
        return;
    const qint64 gap = FrameGapMicroseconds(m_settings.baud, HalfBitsPerChar(m_settings));
    const qint64 left = m_lastEndUs + gap - NowUs();
    if (left > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(left));
}

Error Connection::noReply(int timeoutMs, const QString &why) const
{
    const int tries = 1 + qMax(0, m_settings.retries);
    const QString where = QStringLiteral("station %1 on %2").arg(m_settings.station).arg(Describe(m_settings));
    const QString triesText = tries == 1 ? QStringLiteral("1 try") : QStringLiteral("%1 tries").arg(tries);
    if (why.isEmpty())
        return Error{ErrorKind::NoReply, 0,
                     QStringLiteral("no reply from %1 within %2 ms (%3)").arg(where).arg(timeoutMs).arg(triesText)};
    return Error{ErrorKind::NoReply, 0, QStringLiteral("%1 from %2 (%3)").arg(why, where, triesText)};
}

bool Connection::transact(Op op, quint16 address, int count, const quint16 *out, quint16 *in, Error *error)
{
    if (!m_ctx) {
        if (error)
            *error = Error{ErrorKind::Connection, 0, QStringLiteral("%1 is not open").arg(Describe(m_settings))};
        return false;
    }
    int lineBytes = 0;
    switch (op) {
    case Op::Read:
        lineBytes = kReadRequestBytes + ReadReplyBytes(count);
        break;
    case Op::Write:
        lineBytes = 2 * kWriteBytes;
        break;
    case Op::WriteMany:
        lineBytes = WriteManyRequestBytes(count) + kWriteBytes;
        break;
    }
    if (m_settings.tcpHost.isEmpty() && m_settings.station == 0 && !RawReadSupported()) {
        if (error)
            *error =
                Error{ErrorKind::Connection, 0,
                      QStringLiteral("station 00 on %1 is not supported on this system").arg(Describe(m_settings))};
        return false;
    }
    const int timeoutMs = timeoutFor(lineBytes);
    SetTimeout(m_ctx, timeoutMs, true);

    const int tries = 1 + qMax(0, m_settings.retries);
    QString why;
    for (int t = 0; t < tries; ++t) {
        waitGap();
        ++m_requests;
        const int err = once(op, address, count, out, in, timeoutMs);
        m_lastEndUs = NowUs();
        if (err == 0) {
            qCDebug(cliConnection) << "op" << int(op) << "at" << Qt::hex << address << Qt::dec << count << "ok, try"
                                   << t + 1;
            return true;
        }
        qCDebug(cliConnection) << "op" << int(op) << "at" << Qt::hex << address << Qt::dec << count
                               << "failed:" << modbus_strerror(err);
        if (err > MODBUS_ENOBASE && err <= EMBXGTAR) {
            const int code = err - MODBUS_ENOBASE;
            if (error)
                *error = Error{ErrorKind::Exception, code, ExceptionText(code)};
            return false;
        }
        if (err == EMBUNKEXC || err == EMBBADEXC) {
            if (error)
                *error = Error{ErrorKind::Exception, 0, QStringLiteral("an exception reply libmodbus does not know")};
            return false;
        }
        if (err == ETIMEDOUT)
            why.clear();
        else if (err == EMBBADCRC)
            why = QStringLiteral("bad CRC in the reply");
        else if (err == EMBBADDATA || err == EMBMDATA || err == EMBBADSLAVE)
            why = QStringLiteral("invalid reply (%1)").arg(LowerFirst(QString::fromLocal8Bit(modbus_strerror(err))));
        else {
            // The port or the socket itself failed: another try will not help.
            if (error)
                *error = Error{ErrorKind::Connection, 0,
                               QStringLiteral("lost %1: %2").arg(Describe(m_settings), ErrnoText(err))};
            return false;
        }
        // What is left of a cut or late reply must not pass for the next one.
        modbus_flush(m_ctx);
    }
    if (error)
        *error = noReply(timeoutMs, why);
    return false;
}

int Connection::once(Op op, quint16 address, int count, const quint16 *out, quint16 *in, int timeoutMs)
{
    if (m_settings.tcpHost.isEmpty() && m_settings.station == 0)
        return anyStation(op, address, count, out, in, timeoutMs);
    errno = 0;
    int rc = -1;
    switch (op) {
    case Op::Read:
        rc = modbus_read_registers(m_ctx, address, count, in);
        break;
    case Op::Write:
        rc = modbus_write_register(m_ctx, address, out[0]);
        break;
    case Op::WriteMany:
        rc = modbus_write_registers(m_ctx, address, count, out);
        break;
    }
    return rc >= 0 ? 0 : (errno ? errno : EIO);
}

int Connection::anyStation(Op op, quint16 address, int count, const quint16 *out, quint16 *in, int timeoutMs)
{
    QByteArray req;
    auto put16 = [&req](int v) {
        req.append(char((v >> 8) & 0xFF));
        req.append(char(v & 0xFF));
    };
    const quint8 function = op == Op::Read    ? modbus::code(modbus::Function::ReadHoldingRegisters)
                            : op == Op::Write ? modbus::code(modbus::Function::WriteSingleRegister)
                                              : modbus::code(modbus::Function::WriteMultipleRegisters);
    req.append(char(0));
    req.append(char(function));
    put16(address);
    if (op == Op::Write) {
        put16(out[0]);
    } else {
        put16(count);
        if (op == Op::WriteMany) {
            req.append(char(2 * count));
            for (int i = 0; i < count; ++i)
                put16(out[i]);
        }
    }
    TakeRule rule;
    rule.maxBytes = 5 + 0xFF; // the longest reply a byte count can announce
    rule.length = [function, op](const QByteArray &r) {
        if (r.size() < 3)
            return 3; // address, function, and the exception code or the first byte
        const quint8 f = quint8(r.at(1));
        if (f == (function | modbus::kExceptionFlag))
            return 5;
        if (f != function)
            return int(r.size()); // no reply to this request: judged below
        return op == Op::Read ? 5 + quint8(r.at(2)) : 8;
    };
    QByteArray reply;
    const int err = rawExchange(req, &reply, rule, timeoutMs);
    if (err)
        return err;
    if (reply.size() >= 3 && quint8(reply.at(1)) != function
        && quint8(reply.at(1)) != (function | modbus::kExceptionFlag))
        return EMBBADDATA;
    if (reply.size() < 3 || reply.size() < rule.length(reply))
        return ETIMEDOUT;
    if (!CheckFrameCRC(reply, int(reply.size())))
        return EMBBADCRC;
    if (quint8(reply.at(1)) & modbus::kExceptionFlag) {
        const int code = quint8(reply.at(2));
        return code >= 1 && MODBUS_ENOBASE + code <= EMBXGTAR ? MODBUS_ENOBASE + code : EMBUNKEXC;
    }
    if (op == Op::Read) {
        if (quint8(reply.at(2)) != 2 * count)
            return EMBBADDATA;
        for (int i = 0; i < count; ++i)
            in[i] = quint16(quint8(reply.at(3 + 2 * i)) << 8 | quint8(reply.at(4 + 2 * i)));
    } else if (reply.mid(2, 4) != req.mid(2, 4)) {
        return EMBBADDATA;
    }
    return 0;
}

int Connection::rawExchange(const QByteArray &request, QByteArray *take, const TakeRule &rule, int timeoutMs)
{
    take->clear();
    modbus_flush(m_ctx);
    errno = 0;
    if (modbus_send_raw_request(m_ctx, reinterpret_cast<const uint8_t *>(request.constData()), int(request.size())) < 0)
        return errno ? errno : EIO;

    const int fd = modbus_get_socket(m_ctx);
    const int quietMs = rule.quietMs >= 0 ? rule.quietMs : m_byteTimeoutMs;
    const int max = qBound(1, rule.maxBytes, kMaxTake);
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    for (;;) {
        const int want = rule.length ? qMin(rule.length(*take), max) : max;
        if (take->size() >= want)
            return 0;
        const qint64 now = clock.elapsed();
        const qint64 left = last < 0 ? timeoutMs - now : last + quietMs - now;
        if (left <= 0)
            return 0;
        int err = 0;
        const int n = ReadSome(fd, int(left), want - int(take->size()), take, &err);
        if (n < 0)
            return err;
        if (n > 0)
            last = clock.elapsed();
    }
}

bool Connection::exchange(const QByteArray &request, QByteArray *take, const TakeRule &rule, Error *error)
{
    take->clear();
    auto fail = [error](ErrorKind kind, const QString &message) {
        if (error)
            *error = Error{kind, 0, message};
        return false;
    };
    if (!m_ctx)
        return fail(ErrorKind::Connection, QStringLiteral("%1 is not open").arg(Describe(m_settings)));
    if (!m_settings.tcpHost.isEmpty())
        return fail(ErrorKind::Usage,
                    QStringLiteral("raw requests need a serial line, not %1").arg(Describe(m_settings)));
    if (!RawReadSupported())
        return fail(ErrorKind::Connection,
                    QStringLiteral("raw requests on a serial line are not supported on this system"));
    if (request.isEmpty() || request.size() + 2 > MODBUS_RTU_MAX_ADU_LENGTH)
        return fail(ErrorKind::Usage, QStringLiteral("cannot send a request of %1 bytes").arg(request.size()));
    const int timeoutMs =
        rule.timeoutMs >= 0 ? rule.timeoutMs : timeoutFor(int(request.size()) + 2 + qBound(1, rule.maxBytes, kMaxTake));
    waitGap();
    ++m_requests;
    const int err = rawExchange(request, take, rule, timeoutMs);
    m_lastEndUs = NowUs();
    qCDebug(cliConnection) << "raw exchange:" << request.toHex(' ') << "took" << take->toHex(' ') << "error" << err;
    if (err)
        return fail(ErrorKind::Connection, QStringLiteral("lost %1: %2").arg(Describe(m_settings), ErrnoText(err)));
    return true;
}

bool Connection::readOnce(quint16 address, int count, quint16 *in, Error *error)
{
    return transact(Op::Read, address, count, nullptr, in, error);
}

bool Connection::read(quint16 address, int count, QVector<quint16> *values, Error *error)
{
    if (count < 1 || count > MODBUS_MAX_READ_REGISTERS || address + count > 0x10000) {
        if (error)
            *error =
                Error{ErrorKind::Usage, 0, QStringLiteral("cannot read %1 registers from %2").arg(count).arg(address)};
        return false;
    }
    QVector<quint16> v(count);
    const quint32 key = quint32(address) << 8 | quint32(count);
    if (count == 1 || !m_refusedRuns.contains(key)) {
        Error e;
        if (readOnce(address, count, v.data(), &e)) {
            *values = v;
            return true;
        }
        const bool refused = e.kind == ErrorKind::Exception
                             && (e.exceptionCode == modbus::code(modbus::Exception::IllegalDataAddress)
                                 || e.exceptionCode == modbus::code(modbus::Exception::IllegalDataValue));
        if (count == 1 || !refused) {
            if (error)
                *error = e;
            return false;
        }
        qCDebug(cliConnection) << "block read refused at" << Qt::hex << address << Qt::dec << count << "- single reads";
        m_refusedRuns.insert(key);
    }
    for (int i = 0; i < count; ++i) {
        if (!readOnce(quint16(address + i), 1, v.data() + i, error))
            return false;
    }
    *values = v;
    return true;
}

bool Connection::write(quint16 address, quint16 value, Error *error)
{
    return transact(Op::Write, address, 1, &value, nullptr, error);
}

bool Connection::writeMany(quint16 address, const QVector<quint16> &values, Error *error)
{
    if (values.isEmpty() || values.size() > MODBUS_MAX_WRITE_REGISTERS) {
        if (error)
            *error = Error{ErrorKind::Usage, 0, QStringLiteral("cannot write %1 registers at once").arg(values.size())};
        return false;
    }
    return transact(Op::WriteMany, address, int(values.size()), values.constData(), nullptr, error);
}

} // namespace connection
