// corvane-settings: the whole module in one window, read at line speed,
// edited in place, written, saved and compared.
#include "settings/window/settingswindow.h"
#include "widgets/connectionbar.h"
#include "widgets/helpfirst.h"
#include "widgets/language.h"
#include "widgets/linkoptions.h"
#include "widgets/startupreport.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

namespace {

// Used by both the early help answer and the parser, so the two describe the program in the same
// words.
const QString kDescription = QStringLiteral(
    "The Corvane module's settings in one window: every channel, relay and communication setting read at "
    "line speed, edited in place, written with a read-back, saved to and compared with backup files "
    "(the format of corvane-cli backup). With --port or --tcp the window opens connected; without, it "
    "opens not connected with the last connection filled in. What the status line says is written to "
    "stderr as well.");

QList<QCommandLineOption> Options()
{
    return widgets::LinkOptions() << QCommandLineOption(
               QStringLiteral("backup"),
               QStringLiteral("With --port or --tcp: once connected, read the whole module and save "
                              "it as found to FILE (as \"Save to file\" does), then go on."),
               QStringLiteral("FILE"));
}

} // namespace

int main(int argc, char **argv)
{
    // Before the window system: --help and --version work without a display.
    widgets::AnswerHelpOrVersion(argc, argv, QStringLiteral("corvane-settings"), QStringLiteral(CORVANE_VERSION),
                                 kDescription, Options());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-settings"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    // Lets a Linux desktop match the window to its desktop entry.
    QApplication::setDesktopFileName(QStringLiteral("corvane-settings"));

    QCommandLineParser p;
    p.setApplicationDescription(kDescription);
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions(Options());
    p.addOption(widgets::LanguageOption());
    // Ends the program itself on --help, --version or an unknown option, so the code below sees
    // only options the parser knows.
    p.process(app);
    // Done before the window is built, because a translated text is looked up at the moment tr()
    // is called.
    widgets::SetUpLanguage(QStringLiteral("corvane-settings"),
                           {QStringLiteral("corvane-settings"), QStringLiteral("corvane-widgets")});
    settingswindow::SettingsWindow w;
    // Starts from what the connection bar holds; the parser gets a pointer to this copy, and
    // setLink hands the result to the window further down.
    widgets::LinkSettings link = w.connectionBar()->settings();
    QString error;
    if (!widgets::ParseLinkOptions(p, &link, &error)) {
        std::fprintf(stderr, "corvane-settings: %s\n", qPrintable(error));
        return 1;
    }
    const QString backup = p.value(QStringLiteral("backup"));
    // Without a link option nothing connects at the start, so the backup would have no read to
    // wait for.
    if (!backup.isEmpty() && !widgets::LinkGiven(p)) {
        std::fprintf(stderr, "corvane-settings: --backup needs --port or --tcp\n");
        return 1;
    }
    // The status line on stderr too: a window started from a terminal or a
    // script leaves a record of what its link did.
    QObject::connect(&w, &settingswindow::SettingsWindow::messageShown, &w, [](const QString &text) {
        if (!text.isEmpty()) {
            std::fprintf(stderr, "corvane-settings: %s\n", qPrintable(text));
            std::fflush(stderr);
        }
    });
    if (!backup.isEmpty()) {
        // The first connection's whole read goes to the file; later ones do not.
        auto *once = new QObject(&w);
        QObject::connect(&w, &settingswindow::SettingsWindow::connectionChanged, once, [&w](bool connected) {
            if (connected)
                w.readAll();
        });
        QObject::connect(&w, &settingswindow::SettingsWindow::readFinished, once, [&w, once, backup] {
            // The path is captured by value and the window by reference, which holds because the
            // window outlives its child.
            w.saveTo(backup);
            // Deferred, since this lambda is still running on behalf of the object being deleted.
            once->deleteLater();
        });
    }
    w.setLink(link);
    widgets::ReportStartupOf(&w);
    w.show();
    if (widgets::LinkGiven(p))
        QTimer::singleShot(0, &w, &settingswindow::SettingsWindow::connectLink);
    return app.exec();
}
