// corvane-sim: the Corvane module on a virtual serial port.
#include "module/registers.h"
#include "sim/image.h"
#include "sim/server.h"
#include "sim/tcpline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {

// The limits and times in this text are typed out, not taken from the constants that the code
// uses, so a change to one of them has to be made here as well.
const char kDescription[] =
    "Simulates a Corvane temperature transmitter module (12 channels, 6 relays),\n"
    "a Modbus RTU slave, on a pty that it creates or on a real serial port.\n"
    "\n"
    "The first line on stdout is the path that clients open (the pty's device,\n"
    "e.g. /dev/pts/4, or the --device path); everything else goes to the log.\n"
    "The log holds every frame received (RX) and sent (TX) with a time stamp,\n"
    "and why a frame was ignored or refused.\n"
    "\n"
    "The module answers its own station address and station 00, functions 03,\n"
    "06 and 16 (the five runs of twelve channel registers); exception 01 for\n"
    "another function, 02 for a register outside the map, 03 for a wrong\n"
    "quantity, length or value, 04 for a communication reset outside its window.\n"
    "A written station address, baud rate, parity or stop bits is stored and\n"
    "takes effect at restart: the restart command (register 0x0025), or a power\n"
    "cycle (send SIGHUP). For 2 s after power-up (start, restart, SIGHUP) the\n"
    "communication reset (register 0x0109), sent at 9600 8N1 to station 00 or\n"
    "the module's address, returns the module to 9600 8N1, station 1.\n"
    "\n"
    "On a pty the module reads the client's line settings (tcgetattr) when a\n"
    "frame arrives and ignores the frame when they differ from its own, as a\n"
    "module at another rate never sees a valid frame. The baud rate and the stop\n"
    "bits carry over a pty; the parity does NOT (Even and None look the same:\n"
    "the kernel drops the parity-enable bit on a pty), so on a pty the module\n"
    "answers a client at any parity. A module at 1.5 stop bits answers clients\n"
    "at 2. On a real port (--device) the port itself is set to the module's\n"
    "settings (9600 8N1 during the power-up window), and parity counts.\n"
    "\n"
    "With --tcp the modules sit behind a Modbus TCP gateway: many clients at\n"
    "once, their requests served in turn on the one line; a unit id with no\n"
    "module gets exception 0B; a client that leaves a frame unfinished for 1 s,\n"
    "or sends nothing for --idle-timeout seconds, is dropped.\n"
    "\n"
    "SIGTERM and SIGINT stop it and remove the --link symlink.";

// Reads one whole-number option into out. An option that was not given counts as success and
// leaves out alone, so the value that the caller put there is the default. On failure out is also
// left alone and error holds the message, which lets calls be chained with && and keeps the
// message of the first one that fails.
bool parseInt(const QCommandLineParser &p, const QString &name, int lo, int hi, int &out, QString &error)
{
    // isSet is false for an option that merely has a default in the option table. The "5" given
    // there for --turnaround therefore does not come through here; the value already in
    // ServerOptions stands.
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const QString text = p.value(name);
    // The base follows the prefix: "0x1F" is 31, while "010" is read as decimal 10 and not as
    // octal. A number too large for an int clears ok, so it is refused below like any other wrong
    // text.
    const int v =
        text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok, 10);
    if (!ok || v < lo || v > hi) {
        error = QStringLiteral("--%1 %2: expected a whole number from %3 to %4").arg(name, text).arg(lo).arg(hi);
        return false;
    }
    out = v;
    return true;
}

} // namespace

// Fills one ServerOptions from the command line, checks it, and then serves either TCP or a serial
// line. The checks share ok and error: once one fails, the later ones are skipped, so the user
// sees the first problem. The exit status is 2 for a wrong command line, 1 when the serial side
// cannot be opened, and otherwise what the serving call returns.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));

    QCommandLineParser p;
    p.setApplicationDescription(QString::fromUtf8(kDescription));
    p.addHelpOption();
    p.addVersionOption();
    // Options with a value name take an argument; those without one are switches that are read
    // with isSet further down.
    p.addOptions({
        {QStringLiteral("link"),
         QStringLiteral("Make PATH a symlink to the pty (replaces an old symlink, never a file)."),
         QStringLiteral("PATH")},
        {QStringLiteral("device"),
         QStringLiteral("Serve on this serial port instead of a pty (a second USB adapter, a null-modem cable)."),
         QStringLiteral("PATH")},
        {QStringLiteral("baud"),
         QStringLiteral("The module's baud rate: %1 (default 9600).")
             .arg(module::BaudRateEntries().join(QLatin1Char(' '))),
         QStringLiteral("RATE"), QStringLiteral("9600")},
        {QStringLiteral("parity"), QStringLiteral("The module's parity: none, odd or even (default none)."),
         QStringLiteral("P"), QStringLiteral("none")},
        {QStringLiteral("stop"), QStringLiteral("The module's stop bits: 1, 1.5 or 2 (default 1)."),
         QStringLiteral("N"), QStringLiteral("1")},
        {QStringLiteral("address"),
         QStringLiteral(
             "The module's station address, 1 to 254 (default 1). A list (1,5) puts one module per address on the "
             "line, each with its own state and hardware ID (+1 for each), all answering station 00 at once."),
         QStringLiteral("N[,N...]"), QStringLiteral("1")},
        {QStringLiteral("hardware-id"),
         QStringLiteral("The number in the hardware ID register, 0 to 65535 (default 23100)."), QStringLiteral("N")},
        {QStringLiteral("image"),
         QStringLiteral("Start from the register values in FILE, one \"ADDRESS VALUE\" a line (decimal or 0x hex): "
                        "settings and the hardware ID, taken raw, also values the module would refuse as a write."),
         QStringLiteral("FILE")},
        {QStringLiteral("log"), QStringLiteral("Write the log to FILE (created or emptied) instead of stderr."),
         QStringLiteral("FILE")},
        {QStringLiteral("turnaround"),
         QStringLiteral("Milliseconds between the end of a request and the reply (default 5)."), QStringLiteral("MS"),
         QStringLiteral("5")},
        {QStringLiteral("ignore-own-echo"),
         QStringLiteral("Ignore a frame equal to the last reply within 1 s: a client whose tty echoes (ECHO left on) "
                        "sends each reply back.")},
        {QStringLiteral("echo-requests"),
         QStringLiteral("Fault of the line: send every request back at once, as an RS-485 adapter that hears itself "
                        "does (with --no-reply: the echo alone).")},
        {QStringLiteral("twice"),
         QStringLiteral("Fault of the line: send every reply again MS after it (0: right after it), as a repeater or "
                        "a second module on the same address does."),
         QStringLiteral("MS")},
        {QStringLiteral("no-reply"), QStringLiteral("Fault: never reply (requests are still carried out).")},
        {QStringLiteral("delay"), QStringLiteral("Fault: wait MS more before each reply."), QStringLiteral("MS")},
        {QStringLiteral("bad-crc"), QStringLiteral("Fault: send replies with a wrong CRC.")},
        {QStringLiteral("exception"),
         QStringLiteral("Fault: answer every request with exception CODE (1 to 255) and carry nothing out."),
         QStringLiteral("CODE")},
        {QStringLiteral("garbage"),
         QStringLiteral("Fault: send N noise bytes in front of each reply (with --no-reply: instead of it)."),
         QStringLiteral("N")},
        {QStringLiteral("bursts"), QStringLiteral("Fault: split each reply into N bursts."), QStringLiteral("N")},
        {QStringLiteral("burst-gap"),
         QStringLiteral("Silence between bursts in ms (default 150, more than the tool's 100 ms quiet time)."),
         QStringLiteral("MS")},
        {QStringLiteral("reply-station"),
         QStringLiteral("Fault: replies carry station address N (0 to 255) with a correct CRC."), QStringLiteral("N")},
        {QStringLiteral("tcp"),
         QStringLiteral("Serve Modbus TCP on [HOST:]PORT (loopback by default; port 0 picks a free one) instead of a "
                        "serial line; the first line on stdout is HOST:PORT."),
         QStringLiteral("HOST:PORT")},
        {QStringLiteral("idle-timeout"),
         QStringLiteral("Modbus TCP: drop a client that sends nothing for S seconds, 0 never (default 60); one that "
                        "leaves a frame unfinished is dropped after 1 s."),
         QStringLiteral("S")},
        {QStringLiteral("refuse-blocks"),
         QStringLiteral("Fault: answer a read of more than one register with exception 02.")},
        {QStringLiteral("ignore-writes"), QStringLiteral("Fault: acknowledge writes without storing them.")},
        {QStringLiteral("fault-count"),
         QStringLiteral("Apply the faults to the first N replies only, then answer normally (default: all)."),
         QStringLiteral("N")},
        {QStringLiteral("fault-after"),
         QStringLiteral(
             "Answer the first N replies normally, then apply the faults (a module that stops answering halfway)."),
         QStringLiteral("N")},
    });
    // Ends the program by itself for --help, --version, an unknown option or a missing argument,
    // so the code below sees a command line that could be parsed.
    p.process(app);

    QString error;
    sim::ServerOptions o;
    o.device = p.value(QStringLiteral("device"));
    o.link = p.value(QStringLiteral("link"));
    o.logFile = p.value(QStringLiteral("log"));

    // hardwareId starts from the configuration's own default, which survives when the option is
    // absent. It is an int because parseInt writes an int; the narrowing comes after the range
    // check.
    int baud = 9600, hardwareId = o.module.hardwareId, value = 0;
    // The chain stops at the first bad option. The options after it are then not read at all,
    // which does no harm because nothing is served once ok is false.
    bool ok = parseInt(p, QStringLiteral("baud"), 1, 1000000, baud, error)
              && parseInt(p, QStringLiteral("hardware-id"), 0, 65535, hardwareId, error)
              && parseInt(p, QStringLiteral("turnaround"), 0, 60000, o.turnaroundMs, error)
              && parseInt(p, QStringLiteral("idle-timeout"), 0, 86400, o.idleTimeoutS, error)
              && parseInt(p, QStringLiteral("delay"), 0, 600000, o.faults.extraDelayMs, error)
              && parseInt(p, QStringLiteral("garbage"), 0, 4096, o.faults.garbageBytes, error)
              && parseInt(p, QStringLiteral("bursts"), 1, 256, o.faults.bursts, error)
              && parseInt(p, QStringLiteral("burst-gap"), 0, 60000, o.faults.burstGapMs, error)
              && parseInt(p, QStringLiteral("fault-count"), 0, 1 << 30, o.faults.count, error)
              && parseInt(p, QStringLiteral("fault-after"), 0, 1 << 30, o.faults.after, error);
    // The code goes through value because parseInt fills an int. The isSet test matters: without
    // it an absent option would overwrite the field with the 0 that value starts from.
    if (ok && p.isSet(QStringLiteral("exception"))) {
        ok = parseInt(p, QStringLiteral("exception"), 1, 255, value, error);
        o.faults.exceptionCode = quint8(value);
    }
    // Station 0 is a valid choice here, so whether the option was given has to come from isSet and
    // cannot be told from the number.
    if (ok && p.isSet(QStringLiteral("reply-station"))) {
        ok = parseInt(p, QStringLiteral("reply-station"), 0, 255, value, error);
        o.faults.replyStation = quint8(value);
    }
    o.faults.noReply = p.isSet(QStringLiteral("no-reply"));
    o.ignoreOwnEcho = p.isSet(QStringLiteral("ignore-own-echo"));
    o.echoRequests = p.isSet(QStringLiteral("echo-requests"));
    if (ok && p.isSet(QStringLiteral("twice")))
        ok = parseInt(p, QStringLiteral("twice"), 0, 60000, o.twiceAfterMs, error);
    // Zero is a real setting of --twice (repeat at once), so the fault counts as on from 0
    // upwards. The default of twiceAfterMs must be negative, or --tcp would be refused without
    // --twice.
    if (ok && p.isSet(QStringLiteral("tcp")) && (o.echoRequests || o.twiceAfterMs >= 0)) {
        error = QStringLiteral("--echo-requests and --twice are faults of a serial line; they do not go with --tcp");
        ok = false;
    }
    o.faults.badCrc = p.isSet(QStringLiteral("bad-crc"));

    // One module at station 1 when --address is absent, so front() further down has an element.
    std::optional<QVector<quint8>> addresses = QVector<quint8>{1};
    if (ok && p.isSet(QStringLiteral("address"))) {
        // The parser writes its own message. A list that it accepts holds at least one address,
        // because an empty text fails as a number.
        addresses = sim::ParseAddressList(p.value(QStringLiteral("address")), &error);
        ok = addresses.has_value();
    }
    // The range given to parseInt merely bounds the number; this looks it up in the module's list.
    // A rate of 12345 passes the first test and is refused here.
    if (ok && module::BaudCodeOf(baud) < 0) {
        error = QStringLiteral("--baud %1: the module has no such rate").arg(baud);
        ok = false;
    }
    // Lower case makes "Even" and "EVEN" acceptable; the error message below then shows the
    // lowered text.
    const QString parity = p.value(QStringLiteral("parity")).toLower();
    const QString stop = p.value(QStringLiteral("stop"));
    if (ok && parity != QLatin1String("none") && parity != QLatin1String("odd") && parity != QLatin1String("even")) {
        error = QStringLiteral("--parity %1: expected none, odd or even").arg(parity);
        ok = false;
    }
    if (ok && stop != QLatin1String("1") && stop != QLatin1String("1.5") && stop != QLatin1String("2")) {
        error = QStringLiteral("--stop %1: expected 1, 1.5 or 2").arg(stop);
        ok = false;
    }
    if (ok && !o.device.isEmpty() && !o.link.isEmpty()) {
        error = QStringLiteral("--link makes a link to the pty; it does not go with --device");
        ok = false;
    }
    // Needs every fault field filled in, so it has to stay below the assignments above. An empty
    // text means that the chosen faults also work over TCP; any other text becomes the start of
    // the message.
    if (ok && p.isSet(QStringLiteral("tcp")) && !sim::FaultGate::SerialOnly(o.faults).isEmpty()) {
        error = QStringLiteral("%1; it does not go with --tcp").arg(sim::FaultGate::SerialOnly(o.faults));
        ok = false;
    }
    // Asked with isSet, because an explicit value equal to the default could not be told from an
    // absent option.
    if (ok && !p.isSet(QStringLiteral("tcp")) && p.isSet(QStringLiteral("idle-timeout"))) {
        error = QStringLiteral("--idle-timeout drops Modbus TCP clients; it goes with --tcp");
        ok = false;
    }
    if (ok && p.isSet(QStringLiteral("tcp")) && (!o.device.isEmpty() || !o.link.isEmpty())) {
        error = QStringLiteral("--tcp serves a TCP port; it does not go with --device or --link");
        ok = false;
    }
    if (ok && p.isSet(QStringLiteral("image"))) {
        // Read after the checks above, so a contradiction among those options is reported without
        // touching the file. The values just travel in the module configuration here; the
        // ModuleModel constructor applies them after its defaults, so in the stored registers an
        // image value wins over --baud, --parity, --stop and --address.
        const std::optional<sim::RegisterImage> image = sim::LoadImage(p.value(QStringLiteral("image")), &error);
        if (image)
            o.module.image = *image;
        else
            error = QStringLiteral("--image %1").arg(error);
        ok = image.has_value();
    }
    if (ok && !p.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument %1").arg(p.positionalArguments().first());
        ok = false;
    }
    // The one way out for a wrong command line. Nothing has been opened or printed on stdout yet,
    // so a script that waits for the path gets an end of file and status 2.
    if (!ok) {
        std::fprintf(stderr, "corvane-sim: %s\n(see --help)\n", qPrintable(error));
        return 2;
    }
    // From here on the texts are known to be valid, so the last branch of each choice below stands
    // for the one remaining word: "none" for the parity, "2" for the stop bits.
    o.module.line.baud = baud;
    o.module.line.parity = parity == QLatin1String("odd")    ? sim::Parity::Odd
                           : parity == QLatin1String("even") ? sim::Parity::Even
                                                             : sim::Parity::None;
    o.module.line.stop = stop == QLatin1String("1")     ? sim::StopBits::One
                         : stop == QLatin1String("1.5") ? sim::StopBits::OneAndHalf
                                                        : sim::StopBits::Two;
    // The first address belongs to the main configuration and the rest become further modules:
    // "1,5,9" gives address 1 and moreAddresses 5 and 9. With a single address mid(1) is empty.
    o.module.address = addresses->front();
    o.moreAddresses = addresses->mid(1);
    // Loses nothing, since parseInt has limited the number to 0..65535.
    o.module.hardwareId = quint16(hardwareId);
    o.module.refuseBlockReads = p.isSet(QStringLiteral("refuse-blocks"));
    o.module.ignoreWrites = p.isSet(QStringLiteral("ignore-writes"));
    // Leaves before a Server exists, so TCP mode opens no pty and no port device.
    if (p.isSet(QStringLiteral("tcp")))
        return sim::RunTcpLine(o, p.value(QStringLiteral("tcp")));

    sim::Server server(o);
    if (!server.Open(&error)) {
        std::fprintf(stderr, "corvane-sim: %s\n", qPrintable(error));
        return 1;
    }
    // Printed after Open, when the path exists. The flush is needed because stdout is block
    // buffered when it goes to a pipe; without it a script that reads the first line would wait
    // until the simulator ends.
    std::printf("%s\n", qPrintable(server.Path()));
    std::fflush(stdout);
    return server.Run();
}
