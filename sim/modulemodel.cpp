/*
 * Plays the module behind a register map. Addressed filters a frame by length, CRC, station and
 * line settings, and Handle passes it on to read, writeOne or writeMany, which build the reply.
 * Settings live in stored_ by register address, while measured values are computed on demand from
 * the clock, the simulated process and those settings. activeLine_ and activeAddress_ are separate
 * from the stored ones and follow them at a restart or a communication reset. Relays are
 * recomputed after handled frames and on Tick, and events_ gathers log texts until TakeEvents.
 */
#include "sim/modulemodel.h"

#include "module/registers.h"
#include "modbus/frame.h"
#include "modbus/frameview.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <memory>

namespace sim {

namespace {

using namespace module;

constexpr double kPi = 3.14159265358979323846;

using modbus::FrameView;
using modbus::Function;

constexpr quint8 kRead = modbus::code(Function::ReadHoldingRegisters);
constexpr quint8 kWriteOne = modbus::code(Function::WriteSingleRegister);
constexpr quint8 kWriteMany = modbus::code(Function::WriteMultipleRegisters);

// High byte first, the order of registers in a Modbus frame.
void put16(QByteArray &b, quint16 v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}

// Values out of a register's range stick at its ends; a value that is not a
// number at all (a K or B that makes the NTC formula meaningless) reads 0.
qint16 clamp16(double v)
{
    // Tested first because std::clamp lets NaN through and rounding it gives no defined number.
    // Infinities need no test; they clamp to an end.
    if (std::isnan(v))
        return 0;
    return qint16(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

quint16 clampU16(double v)
{
    if (std::isnan(v))
        return 0;
    return quint16(std::lround(std::clamp(v, 0.0, 65535.0)));
}

// Groups the input types that share a formula. Two-wire and three-wire sensors of one kind read
// alike here.
enum class Kind { Rtd100, Rtd1000, Thermocouple, Resistance, Ntc, Signal, Unknown };

Kind KindOf(int position)
{
    switch (position) {
    case kTypePT100ThreeWire:
    case kTypePT100TwoWire:
        return Kind::Rtd100;
    case kTypePT1000ThreeWire:
    case kTypePT1000TwoWire:
        return Kind::Rtd1000;
    case kTypeRes:
        return Kind::Resistance;
    case kTypeNtc:
        return Kind::Ntc;
    default:
        if (IsVoltageOrCurrentPosition(position))
            return Kind::Signal;
        if (position >= kTypeFirstThermocouple && position <= kTypeLastThermocouple)
            return Kind::Thermocouple;
        // For this kind the callers fall back to the error output or to 0.
        return Kind::Unknown;
    }
}

// Thermocouples K, J, R, S, T, E, B, N in list order: mean sensitivity in
// µV/°C and the usable range.
struct TcRow {
    double uvPerC, lo, hi;
};
// Indexed by position minus kTypeFirstThermocouple, so the fifth row, T, serves
// kTypeFirstThermocouple + 4. The order must follow the input type list; a longer list without new
// rows would read zeros.
const TcRow kTc[kTypeLastThermocouple - kTypeFirstThermocouple + 1] = {
    {41, -200, 1372}, {52, -210, 1200}, {11, -50, 1768}, {10, -50, 1768},
    {43, -200, 400},  {68, -200, 1000}, {8, 0, 1820},    {37, -200, 1300}};

// The NTC that is fitted to NTC channels: 10 kΩ at 25 °C, B 3950.
constexpr double kNtcR25 = 10000.0;
// The constructor also writes this value and kNtcR25 into the B and K registers, so an untouched
// NTC channel converts its resistance back to the temperature it came from.
constexpr double kNtcBeta = 3950.0;
constexpr double kT25 = 298.15;

// The Callendar-Van Dusen equation for platinum; its cubic term applies below 0 °C. At 0 °C the
// result is r0, and with r0 = 100 it is about 138.5 ohms at 100 °C.
double PtResistance(double r0, double t)
{
    constexpr double A = 3.9083e-3, B = -5.775e-7, C = -4.183e-12;
    double r = r0 * (1 + A * t + B * t * t);
    if (t < 0)
        r += r0 * C * (t - 100) * t * t * t;
    return r;
}

// Signal ranges of the voltage and current types, in mV or mA.
struct SignalRange {
    double lo, hi;
};
SignalRange RangeOf(int position)
{
    switch (position) {
    case kTypeMinus100mV:
        return {-100, 100};
    case kType500mV:
        return {0, 500};
    case kType1V:
        return {0, 1000};
    case kType2V:
        return {0, 2000};
    default:
        return {4, 20}; // 4~20mA
    }
}

// Per channel: input type (list position), enable code, conversion range (tenths),
// offset (tenths) and the process that is wired to it.
struct ChannelDefault {
    int type;
    quint8 enable;
    qint16 convLower, convUpper;
    qint16 offset;
    // The first four describe a sine in °C around base, with its period in seconds and phase in
    // radians. fraction is the middle position of a signal within its range, 0 to 1.
    double base, amplitude, periodS, phase, fraction;
    // False stands for an open input, which then reads the error output or an end value.
    bool sensor;
};
const ChannelDefault kChannelDefaults[kChannels] = {
    {kTypePT100ThreeWire, 7, 0, 1000, 0, 23.5, 0.6, 240, 0.0, 0.40, true},           // room
    {kTypePT100ThreeWire, 6, 0, 1000, 5, 24.8, 0.9, 180, 1.1, 0.50, true},           // heated bench
    {kTypePT1000ThreeWire, 5, 0, 1000, 0, 4.2, 0.4, 300, 2.0, 0.45, true},           // cold store
    {kTypeFirstThermocouple, 4, 0, 1000, 0, 352.0, 15.0, 120, 0.5, 0.55, true},      // K, furnace
    {kTypeFirstThermocouple + 1, 3, 0, 1000, -12, 180.0, 4.0, 200, 3.0, 0.60, true}, // J, oven
    {kTypeFirstThermocouple + 4, 2, 0, 1000, 0, -18.5, 1.2, 150, 4.0, 0.35, true},   // T, freezer
    {kTypePT100ThreeWire, 7, 0, 1000, 0, 25.0, 0.0, 100, 0.0, 0.50, false},          // nothing connected
    {kTypeNtc, 6, 0, 1000, 0, 36.6, 1.5, 90, 5.0, 0.50, true},                       // NTC
    {kTypePT100TwoWire, 5, 0, 1000, 0, 60.0, 2.0, 260, 0.3, 0.50, true},             // water
    {kTypeMinus100mV, 1, -1000, 1000, 0, 25.0, 0.5, 110, 1.7, 0.62, true},           // ±100 mV bridge
    {kType4to20mA, 7, 0, 1000, 0, 25.0, 0.5, 170, 2.4, 0.35, true},                  // level 0..100.0
    {kType2V, 6, -200, 800, 0, 25.0, 0.5, 230, 0.9, 0.55, true},                     // 0..2 V
};

struct RelayDefault {
    // Mode 0 is the alarm, 1 the temperature control. A source of 0 means the remote switch,
    // otherwise it is the channel number counted from 1. The limits are in tenths.
    quint8 mode, source;
    qint16 upper, lower;
};
const RelayDefault kRelayDefaults[kRelays] = {
    {0, 1, 300, 100},   // alarm on CH1 outside 10.0..30.0
    {1, 4, 3600, 3400}, // furnace heater on CH4, 340.0..360.0
    {0, 7, 1000, 0},    // alarm on the channel without sensor: on
    {0, 0, 0, 0},       // remote control
    {0, 8, 375, 350},   // alarm on the NTC, 35.0..37.5
    {1, 2, 255, 240},   // heater on CH2, 24.0..25.5
};

// Five registers that only the port scan reads: channels and relays, firmware.
const quint16 kProbe[5] = {0x0C06, 0x0110, 0x0000, 0x0000, 0x0000};

} // namespace

// Fills the registers with defaults, lays the image over them and then starts the power-up window.
// An empty clock is replaced by a timer that counts from construction; a caller can pass its own
// clock to control time.
ModuleModel::ModuleModel(const ModuleConfig &config, Clock clock)
    : clock_(std::move(clock)),
      hardwareId_(config.hardwareId),
      refuseBlockReads_(config.refuseBlockReads),
      ignoreWrites_(config.ignoreWrites),
      activeLine_(config.line),
      activeAddress_(config.address)
{
    if (!clock_) {
        // Shared ownership keeps the timer alive as long as the function, and copies of the
        // function read the same timer.
        auto t = std::make_shared<QElapsedTimer>();
        t->start();
        clock_ = [t] { return t->elapsed(); };
    }
    stored_[reg::StationAddress] = config.address;
    // BaudCode is negative for a rate outside the list; without the max, -1 would be stored as
    // 65535.
    stored_[reg::BaudRate] = quint16(std::max(0, config.line.BaudCode()));
    stored_[reg::Parity] = quint16(config.line.parity);
    stored_[reg::StopBits] = quint16(config.line.stop);
    for (int ch = 0; ch < kChannels; ++ch) {
        const ChannelDefault &d = kChannelDefaults[ch];
        // The defaults name a position in the input type list, but the register holds the code of
        // that entry.
        stored_[Indexed16(reg::InputType, ch)] = InputTypes()[d.type].code;
        stored_[Indexed16(reg::ChannelEnable, ch)] = d.enable;
        stored_[Indexed16(reg::ConversionLower, ch)] = quint16(d.convLower);
        stored_[Indexed16(reg::ConversionUpper, ch)] = quint16(d.convUpper);
        stored_[Indexed16(reg::Offset, ch)] = quint16(d.offset);
        stored_[Indexed16(reg::ErrorOutput, ch)] = quint16(kFailureMarker);
        stored_[Indexed16(reg::KValue, ch)] = quint16(kNtcR25);
        stored_[Indexed16(reg::BValue, ch)] = quint16(kNtcBeta);
        process_[ch] = {d.base, d.amplitude, d.periodS, d.phase, d.fraction, d.sensor};
    }
    for (int r = 0; r < kRelays; ++r) {
        stored_[Indexed16(reg::RelayMode, r)] = kRelayDefaults[r].mode;
        stored_[Indexed16(reg::RelaySource, r)] = kRelayDefaults[r].source;
        stored_[Indexed16(reg::RelayUpper, r)] = quint16(kRelayDefaults[r].upper);
        stored_[Indexed16(reg::RelayLower, r)] = quint16(kRelayDefaults[r].lower);
    }
    // Comes after the defaults so that image values win, and takes them unchecked. The hardware ID
    // has its own member. The active line and address stay as configured, so image values for them
    // wait for a restart.
    for (auto it = config.image.cbegin(); it != config.image.cend(); ++it) {
        if (it.key() == reg::HardwareId)
            hardwareId_ = it.value();
        else
            stored_[it.key()] = it.value();
    }
    powerUpMs_ = now();
    // Last, because the relays depend on the registers and processes set above.
    updateRelays();
}

qint64 ModuleModel::now() const { return clock_(); }
double ModuleModel::seconds() const { return double(now()) / 1000.0; }

// --- frames ------------------------------------------------------------

QByteArray ModuleModel::HandleFrame(const QByteArray &frame) { return Handle(frame).reply; }

QByteArray ModuleModel::HandleFrame(const QByteArray &frame, const ObservedLine &seen)
{
    return Handle(frame, seen).reply;
}

namespace {
// Looks at length, function and register but not at the value; a wrong value is refused later by
// checkWrite, with an exception instead of silence.
bool IsCommReset(const QByteArray &f)
{
    const FrameView view(f);
    return view.size() == 8 && view.is(Function::WriteSingleRegister) && view.address() == reg::CommReset;
}
} // namespace

// Decides whether the module would react to the frame at all. The note is written just for a
// refusal, and nothing in the module changes, so it can be asked ahead of Handle.
bool ModuleModel::Addressed(const QByteArray &frame, const std::optional<ObservedLine> &seen, QString *note) const
{
    auto why = [note](const QString &s) {
        if (note)
            *note = s;
        return false;
    };
    // Station, function and two CRC bytes are the least a frame can have. Handle and the line
    // below rely on this when they dereference the first two bytes.
    if (frame.size() < 4)
        return why(QStringLiteral("ignored: too short for a frame"));
    if (!CheckFrameCRC(frame, int(frame.size())))
        return why(QStringLiteral("ignored: wrong CRC"));
    const quint8 station = *FrameView(frame).station();
    if (station != kAnyStation && station != activeAddress_)
        return why(
            QStringLiteral("ignored: for station %1, the module is station %2").arg(station).arg(activeAddress_));
    // Without seen the line settings are not compared. A mismatch has one exception: during the
    // power-up window a communication reset is also accepted at the reset settings, so a module
    // with unknown settings can be recovered.
    if (seen && !Hears(activeLine_, *seen)) {
        if (CommResetWindowOpen() && Hears(ResetLine(), *seen) && IsCommReset(frame))
            return true;
        return why(
            QStringLiteral("ignored: sent at %1, the module listens at %2").arg(seen->Text(), activeLine_.Text()));
    }
    return true;
}

ModuleModel::Outcome ModuleModel::Handle(const QByteArray &frame, const std::optional<ObservedLine> &seen)
{
    Outcome o;
    if (!Addressed(frame, seen, &o.note))
        return o;
    // Has to be worked out before the write, because a communication reset replaces activeLine_
    // and the comparison would then use the new settings.
    const bool atOwnLine = !seen || Hears(activeLine_, *seen);
    const quint8 function = *FrameView(frame).functionByte();
    switch (function) {
    case kRead:
        o = read(frame);
        break;
    case kWriteOne:
        o = writeOne(frame, atOwnLine);
        break;
    case kWriteMany:
        o = writeMany(frame);
        break;
    default:
        o.reply = exception(function, exc::IllegalFunction);
        o.note = QStringLiteral("function %1 unknown").arg(function);
        break;
    }
    // Set after the switch, since the handlers return a fresh Outcome that overwrites o.
    o.heard = true;
    // Makes a changed limit, source or switch act on the relays before the reply is handed back.
    updateRelays();
    return o;
}

// Takes the function byte and what follows it, and adds the station in front and the CRC behind.
// The station is the active address, so a request to station 00 is answered with the module's own.
QByteArray ModuleModel::reply(QByteArray pdu) const
{
    pdu.prepend(char(activeAddress_));
    return AppendCRC16(pdu);
}

QByteArray ModuleModel::exception(quint8 function, quint8 code) const
{
    QByteArray pdu;
    // The flag marks a refusal: function 0x03 comes back as 0x83.
    pdu.append(char(function | modbus::kExceptionFlag));
    pdu.append(char(code));
    return reply(pdu);
}

QByteArray ModuleModel::ExceptionReply(const QByteArray &frame, quint8 code) const
{
    // A frame too short to hold a function byte is answered as function 0.
    return exception(FrameView(frame).functionByte().value_or(0), code);
}

ModuleModel::Outcome ModuleModel::read(const QByteArray &f)
{
    Outcome o;
    const FrameView view(f);
    // Station, function, two address bytes, two count bytes and two CRC bytes make 8.
    if (view.size() != 8) {
        o.reply = exception(kRead, exc::IllegalValue);
        o.note = QStringLiteral("read request of %1 bytes").arg(f.size());
        return o;
    }
    const quint16 start = *view.address();
    const int count = *view.value();
    // At 125 registers the data takes 250 bytes, which still fits the one-byte length in the
    // reply.
    if (count < 1 || count > 125) {
        o.reply = exception(kRead, exc::IllegalValue);
        o.note = QStringLiteral("read of %1 registers").arg(count);
        return o;
    }
    if (refuseBlockReads_ && count > 1) {
        o.reply = exception(0x03, exc::IllegalAddress);
        o.note = QStringLiteral("fault: read of %1 registers refused").arg(count);
        return o;
    }
    QByteArray pdu;
    pdu.append(char(kRead));
    pdu.append(char(2 * count));
    for (int i = 0; i < count; ++i) {
        // An int, so that a read running past 0xFFFF reaches 0x10000 and is refused, where a
        // 16-bit address would wrap round to 0.
        const int address = start + i;
        const std::optional<quint16> v = address <= 0xFFFF ? ReadRegister(quint16(address)) : std::nullopt;
        // One unreadable register refuses the whole read; the values gathered so far are dropped.
        if (!v) {
            o.reply = exception(kRead, exc::IllegalAddress);
            o.note = QStringLiteral("register %1 cannot be read").arg(address, 4, 16, QLatin1Char('0'));
            return o;
        }
        put16(pdu, *v);
    }
    o.reply = reply(pdu);
    return o;
}

// Gives the exception code for a write that must be refused, or nullopt when it may go ahead. The
// address is judged before the value, and nothing is changed, so writeMany can test a whole run
// first.
std::optional<quint8> ModuleModel::checkWrite(quint16 address, quint16 value) const
{
    int index = 0;
    const Register *r = FindRegister(address, &index);
    if (!r || !r->write)
        return exc::IllegalAddress;
    // The signed reading, for the offset: 0xFF80 is -128 and passes, 0x0080 is 128 and is refused.
    const auto s = qint16(value);
    bool ok = true;
    switch (r->base) {
    case reg::StationAddress:
        ok = value >= 1 && value <= 254;
        break;
    case reg::BaudRate:
        ok = BaudRateOfCode(value) > 0;
        break;
    case reg::Parity:
    case reg::StopBits:
        ok = value <= 2;
        break;
    case reg::Restart:
        ok = value == kRestartCode;
        break;
    case reg::CommReset:
        ok = value == kCommResetCode;
        break;
    case reg::InputType:
        // The size test comes before the cast, which would otherwise let 0x0105 pass as code 0x05.
        ok = value <= 0xFF && FindInputType(quint8(value));
        break;
    case reg::ChannelEnable:
        ok = value < quint16(ChannelEnableEntries().size());
        break;
    case reg::Offset:
        ok = s >= -128 && s <= 127;
        break;
    case reg::RelayMode:
        ok = value < quint16(RelayModeEntries().size());
        break;
    case reg::RelaySource:
        ok = value < quint16(RelaySourceEntries().size());
        break;
    case reg::RelaySwitch:
        ok = value <= 1;
        break;
    case reg::BValue:
    case reg::KValue:
        // Both are divisors in the NTC formula of temperatureRegister.
        ok = value != 0;
        break;
    default:
        // Limits, conversion ranges and the other writable registers take any 16-bit value.
        break;
    }
    if (!ok)
        return exc::IllegalValue;
    return std::nullopt;
}

// Expects an address that checkWrite has accepted, because the register lookup below is
// dereferenced untested.
void ModuleModel::store(quint16 address, quint16 value)
{
    if (ignoreWrites_) {
        events_ << QStringLiteral("fault: write of %1 to register %2 not stored")
                       .arg(value)
                       .arg(address, 4, 16, QLatin1Char('0'));
        return;
    }
    int index = 0;
    const Register *r = FindRegister(address, &index);
    // Remote switches are kept apart from stored_, since a restart clears them while stored
    // settings survive.
    if (r->base == reg::RelaySwitch) {
        switch_[index] = value == 1;
        return;
    }
    stored_[address] = value;
    // These four get an event because the module keeps running on its active copies. Other
    // settings are read from stored_ at each use and so act at once.
    if (r->base == reg::StationAddress || r->base == reg::BaudRate || r->base == reg::Parity
        || r->base == reg::StopBits)
        events_ << QStringLiteral("%1 %2 stored; it takes effect at restart").arg(QLatin1String(r->name)).arg(value);
}

// Checks the write, then treats the communication reset and the restart as commands and stores
// anything else. The reply to an accepted write repeats the request.
ModuleModel::Outcome ModuleModel::writeOne(const QByteArray &f, bool heardAtOwnLine)
{
    Outcome o;
    const FrameView view(f);
    if (view.size() != 8) {
        o.reply = exception(kWriteOne, exc::IllegalValue);
        o.note = QStringLiteral("write request of %1 bytes").arg(f.size());
        return o;
    }
    const quint16 address = *view.address();
    const quint16 value = *view.value();
    if (const std::optional<quint8> refused = checkWrite(address, value)) {
        o.reply = exception(kWriteOne, *refused);
        o.note =
            *refused == exc::IllegalAddress
                ? QStringLiteral("register %1 cannot be written").arg(address, 4, 16, QLatin1Char('0'))
                : QStringLiteral("value %1 refused for register %2").arg(value).arg(address, 4, 16, QLatin1Char('0'));
        return o;
    }
    // Built before anything changes, so after a reset or restart the reply still carries the
    // station that was active when the request came. The five bytes are function, address and
    // value: 06 00 1E 00 05 for writing 5 to register 0x001E.
    const QByteArray echo = reply(f.mid(1, 5));
    if (address == reg::CommReset) {
        if (!CommResetWindowOpen()) {
            o.reply = exception(kWriteOne, exc::DeviceFailure);
            o.note =
                QStringLiteral("communication reset refused: more than %1 ms after power-up").arg(kCommResetWindowMs);
            return o;
        }
        o.reply = echo;
        // Unlike an ordinary write, the reset acts at once, so the stored and the active settings
        // change together and a later restart keeps them. Registers other than these four are left
        // as they are.
        stored_[reg::StationAddress] = kResetStationAddress;
        stored_[reg::BaudRate] = kResetBaudCode;
        stored_[reg::Parity] = kResetParityCode;
        stored_[reg::StopBits] = kResetStopCode;
        activeLine_ = ResetLine();
        activeAddress_ = kResetStationAddress;
        o.note = QStringLiteral("communication reset: now %1, station %2%3")
                     .arg(activeLine_.Text())
                     .arg(activeAddress_)
                     .arg(heardAtOwnLine ? QString() : QStringLiteral(" (heard at the reset settings)"));
        events_ << o.note;
        return o;
    }
    o.reply = echo;
    // Carried out as a command; the restart code itself is not stored.
    if (address == reg::Restart) {
        restart(QStringLiteral("restart command"));
        return o;
    }
    store(address, value);
    return o;
}

// Accepts a write that covers exactly one whole run, and stores all of its values or none.
ModuleModel::Outcome ModuleModel::writeMany(const QByteArray &f)
{
    Outcome o;
    auto refuse = [&](quint8 code, const QString &note) {
        o.reply = exception(kWriteMany, code);
        o.note = note;
        return o;
    };
    const FrameView view(f);
    // The shortest form has 9 bytes: station, function, address (2), count (2), byte count and CRC
    // (2). Passing this makes the dereferences below valid.
    if (view.size() < 9)
        return refuse(exc::IllegalValue, QStringLiteral("write request of %1 bytes").arg(f.size()));
    const quint16 start = *view.address();
    const int count = *view.value();
    const int bytes = *view.byteAt(6); // the data bytes that follow
    // The count, the byte count and the real length must agree: 12 registers need 24 data bytes
    // and a frame of 33.
    if (count < 1 || count > 123 || bytes != 2 * count || f.size() != 9 + bytes)
        return refuse(exc::IllegalValue,
                      QStringLiteral("write of %1 registers with %2 data bytes").arg(count).arg(bytes));
    int index = 0;
    const Register *r = FindRegister(start, &index);
    // The address must be the first of its run; one in the middle is found too, but with an index
    // other than 0.
    if (!r || !r->bulk || index != 0)
        return refuse(exc::IllegalAddress,
                      QStringLiteral("no run of twelve starts at register %1").arg(start, 4, 16, QLatin1Char('0')));
    if (count != r->count)
        return refuse(exc::IllegalValue,
                      QStringLiteral("%1 registers written to a run of %2").arg(count).arg(r->count));
    // The values follow the byte count; the length test above holds them all.
    const auto valueAt = [&view](int i) { return *view.wordAt(7 + 2 * i); };
    // Tests all values before the first is stored, so a refusal at the last register leaves the
    // earlier ones unchanged.
    for (int i = 0; i < count; ++i) {
        if (const std::optional<quint8> refused = checkWrite(quint16(start + i), valueAt(i)))
            return refuse(*refused, QStringLiteral("value %1 refused for register %2")
                                        .arg(valueAt(i))
                                        .arg(start + i, 4, 16, QLatin1Char('0')));
    }
    for (int i = 0; i < count; ++i)
        store(quint16(start + i), valueAt(i));
    // Function, start address and count; the data is not sent back.
    o.reply = reply(f.mid(1, 5));
    return o;
}

// --- power and communication settings -----------------------------------

void ModuleModel::restart(const QString &why)
{
    // An image can hold codes that have no entry. The result is then nullopt and the module stays
    // at its present line settings.
    const std::optional<LineSettings> line =
        LineSettings::FromCodes(stored_.value(reg::BaudRate), stored_.value(reg::Parity), stored_.value(reg::StopBits));
    if (line)
        activeLine_ = *line;
    // Keeps the low byte, so a stored address word of 0x012C (300) makes the module answer as
    // station 44.
    activeAddress_ = quint8(stored_.value(reg::StationAddress));
    powerUpMs_ = now();
    // Relays on the remote switch therefore go off in the update below. relay_ is not cleared, so
    // a temperature control between its limits keeps its state across the restart.
    switch_.fill(false);
    events_ << QStringLiteral("%1: now %2, station %3; communication reset accepted for %4 ms")
                   .arg(why, activeLine_.Text())
                   .arg(activeAddress_)
                   .arg(kCommResetWindowMs);
    updateRelays();
}

void ModuleModel::PowerCycle() { restart(QStringLiteral("power cycle")); }

// Counts from the last start or restart; the moment at exactly kCommResetWindowMs is already
// outside.
bool ModuleModel::CommResetWindowOpen() const { return now() - powerUpMs_ < kCommResetWindowMs; }

LineSettings ModuleModel::ListeningLine() const { return CommResetWindowOpen() ? ResetLine() : activeLine_; }

QStringList ModuleModel::TakeEvents()
{
    QStringList e;
    // The swap empties the member, so an event is handed out once.
    e.swap(events_);
    return e;
}

// --- live values ---------------------------------------------------------

double ModuleModel::ProcessTemperature(int ch) const
{
    const Process &p = process_[ch];
    // The first channel, 23.5 with amplitude 0.6 over 240 s, reaches its peak of 24.1 °C after 60
    // s and its low of 22.9 at 180 s.
    return p.base + p.amplitude * std::sin(2 * kPi * seconds() / p.periodS + p.phase);
}

double ModuleModel::fraction(int ch) const
{
    const Process &p = process_[ch];
    // Swings by 0.04 around the middle position with the channel's own period. Noise is in degrees
    // elsewhere, so it is scaled down to hundredths here, and the clamp keeps the signal inside
    // its range.
    const double f = p.fraction + 0.04 * std::sin(2 * kPi * seconds() / p.periodS + p.phase) + noise(ch) / 100.0;
    return std::clamp(f, 0.0, 1.0);
}

// Measurement noise: larger at the faster sampling rates; changes every 250 ms.
double ModuleModel::noise(int ch) const
{
    static const double kAmplitude[8] = {0, 0.30, 0.20, 0.15, 0.10, 0.06, 0.04, 0.02};
    const quint16 rate = stored_.value(Indexed16(reg::ChannelEnable, ch));
    // Mixes the channel and the 250 ms slot into a repeatable pseudo-random number, so reads
    // within one slot see the same noise and a driven clock gives the same values again. The
    // unsigned products may wrap.
    quint32 h = quint32(ch + 1) * 2654435761u ^ quint32(now() / 250) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The remainder is 0..2000, which becomes -1.0 to 1.0 before scaling. An enable code above 7,
    // possible from an image, takes entry 0 and has no noise.
    return kAmplitude[rate < 8 ? rate : 0] * (double(h % 2001) / 1000.0 - 1.0);
}

double ModuleModel::resistanceOhm(int ch) const
{
    const int type = InputTypePosition(quint8(stored_.value(Indexed16(reg::InputType, ch))));
    const double t = ProcessTemperature(ch) + noise(ch);
    switch (KindOf(type)) {
    case Kind::Rtd100:
        return PtResistance(100, t);
    case Kind::Rtd1000:
        return PtResistance(1000, t);
    case Kind::Ntc:
        // At 25 °C the exponent is 0 and the result 10000 ohms; it falls as the temperature rises.
        return kNtcR25 * std::exp(kNtcBeta * (1.0 / (t + 273.15) - 1.0 / kT25));
    case Kind::Resistance:
        return 470.0 + 25.0 * std::sin(2 * kPi * seconds() / process_[ch].periodS + process_[ch].phase);
    case Kind::Thermocouple:
        return 8.0;
    case Kind::Signal:
        return type == kType4to20mA ? 100.0 : 0.0; // the current input's shunt
    case Kind::Unknown:
        break;
    }
    return 0.0;
}

// Gives what the channel reports in tenths, for both register reads and relays. Measured kinds are
// limited to the range of the sensor, converted, and then shifted by the offset.
qint16 ModuleModel::temperatureRegister(int ch) const
{
    const qint16 errorOutput = stored16(Indexed16(reg::ErrorOutput, ch));
    // Returned before the offset is added, so the error output appears exactly as set.
    if (stored_.value(Indexed16(reg::ChannelEnable, ch)) == 0 || !process_[ch].sensor)
        return errorOutput;
    const int type = InputTypePosition(quint8(stored_.value(Indexed16(reg::InputType, ch))));
    const qint16 offset = stored16(Indexed16(reg::Offset, ch));
    double tenths = 0;
    switch (KindOf(type)) {
    case Kind::Rtd100:
    case Kind::Rtd1000:
        tenths = std::clamp(ProcessTemperature(ch) + noise(ch), -200.0, 850.0) * 10;
        break;
    case Kind::Thermocouple: {
        const TcRow &tc = kTc[type - kTypeFirstThermocouple];
        tenths = std::clamp(ProcessTemperature(ch) + noise(ch), tc.lo, tc.hi) * 10;
        break;
    }
    case Kind::Ntc: {
        // The module turns the resistance back into a temperature with its own K and B.
        const double k = stored_.value(Indexed16(reg::KValue, ch));
        const double b = stored_.value(Indexed16(reg::BValue, ch));
        const double r = resistanceOhm(ch);
        // The inverse of the formula in resistanceOhm, but with the registers' K and B. At 10000
        // ohms, K 10000 and B 3950 the logarithm is 0 and the result 250; K 5000 would give about
        // 102. A zero from an image may lead to infinity or NaN, which clamp16 absorbs.
        tenths = (1.0 / (std::log(r / k) / b + 1.0 / kT25) - 273.15) * 10;
        break;
    }
    case Kind::Resistance:
        tenths = resistanceOhm(ch) * 10;
        break;
    case Kind::Signal: {
        const double lo = stored16(Indexed16(reg::ConversionLower, ch));
        const double hi = stored16(Indexed16(reg::ConversionUpper, ch));
        // Maps the position in the signal range onto the conversion range: 0.35 of 0..1000 gives
        // 350. A lower value above the upper one simply makes the scale run backwards.
        tenths = lo + fraction(ch) * (hi - lo);
        break;
    }
    case Kind::Unknown:
        return errorOutput;
    }
    return clamp16(tenths + offset);
}

quint16 ModuleModel::rawRegister(int ch) const
{
    const int type = InputTypePosition(quint8(stored_.value(Indexed16(reg::InputType, ch))));
    if (stored_.value(Indexed16(reg::ChannelEnable, ch)) == 0)
        return 0;
    // An open input reads the top of the signed or unsigned range, and a current loop without
    // current reads 0.
    if (!process_[ch].sensor)
        return type == kTypeMinus100mV ? 0x7FFF : type == kType4to20mA ? 0 : 0xFFFF;
    switch (KindOf(type)) {
    case Kind::Signal: {
        const SignalRange range = RangeOf(type);
        const double v = range.lo + fraction(ch) * (range.hi - range.lo);
        switch (type) {
        case kTypeMinus100mV:
            // Goes through a signed value, so that -50 mV becomes -5000 and is sent as 0xEC78.
            return quint16(clamp16(v * 100)); // signed hundredths of a mV
        case kType500mV:
            return clampU16(v * 100);
        case kType1V:
        case kType2V:
            return clampU16(v * 10);
        default:
            // A loop at 0.35 of its range carries 9.6 mA, and 5.6 * 1250 gives 7000.
            return clampU16((v - 4.0) * 1250.0); // 0 at 4 mA, 20000 at 20 mA
        }
    }
    case Kind::Thermocouple: {
        const double coldJunction = moduleTemperature() / 10.0;
        // A thermocouple's voltage follows the difference to its terminals, taken to be at module
        // temperature. Type K at 352.0 °C with 31.5 °C at the terminals gives 41 * 320.5 / 1000 =
        // 13.14 mV, stored as 1314; a freezer comes out negative.
        const double mv = kTc[type - kTypeFirstThermocouple].uvPerC * (ProcessTemperature(ch) - coldJunction) / 1000.0;
        return quint16(clamp16(mv * 100));
    }
    case Kind::Rtd100:
    case Kind::Resistance:
        return clampU16(resistanceOhm(ch) * 10); // at 1 mA, tenths of a mV
    case Kind::Rtd1000:
        return clampU16(resistanceOhm(ch)); // at 0.1 mA
    case Kind::Ntc:
        return clampU16(resistanceOhm(ch) / 10); // at 10 µA
    case Kind::Unknown:
        break;
    }
    return 0;
}

quint16 ModuleModel::resistanceRegister(int ch) const
{
    if (stored_.value(Indexed16(reg::ChannelEnable, ch)) == 0)
        return 0;
    if (!process_[ch].sensor)
        return 0xFFFF; // open input
    // Resistances above 65535 ohms stick at that value, the same as an open input.
    return clampU16(resistanceOhm(ch));
}

qint16 ModuleModel::moduleTemperature() const
{
    // Drifts between 310 and 320 tenths over ten minutes.
    return clamp16((31.5 + 0.5 * std::sin(2 * kPi * seconds() / 600.0)) * 10);
}

// Gives nullopt for an address that is outside the map or cannot be read. Live registers are
// computed at this moment, so two reads of the same address can differ.
std::optional<quint16> ModuleModel::ReadRegister(quint16 address)
{
    int index = 0;
    const Register *r = FindRegister(address, &index);
    if (!r || !r->read)
        return std::nullopt;
    switch (r->base) {
    case reg::Probe:
        return kProbe[index];
    case reg::ModuleTemperature:
        return quint16(moduleTemperature());
    case reg::HardwareId:
        return hardwareId_;
    case reg::Temperature:
        return quint16(temperatureRegister(index));
    case reg::RawValue:
        return rawRegister(index);
    case reg::Resistance:
        return resistanceRegister(index);
    default:
        // A register that was never given a value reads 0.
        return stored_.value(address);
    }
}

// --- relays ----------------------------------------------------------------

void ModuleModel::updateRelays()
{
    for (int r = 0; r < kRelays; ++r) {
        const quint16 source = stored_.value(Indexed16(reg::RelaySource, r));
        // Starts from the present state, so the cases below that decide nothing leave the relay as
        // it is.
        bool on = relay_[r];
        if (source == 0) {
            on = switch_[r];
        } else if (source > kChannels) {
            // A source code without a channel (from an image): the relay keeps its state.
        } else {
            // The source counts channels from 1. A channel that is off or has no sensor delivers
            // its error output, which is compared with the limits like a measurement.
            const qint16 v = temperatureRegister(source - 1);
            const qint16 upper = stored16(Indexed16(reg::RelayUpper, r));
            const qint16 lower = stored16(Indexed16(reg::RelayLower, r));
            // Mode 0 has no memory, while any other mode is a two-point control: with limits 3400
            // and 3600 the heater goes on below 3400, stays on up to 3600, and once off waits
            // until the value is below 3400 again.
            if (stored_.value(Indexed16(reg::RelayMode, r)) == 0) {
                on = v > upper || v < lower; // alarm: outside the limits
            } else if (v < lower) {
                on = true; // temperature control: heat below the lower limit
            } else if (v > upper) {
                on = false; // and stop above the upper one
            }
        }
        // Just a change is logged, so frequent calls do not fill the log.
        if (on != relay_[r]) {
            relay_[r] = on;
            events_
                << QStringLiteral("relay RY%1 %2").arg(r + 1).arg(on ? QStringLiteral("on") : QStringLiteral("off"));
        }
    }
}

bool ModuleModel::RelayOn(int relay)
{
    // Brings the state up to date first, because temperatures move with the clock even when no
    // frame comes in. Relays count from 0, and a number out of range reads as off.
    updateRelays();
    return relay >= 0 && relay < kRelays && relay_[relay];
}

// To be called regularly: without frames, this is what makes a relay switch and log it as the
// temperature drifts past a limit.
void ModuleModel::Tick() { updateRelays(); }

} // namespace sim
