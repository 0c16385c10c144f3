/*
 * Turns a module's registers into a backup document, and a document's communication settings back
 * into a line to connect on. ReadModule reads the communication run first, because the module-wide
 * settings, the ID and the temperature are all cut out of it; each remaining setting costs one
 * more request. LineOf sends nothing and works on values already read.
 */
#include "whole/modulereader.h"

#include "module/registers.h"
#include "module/valuetext.h"

namespace whole {

using backup::Scope;
using backup::Setting;
using backup::Settings;

namespace {

// address, baud, module temperature, ID, stop bits, parity
constexpr quint16 kCommRun = module::reg::StationAddress;
// Both ends count: 0x0023 - 0x001E + 1 = 6 registers.
constexpr int kCommRunLength = module::reg::Parity - module::reg::StationAddress + 1;

// Module-scope settings are left out because they come with the communication run and cost no
// request of their own. This must match the loop in ReadModule, or the progress would not end at
// its total.
int RunRequests()
{
    int n = 0;
    for (const Setting &s : Settings())
        n += s.scope() == Scope::Module ? 0 : 1;
    return n;
}

// A null setting stands for the communication run, which belongs to no single setting.
QString Context(const Setting *s, int station)
{
    const QString what = s ? s->name() : QStringLiteral("the communication settings, ID and device-temp");
    return QStringLiteral("reading %1 from station %2").arg(what).arg(station);
}

} // namespace

int ReadModuleRequests() { return 1 + RunRequests(); }

// *doc is written only after the last read has succeeded, so a failure leaves it as the caller
// passed it. A reply of the wrong length counts as a failure too.
bool ReadModule(connection::Connection &c, backup::Document *doc, connection::Error *error, const Progress &progress)
{
    const int total = ReadModuleRequests();
    const int station = c.settings().station;
    auto fail = [&](const Setting *s) {
        *error = connection::InContext(*error, Context(s, station));
        return false;
    };
    QVector<quint16> comm;
    if (!c.read(kCommRun, kCommRunLength, &comm, error) || comm.size() != kCommRunLength)
        return fail(nullptr);
    int done = 1;
    if (progress)
        progress(done, total);

    QVector<QVector<quint16>> raws;
    for (const Setting &s : Settings()) {
        if (s.scope() == Scope::Module) {
            // FromRegisters gets the runs without names, so there must be one entry per setting,
            // in the order of Settings(). The address of a module-scope setting must lie inside
            // the communication run, since it indexes comm.
            raws.append(QVector<quint16>{comm.at(backup::Address(s, 0) - kCommRun)});
            continue;
        }
        QVector<quint16> run;
        if (!c.read(backup::Address(s, 0), backup::Count(s), &run, error) || run.size() != backup::Count(s))
            return fail(&s);
        raws.append(run);
        if (progress)
            progress(++done, total);
    }
    const backup::Document read = backup::FromRegisters(raws);
    doc->values = read.values;
    doc->station = station;
    doc->moduleId = comm.at(module::reg::HardwareId - kCommRun);
    // The register is signed: 0xFFF6 has to become -10 before it is turned into text, not 65526.
    doc->deviceTemp = module::TemperatureText(qint16(comm.at(module::reg::ModuleTemperature - kCommRun)));
    return true;
}

connection::Settings LineOf(const backup::Document &doc, const connection::Settings &base)
{
    connection::Settings s = base;
    // Gives -1 for a setting that is unknown or that the document lacks, and the checks below then
    // keep base's parity, stop bits and station.
    auto raw = [&doc](const char *item) -> int {
        const Setting *setting = backup::FindSetting(QString::fromLatin1(item));
        const backup::Value *v = setting ? doc.find(*setting, 0) : nullptr;
        return v ? v->raw : -1;
    };
    const int baud = module::BaudRateOfCode(raw("baud"));
    if (baud > 0)
        s.baud = baud;
    const int parity = raw("parity");
    if (parity >= 0 && parity < module::ParityEntries().size()) // another code keeps base's
        s.parity = module::ParityLetterOfCode(parity);
    const int stop = raw("stop");
    if (stop >= 0)
        s.stopBits = stop == 0 ? 1 : 2; // a PC sends 1.5 as 2
    const int address = raw("address");
    if (address > 0)
        s.station = address & 0xFF;
    return s;
}

} // namespace whole
