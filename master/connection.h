// The tool's Modbus master: one module over a serial line (RTU) or a Modbus
// TCP gateway, on libmodbus. Reads and writes registers with retries and
// reply timeouts that follow the line; prints nothing.
#pragma once

#include "master/exchange.h"
#include "master/failure.h"
#include "master/portlock.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QSet>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(cliConnection)

// libmodbus's own name for modbus_t, declared so that modbus.h stays out of this header.
struct _modbus; // NOLINT(bugprone-reserved-identifier)

namespace connection {

struct Settings {
    QString port; // device path, or COMn resolved through the port table
    int baud = 9600;
    char parity = 'N';  // 'N', 'E', 'O'
    int stopBits = 1;   // 1 or 2
    bool rs485 = false; // RTS direction control
    QString tcpHost;    // non-empty: Modbus TCP to a gateway; station is the unit id
    int tcpPort = 502;
    int station = 1;    // 0..254 (TCP: the unit id)
    int timeoutMs = -1; // -1: follows the baud rate (reply line time + margin)
    // Silence after a failed try; -1: the timeout's margin over the reply's
    // line time. Set (a scan): this quiet time, towards which a try that heard
    // nothing counts its silence.
    int quietMs = -1;
    int retries = 2; // extra tries after the first
    // RTU: whether the line echoes what is sent; Auto learns it from a read.
    EchoMode echo = EchoMode::Auto;
    // Told once per connection what a program says about its line: that
    // the line echoes every request.
    std::function<void(const QString &)> notice;
};

// "auto", "yes", "no"; nullopt for another text.
std::optional<EchoMode> EchoModeOf(const QString &text);
QString EchoModeText(EchoMode);

// "/dev/ttyUSB0 at 9600 8N1", "COM1 (/dev/pts/3) at 9600 8E1", "gateway 127.0.0.1:1502".
QString Describe(const Settings &);
// "9600 8N1"
QString LineText(const Settings &);

// Reply timeout that follows the line: the line time of replyBytes plus
// 300 ms for the module's turnaround, a long line and a USB adapter's latency.
int DefaultTimeoutMs(int baud, int replyBytes = 256 /*largest reply*/, char parity = 'N', int stopBits = 1);

// The message of an exception reply: "exception 02 (illegal data address)".
QString ExceptionText(int code);

// Appends what was being done to an exception's message ("… reading k of CH3
// from station 1"); other errors already say where they happened.
Error InContext(Error e, const QString &doing);

// When the reply of a raw exchange is complete.
struct TakeRule {
    int timeoutMs = -1; // for the first byte; -1: the reply timeout of the line
    int quietMs = -1;   // silence after a byte that ends the take; -1: the line's byte timeout
    int maxBytes = 256; // the rest of a longer take is not read
    // The length of the whole reply as far as the bytes so far tell it (at
    // least one more than they are while it is not known); the take ends
    // there. Empty: the take ends only when the line goes quiet.
    std::function<int(const QByteArray &)> length;
};

class Connection {
public:
    explicit Connection(Settings);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool open(Error *);
    void close();
    bool isOpen() const;
    const Settings &settings() const;
    void setStation(int station);
    // The reply timeout of the requests from now on (-1: follows the baud rate).
    void setTimeoutMs(int ms) { m_settings.timeoutMs = ms; }

    // One function-03 read of count registers, with retries. Where a run is
    // refused with exception 02 or 03 and count > 1, falls back to single
    // reads and remembers that run.
    bool read(quint16 address, int count, QVector<quint16> *values, Error *);
    // One function-03 read exactly as asked, never split (a gateway's client
    // gets the module's own answer).
    bool readBlock(quint16 address, int count, QVector<quint16> *values, Error *);
    bool write(quint16 address, quint16 value, Error *);                      // function 06
    bool writeMany(quint16 address, const QVector<quint16> &values, Error *); // function 16

    // One request on a serial line, sent through libmodbus (which adds the
    // CRC), and the bytes that came back as they arrived, whatever station
    // they are from: *take is empty when nothing came. False only when the
    // line itself failed or cannot do this.
    bool exchange(const QByteArray &request, QByteArray *take, const TakeRule &rule, Error *);

    // Waits the line's quiet time after the last reply taken: true when a
    // second answer to it came (two modules on one address).
    bool answeredTwice();

    // When the line's silence after its last byte ends (steady clock), or
    // nothing when none is owed: a request before then waits for it.
    std::optional<std::chrono::steady_clock::time_point> quietAt() const;

    // Requests sent so far, retries included (for progress and benchmarks).
    int requestsSent() const { return m_requests; }
    // What the exchange met on the line since it was opened: bytes and
    // replies discarded, timeouts, reopened connections.
    ExchangeCounts counts() const;
    // The line echoed a request (said once per run by the programs).
    bool lineEchoes() const { return m_exchange && m_exchange->echoes(); }

private:
    enum class Op { Read, Write, WriteMany };
    bool transact(Op op, quint16 address, int count, const quint16 *out, quint16 *in, Error *);
    bool readOnce(quint16 address, int count, quint16 *in, Error *);
    int timeoutFor(int replyBytes) const;
    ExchangeTiming timingFor(const Request &) const;
    void noticeEcho();
    int replyLineMs(const Request &) const;
    Error noReply(const ExchangeTiming &, int replyLineMs, const Outcome &) const;

    Settings m_settings;
    QString m_device; // resolved path of a serial port
    _modbus *m_ctx = nullptr;
    PortLock m_lock;             // a serial port's, from before libmodbus opens it until close()
    QSet<quint32> m_refusedRuns; // address << 8 | count
    SteadyClock m_clock;
    std::unique_ptr<ByteLine> m_line;
    std::unique_ptr<Exchange> m_exchange;
    int m_byteTimeoutMs = 0;
    int m_requests = 0;
    bool m_echoTold = false;
};

} // namespace connection
