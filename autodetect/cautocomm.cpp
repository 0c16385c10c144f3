#include "autodetect/cautocomm.h"

#include "modbus/frameview.h"
#include "modbus/linetime.h"
#include "serial/ccomm.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

namespace {

// The scan opens every port at 8N1.
constexpr modbus::Framing kScanFraming{};

qint64 ceilDiv(qint64 num, qint64 den) { return (num + den - 1) / den; }

QVector<int> ParseRateList()
{
    QVector<int> rates;
    const QStringList pieces =
        QStringLiteral("300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200").split(QLatin1Char(','));
    for (const QString &piece : pieces)
        rates.append(piece.toInt());
    return rates;
}

} // namespace

cAutoComm::cAutoComm(QObject *parent) : QObject(parent), m_rates(RateList()) { }

cAutoComm::~cAutoComm() { Release(); }

const QVector<int> &cAutoComm::RateList()
{
    static const QVector<int> rates = ParseRateList();
    return rates;
}

void cAutoComm::Release()
{
    const bool running = Running();
    if (m_timer) {
        disconnect(m_timer, nullptr, this, nullptr);
        if (running)
            m_timer->stop();
        // A timer that the owner has started again is in the owner's use.
        if (!m_timer->isActive()) {
            m_timer->setTimerType(Qt::TimerType(m_lentTimerType));
            m_timer->setInterval(m_lentInterval);
        }
    }
    if (m_comm) {
        disconnect(m_comm, nullptr, this, nullptr);
        if (running && m_portOpenedHere && m_comm->PortOpen())
            m_comm->CloseComm();
    }
    m_portOpenedHere = false;
    m_timer = nullptr;
    m_comm = nullptr;
}

void cAutoComm::InitComm(cComm *oFrmComm, QTimer *oFrmTimer, const QByteArray &arrSendBuff)
{
    Release();
    if (oFrmComm)
        oFrmComm->CloseComm();
    if (oFrmTimer) {
        m_lentInterval = oFrmTimer->interval();
        m_lentTimerType = int(oFrmTimer->timerType());
        oFrmTimer->stop();
        // The reply waits are only a little longer than the serial object's
        // report delay; a coarse timer could end them up to 5% early.
        oFrmTimer->setTimerType(Qt::PreciseTimer);
        oFrmTimer->setInterval(kStartIntervalMs);
    }
    m_comm = oFrmComm;
    m_timer = oFrmTimer;
    if (m_comm) {
        connect(m_comm, &cComm::OnComm, this, &cAutoComm::oComm_OnComm);
        connect(m_comm, &cComm::OnSend, this, &cAutoComm::oComm_OnSend);
    }
    if (m_timer)
        connect(m_timer, &QTimer::timeout, this, &cAutoComm::oTimer_Timer);
    m_request = arrSendBuff;
    m_detectState = Idle;
    m_comPort = 0;
    m_baudIndex = -1;
    m_ended = false;
    m_portOpenedOnce = false;
}

void cAutoComm::StartAutoDetect()
{
    m_detectState = NextAttemptDue;
    m_comPort = 0;
    m_baudIndex = -1;
    m_ended = false;
    m_portOpenedOnce = false;
    if (m_timer)
        m_timer->start();
}

bool cAutoComm::CheckCRC(const QByteArray &Data, int Nums) { return CheckFrameCRC(Data, Nums); }

void cAutoComm::GetCRC(const QByteArray &Data, int Nums, quint8 &crcL, quint8 &crcH)
{
    CalcCRC16(Data, Nums, crcL, crcH);
}

QString cAutoComm::GetHEXString(const QByteArray &bData) { return BytesToHexText(bData); }

HexTextResult cAutoComm::GetByteArrForHexString(const QString &inHexString, QChar Delimiter)
{
    return HexTextToBytes(inHexString, Delimiter);
}

int cAutoComm::Baudrate() const
{
    if (m_baudIndex < 0 || m_baudIndex >= m_rates.size())
        return 0;
    return m_rates[m_baudIndex];
}

int cAutoComm::ReplyWait(int rate) const
{
    const int quiet = m_comm ? m_comm->QuietTime() : 100;
    return ReplyWaitMs(rate, int(m_request.size()), ExpectedReplyBytes(m_request), quiet, cComm::kPollIntervalMs);
}

int cAutoComm::ReplyWaitMs(int rate, int requestBytes, int replyBytes, int quietMs, int pollMs)
{
    if (pollMs < 1)
        pollMs = 1;
    if (quietMs < 0)
        quietMs = 0;
    // The last byte is stored by the first poll at or after its arrival; the
    // report needs quiet strictly longer than quietMs, counted in whole polls.
    const qint64 reportMs = pollMs + qint64(quietMs / pollMs + 1) * pollMs;
    qint64 lineMs = 0;
    if (rate > 0) {
        // Request and reply back to back, and the module's frame gap between them.
        const int chars = int(qMin<qint64>(qint64(qMax(0, requestBytes)) + qMax(0, replyBytes), 1 << 30));
        const qint64 lineUs =
            modbus::FrameMicroseconds(rate, kScanFraming, chars) + modbus::FrameGapMicroseconds(rate, kScanFraming);
        lineMs = ceilDiv(lineUs, 1000);
    }
    return int(qMin<qint64>(lineMs + kModuleTurnaroundMs + reportMs, 1 << 30));
}

int cAutoComm::ExpectedReplyBytes(const QByteArray &request)
{
    const modbus::FrameView view(request);
    const std::optional<quint16> quantity = view.value();
    if (quantity && view.functionByte() == modbus::code(modbus::Function::ReadHoldingRegisters)) {
        // A quantity out of range gets a 5-byte exception answer.
        return *quantity >= 1 && *quantity <= 125 ? 5 + 2 * *quantity : 5;
    }
    return qMax(8, int(request.size()));
}

void cAutoComm::Restart(int intervalMs)
{
    if (!m_timer)
        return;
    m_timer->stop();
    m_timer->setInterval(intervalMs);
    m_timer->start();
}

void cAutoComm::oComm_OnComm()
{
    // Only a running scan acts on reports, and only on bytes that are still
    // waiting: a report due for bytes already taken (or thrown away at the
    // start of an attempt) is no answer.
    if (!Running() || !m_comm || m_comm->DataLen() == 0)
        return;
    Restart(kSettleMs);
    m_detectState = DataReported;
}

void cAutoComm::oComm_OnSend(const QByteArray &SendBytes) { Q_UNUSED(SendBytes); }

void cAutoComm::oTimer_Timer()
{
    if (!m_timer)
        return;
    m_timer->stop();
    if (m_ended)
        return;
    switch (m_detectState) {
    case NextAttemptDue:
        TickNextAttempt();
        break;
    case WaitingForReply:
        TickReplyWaitOver();
        break;
    case DataReported:
        TickDataReported();
        break;
    default:
        break;
    }
}

void cAutoComm::FinishScan()
{
    m_ended = true;
    // The owner may destroy the engine here; nothing may follow.
    emit AllOK();
}

void cAutoComm::TickNextAttempt()
{
    const int lastIndex = int(m_rates.size()) - 1;
    if (m_baudIndex >= lastIndex || m_comPort == 0) {
        m_baudIndex = -1;
        ++m_comPort;
        m_portOpenedOnce = false;
        if (m_comPort > kLastPort) {
            FinishScan();
            return;
        }
    }
    ++m_baudIndex;
    const int port = m_comPort;
    const int rate = m_rates[m_baudIndex];
    QPointer<cAutoComm> self(this);
    emit StartDetect(port, rate);
    if (!self)
        return;

    int result = cComm::OpenFailed;
    if (m_comm) {
        m_comm->CloseComm();
        m_portOpenedHere = false;
        QCoreApplication::processEvents();
        if (!self)
            return;
    }
    if (m_comm)
        result = m_comm->OpenComm(port, rate, 0, 0);

    if (result == cComm::Opened && m_comm->PortOpen()) {
        m_portOpenedOnce = true;
        m_portOpenedHere = true;
        // Bytes from before this request cannot answer it.
        if (m_comm->DataLen() > 0)
            m_comm->GetData();
        m_comm->SendData(m_request);
        QCoreApplication::processEvents();
        if (!self)
            return;
        m_detectState = WaitingForReply;
        Restart(ReplyWait(rate));
        return;
    }

    emit EndDetect(port, rate, false);
    if (!self)
        return;
    // A rate that the serial object cannot set, on a port that exists, costs
    // only that rate; a port that never opened is left at once.
    const bool rateOnly = result == cComm::NoBaudCode || m_portOpenedOnce;
    if (!rateOnly)
        m_baudIndex = lastIndex;
    Restart(kNextAttemptMs);
    m_detectState = NextAttemptDue;
}

void cAutoComm::TickReplyWaitOver()
{
    if (m_comm)
        m_comm->CloseComm();
    m_portOpenedHere = false;
    Restart(kNextAttemptMs);
    m_detectState = NextAttemptDue;
    emit EndDetect(m_comPort, Baudrate(), false);
}

void cAutoComm::TickDataReported()
{
    const int port = m_comPort;
    const int rate = Baudrate();
    // The handler gets its own copy, so that it outlives the engine.
    const QByteArray reply = m_comm ? m_comm->GetData() : QByteArray();
    m_continue = false;
    if (m_comm)
        m_comm->CloseComm();
    m_portOpenedHere = false;

    QPointer<cAutoComm> self(this);
    emit RecvData(port, rate, reply, m_continue);
    if (!self)
        return;
    emit EndDetect(port, rate, true);
    if (!self)
        return;
    if (!m_continue) {
        FinishScan();
        return;
    }
    Restart(kNextAttemptMs);
    m_detectState = NextAttemptDue;
}
