// Notices a request that gets no byte back: the reply time follows the line
// (the reply's line time at the port's settings plus a fixed margin). The timer
// is lent by the window and the clock is the window's tick counter, so tests
// fire the timer and move the clock instead of waiting.
#pragma once

#include "modbus/linetime.h"
#include "serial/siolib.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <functional>

class QTimer;
class cComm;

namespace app {

// Time to carry replyBytes characters at baud with this framing, in whole
// milliseconds rounded up (modbus/linetime.h), plus kReplyMarginMs.
constexpr int kReplyMarginMs = 500;
int ReplyTimeMs(int replyBytes, int baud, const modbus::Framing &framing);

// The framing of the open port's settings (the window always uses 8 data bits).
modbus::Framing FramingOf(const cComm &comm);

class NoReplyWatch : public QObject {
    Q_OBJECT
public:
    // timer: single shot, owned by the caller; comm: whose received count tells
    // whether the line spoke.
    NoReplyWatch(QTimer *timer, const cComm *comm, TickCounter tick, QObject *parent = nullptr);

    // Starts waiting for the reply to the frame just sent on comm's port.
    void Arm(const QByteArray &request);
    void Disarm();
    bool Armed() const { return m_armed; }
    int ReplyTime() const { return m_replyTimeMs; }

signals:
    // No byte came within the reply time; waitedMs since the request.
    void NoReply(int waitedMs);

private slots:
    void Check();

private:
    QPointer<QTimer> m_timer;
    const cComm *m_comm;
    TickCounter m_tick;
    bool m_armed = false;
    quint32 m_sentTick = 0;
    quint32 m_rxCountAtSend = 0;
    int m_replyTimeMs = 0;
};

} // namespace app
