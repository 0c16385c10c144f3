// corvane-trend: the module's twelve temperatures as a live chart.
#include "trend/window/trendwindow.h"
#include "widgets/helpfirst.h"
#include "widgets/language.h"

#include "widgets/startupreport.h"
#include <QApplication>

namespace {

// What --help says, without a display as with one.
const QString kDescription = QStringLiteral(
    "The live temperature chart of a Corvane temperature transmitter module: the\n"
    "twelve channels (and, if asked, the device temperature) read on a fixed\n"
    "interval over a serial port or a Modbus TCP gateway, recorded to CSV\n"
    "(the format of corvane-cli watch --csv) and exported as PNG or SVG.\n"
    "\n"
    "Ports are named COM1, COM2, ...: port n is the n-th device of the port\n"
    "table, CORVANE_PORTS (device paths separated by ':') or the host's serial\n"
    "ports in natural order. The connection bar's settings are kept per user.");

} // namespace

int main(int argc, char **argv)
{
    widgets::AnswerHelpOrVersion(argc, argv, QStringLiteral("corvane-trend"), QStringLiteral(CORVANE_VERSION),
                                 kDescription);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane-trend"));
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("corvane-trend"));
    widgets::SetUpLanguage(QStringLiteral("corvane-trend"),
                           {QStringLiteral("corvane-trend"), QStringLiteral("corvane-widgets")});
    window::TrendWindow w;
    widgets::ReportStartupOf(&w);
    w.show();
    return app.exec();
}
