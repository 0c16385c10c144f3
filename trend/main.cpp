// corvane-trend: the module's twelve temperatures as a live chart.
#include "trend/window/trendwindow.h"

#include <QApplication>
#include <QCommandLineParser>

namespace {

// --help and --version are answered before the window system is reached, so
// that they work without a display. Every other argument is left to Qt
// (-platform, -style).
void answerHelpOrVersion(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("The live temperature chart of a Corvane temperature transmitter module: the\n"
                       "twelve channels (and, if asked, the device temperature) read on a fixed\n"
                       "interval over a serial port or a Modbus TCP gateway, recorded to CSV\n"
                       "(the format of corvane-cli watch --csv) and exported as PNG or SVG.\n"
                       "\n"
                       "Ports are named COM1, COM2, ...: port n is the n-th device of the port\n"
                       "table, CORVANE_PORTS (device paths separated by ':') or the host's serial\n"
                       "ports in natural order. The connection bar's settings are kept per user."));
    const QCommandLineOption help = p.addHelpOption();
    const QCommandLineOption version = p.addVersionOption();
    p.parse(arguments);
    if (!p.isSet(help) && !p.isSet(version))
        return;
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-trend"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    if (p.isSet(help))
        p.showHelp(0);
    p.showVersion();
}

} // namespace

int main(int argc, char **argv)
{
    answerHelpOrVersion(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-trend"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("corvane-trend"));
    window::TrendWindow w;
    w.show();
    return app.exec();
}
