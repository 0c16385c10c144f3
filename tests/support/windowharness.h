// The main window over the host's serial layer, for end-to-end tests on real
// ptys with real timers.
//
//   e2e::SimProcess sim(e2e::SimulatorProgram(), {});
//   QVERIFY2(sim.start(), qPrintable(sim.error()));
//   e2e::WindowHarness h({sim.path()});     // port 1 is the sim's pty
//   QVERIFY(h.open(1, 9600));
//   h.select("CHx", 0);
//   QVERIFY2(h.exchange("Command30"), qPrintable(h.monitor()));
//   QCOMPARE(h.entry("IN_Type"), QStringLiteral("PT100三线"));
//
// The port table (CORVANE_PORTS) is set to the given devices, the window keeps
// its two saved values in an INI file of its own, and its message boxes are
// collected in messages instead of being shown. A control that the window does
// not have ends the test run with a fatal message naming it.
#pragma once

#include "app/mainwindow.h"
#include "serial/hostsio.h"
#include "support/framebytes.h"
#include "support/windowrig.h"

#include <QCoreApplication>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace e2e {

// Prefixes of the monitor's frame lines.
inline const QString kSent = QStringLiteral("发送: ");
inline const QString kReceived = QStringLiteral("接收: ");

class WindowHarness {
public:
    // devices: port n is devices[n - 1].
    explicit WindowHarness(const QStringList &devices);
    ~WindowHarness();
    WindowHarness(const WindowHarness &) = delete;
    WindowHarness &operator=(const WindowHarness &) = delete;

    app::frmMain &window() { return *m_window; }
    QVector<Message> messages;
    QStringList messageTexts() const;

    // --- port panel
    // Picks "COM<port>", the Combt entry of baud and the StopBit and Parity
    // positions, clicks "打开"; true when the port is then open.
    bool open(int port = 1, int baud = 9600, int stopPos = 0, int parityPos = 0);
    void close();

    // --- controls by object name
    QLineEdit *box(const QString &name) const;
    QComboBox *list(const QString &name) const;
    QPushButton *button(const QString &name) const;
    void setText(const QString &box, const QString &text);
    QString text(const QString &box) const;
    void select(const QString &list, int position);
    int position(const QString &list) const;
    QString entry(const QString &list) const; // the selected entry's text, empty for none
    // Clicks the button; false (and no click) when it is disabled.
    bool click(const QString &button);

    // --- time
    // Runs the event loop until pred holds or timeoutMs passed; pred's last result.
    bool waitUntil(const std::function<bool()> &pred, int timeoutMs);
    // Runs the event loop for ms (for a reply that must not come).
    void settle(int ms);

    // --- exchanges, as the monitor box logs them
    QString monitor() const;
    // The frame lines after each kSent or kReceived line, oldest first.
    QStringList frames(const QString &prefix) const;
    // In the window's language (the tests of the texts run it in English too).
    int received() const { return int(frames(QCoreApplication::translate("Monitor", "接收: ")).size()); }
    // Clicks the button and waits until the monitor logs one more received
    // frame (it does so after the reply has been decoded). False on a refused
    // click or when no frame came within timeoutMs.
    bool exchange(const QString &button, int timeoutMs = 5000);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<HostSio> m_sio;
    std::unique_ptr<app::frmMain> m_window;
};

} // namespace e2e
