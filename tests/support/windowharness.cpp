/*
 * Drives the application's main window in-process, the way a user would: tests set controls by
 * name, click buttons and read back the monitor text. Construction sets the port table, then
 * builds the serial layer, then the window that holds a raw pointer to it. Actions such as open()
 * and exchange() go through click(), which runs the button's directly connected handlers before it
 * returns. Whatever arrives later needs the event loop, which waitUntil() turns while it polls a
 * condition.
 */
#include "support/windowharness.h"

#include "support/hostport.h"

#include "master/portlock.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

namespace e2e {

WindowHarness::WindowHarness(const QStringList &devices)
{
    UsePorts(devices);
    // Checked before the window is built, since its settings file path is made from this
    // directory.
    if (!m_dir.isValid())
        qFatal("no temporary directory for the window's settings");
    m_sio = std::make_unique<HostSio>();
    // Installed before the window gets the serial layer, so the check is in place for whatever the
    // window opens.
    m_sio->setOpenCheck([](int handle, const QString &path) { return connection::LockOpenDevice(handle, path, nullptr); });
    m_window = std::make_unique<app::frmMain>(m_sio.get(),
                                              RigOptions(messages, m_dir.filePath(QStringLiteral("corvane.ini"))));
}

WindowHarness::~WindowHarness()
{
    // The window closes its port before the serial layer goes.
    m_window.reset();
    m_sio.reset();
}

QStringList WindowHarness::messageTexts() const
{
    QStringList out;
    for (const Message &m : messages)
        out << m.text;
    return out;
}

bool WindowHarness::open(int port, int baud, int stopPos, int parityPos)
{
    QComboBox *ports = list(QStringLiteral("ComboPort"));
    // findText matches the whole entry by default, so COM1 does not pick COM10. A port or rate
    // that is not listed ends the call before the button is clicked.
    const int p = ports->findText(QStringLiteral("COM%1").arg(port));
    if (p < 0)
        return false;
    ports->setCurrentIndex(p);
    QComboBox *rates = list(QStringLiteral("Combt"));
    const int r = rates->findText(QString::number(baud));
    if (r < 0)
        return false;
    rates->setCurrentIndex(r);
    select(QStringLiteral("StopBit"), stopPos);
    select(QStringLiteral("Parity"), parityPos);
    click(QStringLiteral("cmdOpenPort"));
    // The window's own port state decides the result; what click() returned is not looked at.
    return m_window->oComm && m_window->oComm->PortOpen();
}

void WindowHarness::close() { click(QStringLiteral("cmdClosePort")); }

QLineEdit *WindowHarness::box(const QString &name) const { return FindControl<QLineEdit>(*m_window, name); }
QComboBox *WindowHarness::list(const QString &name) const { return FindControl<QComboBox>(*m_window, name); }
QPushButton *WindowHarness::button(const QString &name) const { return FindControl<QPushButton>(*m_window, name); }

void WindowHarness::setText(const QString &name, const QString &text) { box(name)->setText(text); }
QString WindowHarness::text(const QString &name) const { return box(name)->text(); }
void WindowHarness::select(const QString &name, int position) { list(name)->setCurrentIndex(position); }
int WindowHarness::position(const QString &name) const { return list(name)->currentIndex(); }

QString WindowHarness::entry(const QString &name) const
{
    const QComboBox *l = list(name);
    // With no entry selected the result is empty, even where an editable list shows typed text.
    return l->currentIndex() < 0 ? QString() : l->currentText();
}

bool WindowHarness::click(const QString &name)
{
    QPushButton *b = button(name);
    // A click on a disabled button does nothing in Qt, so the test is told by false instead.
    if (!b->isEnabled())
        return false;
    b->click();
    return true;
}

// The condition is tested before the deadline, so even a timeout of 0 tests it. It can run many
// times and should not change what it looks at.
bool WindowHarness::waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    for (;;) {
        if (pred())
            return true;
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents returns as soon as nothing is pending; the short sleep keeps the loop from
        // spinning.
        QThread::msleep(1);
    }
}

void WindowHarness::settle(int ms)
{
    // A condition that never holds makes the wait last the full time while events are still
    // handled.
    waitUntil([] { return false; }, ms);
}

QString WindowHarness::monitor() const { return m_window->MonitorText(); }

QStringList WindowHarness::frames(const QString &prefix) const
{
    const QStringList lines = monitor().split(QStringLiteral("\r\n"));
    QStringList out;
    // A frame is the line after one that equals prefix exactly: with prefix "A", the lines "A",
    // "01 03", "A" give just "01 03", as the last "A" has no line after it.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == prefix)
            out << lines[i + 1];
    }
    return out;
}

bool WindowHarness::exchange(const QString &name, int timeoutMs)
{
    // Counted before the click, so that something received while the click is still being handled
    // is not missed. The first increase ends the wait.
    const int before = received();
    if (!click(name))
        return false;
    return waitUntil([&] { return received() > before; }, timeoutMs);
}

} // namespace e2e
