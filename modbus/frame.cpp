#include "modbus/frame.h"

#include <QStringList>
#include <algorithm>

namespace {

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Only the space character counts as a blank here, as in the request texts.
QString trimBlanks(const QString &s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b) == QLatin1Char(' '))
        ++b;
    while (e > b && s.at(e - 1) == QLatin1Char(' '))
        --e;
    return s.mid(b, e - b);
}

} // namespace

HexTextResult HexTextToBytes(const QString &inHexString, QChar Delimiter)
{
    HexTextResult r;
    const QStringList pieces = trimBlanks(inHexString).split(Delimiter, Qt::KeepEmptyParts);
    QByteArray bytes;
    bytes.reserve(pieces.size());
    for (int i = 0; i < pieces.size(); ++i) {
        const QString &p = pieces.at(i);
        if (p.isEmpty()) {
            r.error = QStringLiteral("piece %1 is empty").arg(i + 1);
            return r;
        }
        int value = 0;
        for (QChar c : p) {
            const int d = hexDigit(c);
            if (d < 0) {
                r.error = QStringLiteral("piece %1 (\"%2\") is not hexadecimal").arg(i + 1).arg(p);
                return r;
            }
            value = value * 16 + d;
            if (value > 0xFF) {
                r.error = QStringLiteral("piece %1 (\"%2\") is above FF").arg(i + 1).arg(p);
                return r;
            }
        }
        bytes.append(char(value));
    }
    r.ok = true;
    r.bytes = bytes;
    return r;
}

void CalcCRC16(const QByteArray &Data, int Nums, quint8 &crcL, quint8 &crcH)
{
    const int n = std::clamp(Nums, 0, int(Data.size()));
    quint32 crc = 0xFFFF;
    for (int i = 0; i < n; ++i) {
        crc ^= quint8(Data.at(i));
        for (int bit = 0; bit < 8; ++bit) {
            if (crc & 1u)
                crc = (crc >> 1) ^ 0xA001u;
            else
                crc >>= 1;
        }
    }
    crcL = quint8(crc % 256);
    crcH = quint8(crc / 256);
}

bool CheckFrameCRC(const QByteArray &Data, int Nums)
{
    if (Nums < 3 || Nums > Data.size())
        return false;
    quint8 lo = 0;
    quint8 hi = 0;
    CalcCRC16(Data, Nums - 2, lo, hi);
    return quint8(Data.at(Nums - 2)) == lo && quint8(Data.at(Nums - 1)) == hi;
}

QByteArray AppendCRC16(QByteArray bytes)
{
    quint8 lo = 0;
    quint8 hi = 0;
    CalcCRC16(bytes, int(bytes.size()), lo, hi);
    bytes.append(char(lo));
    bytes.append(char(hi));
    return bytes;
}

QString BytesToHexText(const QByteArray &bData)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bData.size() * 3);
    for (int i = 0; i < bData.size(); ++i) {
        if (i)
            out.append(QLatin1Char(' '));
        const auto b = quint8(bData.at(i));
        out.append(QLatin1Char(digits[b >> 4]));
        out.append(QLatin1Char(digits[b & 0xF]));
    }
    return out;
}

FrameResult FrameFromText(const QString &requestText)
{
    FrameResult r;
    const HexTextResult bytes = HexTextToBytes(requestText, QLatin1Char(' '));
    if (!bytes.ok) {
        r.error = bytes.error;
        return r;
    }
    r.ok = true;
    r.frame = AppendCRC16(bytes.bytes);
    return r;
}
