// The module model, one frame at a time, on an injected clock.
#include "casebuilders.h"
#include "module/registers.h"
#include "modbus/frame.h"
#include "sim/modulemodel.h"
#include "support/framebytes.h"

#include <QtTest>
#include <cmath>
#include <memory>

using namespace sim;
using namespace module;
using simtest::Frame;
using simtest::Line;

namespace {

// "01 03 ..." request texts built from the register map.
QString Read(int station, quint16 address, int count)
{
    // Only the text of a request is made here; Frame adds the CRC. Read(1, 0x0028, 1) gives "01 03
    // 00 28 00 01".
    return QStringLiteral("%1 03 %2 %3").arg(HexPiece(station), RegisterPieces(address), ValuePieces(count));
}
QString Write(int station, quint16 address, int value)
{
    // The value may be negative. It goes out as its 16-bit word, so -5 is sent as FF FB.
    return QStringLiteral("%1 06 %2 %3").arg(HexPiece(station), RegisterPieces(address), ValuePieces(value));
}
// A byteCount below 0 means the right one, two bytes for each register: 24 or 0x18 for twelve. A
// test gives its own number to send a header that does not match its data.
QString WriteRun(int station, quint16 address, int count, int value, int byteCount = -1)
{
    QString t = QStringLiteral("%1 10 %2 %3 %4").arg(HexPiece(station), RegisterPieces(address), ValuePieces(count),
                                                     HexPiece(byteCount < 0 ? 2 * count : byteCount));
    for (int i = 0; i < count; ++i)
        t += QLatin1Char(' ') + ValuePieces(value);
    return t;
}

// A model whose clock the test moves.
struct Bench {
    // The clock's lambda holds a copy of this pointer, so moving *t moves the model's time. It has
    // to be declared before m, because members are initialised in this order and m's initialiser
    // uses it.
    std::shared_ptr<qint64> t = std::make_shared<qint64>(0);
    ModuleModel m;
    explicit Bench(const ModuleConfig &c = ModuleConfig()) : m(c, [t = t] { return *t; }) {}

    // No line settings are passed here; tests that depend on the line call HandleFrame themselves.
    QByteArray ask(const QString &text) { return m.HandleFrame(Frame(text)); }
    // The one register value of a read reply, or -1 when the reply is not one.
    int value(quint16 address)
    {
        // The read goes to the active address, so it still works after a restart or a reset has
        // changed the station. The failure value -1 cannot be confused with a register, which is 0
        // to 65535.
        const QByteArray r = ask(Read(m.ActiveAddress(), address, 1));
        // The size comes first, which keeps at() within bounds for an empty or short reply.
        if (r.size() != 7 || r.at(1) != 0x03 || r.at(2) != 2 || !CheckFrameCRC(r, 7))
            return -1;
        return UnsignedValue(quint8(r.at(3)), quint8(r.at(4)));
    }
    // The same 16 bits read as two's complement: 65486 becomes -50.
    qint16 signedValue(quint16 address) { return qint16(value(address)); }
    // True for the echo of function 06; a refusal carries 0x86 instead. The request has to be one
    // that gets an answer, since byte 1 is read without a size check.
    bool write(quint16 address, int value) { return ask(Write(m.ActiveAddress(), address, value)).at(1) == 0x06; }
};

// The exception code of a reply, 0 for any other reply, -1 for none.
int ExceptionOf(const QByteArray &reply)
{
    // Silence is told apart from a normal reply here, so a test that expects 0 also proves that
    // something was sent.
    if (reply.isEmpty())
        return -1;
    if (reply.size() == 5 && (quint8(reply.at(1)) & 0x80) && CheckFrameCRC(reply, 5))
        return quint8(reply.at(2));
    // A damaged reply also ends up here as 0, so the callers check the length or the CRC as well.
    return 0;
}

double PtTemperature(double r, double r0)
{
    // Inverse of R = R0 (1 + A t + B t²) for t ≥ 0.
    constexpr double A = 3.9083e-3, B = -5.775e-7;
    // Of the two roots this is the one that gives 0 degrees when r equals r0; the other lies
    // thousands of degrees away. For r0 = 100, 123.24 ohm gives about 60 degrees.
    return (-A + std::sqrt(A * A - 4 * B * (1 - r / r0))) / (2 * B);
}

} // namespace

// Most tests build a Bench of their own, write registers through frames and read the result back
// the same way. Time passes only where a test sets *b.t, so two reads without a step in between
// see the same moment.
class TestModuleModel : public QObject {
    Q_OBJECT
private slots:
    // What comes back for one request to a module at station 1.
    void answers_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("exception"); // -1 silent, 0 a normal reply
        QTest::addColumn<int>("length");

        QTest::newRow("CH1 temperature") << Read(1, reg::Temperature, 1) << 0 << 7;
        // Twelve registers make 5 + 2 * 12 = 29 bytes.
        QTest::newRow("twelve temperatures") << Read(1, reg::Temperature, 12) << 0 << 29;
        QTest::newRow("scan probe, station 00") << QStringLiteral("00 03 00 00 00 05") << 0 << 15;
        QTest::newRow("station 00 read") << Read(0, reg::BaudRate, 1) << 0 << 7;
        QTest::newRow("other station") << Read(2, reg::Temperature, 1) << -1 << 0;
        // Only station 00 reaches a module with another address; 255 is treated like any foreign
        // station.
        QTest::newRow("station 255") << Read(255, reg::Temperature, 1) << -1 << 0;
        QTest::newRow("every readable run") << Read(1, reg::ModuleTemperature, 4) << 0 << 13;
        QTest::newRow("resistance CH12") << Read(1, Indexed16(reg::Resistance, 11), 1) << 0 << 7;
        QTest::newRow("unknown function 04") << QStringLiteral("01 04 00 28 00 01") << int(exc::IllegalFunction) << 5;
        QTest::newRow("unknown function 05") << QStringLiteral("01 05 03 D4 FF 00") << int(exc::IllegalFunction) << 5;
        QTest::newRow("gap register") << Read(1, 0x0024, 1) << int(exc::IllegalAddress) << 5;
        // The probe reads registers 0 to 4. A sixth one leaves that run, and the whole read is
        // refused instead of being cut short.
        QTest::newRow("past the probe") << Read(1, 0x0000, 6) << int(exc::IllegalAddress) << 5;
        // Index 8 is CH9, so five registers would need an index 12, one past CH12.
        QTest::newRow("read past CH12") << Read(1, Indexed16(reg::Temperature, 8), 5) << int(exc::IllegalAddress) << 5;
        QTest::newRow("read of write-only restart") << Read(1, reg::Restart, 1) << int(exc::IllegalAddress) << 5;
        QTest::newRow("read of relay switch") << Read(1, reg::RelaySwitch, 1) << int(exc::IllegalAddress) << 5;
        QTest::newRow("far register") << Read(1, 0xFFFF, 1) << int(exc::IllegalAddress) << 5;
        QTest::newRow("quantity 0") << Read(1, reg::Temperature, 0) << int(exc::IllegalValue) << 5;
        // A read may ask for 1 to 125 registers. This one would also run past CH12, but the reply
        // names the value: the quantity is checked before the addresses.
        QTest::newRow("quantity 126") << Read(1, reg::Temperature, 126) << int(exc::IllegalValue) << 5;
        // The extra byte is covered by a correct CRC, so the frame is heard and refused for its
        // length instead of being dropped as noise.
        QTest::newRow("read frame too long") << QStringLiteral("01 03 00 28 00 01 00") << int(exc::IllegalValue) << 5;
        QTest::newRow("write read-only") << Write(1, reg::Temperature, 5) << int(exc::IllegalAddress) << 5;
        QTest::newRow("write outside map") << Write(1, 0x1234, 5) << int(exc::IllegalAddress) << 5;
        QTest::newRow("write frame too short") << QStringLiteral("01 06 00 3C 00") << int(exc::IllegalValue) << 5;
        QTest::newRow("station 0 refused") << Write(1, reg::StationAddress, 0) << int(exc::IllegalValue) << 5;
        QTest::newRow("station 255 refused") << Write(1, reg::StationAddress, 255) << int(exc::IllegalValue) << 5;
        QTest::newRow("baud code 12") << Write(1, reg::BaudRate, 12) << int(exc::IllegalValue) << 5;
        QTest::newRow("parity code 3") << Write(1, reg::Parity, 3) << int(exc::IllegalValue) << 5;
        // The low byte alone would be the valid code 0; the refusal shows that the whole word is
        // checked.
        QTest::newRow("stop code 0x0100") << Write(1, reg::StopBits, 0x0100) << int(exc::IllegalValue) << 5;
        QTest::newRow("type code 2") << Write(1, reg::InputType, 2) << int(exc::IllegalValue) << 5;
        QTest::newRow("enable code 8") << Write(1, reg::ChannelEnable, 8) << int(exc::IllegalValue) << 5;
        // Offsets are in tenths of a degree. 128 and -129 are refused while -128 is accepted
        // further down, so the limits are those of a signed byte.
        QTest::newRow("offset 12.8") << Write(1, reg::Offset, 128) << int(exc::IllegalValue) << 5;
        QTest::newRow("offset -12.9") << Write(1, reg::Offset, -129) << int(exc::IllegalValue) << 5;
        QTest::newRow("relay mode 2") << Write(1, reg::RelayMode, 2) << int(exc::IllegalValue) << 5;
        QTest::newRow("relay source 13") << Write(1, reg::RelaySource, 13) << int(exc::IllegalValue) << 5;
        QTest::newRow("relay switch 2") << Write(1, reg::RelaySwitch, 2) << int(exc::IllegalValue) << 5;
        QTest::newRow("K value 0") << Write(1, reg::KValue, 0) << int(exc::IllegalValue) << 5;
        QTest::newRow("restart wrong code") << Write(1, reg::Restart, 0x1234) << int(exc::IllegalValue) << 5;
        // Writes to station 00 are carried out and answered too, and the reply names station 1.
        QTest::newRow("offset -12.8") << Write(0, Indexed16(reg::Offset, 8), -128) << 0 << 8;
        QTest::newRow("error output -204.8") << Write(1, reg::ErrorOutput, -2048) << 0 << 8;
        QTest::newRow("relay limit -3276.8") << Write(1, reg::RelayLower, -32768) << 0 << 8;
        // 40000 is more than a signed word holds, so B is kept as an unsigned value.
        QTest::newRow("B value 40000") << Write(1, reg::BValue, 40000) << 0 << 8;
        QTest::newRow("bulk input type") << WriteRun(1, reg::InputType, 12, 0x10) << 0 << 8;
        QTest::newRow("bulk K at station 00") << WriteRun(0, reg::KValue, 12, 2000) << 0 << 8;
        // A bulk write takes exactly twelve registers: 11 and 13 are both refused for the value,
        // although each starts at the beginning of a run.
        QTest::newRow("bulk 11 registers") << WriteRun(1, reg::InputType, 11, 0x10) << int(exc::IllegalValue) << 5;
        QTest::newRow("bulk 13 registers") << WriteRun(1, reg::ChannelEnable, 13, 1) << int(exc::IllegalValue) << 5;
        // Both the start and the quantity are wrong here. The address exception shows that the
        // start is checked first.
        QTest::newRow("bulk not at a run start") << WriteRun(1, Indexed16(reg::InputType, 1), 11, 0x10) << int(exc::IllegalAddress) << 5;
        QTest::newRow("bulk to a non-bulk run") << WriteRun(1, reg::ConversionUpper, 12, 5) << int(exc::IllegalAddress) << 5;
        // The header says 22 bytes but 24 follow, as twelve registers need.
        QTest::newRow("bulk byte count wrong") << WriteRun(1, reg::BValue, 12, 5, 22) << int(exc::IllegalValue) << 5;
        QTest::newRow("bulk bad value") << WriteRun(1, reg::ChannelEnable, 12, 9) << int(exc::IllegalValue) << 5;
    }
    void answers()
    {
        QFETCH(QString, request);
        QFETCH(int, exception);
        QFETCH(int, length);
        // Each row gets a new module, so a write in one row cannot change the answer in another.
        Bench b;
        const QByteArray reply = b.ask(request);
        QCOMPARE(ExceptionOf(reply), exception);
        QCOMPARE(int(reply.size()), length);
        if (reply.isEmpty())
            return;
        QVERIFY(CheckFrameCRC(reply, int(reply.size())));
        QCOMPARE(quint8(reply.at(0)), quint8(1)); // replies always name the module's own station
        const QByteArray req = Frame(request);
        // The mask drops the exception bit, so 0x83 counts as an answer to 0x03.
        QCOMPARE(quint8(reply.at(1)) & 0x7F, quint8(req.at(1)) & 0x7F);
        if (exception != 0)
            return;
        // The byte count has to be twice the quantity in bytes 4 and 5 of the request, 24 for
        // twelve registers. The other two functions repeat bytes 1 to 5; the station is left out
        // because a request to 00 is answered from 1.
        if (req.at(1) == 0x03)
            QCOMPARE(int(quint8(reply.at(2))), 2 * int(UnsignedValue(quint8(req.at(4)), quint8(req.at(5)))));
        else // echo of 06, or start and quantity of 16
            QCOMPARE(reply.mid(1, 5), req.mid(1, 5));
    }

    void silentOnBrokenFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray bad = Frame(Read(1, reg::Temperature, 1));
        // Flipping one bit of the last CRC byte leaves station, function and data as they were, so
        // the CRC alone is the cause of the silence.
        bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 1);
        QTest::newRow("wrong CRC") << bad;
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("three bytes") << QByteArray::fromHex("010300");
        // The CRC is correct here, but it covers just a station byte: there is no function to
        // answer.
        QTest::newRow("CRC of nothing but one byte") << Frame(QStringLiteral("01")).left(3);
        QTest::newRow("noise") << QByteArray::fromHex("55aa55aa55aa55aa");
    }
    void silentOnBrokenFrames()
    {
        QFETCH(QByteArray, bytes);
        Bench b;
        // Handle returns the whole outcome. A broken frame counts as not heard, and the note still
        // gives a reason for the silence.
        const ModuleModel::Outcome o = b.m.Handle(bytes);
        QVERIFY(o.reply.isEmpty());
        QVERIFY(!o.heard);
        QVERIFY(!o.note.isEmpty());
    }

    void writeThenRead_data()
    {
        QTest::addColumn<int>("station");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("value");
        QTest::newRow("conversion upper") << 1 << int(reg::ConversionUpper) << 1010;
        QTest::newRow("conversion lower CH12") << 1 << int(Indexed16(reg::ConversionLower, 11)) << -50;
        QTest::newRow("offset CH8 via 00") << 0 << int(Indexed16(reg::Offset, 7)) << 15;
        QTest::newRow("offset CH9 via 00") << 0 << int(Indexed16(reg::Offset, 8)) << -5;
        QTest::newRow("input type 4~20mA") << 1 << int(reg::InputType) << 66;
        QTest::newRow("enable 20HZ CH2") << 1 << int(Indexed16(reg::ChannelEnable, 1)) << 7;
        QTest::newRow("B 40000") << 1 << int(reg::BValue) << 40000;
        QTest::newRow("K 65535") << 1 << int(Indexed16(reg::KValue, 11)) << 65535;
        QTest::newRow("error output") << 1 << int(reg::ErrorOutput) << -128;
        QTest::newRow("relay mode") << 1 << int(Indexed16(reg::RelayMode, 5)) << 1;
        QTest::newRow("relay source") << 1 << int(reg::RelaySource) << 12;
        QTest::newRow("relay upper") << 1 << int(reg::RelayUpper) << 125;
        QTest::newRow("relay lower") << 1 << int(Indexed16(reg::RelayLower, 5)) << -1;
        QTest::newRow("parity stored") << 1 << int(reg::Parity) << 2;
    }
    void writeThenRead()
    {
        QFETCH(int, station);
        QFETCH(int, address);
        QFETCH(int, value);
        Bench b;
        const QByteArray echo = b.ask(Write(station, quint16(address), value));
        // Bytes 1 to 5 are the function, the register and the value. The station and the CRC
        // differ when the request went to station 00.
        QCOMPARE(echo.mid(1, 5), Frame(Write(station, quint16(address), value)).mid(1, 5));
        // A negative value comes back as its unsigned word: -50 is read as 65486.
        QCOMPARE(b.value(quint16(address)), int(quint16(value)));
        // A neighbour is untouched.
        int index = 0;
        // This finds the run that the address belongs to and its place in it, from which a
        // neighbour is chosen.
        const Register *r = FindRegister(quint16(address), &index);
        if (r->count > 1) {
            // The neighbour is the first register of the run, or the second when the first was
            // written. Single registers such as the parity have none.
            const quint16 other = Indexed16(r->base, index == 0 ? 1 : 0);
            // An untouched module supplies the expected default, so the test needs no table of
            // defaults.
            Bench fresh;
            QCOMPARE(b.value(other), fresh.value(other));
        }
    }

    void bulkWritesAllTwelve_data()
    {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("value");
        QTest::newRow("input type K") << int(reg::InputType) << 16;
        QTest::newRow("enable off") << int(reg::ChannelEnable) << 0;
        QTest::newRow("error output -12.8") << int(reg::ErrorOutput) << -128;
        QTest::newRow("B -1") << int(reg::BValue) << -1;
        QTest::newRow("K 2") << int(reg::KValue) << 2;
    }
    void bulkWritesAllTwelve()
    {
        QFETCH(int, base);
        QFETCH(int, value);
        Bench b;
        const QByteArray reply = b.ask(WriteRun(1, quint16(base), 12, value));
        // The reply repeats the start and the quantity (0x0C is twelve) but none of the values,
        // hence the reads that follow.
        QCOMPARE(reply, Frame(QStringLiteral("01 10 %1 00 0C").arg(RegisterPieces(quint16(base)))));
        for (int ch = 0; ch < kChannels; ++ch)
            QCOMPARE(b.value(Indexed16(quint16(base), ch)), int(quint16(value)));
    }

    // A refused run leaves all twelve registers as they were.
    void refusedBulkWritesNothing()
    {
        Bench b;
        QString t = QStringLiteral("01 10 00 DC 00 0C 18");
        // Eleven valid codes come before the bad one. A model that stored values while checking
        // them would already have changed CH1 to CH11 when it met the 2.
        for (int ch = 0; ch < kChannels; ++ch)
            t += ch == 11 ? QStringLiteral(" 00 02") : QStringLiteral(" 00 10");
        QCOMPARE(ExceptionOf(b.ask(t)), int(exc::IllegalValue));
        Bench fresh;
        for (int ch = 0; ch < kChannels; ++ch)
            QCOMPARE(b.value(Indexed16(reg::InputType, ch)), fresh.value(Indexed16(reg::InputType, ch)));
    }

    // The twelve temperatures: plausible, different, drifting; CH7 has no sensor.
    void temperatures()
    {
        Bench b;
        const QByteArray r = b.ask(Read(1, reg::Temperature, 12));
        QSet<int> seen;
        QVector<qint16> first;
        for (int ch = 0; ch < kChannels; ++ch) {
            const qint16 v = SignedValue(quint8(r.at(3 + 2 * ch)), quint8(r.at(4 + 2 * ch)));
            first << v;
            // The clock has not moved since the twelve were read together, so both ways of reading
            // have to agree exactly.
            QCOMPARE(b.signedValue(Indexed16(reg::Temperature, ch)), v); // one-register read agrees
            if (ch == 6) {
                QCOMPARE(v, kFailureMarker);
                continue;
            }
            // Readings are tenths of a degree: the bounds are -50.0 and 500.0.
            QVERIFY2(v > -500 && v < 5000, qPrintable(QString::number(v)));
            seen.insert(v);
        }
        // Twelve channels less CH7, each with a value of its own.
        QCOMPARE(seen.size(), 11);
        int moved = 0;
        // Ten steps of 10 s. The 400 allowed below is in tenths of a degree, like the readings.
        for (qint64 step = 1; step <= 10; ++step) {
            *b.t = step * 10000;
            for (int ch = 0; ch < kChannels; ++ch) {
                const qint16 v = b.signedValue(Indexed16(reg::Temperature, ch));
                if (ch == 6) {
                    QCOMPARE(v, kFailureMarker);
                    continue;
                }
                // Slow: within a few degrees of where it started.
                QVERIFY(std::abs(v - first[ch]) <= 400);
                // The comparison adds 1 for each reading that differs from the first. There are 11
                // * 10 = 110 of them, and more than 50 have to differ, so a reading may pass its
                // starting value again.
                moved += v != first[ch];
            }
        }
        QVERIFY(moved > 50);
    }

    // A failed or switched-off channel reports its error output value.
    void errorOutput()
    {
        Bench b;
        // The error output can be set for each channel; until then it is kFailureMarker, as the
        // switched-off CH1 shows below.
        QVERIFY(b.write(Indexed16(reg::ErrorOutput, 6), 9999));
        QCOMPARE(b.signedValue(Indexed16(reg::Temperature, 6)), qint16(9999));
        // The resistance does not follow the error output: without a sensor it reads 65535, the
        // largest word.
        QCOMPARE(b.value(Indexed16(reg::Resistance, 6)), 65535);
        QVERIFY(b.write(Indexed16(reg::ChannelEnable, 0), 0));
        QCOMPARE(b.signedValue(Indexed16(reg::Temperature, 0)), kFailureMarker);
        QVERIFY(b.write(Indexed16(reg::ChannelEnable, 0), 3));
        QVERIFY(b.signedValue(Indexed16(reg::Temperature, 0)) != kFailureMarker);
    }

    void offsetShiftsTheReading()
    {
        Bench b;
        *b.t = 12345;
        // The clock stands still between the two reads, so the offset is the only thing that can
        // change the value: 12 adds 1.2 degrees.
        const qint16 before = b.signedValue(Indexed16(reg::Temperature, 0));
        QVERIFY(b.ask(Write(0, reg::Offset, 12)).size() == 8);
        QCOMPARE(b.signedValue(Indexed16(reg::Temperature, 0)), qint16(before + 12));
    }

    // Resistance and raw voltage match the temperature for each resistive type.
    void resistiveTypes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<double>("r0");
        QTest::newRow("PT100 3-wire") << 0 << 100.0;
        QTest::newRow("PT1000 3-wire") << 1 << 1000.0;
        QTest::newRow("PT100 2-wire") << 11 << 100.0;
        QTest::newRow("PT1000 2-wire") << 12 << 1000.0;
    }
    void resistiveTypes()
    {
        QFETCH(int, code);
        QFETCH(double, r0);
        Bench b;
        const int ch = 8; // about 60 °C
        QVERIFY(b.write(Indexed16(reg::InputType, ch), code));
        for (qint64 t : {0, 40000, 95000}) {
            *b.t = t;
            const double temp = b.signedValue(Indexed16(reg::Temperature, ch)) / 10.0;
            // The ohms are turned back into degrees and compared with the reading. Rounding by
            // half an ohm costs about 1.3 degrees on a PT100 and 0.13 on a PT1000, which leaves a
            // little room under 1.5 and 0.2.
            const int ohm = b.value(Indexed16(reg::Resistance, ch));
            // Ohms are whole: a PT100 ohm is about 2.6 °C.
            QVERIFY2(std::abs(PtTemperature(ohm, r0) - temp) <= (r0 < 500 ? 1.5 : 0.2),
                     qPrintable(QStringLiteral("%1 ohm at %2").arg(ohm).arg(temp)));
        }
    }

    void ntcUsesKAndB()
    {
        Bench b;
        const int ch = 7;
        *b.t = 5000;
        const double t = b.signedValue(Indexed16(reg::Temperature, ch)) / 10.0;
        const double r = b.value(Indexed16(reg::Resistance, ch));
        // The B equation with the defaults: K = 10000 ohm at 25 degrees (298.15 K) and B = 3950.
        // At 10000 ohm the logarithm is 0 and the result is 25.
        const double fromR = 1.0 / (std::log(r / 10000.0) / 3950.0 + 1.0 / 298.15) - 273.15;
        QVERIFY2(std::abs(fromR - t) < 0.2, qPrintable(QStringLiteral("%1 vs %2").arg(fromR).arg(t)));
        // The module converts with its own B: a smaller B reads the same NTC differently.
        QVERIFY(b.write(Indexed16(reg::BValue, ch), 3435));
        // B only matters away from 25 degrees, where the logarithm is not 0, so this check needs a
        // channel that reads well off that point.
        QVERIFY(std::abs(b.signedValue(Indexed16(reg::Temperature, ch)) / 10.0 - t) > 1.0);
    }

    // Voltage and current types: the raw value, decoded the way the tool
    // decodes it, is the signal; the temperature register is that signal on
    // the channel's conversion range.
    void signalTypes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<double>("scale"); // raw value to the shown figure
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::newRow("+-100mV") << 35 << true << 0.01 << -100.0 << 100.0;
        // The raw value counts hundredths of a millivolt, so 500 mV is 50000. That does not fit a
        // signed word, and this type is read as unsigned.
        QTest::newRow("+500mV") << 36 << false << 0.01 << 0.0 << 500.0;
        QTest::newRow("+1V") << 38 << false << 0.1 << 0.0 << 1000.0;
        QTest::newRow("+2V") << 40 << false << 0.1 << 0.0 << 2000.0;
        // Raw 0 stands for 4 mA. With the 400 added below, 20000 becomes 20000 * 0.08 + 400 =
        // 2000, which is 20.00 mA.
        QTest::newRow("4~20mA") << 66 << false << 0.08 << 400.0 << 2000.0;
    }
    void signalTypes()
    {
        QFETCH(int, code);
        QFETCH(bool, isSigned);
        QFETCH(double, scale);
        QFETCH(double, lo);
        QFETCH(double, hi);
        Bench b;
        const int ch = 9;
        QVERIFY(b.write(Indexed16(reg::InputType, ch), code));
        // The conversion range is -50.0 to 150.0 degrees, 2000 tenths wide; the expected value
        // below is worked out from these two numbers.
        QVERIFY(b.write(Indexed16(reg::ConversionLower, ch), -500));
        QVERIFY(b.write(Indexed16(reg::ConversionUpper, ch), 1500));
        for (qint64 t : {0, 33000, 71000}) {
            *b.t = t;
            const int raw = b.value(Indexed16(reg::RawValue, ch));
            const double shown = (isSigned ? qint16(raw) : raw) * scale + (code == 66 ? 400.0 : 0.0);
            QVERIFY2(shown >= lo && shown <= hi, qPrintable(QString::number(shown)));
            if (code == 66)
                QVERIFY(raw <= 21000);
            // The place of the signal within its range, 0 to 1. A raw value of 10000 at 4~20mA
            // shows 1200, a fraction of 0.5, and so a reading of 500 or 50.0 degrees.
            const double fraction = (shown - lo) / (hi - lo);
            const double expected = -500 + fraction * 2000;
            QVERIFY2(std::abs(b.signedValue(Indexed16(reg::Temperature, ch)) - expected) <= 2.0,
                     qPrintable(QStringLiteral("%1 vs %2").arg(b.signedValue(Indexed16(reg::Temperature, ch))).arg(expected)));
        }
    }

    void moduleValues()
    {
        ModuleConfig c;
        c.hardwareId = 4711;
        Bench b(c);
        QCOMPARE(b.value(reg::HardwareId), 4711);
        const qint16 t = b.signedValue(reg::ModuleTemperature);
        // The module's own temperature lies between 20.0 and 45.0 degrees. It is the cold junction
        // in the check below.
        QVERIFY(t > 200 && t < 450);
        // The thermocouple's EMF goes with the difference to the cold junction.
        const double emf = qint16(b.value(Indexed16(reg::RawValue, 3))) / 100.0; // K at ~350 °C, mV
        const double hot = b.signedValue(Indexed16(reg::Temperature, 3)) / 10.0;
        // A type K couple gives about 0.041 mV per degree of difference. With the hot end at 350
        // and the module at 30, that is 0.041 * 320, or about 13.1 mV.
        QVERIFY2(std::abs(emf - 0.041 * (hot - t / 10.0)) < 0.5, qPrintable(QString::number(emf)));
    }

    // Relays: manual under remote control, alarm outside the limits, and a
    // heater that switches with hysteresis.
    void relays()
    {
        Bench b;
        QVERIFY(!b.m.RelayOn(3)); // RY4, remote control
        // The switch register cannot be read back, so the effect is checked on the relay itself.
        QVERIFY(b.write(Indexed16(reg::RelaySwitch, 3), 1));
        QVERIFY(b.m.RelayOn(3));
        QVERIFY(b.write(Indexed16(reg::RelaySwitch, 3), 0));
        QVERIFY(!b.m.RelayOn(3));

        // RY1 watches CH1 (about 23.5) between 10.0 and 30.0; the manual switch does nothing.
        QVERIFY(!b.m.RelayOn(0));
        // The write is accepted and the state stored, although the relay follows its channel for
        // now. It takes effect further down, when the source is set to 0.
        QVERIFY(b.write(Indexed16(reg::RelaySwitch, 0), 1));
        QVERIFY(!b.m.RelayOn(0));
        // An upper limit of 20.0 puts the reading of about 23.5 above it, so the alarm closes the
        // relay.
        QVERIFY(b.write(Indexed16(reg::RelayUpper, 0), 200));
        QVERIFY(b.m.RelayOn(0));
        QVERIFY(b.write(Indexed16(reg::RelayUpper, 0), 300));
        // With limits of 29.0 and 30.0 the same reading is now too low; the alarm works on both
        // sides.
        QVERIFY(b.write(Indexed16(reg::RelayLower, 0), 290));
        QVERIFY(b.m.RelayOn(0));
        // Under remote control the stored switch state counts.
        QVERIFY(b.write(Indexed16(reg::RelaySource, 0), 0));
        QVERIFY(b.m.RelayOn(0));

        // RY3 watches CH7, which has no sensor: its error output is below the lower limit.
        QVERIFY(b.m.RelayOn(2));
        // The limits are compared with the reported value, so an error output of 50.0 inside RY3's
        // limits ends the alarm, with the sensor still missing.
        QVERIFY(b.write(Indexed16(reg::ErrorOutput, 6), 500));
        QVERIFY(!b.m.RelayOn(2));

        // RY6 in temperature control mode on CH2 (about 25).
        auto limits = [&](int lower, int upper) {
            // A QVERIFY that fails in a lambda leaves only the lambda. The failure is recorded,
            // but the checks after the call still run.
            QVERIFY(b.write(Indexed16(reg::RelayLower, 5), lower));
            QVERIFY(b.write(Indexed16(reg::RelayUpper, 5), upper));
        };
        limits(0, 100);
        QVERIFY(!b.m.RelayOn(5)); // above the upper limit: off
        limits(400, 500);
        QVERIFY(b.m.RelayOn(5)); // below the lower limit: on
        // The same limits of 0 and 50.0 are set twice in this sequence, once with the relay on and
        // once with it off. Between the limits it keeps its last state, so the order of these
        // calls matters.
        limits(0, 500);
        QVERIFY(b.m.RelayOn(5)); // between the limits: stays on
        limits(0, 100);
        QVERIFY(!b.m.RelayOn(5));
        limits(0, 500);
        QVERIFY(!b.m.RelayOn(5)); // and stays off
        // TakeEvents returns what has piled up since the model was made, so the earlier switching
        // on is still listed although RY6 is off by now.
        QVERIFY(b.m.TakeEvents().contains(QStringLiteral("relay RY6 on")));

        // A power cycle drops the manual relays.
        QVERIFY(b.write(Indexed16(reg::RelaySwitch, 3), 1));
        QVERIFY(b.m.RelayOn(3));
        b.m.PowerCycle();
        QVERIFY(!b.m.RelayOn(3));
    }

    // A new station address is stored at once and used from the restart on.
    void restartAppliesSettings()
    {
        Bench b;
        QCOMPARE(b.ask(Write(1, reg::StationAddress, 5)), Frame(Write(1, reg::StationAddress, 5)));
        // Code 6 is 19200 baud, 2 is even parity and 2 is two stop bits, as the active line shows
        // after the restart.
        QCOMPARE(b.ask(Write(1, reg::BaudRate, 6)).size(), 8);
        QCOMPARE(b.ask(Write(1, reg::Parity, 2)).size(), 8);
        QCOMPARE(b.ask(Write(1, reg::StopBits, 2)).size(), 8);
        // The register already shows 5 while the module still answers as station 1: stored and
        // active settings are separate until the restart.
        QCOMPARE(b.value(reg::StationAddress), 5);
        QCOMPARE(b.m.ActiveAddress(), quint8(1));
        QVERIFY(b.ask(Read(5, reg::Temperature, 1)).isEmpty());
        QCOMPARE(b.m.ActiveLine(), Line(9600));

        // The restart is echoed from the old station, then the new settings hold.
        const QByteArray echo = b.ask(QStringLiteral("01 06 00 25 %1").arg(ValuePieces(kRestartCode)));
        QCOMPARE(echo, Frame(QStringLiteral("01 06 00 25 %1").arg(ValuePieces(kRestartCode))));
        QCOMPARE(b.m.ActiveAddress(), quint8(5));
        QCOMPARE(b.m.ActiveLine(), Line(19200, Parity::Even, StopBits::Two));
        QVERIFY(b.ask(Read(1, reg::Temperature, 1)).isEmpty());
        const ObservedLine old = ObservedLine::Exactly(Line(9600));
        const ObservedLine now = ObservedLine::Exactly(Line(19200, Parity::Even, StopBits::Two));
        // The station is right but the frame comes at the old line settings, so the module does
        // not hear it.
        QVERIFY(b.m.HandleFrame(Frame(Read(5, reg::Temperature, 1)), old).isEmpty());
        QCOMPARE(b.m.HandleFrame(Frame(Read(5, reg::Temperature, 1)), now).size(), 7);
        // Even a request to station 00 is answered under the new address.
        QCOMPARE(quint8(b.m.HandleFrame(Frame(Read(0, reg::Temperature, 1)), now).at(0)), quint8(5));
    }

    void powerCycleAppliesSettings()
    {
        Bench b;
        // Code 0 is 300 baud. It is stored now and has no effect until the power cycle.
        QVERIFY(b.write(reg::BaudRate, 0));
        *b.t = 60000;
        QCOMPARE(b.m.ActiveLine().baud, 9600);
        // At 60 s the 2 s after the start are long over. Without the step in time, the check after
        // the cycle could not tell a reopened window from the first one.
        QVERIFY(!b.m.CommResetWindowOpen());
        b.m.PowerCycle();
        QCOMPARE(b.m.ActiveLine().baud, 300);
        QVERIFY(b.m.CommResetWindowOpen());
    }

    // The communication reset: accepted for 2 s after power-up, at 9600 8N1,
    // for station 00 or the module's own address.
    void commReset_data()
    {
        QTest::addColumn<qint64>("atMs");
        QTest::addColumn<int>("station");
        QTest::addColumn<LineSettings>("sentAt");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("outcome"); // 0 reset and echo, -1 silent, else the exception
        const LineSettings reset = Line(9600);
        const LineSettings own = Line(19200, Parity::Even);
        QTest::newRow("at once, station 00") << qint64(0) << 0 << reset << int(kCommResetCode) << 0;
        // 1999 ms is the last moment in the window; at 2000 ms, two rows further on, it is closed.
        QTest::newRow("just inside") << qint64(1999) << 0 << reset << int(kCommResetCode) << 0;
        QTest::newRow("own station") << qint64(500) << 7 << reset << int(kCommResetCode) << 0;
        QTest::newRow("at the module's own settings") << qint64(500) << 7 << own << int(kCommResetCode) << 0;
        QTest::newRow("other station") << qint64(500) << 3 << reset << int(kCommResetCode) << -1;
        QTest::newRow("other line") << qint64(500) << 0 << Line(4800) << int(kCommResetCode) << -1;
        // The wrong code is heard, since the window is open, and draws an exception instead of
        // silence.
        QTest::newRow("wrong code") << qint64(500) << 0 << reset << 0x1234 << int(exc::IllegalValue);
        // Once the window has closed, the module listens at its own settings alone, so a request
        // at 9600 meets silence and not an exception.
        QTest::newRow("window closed, at 9600") << qint64(2000) << 0 << reset << int(kCommResetCode) << -1;
        // Here the request is heard, as it comes at the module's own settings, but the time for a
        // reset is over, and the module says so.
        QTest::newRow("window closed, own line") << qint64(2000) << 0 << own << int(kCommResetCode) << int(exc::DeviceFailure);
    }
    void commReset()
    {
        QFETCH(qint64, atMs);
        QFETCH(int, station);
        QFETCH(LineSettings, sentAt);
        QFETCH(int, code);
        QFETCH(int, outcome);
        ModuleConfig c;
        c.line = Line(19200, Parity::Even);
        c.address = 7;
        Bench b(c);
        // This is sent at time 0 and at the module's own settings, so it works with the window
        // open. The 3 is there to show at the end that a reset leaves other registers alone.
        QVERIFY(b.m.HandleFrame(Frame(Write(7, reg::Offset, 3)), ObservedLine::Exactly(c.line)).size() == 8);
        *b.t = atMs;
        const QString text = Write(station, reg::CommReset, code);
        const QByteArray reply = b.m.HandleFrame(Frame(text), ObservedLine::Exactly(sentAt));
        QCOMPARE(ExceptionOf(reply), outcome > 0 ? outcome : outcome < 0 ? -1 : 0);
        if (outcome != 0) {
            // A refused or unheard reset must leave the line and the address as they were.
            QCOMPARE(b.m.ActiveLine(), c.line);
            QCOMPARE(b.m.ActiveAddress(), quint8(7));
            return;
        }
        // The echo carries the reset code in bytes 4 and 5, from the old address.
        QCOMPARE(reply.size(), 8);
        // The echo comes from 7 even when the request went to 00, because the address changes to 1
        // only after the answer is made.
        QCOMPARE(quint8(reply.at(0)), quint8(7));
        QCOMPARE(UnsignedValue(quint8(reply.at(4)), quint8(reply.at(5))), kCommResetCode);
        QCOMPARE(b.m.ActiveLine(), Line(9600));
        QCOMPARE(b.m.ActiveAddress(), quint8(1));
        // The read already goes to station 1, so it proves that the module answers there as well
        // as what it has stored.
        QCOMPARE(b.value(reg::StationAddress), 1);
        // Code 5 is 9600 baud.
        QCOMPARE(b.value(reg::BaudRate), 5);
        QCOMPARE(b.value(reg::Parity), 0);
        QCOMPARE(b.value(reg::StopBits), 0);
        QCOMPARE(b.value(reg::Offset), 3); // nothing but the line settings
    }

    // Only the reset is heard at 9600 8N1 in the window; a module elsewhere
    // ignores every other frame sent at 9600.
    void windowHearsOnlyTheReset()
    {
        ModuleConfig c;
        c.line = Line(38400);
        Bench b(c);
        const ObservedLine at9600 = ObservedLine::Exactly(Line(9600));
        // The station is right and the window is open, but the frame is a read, so a module set to
        // 38400 stays silent.
        QVERIFY(b.m.HandleFrame(Frame(Read(1, reg::Temperature, 1)), at9600).isEmpty());
        // While the window is open the module listens at the reset settings; at 2500 ms it is back
        // on its own.
        QCOMPARE(b.m.ListeningLine(), Line(9600));
        *b.t = 2500;
        QCOMPARE(b.m.ListeningLine(), Line(38400));
    }

    void windowReopensAtRestart()
    {
        Bench b;
        *b.t = 10000;
        // Ten seconds after the start the reset is heard but refused, which shows that the window
        // had closed before the restart.
        QCOMPARE(ExceptionOf(b.ask(Write(1, reg::CommReset, kCommResetCode))), int(exc::DeviceFailure));
        // The restart happens at 10000 ms, so the window runs to 12000 and the reset at 11500 is
        // in time. The power cycle at 20000 does the same for the one at 21000.
        QCOMPARE(b.ask(Write(1, reg::Restart, kRestartCode)).size(), 8);
        *b.t = 11500;
        QCOMPARE(b.ask(Write(1, reg::CommReset, kCommResetCode)), Frame(Write(1, reg::CommReset, kCommResetCode)));
        *b.t = 20000;
        b.m.PowerCycle();
        *b.t = 21000;
        QCOMPARE(ExceptionOf(b.ask(Write(0, reg::CommReset, kCommResetCode))), 0);
    }

    // Whatever arrives, the module answers with a sound frame from its own
    // station or stays silent.
    void anyFrame()
    {
        Bench b;
        // The seed is fixed, so every run sends the same frames and a failure can be repeated. It
        // must not be 0, because the shifts and XORs below would then give nothing but 0.
        quint32 x = 12345;
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        };
        // The first three are functions the module knows. The others draw exceptions, 0x83 even
        // with the exception bit already set.
        const quint8 functions[] = {0x03, 0x06, 0x10, 0x01, 0x2B, 0x83};
        int answered = 0;
        for (int i = 0; i < 20000; ++i) {
            *b.t = qint64(i) * 37;
            QByteArray f;
            // About two frames in three go to station 0 or 1, which the module answers at its
            // default address; the rest use any byte.
            f.append(char(next() % 3 == 0 ? next() : next() % 2));
            f.append(char(functions[next() % 6]));
            // Each kind disturbs one thing: 0 the register, 1 the quantity, 2 the length of the
            // body, 3 the end of the frame.
            const int kind = int(next() % 4);
            // Register numbers near the map and quantities near the limits, or noise.
            const quint16 reg = kind == 0 ? quint16(next()) : quint16(next() % 0x0700);
            const quint16 qty = kind == 1 ? quint16(next()) : quint16(next() % 14);
            f.append(char(reg >> 8)).append(char(reg)).append(char(qty >> 8)).append(char(qty));
            // A bulk write gets one byte for the count and two for each register: 25 for a
            // quantity of 12, with 24 as the count. The remainder keeps the body short when the
            // quantity is noise.
            const int extra = kind == 2 ? int(next() % 260) : f.at(1) == 0x10 ? 1 + 2 * int(qty % 14) : 0;
            if (f.at(1) == 0x10)
                f.append(char(extra - 1));
            // For a bulk write the count byte has already been added, so one byte fewer follows.
            for (int k = 0; k < extra - (f.at(1) == 0x10 ? 1 : 0); ++k)
                f.append(char(next()));
            // The cut comes before the CRC is added, so a shortened frame still has a correct one
            // and gets as far as the module's own length checks.
            if (kind == 3)
                f.truncate(int(next() % f.size()));
            f = e2e::WithCrc(f);
            if (next() % 50 == 0) {
                // The value is 1 to 255 and never 0, so the XOR always changes the byte.
                const auto flip = quint8(1 + next() % 255); // taken first, as the compound assignment did
                const int at = int(next() % f.size());
                f[at] = char(quint8(f.at(at)) ^ flip);
            }
            // The station is read before the frame is handled, because the frame may be a restart
            // or a reset that changes it, and such a reply still comes from the old address.
            const quint8 station = b.m.ActiveAddress();
            const QByteArray r = b.m.HandleFrame(f);
            if (r.isEmpty())
                continue;
            ++answered;
            QVERIFY(CheckFrameCRC(r, int(r.size())));
            QCOMPARE(quint8(r.at(0)), station);
            QCOMPARE(quint8(r.at(1)) & 0x7F, quint8(f.at(1)) & 0x7F);
            // An exception has 5 bytes and a write reply 8; a read reply has 5 more than its own
            // byte count.
            QVERIFY(r.size() == 5 || r.size() == 8 || r.size() == 5 + quint8(r.at(2)));
        }
        // Silence passes every check above, so this makes sure that more than a quarter of the
        // 20000 frames were answered.
        QVERIFY(answered > 5000);
    }

    // K and B values that make the NTC formula meaningless still read as numbers.
    void extremeNtcConstants()
    {
        Bench b;
        // With B at 1 the logarithm is not scaled down and outweighs 1/298.15 unless the
        // resistance is almost equal to K, so the formula can give a negative or endless
        // temperature.
        QVERIFY(b.write(Indexed16(reg::BValue, 7), 1));
        for (int k : {1, 2, 6000, 6100, 65535}) {
            QVERIFY(b.write(Indexed16(reg::KValue, 7), k));
            for (qint64 t = 0; t < 100000; t += 7919) {
                *b.t = t;
                // The value itself does not matter here: value() is below 0 only when no sound
                // reply came back.
                QVERIFY(b.value(Indexed16(reg::Temperature, 7)) >= 0);
            }
        }
    }

    // The exception reply that the fault option sends, for any function.
    void exceptionReply()
    {
        ModuleConfig c;
        c.address = 9;
        Bench b(c);
        // The request goes to station 00, but the reply names the module's own 9. The code 4 is
        // the caller's, and the read would otherwise have succeeded.
        QCOMPARE(b.m.ExceptionReply(Frame(Read(0, reg::Temperature, 1)), 4), Frame(QStringLiteral("09 83 04")));
        QCOMPARE(b.m.ExceptionReply(Frame(Write(9, reg::Offset, 1)), 2), Frame(QStringLiteral("09 86 02")));
        QString note;
        // A module at 9 is not addressed by a frame for 8, and the note names the station that was
        // asked for.
        QVERIFY(!b.m.Addressed(Frame(Read(8, reg::Temperature, 1)), std::nullopt, &note));
        QVERIFY(note.contains(QLatin1String("station 8")));
    }
};

QTEST_APPLESS_MAIN(TestModuleModel)
#include "test_modulemodel.moc"
