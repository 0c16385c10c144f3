// corvane-cli backup [FILE]: every setting and the identity of the module as
// a JSON document.
#include "cli/commands/wholecommands.h"

#include "backup/files.h"
#include "cli/output/progress.h"
#include "whole/modulereader.h"

#include <QDateTime>

namespace commands {

int RunBackup(const connection::Settings &line, const QString &file, const QString &toolVersion)
{
    const bool toStandardOutput = file.isEmpty() || file == QLatin1String("-");
    // The file before the port: an output that cannot be one (a FIFO with no
    // reader would block for ever) is refused before the port is taken.
    backup::OutputFile out;
    QString why;
    if (!toStandardOutput && !out.open(file, &why))
        return Fail({output::FileFailed, 0, QStringLiteral("cannot write %1: %2").arg(file, why)});

    connection::Error e;
    const std::unique_ptr<connection::Connection> opened = OpenLine(line, &e);
    if (!opened)
        return Fail(e);
    connection::Connection &c = *opened;
    backup::Document doc;
    bool ok = false;
    {
        output::Progress progress(QStringLiteral("reading the module"));
        ok = whole::ReadModule(c, &doc, &e, [&progress](int done, int total) { progress.update(done, total); });
    }
    if (!ok) {
        e.message += QStringLiteral("; nothing written");
        return Fail(e);
    }
    doc.tool = toolVersion;
    doc.time = QDateTime::currentDateTimeUtc();
    doc.connection = connection::Describe(line);
    const QByteArray json = doc.ToJson();

    if (toStandardOutput) {
        output::PrintOut(QString::fromUtf8(json));
        return output::StandardOutputOk(&e) ? 0 : Fail(e);
    }
    // All or nothing: an old file stays as it was until the new one is complete.
    if (!out.commit(json, &why))
        return Fail({output::FileFailed, 0, QStringLiteral("cannot write %1: %2").arg(file, why)});
    std::fprintf(stderr, "backed up module ID %d (station %d, %d settings) to %s\n", doc.moduleId, doc.station,
                 int(doc.values.size()), qPrintable(file));
    return 0;
}

Runner AddBackup(CLI::App &app, Globals &g)
{
    auto file = std::make_shared<std::string>();
    CLI::App *sub = app.add_subcommand("backup", "Save every setting and the identity of the module as a JSON file");
    sub->add_option("FILE", *file, "Where to write the backup (default: standard output)")->type_name("FILE");
    sub->footer(
        "Reads the communication settings (address, baud, parity, stop), every channel's\n"
        "input-type, enable, offset, conv-high, conv-low, error-output, k and b, every\n"
        "relay's relay-mode, relay-source, relay-high and relay-low, and the module's ID\n"
        "and device-temp, in 13 requests. The format is in docs/cli.md. A file is\n"
        "replaced only once the whole backup is read; FILE is a regular file (a FIFO\n"
        "or a device is refused before the port is opened: use standard output).\n"
        "\n"
        "Examples:\n"
        "  corvane-cli --port /dev/ttyUSB0 backup line3-module7.json\n"
        "  corvane-cli --port COM2 --baud 115200 --station 7 backup > module7.json");
    return [&g, file]() {
        connection::Settings s;
        connection::Error e;
        if (!MakeSettings(g, &s, &e))
            return Fail(e);
        return RunBackup(s, QString::fromStdString(*file), QStringLiteral("corvane-cli " CORVANE_VERSION));
    };
}

} // namespace commands
