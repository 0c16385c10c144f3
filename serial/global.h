// Code tables of the serial library: baud-rate codes and the line mode word.
#pragma once

#include <QString>
#include <QVector>

namespace Global {

struct BaudRow {
    QString rate; // decimal text, as the library's table lists it
    int code;
};

// Line mode word: one parity, one data-bits and one stop-bits code OR-ed together.
enum ModeCode : short {
    P_NONE = 0x00,
    P_ODD = 0x08,
    P_EVEN = 0x18,
    P_MRK = 0x28,
    P_SPC = 0x38,
    BIT_5 = 0x00,
    BIT_6 = 0x01,
    BIT_7 = 0x02,
    BIT_8 = 0x03,
    STOP_1 = 0x00,
    STOP_2 = 0x04,
};
constexpr short kParityMask = 0x38;
constexpr short kDataBitsMask = 0x03;
constexpr short kStopBitsMask = 0x04;

// Fills the tables once; later calls return at once.
void InitCodeTables();

// The 20 rows "50" (code 0) to "921600" (code 19).
const QVector<BaudRow> &BaudTable();

// Code of a rate, or -1 when the table has no row for it (43000, 56000).
int BaudToCode(int rate);

// Rate of a code, or -1 for a code outside the table.
int CodeToBaud(int code);

} // namespace Global
