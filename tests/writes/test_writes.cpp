// The write buttons: from what the window holds to the request text or the
// refusal, through the command table the window itself uses.
#include "app/commands/commands.h"
#include "module/registers.h"
#include "modbus/frame.h"

#include <QtTest>
#include <climits>

using namespace commands;
using namespace module;

namespace {

// ReplyKind left as it was.
constexpr int kUnset = INT_MIN;

// What one button press should give. A refused press has a message and an empty request, and a
// sent one has a request and an empty message. writes() compares both fields in either case, so a
// stray message on a successful write also fails.
struct Expect {
    int kind = kUnset;
    QString message;
    QString request; // text without CRC; empty when nothing is sent
    QString frame;   // the complete frame with CRC, where it is known
};

// Leaving out the frame skips the byte comparison with the CRC. The request text is still
// compared, and writes() still checks that it can be turned into a frame.
Expect Sends(int kind, const QString &request, const QString &frame = QString())
{
    return {kind, QString(), request, frame};
}

// The kind is part of the expected refusal. Some buttons have already set a reply kind when they
// refuse and others leave it empty, so pass kUnset for the latter and the number for the former.
Expect Refuses(int kind, const QString &message)
{
    return {kind, message, QString(), QString()};
}

// A window state: station address, channel or relay, one box or list.
struct Form {
    // Rows that leave out ch() or ry() rely on the default FormState meaning that no channel or
    // relay is chosen. Changing those defaults would turn the "no channel" and "no relay" rows
    // into valid writes.
    FormState s;
    // The address is kept as text, just as it is typed, so that rows can pass an empty box or
    // "256". The default "1" is why most expected requests begin with 01.
    explicit Form(const QString &address = QStringLiteral("1")) { s.slaveAddr = address; }
    // Indices count from zero: ch(0) is CH1 and ch(11) is CH12. The setters change this object and
    // return it, so calls can be chained on a temporary, and a shared Form must be copied before
    // it is varied.
    Form &ch(int c) { s.channel = c; return *this; }
    Form &ry(int r) { s.relay = r; return *this; }
    // A second call with the same name replaces the earlier text. An inserted empty string is a
    // box that is there but blank, which differs from a box that was never added.
    Form &box(const QString &name, const QString &text) { s.text.insert(name, text); return *this; }
    Form &list(const QString &name, int pos) { s.position.insert(name, pos); return *this; }
    // Lets a Form be passed wherever Run() or a variable wants a FormState. The result is a copy,
    // so later changes to it do not reach the Form.
    operator FormState() const { return s; }
};

// Builds the text of a bulk write: the head, then the same register value once per channel with a
// space before each. A head of 7 bytes and a value of 2 bytes give 7 + 12 * 2 = 31 bytes, still
// without CRC.
QString Twelve(const QString &head, const QString &pieces)
{
    QString t = head;
    for (int i = 0; i < kChannels; ++i)
        t += QLatin1Char(' ') + pieces;
    return t;
}

// Presses a button by its name in the command table. An unknown name ends the whole run with
// qFatal, because the QVERIFY macros return without a value and cannot be used in a function that
// returns one.
CommandOutcome Run(const QString &button, const FormState &s)
{
    const CommandSpec *c = FindCommand(button);
    if (!c)
        qFatal("no command %s", qPrintable(button));
    return c->build(s);
}

// Turns expected hex text into bytes. Bad hex here is a mistake in the test table rather than a
// result to report, so it stops the run.
QByteArray Bytes(const QString &hex)
{
    const HexTextResult r = HexTextToBytes(hex);
    if (!r.ok)
        qFatal("bad hex in test: %s", qPrintable(hex));
    return r.bytes;
}

// The messages come in two forms, with and without a trailing line break, and the comparison is
// exact. Which button uses which form is part of what the table fixes: Command31 without a channel
// gives the plain text, Command36 without a relay gives the one with the break.
const QString kChannelMsg = msg::SelectChannel();
const QString kChannelBr = msg::SelectChannel() + msg::LineBreak;
const QString kSelectBr = msg::SelectFirst() + msg::LineBreak;
const QString kTypeBr = msg::SelectType() + msg::LineBreak;
const QString kNumber = msg::EnterNumber();
const QString kNumberBr = msg::EnterNumber() + msg::LineBreak;

} // namespace

// Lets the type travel through the test table's columns and QFETCH. The macro has to stand at
// global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(commands::FormState)
Q_DECLARE_METATYPE(Expect)

class TestWrites : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first, to fill the table for the slot of the same name,
    // and then calls that slot once per row.
    void writes_data();
    void writes();

    void errorOutputResetThenSet();

    void bulkSendsWhatSingleSends_data();
    void bulkSendsWhatSingleSends();

    void everyIndexHitsItsRegister_data();
    void everyIndexHitsItsRegister();
};

// Expected single writes read as station, function 06, register, value, with high bytes first. "01
// 06 00 1E 00 05" writes 5 to register 0x001E of station 1. Values next to a limit come in pairs,
// the last one accepted and the first one refused.
void TestWrites::writes_data()
{
    // Column names and types must match the QFETCH lines in writes(), and the row helper must
    // stream its values in this same order.
    QTest::addColumn<QString>("button");
    QTest::addColumn<FormState>("form");
    QTest::addColumn<Expect>("expect");

    // The explicit FormState(f) matters: the column is declared as FormState, and streaming a Form
    // would be a type mismatch when the test runs.
    auto row = [](const char *name, const char *button, const Form &f, const Expect &e) {
        QTest::newRow(name) << QString::fromLatin1(button) << FormState(f) << e;
    };

    // --- station address -------------------------------------------------
    row("address 5", "Command21", Form().box("fhGPRSaddr", "5"), Sends(0, "01 06 00 1E 00 05"));
    // The new address is written as a full 16-bit value and is not held to one byte: 300 is
    // 0x012C.
    row("address 300", "Command21", Form().box("fhGPRSaddr", "300"), Sends(0, "01 06 00 1E 01 2C"));
    // Halves go to the even neighbour, so 2.5 and 1.5 both become 2. Rounding halves up would give
    // 3 here and still pass the next row, which is why both are needed.
    row("address 2.5 to even", "Command21", Form().box("fhGPRSaddr", "2.5"), Sends(0, "01 06 00 1E 00 02"));
    row("address 1.5 to even", "Command21", Form().box("fhGPRSaddr", "1.5"), Sends(0, "01 06 00 1E 00 02"));
    // Minus one is expected as 00 FF here, while the B rows send it as FF FF. Giving both buttons
    // one shared conversion would break one of these expectations.
    row("address -1", "Command21", Form().box("fhGPRSaddr", "-1"), Sends(0, "01 06 00 1E 00 FF"));
    row("address 65535", "Command21", Form().box("fhGPRSaddr", "65535"), Sends(0, "01 06 00 1E FF FF"));
    row("address empty", "Command21", Form().box("fhGPRSaddr", ""), Refuses(0, kNumber));
    row("address text", "Command21", Form().box("fhGPRSaddr", "abc"), Refuses(0, kNumber));
    row("address 65536 beyond 16 bits", "Command21", Form().box("fhGPRSaddr", "65536"), Refuses(0, kNumber));
    // The range has to be checked before the number is narrowed to an integer type, since this one
    // does not even fit in 32 bits.
    row("address beyond 32 bits", "Command21", Form().box("fhGPRSaddr", "1e10"), Refuses(0, kNumber));
    // The station box supplies the first byte and fhGPRSaddr the value, so the two addresses must
    // not be mixed up. Station 0 is accepted and is Modbus's broadcast address.
    row("address write, station box 0", "Command21", Form("0").box("fhGPRSaddr", "5"), Sends(0, "00 06 00 1E 00 05"));

    // --- line settings -------------------------------------------------------
    row("baud 9600", "Command6", Form().list("bt", 5), Sends(0, "01 06 00 1F 00 05"));
    // The list position itself is sent, so 115200 at position 11 becomes 00 0B. Position 12 is
    // refused below because 11 is the last entry.
    row("baud 115200", "Command6", Form().list("bt", 11), Sends(0, "01 06 00 1F 00 0B"));
    row("baud 300", "Command6", Form().list("bt", 0), Sends(0, "01 06 00 1F 00 00"));
    row("baud none", "Command6", Form(), Refuses(kUnset, kSelectBr));
    row("baud beyond the list", "Command6", Form().list("bt", 12), Refuses(kUnset, kSelectBr));
    row("parity EVEN", "Command60", Form().list("usart_PS", 2), Sends(0, "01 06 00 23 00 02"));
    // Position -1 is a list with nothing selected. It must be refused just like a list that is
    // missing from the form, which the stop bits row covers.
    row("parity none", "Command60", Form().list("usart_PS", -1), Refuses(kUnset, kSelectBr));
    row("stop bits 2.0", "Command64", Form().list("usart_stop", 2), Sends(0, "01 06 00 22 00 02"));
    row("stop bits none", "Command64", Form(), Refuses(kUnset, kSelectBr));
    row("reset comm", "Command83", Form(), Sends(2, "01 06 01 09 A5 5A"));
    // The reply kind is 2 even though nothing is sent, so this button's kind must not depend on
    // the address being usable.
    row("reset comm, address box empty", "Command83", Form(""), Refuses(2, kNumber));
    row("restart", "Command38", Form(), Sends(0, "01 06 00 25 55 AA"));
    // Just the low byte of the station number goes into the request: 256 is 0x100 and leaves 00.
    row("restart, station 256", "Command38", Form("256"), Sends(0, "00 06 00 25 55 AA"));

    // --- input type and channel enable -----------------------------------
    row("input type 4~20mA CH1", "Command31", Form().ch(0).list("IN_Type", 16), Sends(0, "01 06 00 DC 00 42"));
    // Unlike the baud list, this list does not send its position: position 17 gives 0x0B and
    // position 16 gives 0x42, so a lookup lies in between. The register is 0x00DC + 11 = 0x00E7
    // for CH12.
    row("input type PT100 two-wire CH12", "Command31", Form().ch(11).list("IN_Type", 17), Sends(0, "01 06 00 E7 00 0B"));
    row("input type no channel", "Command31", Form().list("IN_Type", 0), Refuses(kUnset, kChannelMsg));
    row("input type no type", "Command31", Form().ch(0), Refuses(kUnset, kSelectBr));
    row("input type beyond the list", "Command31", Form().ch(0).list("IN_Type", 19), Refuses(kUnset, kSelectBr));
    row("enable 20HZ CH2", "Command16", Form().ch(1).list("CH_EN", 7),
        Sends(0, "01 06 02 59 00 07"));
    // This button reports kind 0 when it refuses, whereas Command31 above leaves the kind unset
    // for the same missing channel.
    row("enable no channel", "Command16", Form().list("CH_EN", 7), Refuses(0, kChannelMsg));
    row("enable no entry", "Command16", Form().ch(1), Refuses(0, kTypeBr));

    // --- offset: tenths, to the station of the address box -----------------
    row("offset 1.5 CH1", "Command10", Form().ch(0).box("TM_User_revise", "1.5"), Sends(0, "01 06 02 F8 00 0F"));
    row("offset 1.5 CH1 station 0", "Command10", Form("0").ch(0).box("TM_User_revise", "1.5"),
        Sends(0, "00 06 02 F8 00 0F"));
    row("offset 1.5 CH8", "Command10", Form().ch(7).box("TM_User_revise", "1.5"), Sends(0, "01 06 02 FF 00 0F"));
    // CH8 is 0x02F8 + 7 = 0x02FF, so CH9 has to carry into the high byte and give 03 00. Adding
    // the channel to the low byte alone would give 02 00.
    row("offset 1.5 CH9 carries", "Command10", Form().ch(8).box("TM_User_revise", "1.5"), Sends(0, "01 06 03 00 00 0F"));
    row("offset CH12", "Command10", Form().ch(11).box("TM_User_revise", "1.5"), Sends(0, "01 06 03 03 00 0F"));
    // Minus 0.5 is -5 tenths, sent as two's complement: 65536 - 5 = 0xFFFB.
    row("offset -0.5", "Command10", Form().ch(0).box("TM_User_revise", "-0.5"), Sends(0, "01 06 02 F8 FF FB"));
    row("offset 0.25 to even", "Command10", Form().ch(0).box("TM_User_revise", "0.25"), Sends(0, "01 06 02 F8 00 02"));
    // The limit applies to the tenths and not to the number typed: 4000 becomes 40000, which is
    // above 32767.
    row("offset 4000", "Command10", Form().ch(0).box("TM_User_revise", "4000"), Refuses(kUnset, kNumber));
    row("offset empty", "Command10", Form().ch(0).box("TM_User_revise", ""), Refuses(kUnset, kNumber));
    row("offset no channel", "Command10", Form().box("TM_User_revise", "1.5"), Refuses(kUnset, kChannelBr));
    // The same button gives kind 0 here but none in the three rows above. A bad entry or a missing
    // channel must leave the kind unset, while a bad station address must not.
    row("offset, address box empty", "Command10", Form("").ch(0).box("TM_User_revise", "1.5"), Refuses(0, kNumber));

    // --- error output ------------------------------------------------------
    row("error output -204.8 CH1", "Command28", Form().ch(0).box("ERRoutdata", "-204.8"), Sends(0, "01 06 05 DC F8 00"));
    row("error output 12.7 CH12", "Command28", Form().ch(11).box("ERRoutdata", "12.7"), Sends(0, "01 06 05 E7 00 7F"));
    row("error output empty", "Command28", Form().ch(0).box("ERRoutdata", ""), Refuses(kUnset, kNumber));
    row("error output no channel", "Command28", Form().box("ERRoutdata", "1"), Refuses(kUnset, kChannelMsg));
    // This is 32767.5 tenths. Rounding to even gives 32768, one too many for a signed register, so
    // the range has to be checked after rounding.
    row("error output 3276.75", "Command28", Form().ch(0).box("ERRoutdata", "3276.75"), Refuses(kUnset, kNumber));

    // --- conversion range: tenths from a decimal ------------------------------
    row("upper 100.7", "Command50", Form().ch(0).box("Conversion_H", "100.7"), Sends(0, "01 06 00 3C 03 EF"));
    row("upper 12.5", "Command50", Form().ch(0).box("Conversion_H", "12.5"), Sends(0, "01 06 00 3C 00 7D"));
    row("upper -5", "Command50", Form().ch(0).box("Conversion_H", "-5"), Sends(0, "01 06 00 3C FF CE"));
    // 12.35 is 123.5 tenths and the even neighbour is 124, or 0x7C.
    row("upper 12.35 to even", "Command50", Form().ch(0).box("Conversion_H", "12.35"), Sends(0, "01 06 00 3C 00 7C"));
    // 32767 tenths is the largest value that fits, and the next row is the first refused one. The
    // register is 0x003C + 11 = 0x0047 for CH12.
    row("upper 3276.7", "Command50", Form().ch(11).box("Conversion_H", "3276.7"), Sends(0, "01 06 00 47 7F FF"));
    row("upper 3276.8", "Command50", Form().ch(0).box("Conversion_H", "3276.8"), Refuses(0, kNumber));
    row("upper 5000", "Command50", Form().ch(0).box("Conversion_H", "5000"), Refuses(0, kNumber));
    row("upper 32767 (old hint)", "Command50", Form().ch(0).box("Conversion_H", "32767"), Refuses(0, kNumber));
    row("upper empty", "Command50", Form().ch(0).box("Conversion_H", ""), Refuses(0, kNumber));
    row("upper no channel", "Command50", Form().box("Conversion_H", "1"), Refuses(0, kChannelMsg));
    row("lower 100.7", "Command48", Form().ch(0).box("Conversion_L", "100.7"), Sends(0, "01 06 00 50 03 EF"));
    // The lowest value that fits: -32768 tenths, sent as 80 00.
    row("lower -3276.8", "Command48", Form().ch(11).box("Conversion_L", "-3276.8"), Sends(0, "01 06 00 5B 80 00"));
    row("lower text", "Command48", Form().ch(0).box("Conversion_L", "x"), Refuses(0, kNumber));
    row("lower no channel", "Command48", Form().box("Conversion_L", "1"), Refuses(0, kChannelMsg));

    // --- K and B: whole numbers -32768..65535 --------------------------------
    row("K 65535", "Command24", Form().ch(0).box("Array_Rp", "65535"), Sends(0, "01 06 06 04 FF FF"));
    row("K 1", "Command24", Form().ch(0).box("Array_Rp", "1"), Sends(0, "01 06 06 04 00 01"));
    row("K 2.5 to even", "Command24", Form().ch(0).box("Array_Rp", "2.5"), Sends(0, "01 06 06 04 00 02"));
    row("K -32768", "Command24", Form().ch(11).box("Array_Rp", "-32768"), Sends(0, "01 06 06 0F 80 00"));
    // K and B accept the signed and the unsigned 16-bit range together, -32768 to 65535. This row
    // and the next are the first values outside at either end.
    row("K 65536 refused", "Command24", Form().ch(0).box("Array_Rp", "65536"), Refuses(kUnset, kNumber));
    row("K -32769 refused", "Command24", Form().ch(0).box("Array_Rp", "-32769"), Refuses(kUnset, kNumber));
    row("K beyond 32 bits", "Command24", Form().ch(0).box("Array_Rp", "5e9"), Refuses(kUnset, kNumber));
    row("K empty", "Command24", Form().ch(0).box("Array_Rp", ""), Refuses(kUnset, kNumber));
    row("K no channel", "Command24", Form().box("Array_Rp", "1"), Refuses(kUnset, kChannelMsg));
    row("B 32767", "B_set", Form().ch(0).box("Array_Bx", "32767"), Sends(0, "01 06 05 F0 7F FF"));
    row("B 40000 as typed", "B_set", Form().ch(0).box("Array_Bx", "40000"), Sends(0, "01 06 05 F0 9C 40"));
    // Two different entries give the same register bytes: 40000 and 40000 - 65536 = -25536 are
    // both 9C 40.
    row("B -25536", "B_set", Form().ch(0).box("Array_Bx", "-25536"), Sends(0, "01 06 05 F0 9C 40"));
    row("B CH12", "B_set", Form().ch(11).box("Array_Bx", "1"), Sends(0, "01 06 05 FB 00 01"));
    row("B 65536 refused", "B_set", Form().ch(0).box("Array_Bx", "65536"), Refuses(kUnset, kNumber));
    row("B empty", "B_set", Form().ch(0).box("Array_Bx", ""), Refuses(kUnset, kNumber));
    row("B no channel", "B_set", Form().box("Array_Bx", "1"), Refuses(kUnset, kChannelMsg));

    // --- relays ------------------------------------------------------------
    row("RY1 on", "Command36", Form().ry(0), Sends(0, "01 06 03 D4 00 01", "01 06 03 D4 00 01 08 76"));
    row("RY1 off", "Command39", Form().ry(0), Sends(0, "01 06 03 D4 00 00", "01 06 03 D4 00 00 C9 B6"));
    row("RY6 on", "Command36", Form().ry(5), Sends(0, "01 06 03 D9 00 01"));
    row("RY2 mode 温控模式", "Command35", Form().ry(1).list("relay_mode", 1),
        Sends(0, "01 06 03 85 00 01", "01 06 03 85 00 01 59 A7"));
    row("RY1 source CH12", "Command47", Form().ry(0).list("DACOUT_Type1", 12),
        Sends(0, "01 06 03 98 00 0C", "01 06 03 98 00 0C 08 64"));
    row("RY1 upper 12.5", "Command42", Form().ry(0).box("ADCOUT1_H", "12.5"),
        Sends(0, "01 06 03 AC 00 7D", "01 06 03 AC 00 7D 89 8E"));
    // Checks index and sign at once: RY6 is 0x03C0 + 5 = 0x03C5, and -0.1 is -1 tenth, or FF FF.
    row("RY6 lower -0.1", "Command53", Form().ry(5).box("ADCOUT1_L", "-0.1"),
        Sends(0, "01 06 03 C5 FF FF", "01 06 03 C5 FF FF 98 03"));
    row("upper 3276.7", "Command42", Form().ry(0).box("ADCOUT1_H", "3276.7"), Sends(0, "01 06 03 AC 7F FF"));
    row("upper 3276.75 refused", "Command42", Form().ry(0).box("ADCOUT1_H", "3276.75"), Refuses(0, kNumberBr));
    // The lower limit leaves the kind unset on a bad number and the upper limit sets it to 0, so
    // the two buttons cannot share one refusal path unchanged.
    row("lower 3276.75 refused", "Command53", Form().ry(0).box("ADCOUT1_L", "3276.75"), Refuses(kUnset, kNumberBr));
    // The negative side differs from 3276.75: -32768.5 tenths rounds to the even -32768, which
    // still fits, so the entry is sent.
    row("upper -3276.85", "Command42", Form().ry(0).box("ADCOUT1_H", "-3276.85"), Sends(0, "01 06 03 AC 80 00"));
    row("lower -3276.85", "Command53", Form().ry(0).box("ADCOUT1_L", "-3276.85"), Sends(0, "01 06 03 C0 80 00"));
    row("upper 12.35 to even", "Command42", Form().ry(0).box("ADCOUT1_H", "12.35"), Sends(0, "01 06 03 AC 00 7C"));
    row("upper blank left by a read", "Command42", Form().ry(0).box("ADCOUT1_H", " "), Refuses(0, kNumberBr));
    row("lower empty", "Command53", Form().ry(0).box("ADCOUT1_L", ""), Refuses(kUnset, kNumberBr));
    row("mode none", "Command35", Form().ry(0), Refuses(kUnset, kSelectBr));
    row("source none", "Command47", Form().ry(0).list("DACOUT_Type1", -1), Refuses(kUnset, kSelectBr));
    row("source beyond the list", "Command47", Form().ry(0).list("DACOUT_Type1", 13), Refuses(kUnset, kSelectBr));
    row("on, no relay", "Command36", Form(), Refuses(kUnset, kChannelBr));
    row("off, no relay", "Command39", Form(), Refuses(kUnset, kChannelBr));
    row("mode, no relay", "Command35", Form().list("relay_mode", 1), Refuses(kUnset, kChannelBr));
    row("source, no relay", "Command47", Form().list("DACOUT_Type1", 1), Refuses(kUnset, kChannelBr));
    row("upper, no relay", "Command42", Form().box("ADCOUT1_H", "1"), Refuses(kUnset, kChannelBr));
    row("lower, no relay", "Command53", Form().box("ADCOUT1_L", "1"), Refuses(kUnset, kChannelBr));
    // Relays have indices 0 to 5. An index past the end must be refused like no selection, or it
    // would address the register after the relay group.
    row("relay 6 is no relay", "Command36", Form().ry(6), Refuses(kUnset, kChannelBr));
    row("on, address box empty", "Command36", Form("").ry(0), Refuses(0, kNumber));

    // --- one value to all twelve channels ----------------------------------
    row("all enable 330HZ", "Command17", Form().list("CH_EN", 3),
        Sends(0, Twelve("01 10 02 58 00 0c 18", "00 03"), Twelve("01 10 02 58 00 0C 18", "00 03") + " DC 89"));
    // Bulk buttons ignore the chosen channel. No selection must not cause a refusal here, and in
    // the next row CH5 must not shift the start register away from 0x0258.
    row("all enable off, no channel chosen", "Command17", Form().ch(-1).list("CH_EN", 0),
        Sends(0, Twelve("01 10 02 58 00 0c 18", "00 00")));
    row("all enable, CH5 shown", "Command17", Form().ch(4).list("CH_EN", 3),
        Sends(0, Twelve("01 10 02 58 00 0c 18", "00 03")));
    row("all enable none", "Command17", Form(), Refuses(0, kTypeBr));
    // The head is function 10, first register, 00 0C for twelve registers and 18 for 24 data
    // bytes. Request text is compared letter by letter, so the lower-case "0c" in the heads
    // counts.
    row("all types 4~20mA", "Command33", Form().list("IN_Type", 16), Sends(0, Twelve("01 10 00 DC 00 0c 18", "00 42")));
    row("all types none", "Command33", Form(), Refuses(0, kTypeBr));
    row("all B -1", "Command26", Form().box("Array_Bx", "-1"), Sends(0, Twelve("01 10 05 f0 00 0c 18", "FF FF")));
    row("all B 32767", "Command26", Form().box("Array_Bx", "32767"), Sends(0, Twelve("01 10 05 f0 00 0c 18", "7F FF")));
    row("all B -32768", "Command26", Form().box("Array_Bx", "-32768"), Sends(0, Twelve("01 10 05 f0 00 0c 18", "80 00")));
    row("all B 40000", "Command26", Form().box("Array_Bx", "40000"), Sends(0, Twelve("01 10 05 f0 00 0c 18", "9C 40")));
    row("all B 65536 refused", "Command26", Form().box("Array_Bx", "65536"), Refuses(0, kNumber));
    row("all B empty", "Command26", Form().box("Array_Bx", ""), Refuses(0, kNumber));
    // Together with the next row this fixes rounding to even: 2.5 goes down to 2 and 3.5 goes up
    // to 4.
    row("all K 2.5", "Command22", Form().box("Array_Rp", "2.5"), Sends(0, Twelve("01 10 06 04 00 0c 18", "00 02")));
    row("all K 3.5", "Command22", Form().box("Array_Rp", "3.5"), Sends(0, Twelve("01 10 06 04 00 0c 18", "00 04")));
    row("all K 65535", "Command22", Form().box("Array_Rp", "65535"), Sends(0, Twelve("01 10 06 04 00 0c 18", "FF FF")));
    row("all K 65536 refused", "Command22", Form().box("Array_Rp", "65536"), Refuses(0, kNumber));
    row("all K text", "Command22", Form().box("Array_Rp", "K"), Refuses(0, kNumber));
    row("all error output -12.8", "Command57", Form().box("ERRoutdata", "-12.8"),
        Sends(0, Twelve("01 10 05 dc 00 0c 18", "FF 80")));
    row("all error output 12.7", "Command57", Form().box("ERRoutdata", "12.7"),
        Sends(0, Twelve("01 10 05 dc 00 0c 18", "00 7F")));
    row("all error output 0.25", "Command57", Form().box("ERRoutdata", "0.25"),
        Sends(0, Twelve("01 10 05 dc 00 0c 18", "00 02")));
    row("all error output 3276.75", "Command57", Form().box("ERRoutdata", "3276.75"), Refuses(0, kNumber));
    row("all error output empty", "Command57", Form().box("ERRoutdata", ""), Refuses(0, kNumber));
    row("all, address box empty", "Command17", Form("").list("CH_EN", 3), Refuses(0, kNumber));
}

// Runs one row. A failing QCOMPARE or QVERIFY returns at once, so the later lines can rely on the
// earlier ones having held.
void TestWrites::writes()
{
    QFETCH(QString, button);
    QFETCH(FormState, form);
    QFETCH(Expect, expect);

    const CommandOutcome out = Run(button, form);

    // Compares first whether a kind is present at all. The value is read below only if it is,
    // which avoids reading an empty optional.
    QCOMPARE(out.replyKind.has_value(), expect.kind != kUnset);
    if (out.replyKind)
        QCOMPARE(int(*out.replyKind), expect.kind);
    QCOMPARE(out.message, expect.message);
    QCOMPARE(out.request, expect.request);
    // A write never touches a box or a list: a refused entry stays as typed.
    QVERIFY(out.setText.isEmpty());
    QVERIFY(out.clearLists.isEmpty());

    if (!expect.request.isEmpty()) {
        const FrameResult f = FrameFromText(out.request);
        QVERIFY2(f.ok, qPrintable(f.error));
        // Both sides are turned into hex text from bytes, so letter case in the table does not
        // matter here and a mismatch prints readably.
        if (!expect.frame.isEmpty())
            QCOMPARE(BytesToHexText(f.frame), BytesToHexText(Bytes(expect.frame)));
    }
}

// Command27 sends nothing itself: it hands back a new text for the box, and the following
// Command28 sends it. The test plays the window's part between the two steps.
void TestWrites::errorOutputResetThenSet()
{
    // The box starts at 7 so that the reset value cannot come from the form. If the text were not
    // carried over, the second step would send 00 46 instead of F8 00.
    FormState s = Form().ch(0).box("ERRoutdata", "7");
    const CommandOutcome reset = Run(QStringLiteral("Command27"), s);
    QVERIFY(!reset.replyKind);
    QVERIFY(reset.message.isEmpty());
    QVERIFY(!reset.sends());
    QVERIFY(reset.clearLists.isEmpty());
    QCOMPARE(reset.setText.size(), 1);
    QCOMPARE(reset.setText.value(QStringLiteral("ERRoutdata")), QStringLiteral("-204.8"));

    // The window puts the text into the box; the user then presses "设置".
    for (auto it = reset.setText.cbegin(); it != reset.setText.cend(); ++it)
        s.text.insert(it.key(), it.value());
    const CommandOutcome set = Run(QStringLiteral("Command28"), s);
    QCOMPARE(set.request, QStringLiteral("01 06 05 DC F8 00"));
    const FrameResult f = FrameFromText(set.request);
    QVERIFY(f.ok);
    QCOMPARE(f.frame.size(), 8);
}

// Register first + i of a bulk write gets the two bytes that the single write
// of the same group sends for channel i + 1, and the bulk write refuses what
// the single write refuses.
void TestWrites::bulkSendsWhatSingleSends_data()
{
    QTest::addColumn<QString>("bulk");
    QTest::addColumn<QString>("single");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("isList");
    // One text column serves both kinds of source. List positions travel as decimal text and are
    // turned back into numbers when the form is built.
    QTest::addColumn<QStringList>("entries"); // box texts, or list positions

    // The entries sit around the limits of both whole numbers and tenths. An entry need not be
    // valid for a group, as the test asks for the same decision from both buttons, not for a
    // particular one.
    const QStringList texts = {"-1", "0", "1", "2.5", "3.5", "12.35", "-12.8", "-204.8", "40000",
                               "65535", "65536", "-32768", "-32769", "3276.7", "3276.75", "-3276.85",
                               "1e3", "", " ", "abc", "1,5"};
    QStringList positions;
    // Runs from no selection to beyond the end of the input type list, whose position 19 is
    // refused.
    for (int p = -1; p <= 20; ++p)
        positions << QString::number(p);

    QTest::newRow("channel enable") << "Command17" << "Command16" << "CH_EN" << true << positions;
    QTest::newRow("input type") << "Command33" << "Command31" << "IN_Type" << true << positions;
    QTest::newRow("B value") << "Command26" << "B_set" << "Array_Bx" << false << texts;
    QTest::newRow("K value") << "Command22" << "Command24" << "Array_Rp" << false << texts;
    QTest::newRow("error output") << "Command57" << "Command28" << "ERRoutdata" << false << texts;
}

void TestWrites::bulkSendsWhatSingleSends()
{
    QFETCH(QString, bulk);
    QFETCH(QString, single);
    QFETCH(QString, source);
    QFETCH(bool, isList);
    QFETCH(QStringList, entries);

    for (const QString &entry : entries) {
        // Station 7 differs from the usual 1, so a button that ignored the address box would show
        // up when the first bytes are compared.
        Form f(QStringLiteral("7"));
        if (isList)
            f.list(source, entry.toInt());
        else
            f.box(source, entry);

        const CommandOutcome all = Run(bulk, f);
        // A bulk write must report kind 0 even when it refuses. The single buttons may leave
        // theirs unset, so their kinds are not compared.
        QVERIFY(all.replyKind);
        QCOMPARE(int(*all.replyKind), 0);

        for (int ch = 0; ch < kChannels; ++ch) {
            // Works on a copy, so the shared form keeps no channel and the twelve presses differ
            // in the channel alone.
            const CommandOutcome one = Run(single, Form(f).ch(ch));
            const QString what = QStringLiteral("%1 entry \"%2\" CH%3").arg(bulk, entry).arg(ch + 1);
            // Both buttons must send or both must refuse, for each channel in turn. The label
            // names the entry and channel, which the row name alone would not show.
            QVERIFY2(one.sends() == all.sends(), qPrintable(what));
            if (!one.sends())
                continue;
            const QByteArray a = FrameFromText(all.request).frame;
            const QByteArray o = FrameFromText(one.request).frame;
            // Station, function, first register, count and byte count make 7 bytes, followed by 24
            // data bytes and 2 of CRC: 33 in all. The fixed offsets below depend on this.
            QCOMPARE(a.size(), 7 + 2 * kChannels + 2);
            QCOMPARE(o.size(), 8);
            QCOMPARE(a.at(0), o.at(0));                    // same station
            QCOMPARE(a.at(1), char(0x10));
            if (ch == 0)
                QCOMPARE(a.mid(2, 2), o.mid(2, 2));        // first register is CH1's
            // The length 3 is needed because the literal starts with a zero byte, where a plain C
            // string would end.
            QCOMPARE(a.mid(4, 3), QByteArray("\x00\x0C\x18", 3));
            // The value for channel index ch starts at 7 + 2 * ch, so CH3 is at byte 11. In the
            // single frame the value follows station, function and register, at byte 4.
            QVERIFY2(a.mid(7 + 2 * ch, 2) == o.mid(4, 2), qPrintable(what));
        }
        if (all.sends()) {
            const QByteArray a = FrameFromText(all.request).frame;
            // Joins the register number with the high byte first: 02 58 is 2 * 256 + 88 = 600. The
            // quint8 casts are needed since char may be signed and a byte such as 0xDC would count
            // as negative.
            const Register *r = FindRegister(quint16(quint8(a.at(2)) * 256 + quint8(a.at(3))));
            QVERIFY(r);
            // The start register must also be marked for bulk writing in the map, so the command
            // table and the map cannot drift apart unnoticed.
            QVERIFY2(r->bulk, r->name);
        }
    }
}

// Every channel and relay index reaches its own register, one the map marks
// writable.
void TestWrites::everyIndexHitsItsRegister_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<FormState>("form");
    QTest::addColumn<QString>("registerName");

    // Channel and relay stay unset in these forms, because the test fills in the index itself. The
    // entries have to be acceptable ones, or the write would be refused before any register could
    // be checked.
    auto row = [](const char *button, const Form &f, const char *reg) {
        QTest::newRow(button) << QString::fromLatin1(button) << FormState(f) << QString::fromLatin1(reg);
    };
    row("Command21", Form().box("fhGPRSaddr", "5"), "station address");
    row("Command6", Form().list("bt", 1), "baud rate");
    row("Command60", Form().list("usart_PS", 1), "parity");
    row("Command64", Form().list("usart_stop", 1), "stop bits");
    row("Command83", Form(), "comm reset");
    row("Command38", Form(), "restart");
    row("Command31", Form().list("IN_Type", 1), "input type");
    row("Command16", Form().list("CH_EN", 1), "channel enable");
    row("Command10", Form().box("TM_User_revise", "1"), "offset");
    row("Command24", Form().box("Array_Rp", "1"), "k value");
    row("B_set", Form().box("Array_Bx", "1"), "b value");
    row("Command28", Form().box("ERRoutdata", "1"), "error output");
    row("Command50", Form().box("Conversion_H", "1"), "conversion upper");
    row("Command48", Form().box("Conversion_L", "1"), "conversion lower");
    // Switching on and off differ in the value alone, so both buttons name the same register.
    row("Command36", Form(), "relay switch");
    row("Command39", Form(), "relay switch");
    row("Command35", Form().list("relay_mode", 1), "relay mode");
    row("Command47", Form().list("DACOUT_Type1", 1), "relay source");
    row("Command42", Form().box("ADCOUT1_H", "1"), "relay upper");
    row("Command53", Form().box("ADCOUT1_L", "1"), "relay lower");
}

void TestWrites::everyIndexHitsItsRegister()
{
    QFETCH(QString, button);
    QFETCH(FormState, form);
    QFETCH(QString, registerName);

    // Finds the map entry by name. A name that is not in the map leaves the pointer null and fails
    // the row before it is used.
    const Register *expected = nullptr;
    for (const Register &r : RegisterMap()) {
        if (QLatin1String(r.name) == registerName)
            expected = &r;
    }
    QVERIFY(expected);
    QVERIFY(expected->write);

    // The map's count decides how many indices are tried. A register indexed by neither channel
    // nor relay gets the form unchanged.
    for (int i = 0; i < expected->count; ++i) {
        FormState s = form;
        if (expected->index == Indexed::Channel)
            s.channel = i;
        else if (expected->index == Indexed::Relay)
            s.relay = i;
        const CommandOutcome out = Run(button, s);
        QVERIFY2(out.sends(), qPrintable(out.message));
        const QByteArray frame = FrameFromText(out.request).frame;
        QCOMPARE(frame.size(), 8);
        QCOMPARE(frame.at(1), char(0x06));
        // Starts at -1, so a lookup that left the index alone would fail even for the first
        // register, where 0 is expected.
        int index = -1;
        const Register *hit = FindRegister(quint16(quint8(frame.at(2)) * 256 + quint8(frame.at(3))), &index);
        QVERIFY(hit);
        QCOMPARE(QLatin1String(hit->name), QLatin1String(expected->name));
        // Comparing the index as well as the name catches a write that lands in the right group
        // but on a neighbour's register.
        QCOMPARE(index, i);
    }
}

// Starts the tests with a QCoreApplication and no GUI, so no display is needed. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestWrites)
#include "test_writes.moc"
