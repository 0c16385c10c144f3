// Request texts and frames on arbitrary input.
//
// The input is read twice: as UTF-8 text for HexTextToBytes and FrameFromText,
// and as raw bytes for CalcCRC16 and CheckFrameCRC. A text that converts gives
// the bytes a plain reading of it gives, its frame carries a right CRC and its
// hexadecimal text converts back to the same bytes; a text that does not
// convert never yields bytes or a frame.
#include "check.h"
#include "modbus/frame.h"

#include <QString>
#include <QStringList>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

// A table-driven CRC-16/MODBUS, to hold against the bitwise one.
struct CrcTable {
    quint16 t[256];
    CrcTable()
    {
        for (int i = 0; i < 256; ++i) {
            auto c = quint16(i);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
            t[i] = c;
        }
    }
    quint16 over(const QByteArray &d, int n) const
    {
        quint16 crc = 0xFFFF;
        for (int i = 0; i < n; ++i)
            crc = quint16((crc >> 8) ^ t[(crc ^ quint8(d[i])) & 0xFF]);
        return crc;
    }
};
const CrcTable kCrc;

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// The bytes that the text stands for, read independently of the codec: outer
// spaces off, split at every space, each piece one or more hexadecimal digits
// of value 0..FF.
std::optional<QByteArray> plainReading(const QString &text)
{
    int b = 0;
    int e = int(text.size());
    while (b < e && text[b] == u' ')
        ++b;
    while (e > b && text[e - 1] == u' ')
        --e;
    QByteArray out;
    const QStringList pieces = text.mid(b, e - b).split(u' ');
    for (const QString &p : pieces) {
        if (p.isEmpty())
            return std::nullopt;
        for (QChar c : p)
            if (!isHexDigit(c))
                return std::nullopt;
        const unsigned long v = std::strtoul(p.toLatin1().constData(), nullptr, 16);
        if (v > 0xFF)
            return std::nullopt;
        out.append(char(v));
    }
    return out;
}

// Pieces of exactly two upper-case digits joined by single blanks.
bool isCanonical(const QString &text)
{
    if (text.isEmpty() || text.size() % 3 != 2)
        return false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (i % 3 == 2) {
            if (c != u' ')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

QByteArray withCrc(const QByteArray &bytes)
{
    const quint16 crc = kCrc.over(bytes, int(bytes.size()));
    QByteArray f = bytes;
    f.append(char(crc & 0xFF));
    f.append(char(crc >> 8));
    return f;
}

void checkText(const QString &text)
{
    const QString detail = QStringLiteral("text \"%1\"").arg(text);
    const std::optional<QByteArray> expect = plainReading(text);
    const HexTextResult r = HexTextToBytes(text, QLatin1Char(' '));
    FUZZ_CHECK(r.ok == expect.has_value(), detail);
    const FrameResult f = FrameFromText(text);
    FUZZ_CHECK(f.ok == r.ok, detail);
    if (!r.ok) {
        FUZZ_CHECK(r.bytes.isEmpty() && !r.error.isEmpty(), detail);
        FUZZ_CHECK(f.frame.isEmpty() && !f.error.isEmpty(), detail);
        return;
    }
    FUZZ_CHECK(r.bytes == *expect, detail + QStringLiteral(" gave ") + fuzzcheck::Hex(r.bytes));
    FUZZ_CHECK(f.frame == withCrc(r.bytes), detail + QStringLiteral(" framed ") + fuzzcheck::Hex(f.frame));
    FUZZ_CHECK(CheckFrameCRC(f.frame, int(f.frame.size())), detail);

    const QString hex = BytesToHexText(r.bytes);
    FUZZ_CHECK(isCanonical(hex), detail + QStringLiteral(" as hex \"%1\"").arg(hex));
    const HexTextResult back = HexTextToBytes(hex, QLatin1Char(' '));
    FUZZ_CHECK(back.ok && back.bytes == r.bytes, detail);
    if (isCanonical(text))
        FUZZ_CHECK(hex == text, detail + QStringLiteral(" as hex \"%1\"").arg(hex));
}

void checkBytes(const QByteArray &data)
{
    const QString detail = QStringLiteral("bytes ") + fuzzcheck::Hex(data);
    const int size = int(data.size());

    quint8 lo = 0;
    quint8 hi = 0;
    CalcCRC16(data, size, lo, hi);
    const quint16 whole = kCrc.over(data, size);
    FUZZ_CHECK(lo == (whole & 0xFF) && hi == (whole >> 8), detail);
    const QString hex = BytesToHexText(data);
    FUZZ_CHECK(data.isEmpty() ? hex.isEmpty() : isCanonical(hex), detail);
    FUZZ_CHECK(hex.size() == (size == 0 ? 0 : 3 * size - 1), detail);

    // Counts outside the array are held to it.
    for (int n : {-1, INT_MIN, size + 1, size + 2, INT_MAX}) {
        quint8 l2 = 0;
        quint8 h2 = 0;
        CalcCRC16(data, n, l2, h2);
        const quint16 expect = n < 0 ? quint16(0xFFFF) : whole;
        FUZZ_CHECK(l2 == (expect & 0xFF) && h2 == (expect >> 8), detail + QStringLiteral(" nums %1").arg(n));
    }

    for (int n : {INT_MIN, -1, 0, 1, 2, 3, size - 2, size - 1, size, size + 1, size + 2, 32767, INT_MAX}) {
        const bool ok = CheckFrameCRC(data, n);
        if (n < 3 || n > size) {
            FUZZ_CHECK(!ok, detail + QStringLiteral(" nums %1").arg(n));
            continue;
        }
        const quint16 crc = kCrc.over(data, n - 2);
        const bool expect = quint8(data[n - 2]) == (crc & 0xFF) && quint8(data[n - 1]) == (crc >> 8);
        FUZZ_CHECK(ok == expect, detail + QStringLiteral(" nums %1").arg(n));
    }

    // The CRC finds every single flipped bit.
    const QByteArray frame = withCrc(data);
    if (data.isEmpty()) // two bytes are never a frame
        return;
    FUZZ_CHECK(CheckFrameCRC(frame, int(frame.size())), detail);
    const int bit = int(whole % (frame.size() * 8));
    QByteArray flipped = frame;
    flipped[bit / 8] = char(quint8(flipped[bit / 8]) ^ (1u << (bit % 8)));
    FUZZ_CHECK(!CheckFrameCRC(flipped, int(flipped.size())), detail + QStringLiteral(" bit %1").arg(bit));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkText(QString::fromUtf8(bytes));
    checkBytes(bytes);
    return 0;
}
