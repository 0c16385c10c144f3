// Program entry: raises the start-up flag and shows the splash, which brings
// up the main window. The program ends when the main window closes (or when
// the splash is clicked away before it brought the main window up).
//
// Two environment variables serve the project's scripts and benchmarks, never
// the user: CORVANE_SCREENSHOT=<file.png> saves a picture of the main window
// once it is up (after clicking the buttons named, blank-separated, in
// CORVANE_SCREENSHOT_CLICKS) and then quits; CORVANE_STARTUP_REPORT=1 prints when the
// splash first reached the screen and the resident memory with the main window
// open, and then quits.
#include "app/appicon.h"
#include "app/mainwindow.h"
#include "app/splash.h"
#include "master/portlock.h"
#include "serial/hostsio.h"
#include "widgets/helpfirst.h"
#include "widgets/language.h"
#include "widgets/startupreport.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {

// What --help says, without a display as with one.
const QString kDescription = QStringLiteral(
    "The configuration and test window for the Corvane temperature transmitter\n"
    "module (12 channels, 6 relays), a Modbus RTU slave on a serial port.\n"
    "\n"
    "Ports are named COM1, COM2, ...: port n is the n-th device of the port\n"
    "table, CORVANE_PORTS (device paths separated by ':') or the host's serial\n"
    "ports in natural order. The port panel's settings are kept per user.");

} // namespace

int main(int argc, char **argv)
{
    widgets::AnswerHelpOrVersion(argc, argv, QStringLiteral("corvane"), QStringLiteral(CORVANE_VERSION), kDescription);
    QApplication application(argc, argv);
    widgets::SetUpLanguage(QStringLiteral("corvane"), {QStringLiteral("corvane"), QStringLiteral("corvane-widgets")});
    // The fixed page is laid out for Qt's own style; a desktop theme's wider
    // margins would cut captions.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setWindowIcon(app::AppIcon());

    const QString screenshot = qEnvironmentVariable("CORVANE_SCREENSHOT");
    const bool startupReport = qEnvironmentVariableIntValue("CORVANE_STARTUP_REPORT") != 0;

    HostSio sio;
    // One program holds a port at a time, also against root and other paths.
    sio.setOpenCheck([](int handle, const QString &path) { return connection::LockOpenDevice(handle, path, nullptr); });
    QPointer<app::frmMain> mainWindow;

    app::StartupPending = true;
    QPointer<app::frmSplash> splash = new app::frmSplash;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->ShowMainWindow = [&] {
        auto *w = new app::frmMain(&sio);
        w->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(w, &app::frmMain::Unloaded, &application, &QCoreApplication::quit, Qt::QueuedConnection);
        mainWindow = w;
        w->show();
        if (!screenshot.isEmpty()) {
            // Buttons named in CORVANE_SCREENSHOT_CLICKS are clicked one after
            // the other, each after the previous reply had time to come.
            const QStringList clicks =
                qEnvironmentVariable("CORVANE_SCREENSHOT_CLICKS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
            int at = 800;
            for (const QString &name : clicks) {
                QTimer::singleShot(at, w, [w, name] {
                    if (auto *b = w->findChild<QPushButton *>(name))
                        b->click();
                });
                at += 800;
            }
            // Fonts and the first layout settle within a few event rounds.
            QTimer::singleShot(at + 400, w, [w, screenshot] {
                const bool saved = w->grab().save(screenshot, "PNG");
                std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "could not save",
                             qPrintable(screenshot));
                QCoreApplication::exit(saved ? 0 : 1);
            });
        }
        if (startupReport) {
            QTimer::singleShot(300, w, [] {
                std::printf("resident_kb_main_window=%lld\n", static_cast<long long>(widgets::ResidentKb()));
                std::printf("language=%s catalogs=%d\n", qPrintable(widgets::LanguageCode(widgets::WindowLanguage())),
                            widgets::LoadedCatalogs());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
    };
    if (startupReport) {
        QObject::connect(splash, &app::frmSplash::FirstPainted, [] {
            std::printf("splash_painted_monotonic_ns=%lld\n", static_cast<long long>(widgets::MonotonicNs()));
            std::fflush(stdout);
        });
    }
    splash->show();
    const int rc = application.exec();
    // The windows go before the serial layer that the main window's port uses.
    delete mainWindow.data();
    delete splash.data();
    return rc;
}
