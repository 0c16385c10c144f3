#include "widgets/startupreport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace widgets {

qint64 MonotonicNs()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

qint64 ResidentKb()
{
#ifdef Q_OS_LINUX
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
#endif
    return -1;
}

namespace {

class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget *w) : QObject(w) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            std::printf("window_painted_monotonic_ns=%lld\n", static_cast<long long>(MonotonicNs()));
            std::fflush(stdout);
            watched->removeEventFilter(this);
            QTimer::singleShot(300, QCoreApplication::instance(), [] {
                std::printf("resident_kb_window=%lld\n", static_cast<long long>(ResidentKb()));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }
};

} // namespace

void ReportStartupOf(QWidget *window)
{
    if (qEnvironmentVariableIntValue("CORVANE_STARTUP_REPORT") == 1)
        new FirstPaint(window);
    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT");
    if (shot.isEmpty())
        return;
    int at = 1500;
    for (const QString &name :
         qEnvironmentVariable("CORVANE_SCREENSHOT_CLICKS").split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QTimer::singleShot(at, window, [window, name] {
            if (auto *b = window->findChild<QAbstractButton *>(name))
                b->click();
        });
        at += 1500;
    }
    QTimer::singleShot(at + 500, window, [window, shot] {
        const bool saved = window->grab().save(shot, "PNG");
        std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(shot));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

} // namespace widgets
