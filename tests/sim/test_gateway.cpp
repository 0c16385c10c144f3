// The gateway's framing alone: MBAP frames cut from a stream that arrives in
// pieces, refused headers, and the replies built for each request.
#include "module/registers.h"
#include "sim/gateway.h"

#include <QtTest>

using namespace sim;

namespace {

// Every frame the stream holds, fed in pieces of chunk bytes; "broken" for a
// refused header (and nothing after it).
QStringList Cut(const QByteArray &stream, int chunk)
{
    // One reader serves the whole stream, so the bytes of an unfinished frame carry over from one
    // Feed to the next.
    MbapReader reader;
    QStringList out;
    for (int at = 0; at < stream.size(); at += chunk) {
        reader.Feed(stream.mid(at, chunk));
        QByteArray frame;
        QString why;
        // A single piece can complete more than one frame, so Next is asked again until it wants
        // more bytes. With "two back to back" fed at once, both frames come out of one Feed.
        for (;;) {
            const MbapReader::Step step = reader.Next(&frame, &why);
            if (step == MbapReader::Step::NeedMore)
                break;
            // Returning here leaves both loops, so nothing after the refused header is fed and no
            // count of leftover bytes follows the message.
            if (step == MbapReader::Step::Broken)
                return out << QStringLiteral("broken: ") + why;
            out << QString::fromLatin1(frame.toHex());
        }
    }
    // What is left belongs to a frame whose end never came; the first 9 bytes of a 12-byte frame
    // give "9 bytes left".
    if (reader.Buffered() > 0)
        out << QStringLiteral("%1 bytes left").arg(reader.Buffered());
    return out;
}

} // namespace

class TestGateway : public QObject {
    Q_OBJECT

private slots:
    void cuts_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("frames");
        // The length field counts the unit byte and what follows it: 0006 covers 01 03 0028 0001,
        // so the whole frame is 6 + 6 = 12 bytes.
        const QByteArray read = QByteArray::fromHex("000100000006010300280001");
        const QByteArray write = QByteArray::fromHex("0002000000060106003c0005");
        QTest::newRow("one") << read << QStringList{"000100000006010300280001"};
        QTest::newRow("two back to back") << read + write
                                          << QStringList{"000100000006010300280001", "0002000000060106003c0005"};
        QTest::newRow("half a frame") << read.left(9) << QStringList{"9 bytes left"};
        QTest::newRow("half a head") << read.left(4) << QStringList{"4 bytes left"};
        QTest::newRow("protocol 1") << QByteArray::fromHex("000100010006010300280001")
                                    << QStringList{"broken: not a Modbus TCP frame (protocol 1, length 6)"};
        QTest::newRow("length 0") << QByteArray::fromHex("00010000000001")
                                  << QStringList{"broken: not a Modbus TCP frame (protocol 0, length 0)"};
        QTest::newRow("length 1") << QByteArray::fromHex("0001000000010103")
                                  << QStringList{"broken: not a Modbus TCP frame (protocol 0, length 1)"};
        // Only the seven header bytes are in the stream, so the refusal has to come from the
        // header alone, without waiting for 254 more bytes.
        QTest::newRow("length 255") << QByteArray::fromHex("000100000" "0ff01")
                                    << QStringList{"broken: not a Modbus TCP frame (protocol 0, length 255)"};
        QTest::newRow("length 65535") << QByteArray::fromHex("00010000ffff01")
                                      << QStringList{"broken: not a Modbus TCP frame (protocol 0, length 65535)"};
        // Length 0xFE is 254, the unit byte and 253 bytes after it, which makes 260 bytes in all.
        // One more is the refused "length 255".
        QTest::newRow("longest") << QByteArray::fromHex("0001000000fe01") + QByteArray(253, '\x03')
                                 << QStringList{QString::fromLatin1(
                                        (QByteArray::fromHex("0001000000fe01") + QByteArray(253, '\x03')).toHex())};
        QTest::newRow("good, then broken") << read + QByteArray::fromHex("00020007000601")
                                           << QStringList{"000100000006010300280001",
                                                          "broken: not a Modbus TCP frame (protocol 7, length 6)"};
    }
    void cuts()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, frames);
        // The expected list is the same for every piece size. In pieces of 5, the third piece of
        // "two back to back" holds the last 2 bytes of the first frame and the first 3 of the
        // second.
        for (const int chunk : {1, 5, 4096}) // byte by byte, in pieces, at once
            QCOMPARE(Cut(stream, chunk), frames);
    }

    // The reply to each request, through the gate, from two modules (1 and 5).
    void answers_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QByteArray>("reply");
        const QByteArray readId = QByteArray::fromHex("0a0b00000006" "01" "0300210001");
        // Replies are given as hex text because the check compares against toHex(). Length 5 is
        // the unit, the function, the byte count and two data bytes.
        QTest::newRow("station 1") << readId << QStringList{} << QByteArray("0a0b00000005" "01" "0302" "5a3c");
        QTest::newRow("station 5") << QByteArray::fromHex("0a0b00000006" "05" "0300210001") << QStringList{}
                                   << QByteArray("0a0b00000005" "05" "0302" "5a3d");
        // 0x83 is function 0x03 with the exception bit 0x80 set, and 0b is the Modbus code for a
        // gateway target that did not respond.
        QTest::newRow("no station 7") << QByteArray::fromHex("0a0b00000006" "07" "0300210001") << QStringList{}
                                      << QByteArray("0a0b00000003" "07" "830b");
        QTest::newRow("unit 0: both answer, garbled") << QByteArray::fromHex("0a0b00000006" "00" "0300210001")
                                                      << QStringList{} << QByteArray("0a0b00000003" "00" "830b");
        QTest::newRow("exception fault") << readId << QStringList{"exception"} << QByteArray("0a0b00000003" "01" "8304");
        // The exception fault changes a module's answer and does not invent one: no module has
        // station 7, so the code stays 0b instead of 04.
        QTest::newRow("exception fault, no module") << QByteArray::fromHex("0a0b00000006" "07" "0300210001")
                                                    << QStringList{"exception"} << QByteArray("0a0b00000003" "07" "830b");
        // Only the unit byte changes to 09; the value is still the hardware ID of the module at
        // station 1.
        QTest::newRow("other unit") << readId << QStringList{"station"} << QByteArray("0a0b00000005" "09" "0302" "5a3c");
        QTest::newRow("no reply") << readId << QStringList{"silent"} << QByteArray();
        // The shortest request with a function code: length 2 is the unit and the function. 0xab
        // is 0x2b with 0x80 set, and 01 means illegal function.
        QTest::newRow("unknown function") << QByteArray::fromHex("0a0b00000002" "01" "2b") << QStringList{}
                                          << QByteArray("0a0b00000003" "01" "ab01");
    }
    void answers()
    {
        QFETCH(QByteArray, request);
        QFETCH(QStringList, faults);
        QFETCH(QByteArray, reply);
        FaultOptions f;
        if (faults.contains("exception"))
            f.exceptionCode = 4;
        if (faults.contains("station"))
            f.replyStation = 9;
        f.noReply = faults.contains("silent");
        FaultGate gate(f, 5);
        ModuleConfig c;
        c.hardwareId = 0x5A3C;
        // The config leaves its address at the default 1, and the list adds station 5. The
        // hardware IDs count up, so station 5 answers 0x5A3D.
        ModuleLine line(c, {5}, [] { return qint64(0); });
        // The request goes in next to the line's outcome because the serial frame has no
        // transaction number; the reply can take 0a0b only from the request.
        const GatewayReply g = GatewayAnswer(request, gate.Handle(line, LineFrameOf(request), std::nullopt), f);
        QCOMPARE(g.bytes.toHex(), reply);
    }
};

QTEST_APPLESS_MAIN(TestGateway)
#include "test_gateway.moc"
