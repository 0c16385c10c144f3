#include "sim/tcpline.h"

#include "sim/runtime.h"

#include "modbus/frame.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QCoreApplication>
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr int kMbapHead = 7; // transaction, protocol, length, unit
constexpr int kMaxPdu = 253;

quint16 be16(const QByteArray &b, int at) { return quint16(quint8(b.at(at)) << 8 | quint8(b.at(at + 1))); }

} // namespace

bool ParseTcpListen(const QString &text, QHostAddress *host, quint16 *port, QString *error)
{
    static const QRegularExpression form(QStringLiteral("^(?:(?:\\[([^\\]]+)\\]|([^:\\[\\]]*)):)?([0-9]{1,5})\\z"));
    const QRegularExpressionMatch m = form.match(text);
    const int p = m.hasMatch() ? m.captured(3).toInt() : -1;
    const QString name = m.hasCaptured(1) ? m.captured(1) : m.captured(2);
    QHostAddress a(QHostAddress::LocalHost);
    const bool named = !name.isEmpty() && name != QLatin1String("localhost");
    if (p < 0 || p > 65535 || (named && !a.setAddress(name))) {
        *error =
            QStringLiteral("--tcp %1: expected HOST:PORT or PORT, HOST an IP address (loopback by default)").arg(text);
        return false;
    }
    *host = a;
    *port = quint16(p);
    return true;
}

TcpLine::TcpLine(const ServerOptions &options, QHostAddress host, quint16 port)
    : options_(options),
      host_(std::move(host)),
      port_(port),
      model_(options.module, [this] { return clock_.elapsed(); })
{
    clock_.start();
}

TcpLine::~TcpLine()
{
    // A socket closed while this object is half gone would still signal
    // "disconnected" into it and ask the server, already destroyed, for the next client.
    if (client_) {
        disconnect(client_, nullptr, this, nullptr);
        delete client_;
        client_ = nullptr;
    }
    if (signals_ >= 0)
        ::close(signals_);
    if (log_ && log_ != stderr)
        std::fclose(log_);
}

QString TcpLine::Path() const
{
    const QString host = server_.serverAddress().protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(server_.serverAddress().toString())
                             : server_.serverAddress().toString();
    return QStringLiteral("%1:%2").arg(host).arg(server_.serverPort());
}

bool TcpLine::Open(QString *error)
{
    FILE *opened = OpenLog(options_.logFile, error);
    if (!opened)
        return false;
    log_ = opened;
    QString ignored; // without the signals the line still serves; a kill still stops it
    signals_ = TakeSignals(&ignored);
    if (signals_ >= 0) {
        signalNotifier_ = new QSocketNotifier(signals_, QSocketNotifier::Read, this);
        connect(signalNotifier_, &QSocketNotifier::activated, this, &TcpLine::onSignal);
    }

    if (!server_.listen(host_, port_)) {
        *error =
            QStringLiteral("cannot listen on %1:%2: %3").arg(host_.toString()).arg(port_).arg(server_.errorString());
        return false;
    }
    connect(&server_, &QTcpServer::newConnection, this, &TcpLine::takeNext);
    connect(&tick_, &QTimer::timeout, this, [this] {
        model_.Tick();
        logEvents();
    });
    tick_.start(100);
    log(QStringLiteral("module at station %1, Modbus TCP on %2").arg(model_.ActiveAddress()).arg(Path()));
    if (!options_.module.image.isEmpty())
        log(QStringLiteral("-- %1 registers from the image").arg(options_.module.image.size()));
    logEvents();
    return true;
}

void TcpLine::log(const QString &what)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    std::fprintf(log_, "%s %s\n", qPrintable(stamp), what.toUtf8().constData());
}

void TcpLine::logEvents()
{
    for (const QString &e : model_.TakeEvents())
        log(QStringLiteral("-- ") + e);
}

void TcpLine::onSignal()
{
    signalfd_siginfo si;
    while (::read(signals_, &si, sizeof si) == ssize_t(sizeof si)) {
        if (si.ssi_signo == SIGHUP) {
            log(QStringLiteral("-- SIGHUP: power cycle"));
            model_.PowerCycle();
            logEvents();
        } else {
            log(QStringLiteral("-- stopped by signal %1").arg(si.ssi_signo));
            QCoreApplication::exit(0);
        }
    }
}

void TcpLine::takeNext()
{
    if (client_ || !server_.hasPendingConnections())
        return;
    client_ = server_.nextPendingConnection();
    buffer_.clear();
    log(QStringLiteral("-- client %1:%2 connected").arg(client_->peerAddress().toString()).arg(client_->peerPort()));
    connect(client_, &QTcpSocket::readyRead, this, &TcpLine::readClient);
    connect(client_, &QTcpSocket::disconnected, this, [this] {
        log(QStringLiteral("-- client left"));
        client_->deleteLater();
        client_ = nullptr;
        takeNext();
    });
    readClient(); // what came with the connection
}

void TcpLine::readClient()
{
    if (!client_)
        return;
    buffer_ += client_->readAll();
    while (buffer_.size() >= kMbapHead) {
        const int length = be16(buffer_, 4); // unit id and PDU
        if (be16(buffer_, 2) != 0 || length < 2 || length > kMaxPdu + 1) {
            log(QStringLiteral("RX %1").arg(BytesToHexText(buffer_.left(kMbapHead))));
            log(QStringLiteral("-- not a Modbus TCP frame (protocol %1, length %2); closing the connection")
                    .arg(be16(buffer_, 2))
                    .arg(length));
            buffer_.clear();
            client_->disconnectFromHost();
            return;
        }
        if (buffer_.size() < 6 + length)
            return;
        const QByteArray frame = buffer_.left(6 + length);
        buffer_.remove(0, 6 + length);
        log(QStringLiteral("RX %1").arg(BytesToHexText(frame)));
        // The module model reads RTU frames: unit id, PDU, CRC.
        answer(frame.left(kMbapHead), AppendCRC16(frame.mid(6)));
    }
}

void TcpLine::answer(const QByteArray &mbapHead, const QByteArray &rtuFrame)
{
    const FaultOptions &f = options_.faults;
    const bool faulty = f.Any() && (f.count < 0 || faultedReplies_ < f.count);
    ModuleModel::Outcome outcome;
    if (faulty && f.exceptionCode) {
        if (model_.Addressed(rtuFrame, std::nullopt, &outcome.note)) {
            outcome.reply = model_.ExceptionReply(rtuFrame, *f.exceptionCode);
            outcome.note =
                QStringLiteral("fault: exception %1 instead of carrying out the request").arg(*f.exceptionCode);
        }
    } else {
        outcome = model_.Handle(rtuFrame);
    }
    if (!outcome.note.isEmpty())
        log(QStringLiteral("-- ") + outcome.note);
    logEvents();
    if (outcome.reply.size() < 4)
        return;
    if (faulty)
        ++faultedReplies_;
    if (faulty && f.noReply) {
        log(QStringLiteral("-- fault: no reply"));
        return;
    }
    // The reply echoes the transaction and the unit id; the PDU without address and CRC.
    const QByteArray pdu = outcome.reply.mid(1, outcome.reply.size() - 3);
    QByteArray out = mbapHead.left(4);
    out.append(char((pdu.size() + 1) >> 8));
    out.append(char((pdu.size() + 1) & 0xFF));
    out.append(mbapHead.at(6));
    out.append(pdu);
    const int delay = options_.turnaroundMs + (faulty ? f.extraDelayMs : 0);
    QPointer<QTcpSocket> to = client_;
    QTimer::singleShot(delay, this, [this, to, out] {
        if (!to)
            return;
        log(QStringLiteral("TX %1").arg(BytesToHexText(out)));
        to->write(out);
    });
}

int RunTcpLine(const ServerOptions &options, const QString &listen)
{
    QHostAddress host;
    quint16 port = 0;
    QString error;
    if (!ParseTcpListen(listen, &host, &port, &error)) {
        std::fprintf(stderr, "corvane-sim: %s\n(see --help)\n", qPrintable(error));
        return 2;
    }
    TcpLine line(options, host, port);
    if (!line.Open(&error)) {
        std::fprintf(stderr, "corvane-sim: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(line.Path()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace sim
