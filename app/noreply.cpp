#include "app/noreply.h"

#include "autodetect/cautocomm.h"
#include "modbus/frame.h"
#include "modbus/linetime.h"
#include "serial/ccomm.h"
#include "serial/global.h"

#include <QTimer>

namespace app {

int ReplyTimeMs(int replyBytes, int baud, const modbus::Framing &framing)
{
    // The margin covers the module's turnaround and the poll and quiet time
    // before the window sees the first byte.
    return int(qMin<qint64>(qint64(modbus::FrameMilliseconds(baud, framing, replyBytes)) + kReplyMarginMs, 1 << 30));
}

modbus::Framing FramingOf(const cComm &comm)
{
    const cComm::CommSetting &s = comm.Setting();
    modbus::Framing f;
    f.parity = (s.ParityCode & Global::kParityMask) == Global::P_NONE  ? modbus::Parity::None
               : (s.ParityCode & Global::kParityMask) == Global::P_ODD ? modbus::Parity::Odd
                                                                       : modbus::Parity::Even;
    f.stop = (s.StopBitsCode & Global::kStopBitsMask) ? modbus::StopHalves::Two : modbus::StopHalves::One;
    return f;
}

NoReplyWatch::NoReplyWatch(QTimer *timer, const cComm *comm, TickCounter tick, QObject *parent)
    : QObject(parent), m_timer(timer), m_comm(comm), m_tick(std::move(tick))
{
    if (m_timer) {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, &NoReplyWatch::Check);
    }
}

void NoReplyWatch::Arm(const QByteArray &request)
{
    if (!m_comm || !m_timer)
        return;
    m_replyTimeMs = ReplyTimeMs(cAutoComm::ExpectedReplyBytes(request), Global::CodeToBaud(m_comm->Setting().BaudCode),
                                FramingOf(*m_comm));
    m_sentTick = m_tick();
    m_rxCountAtSend = m_comm->RxCount();
    m_armed = true;
    m_timer->start(m_replyTimeMs);
}

void NoReplyWatch::Disarm()
{
    m_armed = false;
    if (m_timer)
        m_timer->stop();
}

void NoReplyWatch::Check()
{
    if (!m_armed || !m_comm)
        return;
    if (m_comm->RxCount() != m_rxCountAtSend) {
        Disarm();
        return;
    }
    const quint32 waited = m_tick() - m_sentTick;
    if (waited < quint32(m_replyTimeMs)) {
        // Ran out early by the clock the window keeps: wait the rest.
        m_timer->start(int(quint32(m_replyTimeMs) - waited));
        return;
    }
    Disarm();
    emit NoReply(int(qMin<quint32>(waited, 1u << 30)));
}

} // namespace app
