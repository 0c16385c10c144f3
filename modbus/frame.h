// Request text, frames and the Modbus CRC-16.
//
// A request text is one byte per piece, in hexadecimal, pieces separated by a
// single blank ("01 03 00 28 00 01"). A frame is the bytes of one RTU message
// followed by its CRC, low byte first.
#pragma once

#include "modbus/linetime.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

// Result of turning a request text into bytes. When ok is false, bytes is
// empty and error says which piece was wrong: such a text never becomes a frame.
struct HexTextResult {
    bool ok = false;
    QByteArray bytes;
    QString error;
};

// Splits the text (outer blanks removed) at every delimiter; each piece must be
// a hexadecimal number 0..FF. Consecutive delimiters give an empty piece, which
// is an error, not a skipped piece.
HexTextResult HexTextToBytes(const QString &inHexString, QChar Delimiter = QLatin1Char(' '));

// CRC-16/MODBUS over the first nums bytes of data (nums is clamped to 0..size).
void CalcCRC16(const QByteArray &Data, int Nums, quint8 &crcL, quint8 &crcH);

// True when the last two of the first Nums bytes are the CRC of the bytes before
// them, low byte first. Fewer than three bytes is never a frame.
bool CheckFrameCRC(const QByteArray &Data, int Nums);

// The bytes followed by their CRC, low byte first: the frame of a message.
QByteArray AppendCRC16(QByteArray bytes);

// Every byte as two upper-case hexadecimal digits, joined by single blanks.
QString BytesToHexText(const QByteArray &bData);

// The request text as a complete frame (bytes plus CRC), or the reason it is
// not one.
struct FrameResult {
    bool ok = false;
    QByteArray frame;
    QString error;
};
FrameResult FrameFromText(const QString &requestText);

// Line timing (CharTimeMicroseconds, FrameGapMicroseconds) is in modbus/linetime.h.
