// The module's register map, value encodings and input type codes.
//
// Every holding register that the tool reads or writes is listed here once;
// the command builders, the reply decoders and the simulator all use it.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

namespace module {

constexpr int kChannels = 12;
constexpr int kRelays = 6;

// Temperature registers report this (F800, shown -204.8) for a failed measurement.
constexpr qint16 kFailureMarker = -2048;

// Command codes that the firmware requires before it restarts or resets its
// line settings; sent high byte first, never read back.
constexpr quint16 kRestartCode = 0x55AA;
constexpr quint16 kCommResetCode = 0xA55A;

// The communication reset is honoured only this long after power-up, and
// returns the module to these settings (9600 baud, 8N1, station 1).
constexpr int kCommResetWindowMs = 2000;
constexpr int kResetStationAddress = 1;
constexpr int kResetBaudCode = 5;   // 9600
constexpr int kResetParityCode = 0; // NONE
constexpr int kResetStopCode = 0;   // 1.0

// Station address 00 reaches the module whatever its own address is.
constexpr quint8 kAnyStation = 0x00;

namespace reg {
constexpr quint16 Probe = 0x0000; // five registers, read by the port scan only
constexpr quint16 StationAddress = 0x001E;
constexpr quint16 BaudRate = 0x001F;
constexpr quint16 ModuleTemperature = 0x0020;
constexpr quint16 HardwareId = 0x0021;
constexpr quint16 StopBits = 0x0022;
constexpr quint16 Parity = 0x0023;
constexpr quint16 Restart = 0x0025;
constexpr quint16 Temperature = 0x0028; // + ch
constexpr quint16 ConversionUpper = 0x003C;
constexpr quint16 ConversionLower = 0x0050;
constexpr quint16 InputType = 0x00DC;
constexpr quint16 CommReset = 0x0109;
constexpr quint16 RawValue = 0x0190;
constexpr quint16 ChannelEnable = 0x0258;
constexpr quint16 Offset = 0x02F8;    // crosses 0x02FF / 0x0300 at CH9
constexpr quint16 RelayMode = 0x0384; // + r
constexpr quint16 RelaySource = 0x0398;
constexpr quint16 RelayUpper = 0x03AC;
constexpr quint16 RelayLower = 0x03C0;
constexpr quint16 RelaySwitch = 0x03D4;
constexpr quint16 ErrorOutput = 0x05DC;
constexpr quint16 BValue = 0x05F0;
constexpr quint16 KValue = 0x0604;
constexpr quint16 Resistance = 0x0668;
} // namespace reg

// The module's line settings (station address, baud rate, parity, stop bits):
// stored, and in force only after a restart.
constexpr bool IsLineSetting(quint16 address)
{
    return address == reg::StationAddress || address == reg::BaudRate || address == reg::Parity
           || address == reg::StopBits;
}

// The station addresses a module takes.
constexpr int kFirstStation = 1;
constexpr int kLastStation = 254;

enum class Encoding {
    Probe,          // not interpreted
    Unsigned,       // 0..65535
    Code,           // low byte; high byte 00
    StationAddress, // kFirstStation..kLastStation, high byte 00; read by its low byte
    SignedTenths,   // two's complement of value x 10
    CommandCode,    // fixed value of the command, write only
    Switch,         // 1 on, 0 off, write only
    RawByType,      // real-time raw value: its scale depends on the input type
};

enum class Indexed { None, Channel, Relay };

struct Register {
    const char *name; // short English name, for logs and tests
    quint16 base;
    int count; // 1, 5, 6 or 12
    Indexed index;
    Encoding encoding;
    bool read;          // function 03
    bool write;         // function 06
    bool bulk;          // function 16, all twelve channels
    bool failureMarker; // the temperature form's "错误" applies
};

const QVector<Register> &RegisterMap();

// The register that covers address, with the channel or relay index in *index;
// nullptr for an address outside the map.
const Register *FindRegister(quint16 address, int *index = nullptr);

// Whether the register's encoding holds raw, as the module takes it: a code
// or a station address has high byte 00 (a station from kFirstStation to
// kLastStation), a switch is 0 or 1, a command code only its own word; the
// unsigned and tenths registers hold every word.
bool InEncoding(const Register &r, quint16 raw);

// Address of a per-channel or per-relay register (base + index).
constexpr quint16 Indexed16(quint16 base, int index) { return quint16(base + index); }

// The registers that function 16 writes as one run of twelve, channel 1 first.
QVector<const Register *> BulkRuns();

// Whether the run at base holds plain settings, which the module takes
// again without effect when a run is rewritten with the values it holds; an
// input type or enable written restarts the channel's measurement.
bool IsPlainBulkRun(quint16 base);

// --- pieces of request texts -------------------------------------------

// The last two upper-case hexadecimal digits of "00" + hex(v): the low byte.
QString HexPiece(int v);
// Register number as two pieces, high byte then low byte ("02 FF").
QString RegisterPieces(quint16 address);
// The 16-bit two's-complement pattern of v as two pieces, high byte first
// (v modulo 65536: -1 gives "FF FF", -2048 "F8 00").
QString ValuePieces(int v);
// A code 0..255 as "00" and its two digits ("00 0B").
QString CodePieces(int code);

// The port scan's request: all probe registers of station 00 read with
// function 03 ("00 03 00 00 00 05"); any answer at all counts.
QString ProbeRequestText();

// --- value encodings ---------------------------------------------------

inline quint16 UnsignedValue(quint8 hi, quint8 lo) { return quint16(hi * 256 + lo); }
inline qint16 SignedValue(quint8 hi, quint8 lo) { return qint16(UnsignedValue(hi, lo)); }

// --- list entries whose positions are the module's codes ----------------

const QStringList &BaudRateEntries();      // "300" .. "115200" (codes 0..11)
const QStringList &StopBitsEntries();      // "1.0", "1.5", "2.0"
const QStringList &ParityEntries();        // "NONE", "ODD", "EVEN"
const QStringList &ChannelEnableEntries(); // "关闭", "1000HZ" .. "20HZ"
const QStringList &RelayModeEntries();     // "报警模式", "温控模式"
const QStringList &RelaySourceEntries();   // "远程控制", "CH1传感器值" .. "CH12传感器值"

// The same lists' English column, at the same positions: for the windows
// under English only. Files, the command line and the service keep the
// entries above.
const QStringList &ChannelEnableEntriesEnglish(); // "Off", "1000HZ" .. "20HZ"
const QStringList &RelayModeEntriesEnglish();     // "Alarm", "Control"
const QStringList &RelaySourceEntriesEnglish();   // "Remote", "CH1 sensor" .. "CH12 sensor"
// The English of an entry of any of these lists or of the input types; any
// other text unchanged. ModuleEntry is the way back.
QString EnglishEntry(const QString &entry);
QString ModuleEntry(const QString &english);

// Baud rate of a baud rate code (0..11), -1 for any other code.
int BaudRateOfCode(int code);
// Code of a baud rate that the module knows, -1 for any other rate.
int BaudCodeOf(int rate);
// The parity of a parity code as a serial line names it: 'N', 'O', 'E';
// 'N' for any other code.
char ParityLetterOfCode(int code);

// --- input types ---------------------------------------------------------

struct InputType {
    const char *entry;   // list entry, UTF-8
    const char *english; // the entry in the windows' English
    quint8 code;         // device code
};
constexpr int kInputTypeCount = 19;
const InputType *InputTypes(); // kInputTypeCount rows in list order
QStringList InputTypeEntries();
QStringList InputTypeEntriesEnglish();

// Positions of the resistance thermometers, thermocouples, RES and NTC.
constexpr int kTypePT100ThreeWire = 0;
constexpr int kTypePT1000ThreeWire = 1;
constexpr int kTypeFirstThermocouple = 2; // K, J, R, S, T, E, B, N
constexpr int kTypeLastThermocouple = 9;
constexpr int kTypeRes = 10;
constexpr int kTypeNtc = 11;
constexpr int kTypePT100TwoWire = 17;
constexpr int kTypePT1000TwoWire = 18;

// Positions of the voltage and current types, which scale the raw value.
constexpr int kTypeMinus100mV = 12;
constexpr int kType500mV = 13;
constexpr int kType1V = 14;
constexpr int kType2V = 15;
constexpr int kType4to20mA = 16;

// The row of a device code, nullptr for a code without a position.
const InputType *FindInputType(quint8 code);
// The list position of a device code, -1 for a code without a position.
int InputTypePosition(quint8 code);
// Positions 12 to 16: the types whose raw value the voltage group shows.
constexpr bool IsVoltageOrCurrentPosition(int position)
{
    return position >= kTypeMinus100mV && position <= kType4to20mA;
}

// What a channel's temperature register holds at input type position p: a
// temperature (the resistance thermometers, thermocouples, NTC), a resistance
// in ohms (RES), or a voltage or current scaled onto the channel's conversion
// range (no unit of its own).
enum class Quantity { Temperature, Resistance, Scaled, Unknown };
constexpr Quantity QuantityOfPosition(int position)
{
    if (position == kTypeRes)
        return Quantity::Resistance;
    if (IsVoltageOrCurrentPosition(position))
        return Quantity::Scaled;
    if (position < 0 || position >= kInputTypeCount)
        return Quantity::Unknown;
    return Quantity::Temperature;
}

// List position to code; outData is left unchanged for a position outside 0..18.
void ListIndex_to_type(quint8 intype, quint8 &outData);
// Code to list position; outData is left unchanged for a code without a position.
void type_to_ListIndex(quint8 intype, quint8 &outData);

} // namespace module
