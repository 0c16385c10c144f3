// Replies: which takes the dispatcher accepts for a kind, and what each
// decoder shows.
#include "app/commands/commands.h"
#include "module/registers.h"
#include "modbus/frame.h"
#include "app/reply/decoders.h"
#include "app/reply/dispatcher.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace reply;
using commands::ReplyKind;
using commands::ReplyShape;

Q_DECLARE_METATYPE(reply::DecodeResult)
Q_DECLARE_METATYPE(reply::Take)

namespace {

// Nothing is added to the text, so a row can spell out its own CRC, right or wrong. Malformed hex
// ends the whole run through qFatal instead of quietly testing a different frame.
QByteArray bytes(const char *hex)
{
    const HexTextResult r = HexTextToBytes(QString::fromLatin1(hex));
    if (!r.ok)
        qFatal("bad hex in test: %s", hex);
    return r.bytes;
}

// The bytes with their CRC appended.
QByteArray framed(const QByteArray &b) { return AppendCRC16(b); }

// Makes a literal count as hex text. Without this overload a literal would convert to QByteArray,
// and the CRC would be appended to the characters themselves.
QByteArray framed(const char *hex) { return framed(bytes(hex)); }

// Station 01's answer to a read of one register holding hi lo.
QByteArray oneRegister(quint8 hi, quint8 lo)
{
    QByteArray b = bytes("01 03 02");
    b.append(char(hi));
    b.append(char(lo));
    return framed(b);
}

// The answer to the read of all twelve temperatures, values in tenths.
QByteArray twelve(const QVector<int> &tenths)
{
    // The count byte is fixed at 0x18, that is 24 bytes or twelve registers, and is not derived
    // from the vector: pass twelve values, or count and length disagree.
    QByteArray b = bytes("01 03 18");
    for (int v : tenths) {
        // The conversion keeps the two's complement pattern, so -5 becomes 0xFFFB and goes out as
        // FF FB, and -2048 goes out as F8 00.
        const auto p = quint16(v);
        b.append(char(p >> 8));
        b.append(char(p & 0xFF));
    }
    return framed(b);
}

DecodeResult shows(const QString &box, const QString &text)
{
    DecodeResult r;
    r.setText.insert(box, text);
    return r;
}

DecodeResult selects(const QString &list, int position)
{
    DecodeResult r;
    r.setPosition.insert(list, position);
    return r;
}

DecodeResult says(const QString &message)
{
    DecodeResult r;
    r.message = message;
    return r;
}

const DecodeResult nothing;

// A failing QCOMPARE returns from this helper only. The failure is recorded, but the calling test
// runs on and still makes its later comparisons.
void compareResults(const DecodeResult &got, const DecodeResult &want)
{
    QCOMPARE(got.setText, want.setText);
    QCOMPARE(got.setPosition, want.setPosition);
    QCOMPARE(got.message, want.message);
}

// Tenths in channel order, picked at the edges: the fifth, -2048, is the failure marker, -2047 is
// its neighbour, 2048 its positive twin, and 32767 and -32768 are the limits of a signed register.
const QVector<int> kTwelve = {250, -5, 0, 1234, -2048, 1, -1, 32767, -32768, 999, -2047, 2048};

DecodeResult twelveShown()
{
    const QStringList texts = {"25.0", "-0.5", "0.0", "123.4", QStringLiteral("错误"), "0.1",
                               "-0.1", "3276.7", "-3276.8", "99.9", "-204.7", "204.8"};
    DecodeResult r;
    for (int k = 0; k < texts.size(); ++k)
        r.setText.insert(QStringLiteral("PT_T%1").arg(k + 1), texts[k]);
    return r;
}

} // namespace

// QTest runs the private slots as tests; a slot whose name ends in _data is not a test but fills
// the table of its namesake beforehand. Q_OBJECT in a .cpp needs the generated .moc included at
// the end of the file.
class TestReply : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void answersKind_data();
    void answersKind();
    void parseTake_data();
    void parseTake();
    void duplicatedReplyDecodedTwice();
    void shortFramesReadNothing();
    void everyReadHasADecoderForItsTarget();
    void anyTakeWithRightCrc();
};

void TestReply::decode_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("frame");
    // The list position of the input type. Only the raw value, kind 62, depends on it; the other
    // rows pass -1, no type selected.
    QTest::addColumn<int>("typePos");
    QTest::addColumn<DecodeResult>("want");

    const QString error = QStringLiteral("错误");
    const QString voltageOnly = QStringLiteral("输入类型为电压/电流时有效\n");

    // Temperatures: tenths in "0.0", the failure marker as "错误".
    QTest::newRow("CH1 25.0") << 22 << bytes("01 03 02 00 FA 38 07") << -1 << shows("PT_T1", "25.0");
    // 0xF800 is -2048 and would read -204.8. For a temperature this one value means failure; the
    // next one, 0xF801, is an ordinary -204.7 again.
    QTest::newRow("CH1 failure marker") << 22 << bytes("01 03 02 F8 00 FB 84") << -1 << shows("PT_T1", error);
    QTest::newRow("CH1 -204.7 is a value") << 22 << oneRegister(0xF8, 0x01) << -1 << shows("PT_T1", "-204.7");
    QTest::newRow("CH1 -0.5") << 22 << oneRegister(0xFF, 0xFB) << -1 << shows("PT_T1", "-0.5");
    QTest::newRow("CH1 0.0") << 22 << oneRegister(0x00, 0x00) << -1 << shows("PT_T1", "0.0");
    // Kinds do not run on with the channels: CH1 to CH4 are 22 to 25, CH5 to CH10 are 27 to 32,
    // CH11 and CH12 are 50 and 51. Kind 26, in the gap, reads all twelve.
    QTest::newRow("CH2") << 23 << oneRegister(0x00, 0x0A) << -1 << shows("PT_T2", "1.0");
    QTest::newRow("CH3") << 24 << oneRegister(0x00, 0x0B) << -1 << shows("PT_T3", "1.1");
    QTest::newRow("CH4") << 25 << oneRegister(0x7F, 0xFF) << -1 << shows("PT_T4", "3276.7");
    QTest::newRow("CH5") << 27 << oneRegister(0x80, 0x00) << -1 << shows("PT_T5", "-3276.8");
    QTest::newRow("CH6") << 28 << oneRegister(0x00, 0x01) << -1 << shows("PT_T6", "0.1");
    QTest::newRow("CH7") << 29 << oneRegister(0xFF, 0xFF) << -1 << shows("PT_T7", "-0.1");
    QTest::newRow("CH8") << 30 << oneRegister(0xF8, 0x00) << -1 << shows("PT_T8", error);
    QTest::newRow("CH9") << 31 << oneRegister(0x01, 0x00) << -1 << shows("PT_T9", "25.6");
    QTest::newRow("CH10") << 32 << oneRegister(0x03, 0xE8) << -1 << shows("PT_T10", "100.0");
    QTest::newRow("CH11") << 50 << oneRegister(0x00, 0x02) << -1 << shows("PT_T11", "0.2");
    QTest::newRow("CH12") << 51 << oneRegister(0xFF, 0x9C) << -1 << shows("PT_T12", "-10.0");
    QTest::newRow("module temperature") << 18 << oneRegister(0x00, 0xFB) << -1 << shows("device_Temp", "25.1");
    QTest::newRow("module temperature marker") << 18 << oneRegister(0xF8, 0x00) << -1 << shows("device_Temp", error);
    QTest::newRow("all twelve, fifth failed") << 26 << twelve(kTwelve) << -1 << twelveShown();

    // Relay limits: one decimal, no failure marker.
    QTest::newRow("upper limit marker is a number") << 38 << bytes("01 03 02 F8 00 FB 84") << -1 << shows("ADCOUT1_H", "-204.8");
    // The row above sends the same frame as the CH1 marker row: the kind alone decides whether F8
    // 00 is a failure or -204.8. Here 0x007D is 125 tenths.
    QTest::newRow("upper limit 12.5") << 38 << bytes("01 03 02 00 7D 78 65") << -1 << shows("ADCOUT1_H", "12.5");
    QTest::newRow("upper limit -0.1") << 38 << bytes("01 03 02 FF FF B9 F4") << -1 << shows("ADCOUT1_H", "-0.1");
    QTest::newRow("lower limit 20.0") << 39 << oneRegister(0x00, 0xC8) << -1 << shows("ADCOUT1_L", "20.0");

    // Plain form: tenths without trailing zeros.
    QTest::newRow("offset -20") << 9 << bytes("01 03 02 FF 38 F8 66") << -1 << shows("TM_User_revise", "-20");
    // 15 tenths give 1.5, while the -200 tenths above give -20 and not -20.0: a zero decimal is
    // dropped here, where the temperature form keeps it.
    QTest::newRow("offset 1.5") << 9 << oneRegister(0x00, 0x0F) << -1 << shows("TM_User_revise", "1.5");
    QTest::newRow("offset -0.5") << 9 << oneRegister(0xFF, 0xFB) << -1 << shows("TM_User_revise", "-0.5");
    QTest::newRow("offset 0") << 9 << oneRegister(0x00, 0x00) << -1 << shows("TM_User_revise", "0");
    QTest::newRow("error output marker is a number") << 52 << oneRegister(0xF8, 0x00) << -1 << shows("ERRoutdata", "-204.8");
    QTest::newRow("conversion upper 3276.7") << 54 << oneRegister(0x7F, 0xFF) << -1 << shows("Conversion_H", "3276.7");
    QTest::newRow("conversion lower -3276.8") << 55 << oneRegister(0x80, 0x00) << -1 << shows("Conversion_L", "-3276.8");

    // Whole numbers.
    QTest::newRow("K value 65336") << 3 << bytes("01 03 02 FF 38 F8 66") << -1 << shows("Array_Rp", "65336");
    // Read without a sign, so 0xFFFF is 65535 and not -1. The row above gets 65336 from the same
    // bytes FF 38 that kind 9 shows as -20.
    QTest::newRow("B value 65535") << 4 << oneRegister(0xFF, 0xFF) << -1 << shows("Array_Bx", "65535");
    QTest::newRow("resistance 1000") << 6 << oneRegister(0x03, 0xE8) << -1 << shows("resistance", "1000");
    QTest::newRow("hardware id 0") << 8 << oneRegister(0x00, 0x00) << -1 << shows("random_ID", "0");
    QTest::newRow("station address ignores high byte") << 13 << oneRegister(0x01, 0x2C) << -1 << shows("fhGPRSaddr", "44");

    // List positions: the low byte, nothing selected beyond the list.
    QTest::newRow("baud 11") << 10 << oneRegister(0x00, 0x0B) << -1 << selects("bt", 11);
    // The list ends at position 11. A value past it becomes -1, nothing selected; it is neither
    // clamped to the last entry nor passed on as 12.
    QTest::newRow("baud 12 beyond") << 10 << oneRegister(0x00, 0x0C) << -1 << selects("bt", -1);
    QTest::newRow("baud 8 left to the list's rule") << 10 << oneRegister(0x00, 0x08) << -1 << selects("bt", 8);
    QTest::newRow("baud high byte ignored") << 10 << oneRegister(0x01, 0x05) << -1 << selects("bt", 5);
    QTest::newRow("enable 7") << 21 << oneRegister(0x00, 0x07) << -1 << selects("CH_EN", 7);
    QTest::newRow("enable 8 beyond") << 21 << oneRegister(0x00, 0x08) << -1 << selects("CH_EN", -1);
    QTest::newRow("stop bits 2") << 34 << oneRegister(0x00, 0x02) << -1 << selects("usart_stop", 2);
    QTest::newRow("stop bits 3 beyond") << 34 << oneRegister(0x00, 0x03) << -1 << selects("usart_stop", -1);
    QTest::newRow("parity 1") << 35 << oneRegister(0x00, 0x01) << -1 << selects("usart_PS", 1);
    QTest::newRow("parity 255 beyond") << 35 << oneRegister(0x00, 0xFF) << -1 << selects("usart_PS", -1);
    QTest::newRow("source 12") << 36 << oneRegister(0x00, 0x0C) << -1 << selects("DACOUT_Type1", 12);
    QTest::newRow("source 13 beyond") << 36 << oneRegister(0x00, 0x0D) << -1 << selects("DACOUT_Type1", -1);
    QTest::newRow("mode 1") << 37 << bytes("01 03 02 00 01 79 84") << -1 << selects("relay_mode", 1);
    QTest::newRow("mode 2 beyond") << 37 << oneRegister(0x00, 0x02) << -1 << selects("relay_mode", -1);

    // Input type: device code to list position, unknown codes to the first entry.
    QTest::newRow("type 4~20mA") << 7 << oneRegister(0x00, 0x42) << -1 << selects("IN_Type", 16);
    // Device codes are not positions: 0x42 maps to 16, 0x0C to 18 and 0x23 to 12, so the code has
    // to be looked up.
    QTest::newRow("type code 12") << 7 << oneRegister(0x00, 0x0C) << -1 << selects("IN_Type", 18);
    // An unknown code selects position 0, unlike the plain lists above, where a value out of range
    // selects -1.
    QTest::newRow("type unknown code 02") << 7 << oneRegister(0x00, 0x02) << -1 << selects("IN_Type", 0);
    QTest::newRow("type high byte ignored") << 7 << oneRegister(0x01, 0x23) << -1 << selects("IN_Type", 12);

    // Raw value, scaled by the type that IN_Type shows at decoding.
    QTest::newRow("raw 4~20mA 21000") << 62 << oneRegister(0x52, 0x08) << 16 << shows("CH_data16BitSU", "2080.0");
    // The 4~20mA rows fit raw * 0.08 + 400: 20000 gives 2000.0, and 4096 gives 327.68 + 400, shown
    // as 727.7. 21000 still gives 2080.0; one step more is an error.
    QTest::newRow("raw 4~20mA 21001") << 62 << oneRegister(0x52, 0x09) << 16 << shows("CH_data16BitSU", error);
    QTest::newRow("raw 4~20mA 20000") << 62 << oneRegister(0x4E, 0x20) << 16 << shows("CH_data16BitSU", "2000.0");
    QTest::newRow("raw 4~20mA 0") << 62 << oneRegister(0x00, 0x00) << 16 << shows("CH_data16BitSU", "400.0");
    QTest::newRow("raw 4~20mA 4096") << 62 << oneRegister(0x10, 0x00) << 16 << shows("CH_data16BitSU", "727.7");
    QTest::newRow("raw 500mV 5000") << 62 << oneRegister(0x13, 0x88) << 13 << shows("CH_data16BitSU", "50.00");
    // The same bytes FF 38 under three types: unsigned hundredths here, 653.36; signed hundredths
    // at 100mV, -2.00; unsigned tenths at 1V, 6533.6.
    QTest::newRow("raw 500mV unsigned") << 62 << oneRegister(0xFF, 0x38) << 13 << shows("CH_data16BitSU", "653.36");
    QTest::newRow("raw 100mV signed") << 62 << oneRegister(0xFF, 0x38) << 12 << shows("CH_data16BitSU", "-2.00");
    QTest::newRow("raw 1V") << 62 << oneRegister(0xFF, 0x38) << 14 << shows("CH_data16BitSU", "6533.6");
    QTest::newRow("raw 2V") << 62 << oneRegister(0x00, 0x0F) << 15 << shows("CH_data16BitSU", "1.5");
    // A type without a voltage or current scale gives the message and leaves the box alone, and so
    // does a missing type, -1.
    QTest::newRow("raw at PT100") << 62 << oneRegister(0x13, 0x88) << 0 << says(voltageOnly);
    QTest::newRow("raw with no type") << 62 << oneRegister(0x13, 0x88) << -1 << says(voltageOnly);
    QTest::newRow("raw at PT100 two-wire") << 62 << oneRegister(0x13, 0x88) << 17 << says(voltageOnly);

    // Communication reset: only the echo of the reset code is a success.
    const QByteArray resetEcho = framed(QStringLiteral("01 06 01 09 %1 %2")
                                            .arg(module::HexPiece(module::kCommResetCode >> 8),
                                                 module::HexPiece(module::kCommResetCode & 0xFF))
                                            .toLatin1()
                                            .constData());
    // The frame is assembled from kCommResetCode, high byte first, so it follows the constant if
    // that changes. The next row has the same shape with the value 00 01, so only the value makes
    // the difference.
    QTest::newRow("reset echo") << 2 << resetEcho << -1 << says(QStringLiteral("复位成功"));
    QTest::newRow("reset echo, other value") << 2 << framed("01 06 01 09 00 01") << -1 << nothing;

    // Kinds that no read sets decode nothing.
    QTest::newRow("kind 0") << 0 << oneRegister(0x00, 0x01) << -1 << nothing;
    QTest::newRow("kind 5") << 5 << oneRegister(0x00, 0x01) << -1 << nothing;
}

void TestReply::decode()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, frame);
    QFETCH(int, typePos);
    QFETCH(DecodeResult, want);

    // Guards the table itself: with a mistyped CRC, ParseTake would refuse the take and the row
    // would fail for the wrong reason.
    QVERIFY2(CheckFrameCRC(frame, int(frame.size())), "test frame has a wrong CRC");
    compareResults(Decode(ReplyKind(kind), frame, typePos), want);
    // What the dispatcher shows is exactly what the decoder gives.
    compareResults(ParseTake(ReplyKind(kind), frame, typePos).decoded, want);
}

void TestReply::answersKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("answers");

    QTest::newRow("one register") << 22 << oneRegister(0, 1) << true;
    QTest::newRow("another station") << 22 << framed("07 03 02 00 FA") << true;
    QTest::newRow("exception reply") << 22 << framed("01 83 02") << false;
    QTest::newRow("function 04") << 22 << framed("01 04 02 00 FA") << false;
    QTest::newRow("byte count 4") << 22 << framed("01 03 04 00 FA 00 01") << false;
    // Length and count must agree exactly. One register takes 3 header bytes, 2 data bytes and 2
    // CRC bytes, 7 in all; 8 or 6 are refused although the count is right.
    QTest::newRow("byte count 2, one byte more") << 22 << framed("01 03 02 00 FA 00") << false;
    QTest::newRow("byte count 2, one byte short") << 22 << framed("01 03 02 00") << false;
    QTest::newRow("write echo at a read") << 3 << framed("01 06 06 04 00 01") << false;
    QTest::newRow("twelve registers") << 26 << twelve(kTwelve) << true;
    QTest::newRow("twelve, one register at kind 26") << 26 << oneRegister(0, 1) << false;
    QTest::newRow("twelve registers at kind 22") << 22 << twelve(kTwelve) << false;
    // The count says 24 but 23 data bytes follow, so the last register lacks its low byte.
    QTest::newRow("byte count 24, frame short") << 26 << framed(bytes("01 03 18 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09 00 0A 00 0B 00")) << false;
    // A reset is answered by a write echo, function 06. Functions 16 and 03 with the same A5 5A
    // are refused, and so is an exception.
    QTest::newRow("reset echo") << 2 << framed("01 06 01 09 A5 5A") << true;
    QTest::newRow("reset, function 16 reply") << 2 << framed("01 10 01 09 A5 5A") << false;
    QTest::newRow("reset, exception") << 2 << framed("01 86 03") << false;
    QTest::newRow("reset, read reply") << 2 << oneRegister(0xA5, 0x5A) << false;
    QTest::newRow("kind 0 answers nothing") << 0 << framed("01 06 03 D4 00 01") << false;
    QTest::newRow("kind without decoder") << 1 << oneRegister(0, 1) << false;
}

void TestReply::answersKind()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, frame);
    QFETCH(bool, answers);
    QCOMPARE(AnswersKind(ReplyKind(kind), frame), answers);
}

void TestReply::parseTake_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("take");
    QTest::addColumn<int>("typePos");
    // Logging and showing are separate results: an exception is logged with nothing shown, while a
    // take with a bad CRC or of the wrong shape gets neither.
    QTest::addColumn<bool>("logged");
    QTest::addColumn<DecodeResult>("want");
    QTest::addColumn<Take>("verdict");

    const QByteArray reply = bytes("01 03 02 00 FA 38 07");
    QTest::newRow("CH1 reply") << 22 << reply << -1 << true << shows("PT_T1", "25.0") << Take::Accepted;
    QTest::newRow("wrong CRC") << 22 << bytes("01 03 02 00 FA 38 08") << -1 << false << nothing << Take::BadCrc;
    QTest::newRow("empty take") << 22 << QByteArray() << -1 << false << nothing << Take::BadCrc;
    QTest::newRow("stale single byte") << 22 << bytes("00") << -1 << false << nothing << Take::BadCrc;
    QTest::newRow("two bytes") << 22 << bytes("38 07") << -1 << false << nothing << Take::BadCrc;
    // A take counts as one frame from its first byte to its last. No good frame is searched for
    // inside it, so one leftover byte or a second reply spoils the whole take.
    QTest::newRow("reply and leftover in one take") << 22 << (bytes("FF") + reply) << -1 << false << nothing << Take::BadCrc;
    QTest::newRow("two replies in one take") << 22 << (reply + reply) << -1 << false << nothing << Take::BadCrc;
    QTest::newRow("exception reply") << 22 << framed("01 83 02") << -1 << true << nothing << Take::Exception;
    QTest::newRow("exception at raw value") << 62 << framed("01 83 02") << 16 << true << nothing << Take::Exception;
    // An exception is recognised without a decoder too: kind 0 has none and still gets its own
    // verdict.
    QTest::newRow("exception after a write") << 0 << framed("01 86 04") << -1 << true << nothing << Take::Exception;
    // Right CRC, no answer to the read in flight: marked, never decoded.
    QTest::newRow("one register at kind 26") << 26 << oneRegister(0x00, 0xFA) << -1 << false << nothing << Take::Mismatch;
    QTest::newRow("short twelve at kind 26") << 26 << framed("01 03 18 00 FA 00 FB") << -1 << false << nothing << Take::Mismatch;
    QTest::newRow("twelve at kind 26") << 26 << twelve(kTwelve) << -1 << true << twelveShown() << Take::Accepted;
    // A function 03 reply whose bytes 4 and 5 happen to hold the reset code.
    QTest::newRow("read reply at reset") << 2 << framed("01 03 04 00 A5 5A 00") << -1 << false << nothing << Take::Mismatch;
    // Kind 0 has no decoder and so no expected shape: this echo is accepted and logged, with
    // nothing to show.
    QTest::newRow("write echo at kind 0") << 0 << framed("01 06 03 D4 00 01") << -1 << true << nothing << Take::Accepted;
    // With kind -1 even a faultless reply is neither logged nor shown.
    QTest::newRow("scan in progress") << -1 << reply << -1 << false << nothing << Take::Ignored;
}

void TestReply::parseTake()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, take);
    QFETCH(int, typePos);
    QFETCH(bool, logged);
    QFETCH(DecodeResult, want);
    QFETCH(Take, verdict);

    const Dispatch d = ParseTake(ReplyKind(kind), take, typePos);
    QCOMPARE(d.take, verdict);
    QCOMPARE(d.log, logged);
    // The log text is the whole take as it came, CRC included, behind a fixed heading. When
    // nothing is logged it has to be empty, not merely unused.
    QCOMPARE(d.logText, logged ? QStringLiteral("接收: \r\n") + BytesToHexText(take) : QString());
    compareResults(d.decoded, want);
}

// The same reply in two bursts: both are shown and both logged.
void TestReply::duplicatedReplyDecodedTwice()
{
    const QByteArray reply = bytes("01 03 02 00 FA 38 07");
    for (int burst = 0; burst < 2; ++burst) {
        const Dispatch d = ParseTake(ReplyKind(22), reply, -1);
        QVERIFY(d.log);
        QCOMPARE(d.logText, QStringLiteral("接收: \r\n01 03 02 00 FA 38 07"));
        compareResults(d.decoded, shows("PT_T1", "25.0"));
    }
}

// Called directly on a frame shorter than what it reads, a decoder shows nothing.
void TestReply::shortFramesReadNothing()
{
    // Twelve times 0x0102 makes a frame of 29 bytes. Cut to five bytes it still starts like a read
    // reply, so it serves the one-register decoders as well, although its count says 24: Decode
    // does not check the count.
    const QByteArray full = twelve(QVector<int>(12, 0x0102));
    QByteArray resetEcho = framed("01 06 01 09 A5 5A");
    for (const commands::ReplyRule &row : commands::ReplyRules()) {
        const QByteArray &source = row.kind == ReplyKind::CommReset ? resetEcho : full;
        // The bytes a decoder needs, CRC not included: 3 header bytes plus 24 for all
        // temperatures, 3 plus 2 for one register, and 6 for the echo, whose value sits in bytes 4
        // and 5.
        const int needed = row.decode.shape == ReplyShape::AllTemperatures ? 27 : row.decode.shape == ReplyShape::ResetEcho ? 6 : 5;
        for (int n = 0; n < needed; ++n) {
            const DecodeResult r = Decode(row.kind, source.left(n), 16);
            QVERIFY2(r.isEmpty(), qPrintable(QStringLiteral("kind %1, %2 bytes").arg(int(row.kind)).arg(n)));
        }
        // The other side of the limit: with exactly the needed bytes something is shown. Without
        // this check a decoder that shows nothing at all would pass the loop.
        QVERIFY2(!Decode(row.kind, source.left(needed), 16).isEmpty(), qPrintable(QString::number(int(row.kind))));
    }
}

// Every read button's kind has a decoder, and it fills exactly the controls
// that the button cleared.
void TestReply::everyReadHasADecoderForItsTarget()
{
    for (const commands::ReadRow &row : commands::ReadRows()) {
        const QByteArray answer = row.count == 12 ? twelve(kTwelve) : oneRegister(0x00, 0x01);
        QVERIFY2(AnswersKind(row.kind, answer), row.button);
        // The raw value needs a type with a scale. Without one it returns a message and fills no
        // box, and the comparison of controls below would fail.
        const DecodeResult r = Decode(row.kind, answer, module::kType500mV);
        QStringList filled = r.setText.keys() + r.setPosition.keys();
        QStringList targets = commands::ReadTargets(row);
        // The two lists need not come in the same order. Sorted, they compare as plain names, and
        // a missing control fails the test as well as an extra one.
        filled.sort();
        targets.sort();
        QCOMPARE(filled, targets);
    }
}

// Whatever comes from the line with a right CRC is logged as received, or
// marked when a kind with a decoder waits for another shape, and shown only
// when it answers the kind in flight; nothing reads past the take.
void TestReply::anyTakeWithRightCrc()
{
    QRandomGenerator rng(20260101);
    QVector<int> kinds = {-1, 0, 1, 5};
    for (const commands::ReplyRule &row : commands::ReplyRules())
        kinds << int(row.kind);
    for (int kind : kinds) {
        for (int n = 1; n <= 32; ++n) {
            for (int trial = 0; trial < 8; ++trial) {
                QByteArray body(n, '\0');
                for (char &c : body)
                    c = char(rng.bounded(256));
                // Half of the trials get function 03 and a count that matches their own length. At
                // n = 5 the count is 2 and at n = 27 it is 24, so real answers for some kinds turn
                // up here, with the wrong shape for the others.
                if (trial % 2 == 1 && n >= 3) {
                    // A plausible read reply shape with a wrong count or length.
                    body[1] = char(0x03);
                    body[2] = char(n - 3);
                }
                const QByteArray take = framed(body);
                const Dispatch d = ParseTake(ReplyKind(kind), take, int(rng.bounded(-1, 19)));
                // The expected verdict, worked out separately: the kind has a rule, the take does
                // not answer it, and it is no exception. An exception is five bytes long with its
                // CRC and has the top bit set in the function byte. Reading take[1] is possible
                // because a take here has at least three bytes.
                const bool marked = kind != -1 && commands::FindReplyRule(ReplyKind(kind))
                                    && !AnswersKind(ReplyKind(kind), take)
                                    && !(take.size() == 5 && (quint8(take[1]) & 0x80));
                QCOMPARE(d.take == Take::Mismatch, marked);
                QCOMPARE(d.log, kind != -1 && !marked);
                if (!AnswersKind(ReplyKind(kind), take))
                    QVERIFY2(d.decoded.isEmpty(), qPrintable(QStringLiteral("kind %1, %2 bytes").arg(kind).arg(take.size())));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestReply)
#include "test_reply.moc"
