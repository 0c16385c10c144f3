// QTimers on a virtual millisecond clock.
//
// Real timer events of the registered timers are swallowed; step() delivers a
// timer event to the earliest due QTimer itself, so its timeout reaches every
// listener in connection order, exactly as a real tick would. Starts and
// restarts are seen through the timers' active and interval properties.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QTimer>
#include <QTimerEvent>

#include <functional>
#include <memory>
#include <vector>

class VirtualTimers : public QObject {
public:
    qint64 now = 0;

    quint32 tick() const { return quint32(quint64(now)); }

    void add(QTimer *timer)
    {
        auto e = std::make_unique<Entry>();
        Entry *raw = e.get();
        raw->timer = timer;
        raw->startedAt = now;
        raw->seq = ++m_seq;
        raw->activeNote = timer->bindableActive().addNotifier([this, raw] { started(raw); });
        raw->intervalNote = timer->bindableInterval().addNotifier([this, raw] { started(raw); });
        timer->installEventFilter(this);
        m_entries.push_back(std::move(e));
    }

    // When the timer runs out next, or -1 when it is off.
    qint64 dueAt(const QTimer *timer) const
    {
        for (const auto &e : m_entries) {
            if (e->timer == timer)
                return e->timer->isActive() ? e->startedAt + e->timer->interval() : -1;
        }
        return -1;
    }

    // Fires the earliest due timer if it is due at or before limit.
    bool step(qint64 limit)
    {
        Entry *next = nullptr;
        qint64 nextDue = 0;
        for (const auto &e : m_entries) {
            if (!e->timer || !e->timer->isActive())
                continue;
            const qint64 due = e->startedAt + e->timer->interval();
            if (!next || due < nextDue || (due == nextDue && e->seq < next->seq)) {
                next = e.get();
                nextDue = due;
            }
        }
        if (!next || nextDue > limit)
            return false;
        if (nextDue > now)
            now = nextDue;
        const quint64 seqBefore = next->seq;
        QTimer *timer = next->timer;
        m_firing = timer;
        QTimerEvent ev(timer->timerId());
        QCoreApplication::sendEvent(timer, &ev);
        m_firing = nullptr;
        // A repeating timer that nobody restarted runs on from its due time.
        if (next->timer && next->timer->isActive() && next->seq == seqBefore) {
            next->startedAt = nextDue;
            next->seq = ++m_seq;
        }
        return true;
    }

    void runUntil(qint64 t)
    {
        while (step(t)) {
        }
        if (t > now)
            now = t;
    }

    // Runs until done() holds or no timer is due by limit; returns done().
    bool runUntil(const std::function<bool()> &done, qint64 limit)
    {
        while (!done()) {
            if (!step(limit))
                return done();
        }
        return true;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer && watched != m_firing) {
            for (const auto &e : m_entries) {
                if (e->timer == watched)
                    return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Entry {
        QPointer<QTimer> timer;
        qint64 startedAt = 0;
        quint64 seq = 0;
        QPropertyNotifier activeNote;
        QPropertyNotifier intervalNote;
    };

    void started(Entry *e)
    {
        if (e->timer && e->timer->isActive()) {
            e->startedAt = now;
            e->seq = ++m_seq;
        }
    }

    std::vector<std::unique_ptr<Entry>> m_entries;
    QObject *m_firing = nullptr;
    quint64 m_seq = 0;
};
