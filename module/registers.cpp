/*
 * Keeps the register table, the code lists and the input type rows in static storage, and answers
 * lookups on them. Address questions go through FindRegister, which scans the table and returns a
 * pointer into it; the bulk run test and the probe request build on that. In the code lists an
 * entry's position is its device code, whereas input types carry a separate code and need a search
 * in both directions. The hexadecimal helpers all end in HexPiece, which emits one byte. Nothing
 * here changes after its first use, so returned references and pointers stay valid while the
 * program runs.
 */
#include "module/registers.h"

namespace module {

// The table is built on the first call and then shared, so callers may keep pointers to its rows.
// Address ranges must not overlap, because FindRegister stops at the first row that covers an
// address. The M column decides what BulkRuns returns, in row order.
const QVector<Register> &RegisterMap()
{
    using E = Encoding;
    using I = Indexed;
    // clang-format off
    static const QVector<Register> map = {
        //  name                base                  count  index       encoding         R      W      M      marker
        {"probe",              reg::Probe,             5, I::None,    E::Probe,        true,  false, false, false},
        {"station address",    reg::StationAddress,    1, I::None,    E::StationAddress, true, true, false, false},
        {"baud rate",          reg::BaudRate,          1, I::None,    E::Code,         true,  true,  false, false},
        {"module temperature", reg::ModuleTemperature, 1, I::None,    E::SignedTenths, true,  false, false, true},
        {"hardware id",        reg::HardwareId,        1, I::None,    E::Unsigned,     true,  false, false, false},
        {"stop bits",          reg::StopBits,          1, I::None,    E::Code,         true,  true,  false, false},
        {"parity",             reg::Parity,            1, I::None,    E::Code,         true,  true,  false, false},
        {"restart",            reg::Restart,           1, I::None,    E::CommandCode,  false, true,  false, false},
        {"temperature",        reg::Temperature,      12, I::Channel, E::SignedTenths, true,  false, false, true},
        {"conversion upper",   reg::ConversionUpper,  12, I::Channel, E::SignedTenths, true,  true,  false, false},
        {"conversion lower",   reg::ConversionLower,  12, I::Channel, E::SignedTenths, true,  true,  false, false},
        {"input type",         reg::InputType,        12, I::Channel, E::Code,         true,  true,  true,  false},
        {"comm reset",         reg::CommReset,         1, I::None,    E::CommandCode,  false, true,  false, false},
        {"raw value",          reg::RawValue,         12, I::Channel, E::RawByType,    true,  false, false, false},
        {"channel enable",     reg::ChannelEnable,    12, I::Channel, E::Code,         true,  true,  true,  false},
        {"offset",             reg::Offset,           12, I::Channel, E::SignedTenths, true,  true,  false, false},
        {"relay mode",         reg::RelayMode,         6, I::Relay,   E::Code,         true,  true,  false, false},
        {"relay source",       reg::RelaySource,       6, I::Relay,   E::Code,         true,  true,  false, false},
        {"relay upper",        reg::RelayUpper,        6, I::Relay,   E::SignedTenths, true,  true,  false, false},
        {"relay lower",        reg::RelayLower,        6, I::Relay,   E::SignedTenths, true,  true,  false, false},
        {"relay switch",       reg::RelaySwitch,       6, I::Relay,   E::Switch,       false, true,  false, false},
        {"error output",       reg::ErrorOutput,      12, I::Channel, E::SignedTenths, true,  true,  true,  false},
        {"b value",            reg::BValue,           12, I::Channel, E::Unsigned,     true,  true,  true,  false},
        {"k value",            reg::KValue,           12, I::Channel, E::Unsigned,     true,  true,  true,  false},
        {"resistance",         reg::Resistance,       12, I::Channel, E::Unsigned,     true,  false, false, false},
    };
    // clang-format on
    return map;
}

// A linear scan over half-open ranges. For example, 0x0300 lies in the offset row, which starts at
// 0x02F8 and has 12 registers, so the index is 8. When no row matches, *index keeps whatever the
// caller had in it.
const Register *FindRegister(quint16 address, int *index)
{
    for (const Register &r : RegisterMap()) {
        if (address >= r.base && address < r.base + r.count) {
            if (index)
                *index = address - r.base;
            return &r;
        }
    }
    return nullptr;
}

// Checks only the form of the word, not whether a list has an entry for it: a baud rate code of
// 200 passes because its high byte is 00.
bool InEncoding(const Register &r, quint16 raw)
{
    switch (r.encoding) {
    case Encoding::Code:
        return raw <= 0xFF;
    case Encoding::StationAddress:
        return raw >= kFirstStation && raw <= kLastStation;
    case Encoding::Switch:
        return raw <= 1;
    case Encoding::CommandCode:
        // The word must match its own register: the restart word sent to the communication reset
        // register is refused, and the other way round.
        return (r.base == reg::Restart && raw == kRestartCode) || (r.base == reg::CommReset && raw == kCommResetCode);
    case Encoding::Probe:
    case Encoding::Unsigned:
    case Encoding::SignedTenths:
    case Encoding::RawByType:
        break;
    }
    return true;
}

// The pointers refer to rows of the static table, so the caller must not delete them.
QVector<const Register *> BulkRuns()
{
    QVector<const Register *> runs;
    for (const Register &r : RegisterMap()) {
        if (r.bulk)
            runs << &r;
    }
    return runs;
}

// The address must be the first of its run: 0x05DD lies inside the error output row but is not its
// base, so the answer is false. Input type and channel enable are bulk rows too and have to be
// excluded by name.
bool IsPlainBulkRun(quint16 base)
{
    const Register *r = FindRegister(base);
    return r && r->base == base && r->bulk && base != reg::InputType && base != reg::ChannelEnable;
}

// Masking before the conversion keeps a minus sign out of the text: -1 becomes 255 and gives "FF".
// The padding supplies the leading zero, so 5 gives "05".
QString HexPiece(int v) { return QString::number(v & 0xFF, 16).toUpper().rightJustified(2, QLatin1Char('0')); }

QString RegisterPieces(quint16 address) { return HexPiece(address >> 8) + QLatin1Char(' ') + HexPiece(address & 0xFF); }

// Narrowing to 16 bits first makes negative values come out as two's complement: -200 becomes
// 65336, which gives "FF 38".
QString ValuePieces(int v)
{
    const auto pattern = quint16(v); // modulo 65536
    return HexPiece(pattern >> 8) + QLatin1Char(' ') + HexPiece(pattern & 0xFF);
}

// Only the low byte of code survives, so 256 would give "00 00"; callers must keep to 0..255.
QString CodePieces(int code) { return QStringLiteral("00 ") + HexPiece(code); }

// Address and count come from the table, and the lookup is dereferenced unchecked, so the probe
// row must stay in RegisterMap.
QString ProbeRequestText()
{
    const Register *probe = FindRegister(reg::Probe);
    return HexPiece(kAnyStation) + QStringLiteral(" 03 ") + RegisterPieces(probe->base) + QLatin1Char(' ')
           + ValuePieces(probe->count);
}

// Order matters, since the position is the code, and so does spelling: BaudRateOfCode parses these
// texts as integers and BaudCodeOf searches for the exact digits.
const QStringList &BaudRateEntries()
{
    static const QStringList l = {"300",   "600",   "1200",  "2400",  "4800",  "9600",
                                  "19200", "38400", "43000", "56000", "57600", "115200"};
    return l;
}

const QStringList &StopBitsEntries()
{
    static const QStringList l = {"1.0", "1.5", "2.0"};
    return l;
}

// ParityLetterOfCode repeats this order without reading the list, so the two must change together.
const QStringList &ParityEntries()
{
    static const QStringList l = {"NONE", "ODD", "EVEN"};
    return l;
}

// Must keep the length and order of the English list below, because EnglishEntry and ModuleEntry
// carry a position from one to the other.
const QStringList &ChannelEnableEntries()
{
    static const QStringList l = {QStringLiteral("关闭"), "1000HZ", "600HZ", "330HZ", "170HZ", "90HZ", "45HZ", "20HZ"};
    return l;
}

const QStringList &ChannelEnableEntriesEnglish()
{
    static const QStringList l = {"Off", "1000HZ", "600HZ", "330HZ", "170HZ", "90HZ", "45HZ", "20HZ"};
    return l;
}

const QStringList &RelayModeEntries()
{
    static const QStringList l = {QStringLiteral("报警模式"), QStringLiteral("温控模式")};
    return l;
}

const QStringList &RelayModeEntriesEnglish()
{
    static const QStringList l = {"Alarm", "Control"};
    return l;
}

// Remote control takes position 0, so the position of a channel's entry equals its channel number,
// and the list has kChannels + 1 entries. The English list is built by the same loop to stay in
// step.
const QStringList &RelaySourceEntries()
{
    static const QStringList l = [] {
        QStringList s{QStringLiteral("远程控制")};
        for (int ch = 1; ch <= kChannels; ++ch)
            s << QStringLiteral("CH%1传感器值").arg(ch);
        return s;
    }();
    return l;
}

const QStringList &RelaySourceEntriesEnglish()
{
    static const QStringList l = [] {
        QStringList s{QStringLiteral("Remote")};
        for (int ch = 1; ch <= kChannels; ++ch)
            s << QStringLiteral("CH%1 sensor").arg(ch);
        return s;
    }();
    return l;
}

int BaudRateOfCode(int code)
{
    const QStringList &l = BaudRateEntries();
    return code >= 0 && code < l.size() ? l.at(code).toInt() : -1;
}

// Matches the decimal text, so 9600 finds "9600" at position 5; indexOf itself supplies the -1 for
// a rate that is not listed.
int BaudCodeOf(int rate) { return int(BaudRateEntries().indexOf(QString::number(rate))); }

char ParityLetterOfCode(int code)
{
    // The entries' positions: NONE, ODD, EVEN.
    return code == 1 ? 'O' : code == 2 ? 'E' : 'N';
}

namespace {
// The list entry (the module's own text, kept by files and the command line),
// its English for the windows under English, and the device code.
// clang-format off
const InputType kTypes[kInputTypeCount] = {
    {"PT100三线", "PT100 3-wire", 0},   {"PT1000三线", "PT1000 3-wire", 1}, {"K", "K", 16},
    {"J", "J", 17},                     {"R", "R", 18},                     {"S", "S", 19},
    {"T", "T", 20},                     {"E", "E", 21},                     {"B", "B", 22},
    {"N", "N", 23},                     {"RES", "RES", 30},                 {"NTC", "NTC", 31},
    {"+-100mV", "+-100mV", 35},         {"+500mV", "+500mV", 36},           {"+1V", "+1V", 38},
    {"+2V(0~20mA)", "+2V(0~20mA)", 40}, {"4~20mA", "4~20mA", 66},           {"PT100两线", "PT100 2-wire", 11},
    {"PT1000两线", "PT1000 2-wire", 12},
};
// clang-format on
} // namespace

const InputType *InputTypes() { return kTypes; }

QStringList InputTypeEntries()
{
    QStringList l;
    for (const InputType &t : kTypes)
        l << QString::fromUtf8(t.entry);
    return l;
}

QStringList InputTypeEntriesEnglish()
{
    QStringList l;
    for (const InputType &t : kTypes)
        l << QString::fromUtf8(t.english);
    return l;
}

const InputType *FindInputType(quint8 code)
{
    for (const InputType &t : kTypes) {
        if (t.code == code)
            return &t;
    }
    return nullptr;
}

// The pointer difference is the position, which works because FindInputType returns a pointer into
// kTypes itself. Code 40 is found in row 15; positions and codes differ from row 2 on.
int InputTypePosition(quint8 code)
{
    const InputType *t = FindInputType(code);
    return t ? int(t - kTypes) : -1;
}

// The caller should set outData beforehand, as nothing in the result tells a refused position from
// a converted one.
void ListIndex_to_type(quint8 intype, quint8 &outData)
{
    if (intype < kInputTypeCount)
        outData = kTypes[intype].code;
}

// Leaving outData alone lets the caller choose the fallback: RegisterValueText presets 0 and so
// shows the first entry for an unlisted code.
void type_to_ListIndex(quint8 intype, quint8 &outData)
{
    for (int p = 0; p < kInputTypeCount; ++p) {
        if (kTypes[p].code == intype) {
            outData = quint8(p);
            return;
        }
    }
}

// Looks for an exact match in the three paired lists, then in the input types, and takes the text
// at the same position of the other column. The pairs must have equal lengths, or the position
// could fall outside the second list.
QString EnglishEntry(const QString &entry)
{
    // Storing addresses is valid because each function returns a reference to a static list, not a
    // temporary.
    const QStringList *columns[][2] = {
        {&ChannelEnableEntries(), &ChannelEnableEntriesEnglish()},
        {&RelayModeEntries(), &RelayModeEntriesEnglish()},
        {&RelaySourceEntries(), &RelaySourceEntriesEnglish()},
    };
    for (const auto &c : columns) {
        const qsizetype at = c[0]->indexOf(entry);
        if (at >= 0)
            return c[1]->at(at);
    }
    for (const InputType &t : kTypes) {
        if (entry == QString::fromUtf8(t.entry))
            return QString::fromUtf8(t.english);
    }
    return entry;
}

// The same search with the columns swapped: "Control" is at position 1 and gives the second relay
// mode entry. The way back is unambiguous only while no English text stands for two different
// module entries.
QString ModuleEntry(const QString &english)
{
    const QStringList *columns[][2] = {
        {&ChannelEnableEntries(), &ChannelEnableEntriesEnglish()},
        {&RelayModeEntries(), &RelayModeEntriesEnglish()},
        {&RelaySourceEntries(), &RelaySourceEntriesEnglish()},
    };
    for (const auto &c : columns) {
        const qsizetype at = c[1]->indexOf(english);
        if (at >= 0)
            return c[0]->at(at);
    }
    for (const InputType &t : kTypes) {
        if (english == QString::fromUtf8(t.english))
            return QString::fromUtf8(t.entry);
    }
    return english;
}

} // namespace module
