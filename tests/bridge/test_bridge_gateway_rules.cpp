// The gateway's rules without sockets: which client requests go to the line
// and which the gateway answers itself, the MBAP stream, the clients' turns,
// loopback addresses and the gateway keys of the file.
#include "bridge/config.h"
#include "bridge/gateway/job.h"
#include "bridge/gateway/rules.h"
#include "bridge/linepoller.h"

#include <QTest>

using bridge::GatewayConfig;
using namespace bridge::gateway;

namespace {

// An MBAP frame: transaction 0x1234, protocol 0, the length, unit, PDU (hex).
QByteArray Frame(int unit, const QByteArray &pduHex)
{
    // fromHex skips characters that are not hex digits, so a PDU may hold spaces to set its fields
    // apart, as "030028 0002" does.
    const QByteArray pdu = QByteArray::fromHex(pduHex);
    QByteArray f = QByteArray::fromHex("12340000");
    // The length counts the unit byte and the PDU, high byte first. The 5-byte PDU 030028000c
    // gives 00 06, and the whole frame is 7 + 5 = 12 bytes.
    f.append(char((pdu.size() + 1) >> 8));
    f.append(char((pdu.size() + 1) & 0xFF));
    f.append(char(unit));
    return f + pdu;
}

} // namespace

// Each slot takes one rule by itself and calls the gateway's functions and classes directly. The
// slots ending in _data fill the table for the slot of the same name, which QTest then runs once
// per row.
class TestBridgeGatewayRules : public QObject {
    Q_OBJECT

private slots:
    void judge_data();
    void judge();
    void replies();
    void stream();
    void turns();
    void loopback_data();
    void loopback();
    void config();
    void bound();
};

// QTest keeps column values as metatypes, so the enum has to be declared here, at global scope and
// ahead of the addColumn that uses it.
Q_DECLARE_METATYPE(GatewayConfig::Writes)

void TestBridgeGatewayRules::judge_data()
{
    // The values of a row are streamed in the order of these columns and checked against their
    // types. A new column therefore needs a value at the same place in every row.
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<GatewayConfig::Writes>("writes");
    QTest::addColumn<bool>("local");
    QTest::addColumn<int>("exception"); // 0: forwarded
    // Compared for refused rows only: whether Judge gives a reason along with the exception. For a
    // forwarded row the value here has no effect.
    QTest::addColumn<bool>("logged");
    using W = GatewayConfig::Writes;
    // The PDU reads as function 03, address 0x0028, quantity 0x000c = 12.
    QTest::newRow("read 12") << Frame(1, "030028000c") << W::Local << true << 0 << false;
    // Both upper limits at once: 0x7d = 125 registers at station 254. A read passes from the
    // network even with writes set to none, as that setting concerns writes alone.
    QTest::newRow("read 125 at station 254") << Frame(254, "030000007d") << W::None << false << 0 << false;
    // Units 0 and 255 are refused although the read itself is well formed and comes from loopback
    // with writes set to any, so the unit is what decides.
    QTest::newRow("unit 0: every module would answer") << Frame(0, "030028000c") << W::Any << true << 0x0A << true;
    QTest::newRow("unit 255: the gateway itself") << Frame(255, "030028000c") << W::Any << true << 0x0A << true;
    // Functions other than 03, 06 and 16 get exception 01 without a reason to log, even where
    // writes are open to anyone.
    QTest::newRow("function 04") << Frame(1, "040028000c") << W::Any << true << 0x01 << false;
    QTest::newRow("function 05") << Frame(1, "050025ff00") << W::Any << true << 0x01 << false;
    QTest::newRow("function 2b (device id)") << Frame(1, "2b0e0100") << W::Any << true << 0x01 << false;
    // The quantity has to be 1 to 125: this row is just below the range and 0x7e = 126 is just
    // above it, both exception 03.
    QTest::newRow("read 0 registers") << Frame(1, "0300280000") << W::Any << true << 0x03 << false;
    QTest::newRow("read 126 registers") << Frame(1, "030000007e") << W::Any << true << 0x03 << false;
    // 0xfff0 + 0x20 = 65552, past the 65536 addresses there are. The quantity of 32 is fine by
    // itself, so the answer is 02 and not 03.
    QTest::newRow("read past the map's end") << Frame(1, "03fff00020") << W::Any << true << 0x02 << false;
    // A read PDU is exactly 5 bytes. This one has 6, and the extra byte is refused, not ignored.
    QTest::newRow("read with a byte too many") << Frame(1, "030028000c00") << W::Any << true << 0x03 << false;
    QTest::newRow("write 06 from loopback") << Frame(1, "0602f80005") << W::Local << true << 0 << false;
    // This frame is the same as in the rows around it. Only the setting and where the client
    // connects from change, which shows that those two decide. The refusal is logged.
    QTest::newRow("write 06 from the network, local") << Frame(1, "0602f80005") << W::Local << false << 0x01 << true;
    QTest::newRow("write 06 from the network, any") << Frame(1, "0602f80005") << W::Any << false << 0 << false;
    // With none, loopback has no privilege either, and function 16 is held to the same rule as 06.
    QTest::newRow("write 06 under none") << Frame(1, "0602f80005") << W::None << true << 0x01 << true;
    QTest::newRow("write 16 under none") << Frame(1, "1002f80001020005") << W::None << true << 0x01 << true;
    // Quantity 2, byte count 04, then two values of 2 bytes each. The space in the hex is dropped
    // by fromHex.
    QTest::newRow("write 16 of 2") << Frame(1, "100258000204000100 01") << W::Local << true << 0 << false;
    // The byte count says 3 where 2 registers need 4, and four bytes follow it.
    QTest::newRow("write 16: byte count not 2 x quantity") << Frame(1, "10025800020300010001") << W::Any << true << 0x03
                                                           << false;
    // 0x7c = 124 is one more than a write of function 16 may carry. The byte count f8 = 248 does
    // agree with it, but no values follow.
    QTest::newRow("write 16: 124 registers") << Frame(1, "100258007cf8") << W::Any << true << 0x03 << false;
    // From here on the register decides: these writes change how the module is reached or restart
    // it, so they are refused and logged even from loopback with writes set to any.
    QTest::newRow("station address") << Frame(1, "06001e0002") << W::Any << true << 0x01 << true;
    QTest::newRow("baud rate") << Frame(1, "06001f0007") << W::Any << true << 0x01 << true;
    QTest::newRow("stop bits") << Frame(1, "0600220001") << W::Any << true << 0x01 << true;
    QTest::newRow("parity") << Frame(1, "0600230002") << W::Any << true << 0x01 << true;
    QTest::newRow("restart") << Frame(1, "06002555aa") << W::Any << true << 0x01 << true;
    QTest::newRow("communication reset") << Frame(1, "060109a55a") << W::Any << true << 0x01 << true;
    // The range counts, not just its start: three registers from 0x1c are 0x1c, 0x1d and 0x1e, and
    // the last is the station address.
    QTest::newRow("16 over the line settings") << Frame(1, "10001c00030600000000 0000") << W::Any << true << 0x01
                                               << true;
    // Two registers from 0x1c end at 0x1d, one short of the station address, so the write is
    // forwarded.
    QTest::newRow("16 just before them") << Frame(1, "10001c0002040000 0000") << W::Any << true << 0 << false;
    // 0x20 lies between the baud rate at 0x1f and the stop bits at 0x22, so the refused registers
    // are single ones and not the whole block.
    QTest::newRow("module temperature is no line setting") << Frame(1, "0600200001") << W::Any << true << 0 << false;
}

void TestBridgeGatewayRules::judge()
{
    QFETCH(QByteArray, frame);
    QFETCH(GatewayConfig::Writes, writes);
    QFETCH(bool, local);
    QFETCH(int, exception);
    QFETCH(bool, logged);
    const Judged j = Judge(frame, writes, local);
    if (exception == 0) {
        QCOMPARE(int(j.kind), int(Judged::Forward));
        // Byte 6 of the frame is the unit and byte 7 the function. The cast to quint8 matters
        // where char is signed: unit 254 would otherwise compare as -2.
        QCOMPARE(int(j.request.station), int(quint8(frame.at(6))));
        QCOMPARE(int(j.request.function), int(quint8(frame.at(7))));
        // Of the functions that are forwarded, only 03 is a read, so 06 and 16 have to come out
        // marked as writes.
        QCOMPARE(j.write, j.request.function != 0x03);
        if (j.request.function == 0x10)
            QCOMPARE(j.request.values.size(), j.request.count);
    } else {
        QCOMPARE(int(j.kind), int(Judged::Refuse));
        QCOMPARE(int(j.exception), exception);
        // Checked in both directions: a refusal to be logged has a reason, and one not to be
        // logged has none.
        QCOMPARE(!j.why.isEmpty(), logged);
    }
}

void TestBridgeGatewayRules::replies()
{
    // The request's length field is 6. The read reply below has 7: unit, function, byte count and
    // two registers of 2 bytes.
    const QByteArray request = Frame(7, "030028 0002");
    connection::Request r;
    r.station = 7;
    r.function = 0x03;
    r.address = 0x28;
    // Stays in force down to the last check, where function 16 is answered with this count.
    r.count = 2;
    // The reply carries the request's transaction id and unit, its own length.
    QCOMPARE(ReplyFrame(request, AnswerPdu(r, {0x0102, 0xF800})).toHex(), QByteArray("123400000007070304" "0102f800"));
    // An exception sets the high bit of the function, 0x03 | 0x80 = 0x83, and adds the code. With
    // the unit that makes a length of 3.
    QCOMPARE(ReplyFrame(request, ExceptionPdu(0x03, 0x0B)).toHex(), QByteArray("12340000000307830b"));
    r.function = 0x06;
    r.values = {5};
    // A write is answered from the request alone, so the list of registers read is empty. Function
    // 06 repeats the address and the value.
    QCOMPARE(AnswerPdu(r, {}).toHex(), QByteArray("0600280005"));
    r.function = 0x10;
    r.values = {5, 6};
    // Function 16 repeats the address and the quantity 2, not the values 5 and 6.
    QCOMPARE(AnswerPdu(r, {}).toHex(), QByteArray("1000280002"));
}

void TestBridgeGatewayRules::stream()
{
    MbapStream s;
    QByteArray frame;
    QString why;
    const QByteArray a = Frame(1, "030028000c"), b = Frame(5, "0602f80005");
    // Two frames in one read and the first bytes of a third, cut anywhere.
    s.feed(a + b + a.left(3));
    // Each call to next takes one frame off the front, so a reader has to call it until it says
    // NeedMore, or a second frame from the same read would stay behind.
    QCOMPARE(int(s.next(&frame, &why)), int(MbapStream::Step::Frame));
    QCOMPARE(frame, a);
    QCOMPARE(int(s.next(&frame, &why)), int(MbapStream::Step::Frame));
    QCOMPARE(frame, b);
    QCOMPARE(int(s.next(&frame, &why)), int(MbapStream::Step::NeedMore));
    // NeedMore keeps the three bytes of the cut frame. They are not even a whole header, and the
    // next feed adds to them.
    QCOMPARE(s.buffered(), 3);
    s.feed(a.mid(3));
    QCOMPARE(int(s.next(&frame, &why)), int(MbapStream::Step::Frame));
    QCOMPARE(frame, a);
    QCOMPARE(s.buffered(), 0);
    // A protocol id other than 0, a length of 0 or over 254: no frame boundaries any more.
    for (const QByteArray &bad : {QByteArray::fromHex("00010001000601030028000c"), QByteArray::fromHex("00010000000001"),
                                  QByteArray::fromHex("000100000100010300")}) {
        // A stream of its own for each input, so that one broken stream cannot make the next input
        // look broken. The third input announces 0x0100 = 256 bytes and is refused from its
        // header, without waiting for them.
        MbapStream broken;
        broken.feed(bad);
        QCOMPARE(int(broken.next(&frame, &why)), int(MbapStream::Step::Broken));
        QVERIFY(why.contains(QLatin1String("no Modbus TCP header")));
    }
}

void TestBridgeGatewayRules::turns()
{
    FairQueue q;
    // The number goes into the request's address, which serves as a label to tell the jobs apart
    // when they come out.
    auto job = [](quint64 client, int n) {
        Job j;
        j.client = client;
        j.request.address = quint16(n);
        return j;
    };
    // Client 1 floods; 2 and 3 send one each a little later.
    for (int i = 0; i < 5; ++i)
        q.push(job(1, 100 + i));
    q.push(job(2, 200));
    q.push(job(3, 300));
    q.push(job(2, 201));
    // Five jobs of client 1, two of client 2 and one of client 3.
    QCOMPARE(int(q.size()), 8);
    QVector<int> order;
    Job j;
    for (int i = 0; i < 4 && q.pop(&j); ++i)
        order << j.request.address;
    // Each client in turn, each client's in its own order.
    QCOMPARE(order, (QVector<int>{100, 200, 300, 101}));
    // A client that leaves loses only its own.
    QCOMPARE(int(q.drop(1)), 3);
    QVERIFY(q.pop(&j));
    QCOMPARE(int(j.request.address), 201);
    // An empty queue answers false, which is how a caller knows to stop. Dropping a client with
    // nothing queued is allowed and gives 0.
    QVERIFY(!q.pop(&j));
    QVERIFY(q.empty());
    QCOMPARE(int(q.drop(9)), 0);
}

void TestBridgeGatewayRules::loopback_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("127.3.2.1: all of 127/8") << "127.3.2.1" << true;
    QTest::newRow("::1") << "::1" << true;
    // Brackets, as an IPv6 host has them in HOST:PORT, do not change the answer.
    QTest::newRow("[::1]") << "[::1]" << true;
    QTest::newRow("v4-mapped loopback") << "::ffff:127.0.0.1" << true;
    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("0.0.0.0") << "0.0.0.0" << false;
    QTest::newRow("a LAN address") << "192.168.1.20" << false;
    QTest::newRow("v4-mapped LAN") << "::ffff:10.0.0.1" << false;
    QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
    // Of the names here only localhost counts as loopback.
    QTest::newRow("a name") << "plc.local" << false;
}

void TestBridgeGatewayRules::loopback()
{
    QFETCH(QString, host);
    QFETCH(bool, loopback);
    QCOMPARE(IsLoopbackHost(host), loopback);
}

void TestBridgeGatewayRules::config()
{
    bridge::Config c;
    QStringList errors;
    // The first line sets every gateway key, the second none, so one parse shows both the values
    // read and the defaults. gateway_writes is the fourth line of the text, which the warning
    // below has to name.
    const QByteArray good = "[[line]]\nport = \"/dev/ttyUSB0\"\ngateway = \"0.0.0.0:5021\"\ngateway_writes = \"any\"\n"
                            "gateway_clients = 4\n[[line.module]]\nstation = 1\nname = \"a\"\n"
                            "[[line]]\nport = \"/dev/ttyUSB1\"\n[[line.module]]\nstation = 1\nname = \"b\"\n";
    QVERIFY2(bridge::ParseConfig(good, QStringLiteral("g.toml"), &c, &errors), qPrintable(errors.join('\n')));
    QCOMPARE(c.lines.at(0).gateway.host, QStringLiteral("0.0.0.0"));
    QCOMPARE(c.lines.at(0).gateway.port, 5021);
    QCOMPARE(int(c.lines.at(0).gateway.writes), int(GatewayConfig::Writes::Any));
    QCOMPARE(c.lines.at(0).gateway.clients, 4);
    QVERIFY(!c.lines.at(1).gateway.enabled());
    QCOMPARE(int(c.lines.at(1).gateway.writes), int(GatewayConfig::Writes::Local));
    QCOMPARE(c.lines.at(1).gateway.clients, 32);
    // Writes from anyone on a non-loopback listen: a warning at its key, with
    // the file's other warnings (--check prints them, a start and a reload log them).
    QCOMPARE(c.warnings.size(), 1);
    // Messages count lines from 1, so line[1] is c.lines.at(0).
    QVERIFY2(c.warnings.at(0).startsWith(QLatin1String("g.toml:4: line[1].gateway_writes: warning: the gateway on "
                                                       "0.0.0.0:5021 takes writes from any client"))
                 && c.warnings.at(0).contains(QLatin1String("firewall")),
             qPrintable(c.warnings.at(0)));
    // On loopback, or taking no writes from others: nothing to warn about.
    for (const char *quiet : {"gateway = \"127.0.0.1:5021\"\ngateway_writes = \"any\"\n",
                              "gateway = \"0.0.0.0:5021\"\ngateway_writes = \"local\"\n",
                              "gateway = \"0.0.0.0:0\"\ngateway_writes = \"none\"\n"}) {
        // Each of the three texts takes away one condition of the warning: the open address in the
        // first, writes from anyone in the other two.
        bridge::Config q;
        QVERIFY(bridge::ParseConfig(QByteArray("[[line]]\nport = \"/dev/ttyUSB0\"\n") + quiet
                                        + "[[line.module]]\nstation = 1\nname = \"a\"\n",
                                    QStringLiteral("q.toml"), &q, &errors));
        QVERIFY2(q.warnings.isEmpty(), quiet);
    }
    // The gateway is no part of the line's identity: a changed one leaves the polls running.
    bridge::LineConfig other = c.lines.at(0);
    other.gateway.writes = GatewayConfig::Writes::None;
    // The comparison of lines leaves the gateway out, so a changed gateway has to be found by
    // comparing the gateway members themselves, as the next check does.
    QVERIFY(other == c.lines.at(0));
    QVERIFY(other.gateway != c.lines.at(0).gateway);

    // Three faults in the first line, and the same gateway address on the second and third. All
    // have to come out of a single parse.
    const QByteArray bad = "[[line]]\nport = \"/dev/ttyUSB0\"\ngateway = \"5021\"\ngateway_writes = \"all\"\n"
                           "gateway_clients = 0\n[[line.module]]\nstation = 1\nname = \"a\"\n"
                           "[[line]]\nport = \"/dev/ttyUSB1\"\ngateway = \"127.0.0.1:5021\"\n"
                           "[[line.module]]\nstation = 1\nname = \"b\"\n"
                           "[[line]]\nport = \"/dev/ttyUSB2\"\ngateway = \"127.0.0.1:5021\"\n"
                           "[[line.module]]\nstation = 1\nname = \"c\"\n";
    QVERIFY(!bridge::ParseConfig(bad, QStringLiteral("b.toml"), &c, &errors));
    const QString all = errors.join('\n');
    QVERIFY2(all.contains(QLatin1String("b.toml:3: line[1].gateway: must be HOST:PORT")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("line[1].gateway_writes: must be local, any or none")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("line[1].gateway_clients")), qPrintable(all));
    // The later of the two lines gets the error, under its own number.
    QVERIFY2(all.contains(QLatin1String("line[3].gateway: 127.0.0.1:5021 is the gateway of an earlier line too")),
             qPrintable(all));
    // Port 0: the system gives each gateway a port of its own, so two lines on it are no fault.
    const QByteArray chosen = "[[line]]\nport = \"/dev/ttyUSB0\"\ngateway = \"127.0.0.1:0\"\n"
                              "[[line.module]]\nstation = 1\nname = \"a\"\n"
                              "[[line]]\nport = \"/dev/ttyUSB1\"\ngateway = \"127.0.0.1:0\"\n"
                              "[[line.module]]\nstation = 1\nname = \"b\"\n"
                              "[metrics]\nlisten = \"127.0.0.1:0\"\n";
    QVERIFY2(bridge::ParseConfig(chosen, QStringLiteral("z.toml"), &c, &errors), qPrintable(errors.join('\n')));
    QCOMPARE(c.lines.at(1).gateway.port, 0);
}

void TestBridgeGatewayRules::bound()
{
    bridge::LineConfig slow, fast;
    // The two lines differ in nothing but the baud rate, so a difference in the times below comes
    // from the speed alone.
    slow.settings.port = fast.settings.port = QStringLiteral("/dev/ttyUSB0");
    slow.settings.baud = 9600;
    fast.settings.baud = 115200;
    // The bound holds the exchange in progress and the request's own, each the longest there is.
    for (const bridge::LineConfig &l : {slow, fast}) {
        const int ex = bridge::GatewayExchangeMs(l);
        // An exchange may use up the whole timeout and still needs time on the wire, so it has to
        // be longer than the timeout.
        QVERIFY2(ex > l.timeoutMs, qPrintable(QString::number(ex)));
        QVERIFY(bridge::GatewayBoundMs(l) >= 2 * ex);
    }
    // With 10 bits to a byte, 520 bytes take about 542 ms at 9600 and 45 ms at 115200. The
    // difference of some 497 ms leaves a margin above 400.
    QVERIFY(bridge::GatewayExchangeMs(slow) > bridge::GatewayExchangeMs(fast) + 400); // 2 x 260 bytes at 9600
}

// Runs with a core application only, so no display or platform plugin is needed.
QTEST_GUILESS_MAIN(TestBridgeGatewayRules)
#include "test_bridge_gateway_rules.moc"
