// The reply dispatcher and every decoder on arbitrary takes.
//
// Each input becomes several takes: the bytes as they are (the CRC is almost
// always wrong), the bytes with their CRC appended, and replies of the shapes
// that the read commands and the communication reset expect, with the input's
// bytes as values. Every take goes through ParseTake for every ReplyKind from
// -1 to 70. Nothing is logged or shown unless the CRC is right; a take that a
// decoding kind waits for in vain is only marked; kinds without a decoder
// show nothing; a reply of the expected shape shows exactly the
// values that it carries, worked out here from the module's encodings; nothing
// shows a success message that the take does not carry.
#include "check.h"
#include "module/registers.h"
#include "modbus/frame.h"
#include "app/reply/dispatcher.h"
#include "app/commands/readtable.h"
#include "app/commands/writetable.h"
#include "module/valuetext.h"

#include <QHash>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace {

using reply::DecodeResult;
using reply::Dispatch;

constexpr int kMinKind = -1;
constexpr int kMaxKind = 70;
constexpr int kMinPos = -1;
constexpr int kMaxPos = 20;
constexpr int kRawValueKind = 62; // the only decoder that reads the IN_Type selection

enum class Form {
    Echo,
    Unsigned,
    LowByte,
    InputType,
    SignedPlain,
    List,
    Temperature,
    AllTemperatures,
    SignedOneDecimal,
    Raw
};

struct Decoder {
    Form form;
    QString control;
    int entries; // List: entries of the list
};

// The form a value shows in, from the register map; the rows only say which
// register a kind reads and which control shows it.
Form formOf(module::ValueForm f)
{
    switch (f) {
    case module::ValueForm::StationAddress:
        return Form::LowByte;
    case module::ValueForm::List:
        return Form::List;
    case module::ValueForm::InputType:
        return Form::InputType;
    case module::ValueForm::Whole:
        return Form::Unsigned;
    case module::ValueForm::Tenths:
        return Form::SignedPlain;
    case module::ValueForm::OneDecimal:
        return Form::SignedOneDecimal;
    case module::ValueForm::Temperature:
        return Form::Temperature;
    case module::ValueForm::RawByType:
        return Form::Raw;
    case module::ValueForm::Switch:
    case module::ValueForm::None:
        break;
    }
    FUZZ_CHECK(false, QStringLiteral("a read row of a register that is no value"));
    return Form::Unsigned;
}

// What each ReplyKind shows: every read button's kind, and the echo of the
// communication reset.
const QHash<int, Decoder> &Decoders()
{
    static const QHash<int, Decoder> d = [] {
        QHash<int, Decoder> out;
        for (const commands::ReadRow &row : commands::ReadRows()) {
            const QString control = row.control ? QString::fromLatin1(row.control) : QString();
            if (row.count == module::kChannels) {
                out.insert(int(row.kind), {Form::AllTemperatures, control, 0});
                continue;
            }
            const module::Register *r = module::FindRegister(row.base);
            FUZZ_CHECK(r, QStringLiteral("a read row outside the register map"));
            const module::EntriesFunction entries = module::ListEntriesOfRegister(r->base);
            out.insert(int(row.kind),
                       {formOf(module::FormOfRegister(r->base)), control, entries ? int(entries().size()) : 0});
        }
        for (const commands::WriteRow &row : commands::WriteRows()) {
            if (row.reg == module::reg::CommReset)
                out.insert(int(row.kind), {Form::Echo, QString(), 0});
        }
        return out;
    }();
    return d;
}

const QString kError = QStringLiteral("错误");
const QString kResetDone = QStringLiteral("复位成功");
const QString kNotVoltage = QStringLiteral("输入类型为电压/电流时有效");

QByteArray withCrc(const QByteArray &b) { return AppendCRC16(b); }

quint16 unsignedAt(const QByteArray &f, int i) { return quint16(quint8(f[i]) * 256 + quint8(f[i + 1])); }
qint16 signedAt(const QByteArray &f, int i) { return qint16(unsignedAt(f, i)); }

QString oneDecimal(double v) { return QString::number(v, 'f', 1); }
QString temperature(qint16 v) { return v == module::kFailureMarker ? kError : oneDecimal(v / 10.0); }

// The shortest text of tenths: no trailing zeros, no point for whole numbers.
QString plain(qint16 tenths)
{
    const int m = tenths < 0 ? -int(tenths) : int(tenths);
    QString t = QString::number(m / 10);
    if (m % 10)
        t += QLatin1Char('.') + QString::number(m % 10);
    return tenths < 0 ? QLatin1Char('-') + t : t;
}

// What a reply of the expected shape shows: texts, positions (nullopt = the
// list is left without a selection, by -1 or by leaving it alone) and message.
struct Expected {
    QHash<QString, QString> text;
    QHash<QString, std::optional<int>> position;
    QString message;
};

Expected expectedFor(const Decoder &d, const QByteArray &f, int pos)
{
    Expected e;
    const QString &control = d.control;
    switch (d.form) {
    case Form::Echo:
        if (quint8(f[4]) == (module::kCommResetCode >> 8) && quint8(f[5]) == (module::kCommResetCode & 0xFF))
            e.message = kResetDone;
        break;
    case Form::Unsigned:
        e.text.insert(control, QString::number(unsignedAt(f, 3)));
        break;
    case Form::LowByte:
        e.text.insert(control, QString::number(quint8(f[4])));
        break;
    case Form::InputType: {
        quint8 p = 0;
        module::type_to_ListIndex(quint8(f[4]), p);
        e.position.insert(control, int(p));
        break;
    }
    case Form::SignedPlain:
        e.text.insert(control, plain(signedAt(f, 3)));
        break;
    case Form::List: {
        const int low = quint8(f[4]);
        e.position.insert(control, low < d.entries ? std::optional<int>(low) : std::nullopt);
        break;
    }
    case Form::Temperature:
        e.text.insert(control, temperature(signedAt(f, 3)));
        break;
    case Form::AllTemperatures:
        for (int k = 0; k < 12; ++k)
            e.text.insert(QStringLiteral("PT_T%1").arg(k + 1), temperature(signedAt(f, 3 + 2 * k)));
        break;
    case Form::SignedOneDecimal:
        e.text.insert(control, oneDecimal(signedAt(f, 3) / 10.0));
        break;
    case Form::Raw: {
        const quint16 u = unsignedAt(f, 3);
        switch (pos) {
        case module::kTypeMinus100mV:
            e.text.insert(control, QString::number(signedAt(f, 3) / 100.0, 'f', 2));
            break;
        case module::kType500mV:
            e.text.insert(control, QString::number(u / 100.0, 'f', 2));
            break;
        case module::kType1V:
        case module::kType2V:
            e.text.insert(control, oneDecimal(u / 10.0));
            break;
        case module::kType4to20mA:
            e.text.insert(control, u > 21000 ? kError : oneDecimal(double(qint32(u) * 16) / 20.0 / 10.0 + 400.0));
            break;
        default:
            e.message = kNotVoltage;
        }
        break;
    }
    }
    return e;
}

QString describe(const DecodeResult &r)
{
    QStringList parts;
    for (auto it = r.setText.begin(); it != r.setText.end(); ++it)
        parts << QStringLiteral("%1=\"%2\"").arg(it.key(), it.value());
    for (auto it = r.setPosition.begin(); it != r.setPosition.end(); ++it)
        parts << QStringLiteral("%1=#%2").arg(it.key()).arg(it.value());
    if (!r.message.isEmpty())
        parts << QStringLiteral("message \"%1\"").arg(r.message);
    parts.sort();
    return parts.join(u' ');
}

template <typename Detail> void checkMatches(const Expected &e, const DecodeResult &r, const Detail &detail)
{
    const auto got = [&] { return detail() + QStringLiteral(" shows ") + describe(r); };
    FUZZ_CHECK(r.setText == e.text, got());
    for (auto it = r.setPosition.begin(); it != r.setPosition.end(); ++it)
        FUZZ_CHECK(e.position.contains(it.key()), got());
    for (auto it = e.position.begin(); it != e.position.end(); ++it) {
        if (it.value())
            FUZZ_CHECK(r.setPosition.value(it.key(), -2) == *it.value(), got());
        else
            FUZZ_CHECK(r.setPosition.value(it.key(), -1) == -1, got());
    }
    if (e.message == kNotVoltage)
        FUZZ_CHECK(r.message.startsWith(kNotVoltage) && r.message.trimmed() == kNotVoltage, got());
    else
        FUZZ_CHECK(r.message == e.message, got());
}

// Shapes of the replies that requests expect.
enum class Shape { None, OneRegister, TwelveRegisters, Echo };

Shape shapeOf(const QByteArray &f)
{
    if (!CheckFrameCRC(f, int(f.size())))
        return Shape::None;
    if (f.size() == 7 && quint8(f[1]) == 0x03 && quint8(f[2]) == 2)
        return Shape::OneRegister;
    if (f.size() == 29 && quint8(f[1]) == 0x03 && quint8(f[2]) == 24)
        return Shape::TwelveRegisters;
    if (f.size() == 8 && quint8(f[1]) == 0x06)
        return Shape::Echo;
    return Shape::None;
}

bool answers(const Decoder &d, Shape s)
{
    switch (d.form) {
    case Form::Echo:
        return s == Shape::Echo;
    case Form::AllTemperatures:
        return s == Shape::TwelveRegisters;
    default:
        return s == Shape::OneRegister;
    }
}

// What is worked out once per take.
struct Take {
    QByteArray bytes;
    bool crcRight;
    QString logText;
    Shape shape;

    explicit Take(const QByteArray &b)
        : bytes(b),
          crcRight(b.size() >= 2 && CheckFrameCRC(b, int(b.size()))),
          logText(QStringLiteral("接收: \r\n") + BytesToHexText(b)),
          shape(shapeOf(b))
    {
    }
};

Dispatch checkTake(const Take &t, int kind, int pos)
{
    const QByteArray &take = t.bytes;
    // Texts for a broken invariant are only made when one breaks.
    const auto detail = [&] {
        return QStringLiteral("kind %1 IN_Type %2 take %3").arg(kind).arg(pos).arg(fuzzcheck::Hex(take));
    };
    Dispatch d = reply::ParseTake(commands::ReplyKind(kind), take, pos);
    if (kind == -1 || !t.crcRight) {
        FUZZ_CHECK(!d.log && d.logText.isEmpty() && d.decoded.isEmpty(),
                   detail() + QStringLiteral(" shows ") + describe(d.decoded));
        FUZZ_CHECK(d.take == (kind == -1 ? reply::Take::Ignored : reply::Take::BadCrc), detail());
        return d;
    }
    // A take that a decoding kind waits for in vain is marked, never logged as
    // received nor shown; an exception reply answers any request.
    const bool exception = take.size() == 5 && (quint8(take[1]) & 0x80);
    const auto it = Decoders().constFind(kind);
    if (it != Decoders().constEnd() && !exception && !answers(*it, t.shape)) {
        FUZZ_CHECK(!d.log && d.logText.isEmpty() && d.decoded.isEmpty() && d.take == reply::Take::Mismatch,
                   detail() + QStringLiteral(" shows ") + describe(d.decoded));
        return d;
    }
    FUZZ_CHECK(d.log, detail());
    FUZZ_CHECK(d.logText == t.logText, detail() + QStringLiteral(" logs ") + d.logText);
    FUZZ_CHECK(d.take == (exception ? reply::Take::Exception : reply::Take::Accepted), detail());

    if (it == Decoders().constEnd()) {
        FUZZ_CHECK(d.decoded.isEmpty(), detail() + QStringLiteral(" shows ") + describe(d.decoded));
        return d;
    }
    if (answers(*it, t.shape)) {
        checkMatches(expectedFor(*it, take, pos), d.decoded, detail);
        return d;
    }
    // An exception reply: shown or not, never beyond what it holds.
    const auto got = [&] { return detail() + QStringLiteral(" shows ") + describe(d.decoded); };
    if (d.decoded.message == kResetDone)
        FUZZ_CHECK(kind == 2 && take.size() >= 8 && quint8(take[4]) == 0xA5 && quint8(take[5]) == 0x5A, got());
    if (!d.decoded.setText.isEmpty() || !d.decoded.setPosition.isEmpty())
        FUZZ_CHECK(take.size() >= (it->form == Form::AllTemperatures ? 29 : 7), got());
    for (auto x = d.decoded.setText.begin(); x != d.decoded.setText.end(); ++x)
        FUZZ_CHECK(!x.value().isEmpty(), got());
    return d;
}

void checkAllKinds(const QByteArray &bytes, int somePos)
{
    const Take take(bytes);
    for (int kind = kMinKind; kind <= kMaxKind; ++kind) {
        if (kind == kRawValueKind) {
            for (int pos = kMinPos; pos <= kMaxPos; ++pos)
                checkTake(take, kind, pos);
            continue;
        }
        // The IN_Type selection matters to the raw value alone.
        const Dispatch a = checkTake(take, kind, -1);
        const Dispatch b = reply::ParseTake(commands::ReplyKind(kind), bytes, somePos);
        FUZZ_CHECK(a.log == b.log && a.logText == b.logText && a.decoded.setText == b.decoded.setText
                       && a.decoded.setPosition == b.decoded.setPosition && a.decoded.message == b.decoded.message,
                   QStringLiteral("kind %1 IN_Type %2 take %3").arg(kind).arg(somePos).arg(fuzzcheck::Hex(bytes)));
    }
}

QByteArray bytesFrom(const QByteArray &data, int from, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(data.isEmpty() ? char(0) : data[(from + i) % data.size()]);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    const int somePos = size ? int(data[0] % (kMaxPos - kMinPos + 1)) + kMinPos : 0;

    checkAllKinds(in, somePos);          // as received: the CRC decides
    checkAllKinds(withCrc(in), somePos); // anything with a right CRC

    const QByteArray station = bytesFrom(in, 0, 1);
    checkAllKinds(withCrc(station + QByteArray("\x03\x02", 2) + bytesFrom(in, 1, 2)), somePos);
    checkAllKinds(withCrc(station + QByteArray("\x03\x18", 2) + bytesFrom(in, 1, 24)), somePos);
    checkAllKinds(withCrc(station + QByteArray("\x06", 1) + bytesFrom(in, 1, 4)), somePos);
    checkAllKinds(withCrc(station + QByteArray("\x06\x01\x09\xA5\x5A", 5)), somePos);
    // An exception reply: function with its high bit set, one code byte.
    checkAllKinds(withCrc(station + QByteArray("\x83", 1) + bytesFrom(in, 1, 1)), somePos);
    return 0;
}
