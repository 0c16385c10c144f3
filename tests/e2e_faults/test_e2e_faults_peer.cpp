// Faults on the line that need a far end controlled byte by byte: the test
// itself plays the module on the master side of a pty that the window opens.
// 64 KB of noise at once (more than the window's receive store), replies cut,
// padded, doubled or sliced, a late reply of another shape, and the line
// hanging up. Every time the window keeps running, shows no value that the
// module did not send, and the next read works.
#include "faultline.h"
#include "support/windowharness.h"

#include <QPair>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using e2e::kReceived;
using e2e::kSent;
using e2e::WindowHarness;
using faults::PtyPeer;
using faults::TakeCounter;
using faults::WithCrc;

namespace {

const QString kCleared = QStringLiteral(" ");
const QString kReadId = QStringLiteral("Command29");
const QString kIdBox = QStringLiteral("random_ID");

// The hardware ID read of station 1 and the module's answer, 4660.
QByteArray IdRequest() { return WithCrc(QStringLiteral("01 03 00 21 00 01")); }
QByteArray IdReply() { return WithCrc(QStringLiteral("01 03 02 12 34")); }

// Pieces of what the far end sends: silence in ms before each, then bytes.
using Pieces = QVector<QPair<int, QByteArray>>;

int g_tried = 0;
int g_survived = 0;

} // namespace

Q_DECLARE_METATYPE(Pieces)

class E2eFaultsPeer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<PtyPeer> m_peer;
    std::unique_ptr<WindowHarness> m_h;

    WindowHarness &h() { return *m_h; }
    PtyPeer &peer() { return *m_peer; }

    // The read after a fault: the window's request is exactly the ID read,
    // and the module's answer is shown.
    void nextReadWorks()
    {
        peer().drain();
        h().setText(kIdBox, QStringLiteral("stale"));
        const int logged = h().received();
        QVERIFY(h().click(kReadId));
        QCOMPARE(peer().request(h()).toHex(' '), IdRequest().toHex(' '));
        QVERIFY(peer().send(h(), IdReply()));
        QVERIFY2(h().waitUntil([&] { return h().received() > logged; }, 3000), qPrintable(h().monitor()));
        QCOMPARE(h().text(kIdBox), QStringLiteral("4660"));
        QCOMPARE(h().frames(kReceived).last(), BytesToHexText(IdReply()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        m_peer = std::make_unique<PtyPeer>(faults::UniqueLink(QDir(m_dir.path()), "peer"));
        QVERIFY(peer().plugIn());
        m_h = std::make_unique<WindowHarness>(QStringList{peer().link()});
        QVERIFY(h().open(1, 9600));
        h().setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    }

    void cleanup()
    {
        if (m_h && QTest::currentTestFailed())
            qWarning("monitor:\n%s", qPrintable(h().monitor().right(3000)));
        m_h.reset();
        m_peer.reset();
    }

    void cleanupTestCase()
    {
        qInfo("line faults with the test as the far end: %d tried, %d survived (no crash, no hang, no value "
              "the module did not send, the next read worked)", g_tried, g_survived);
    }

    void answerFault_data()
    {
        QTest::addColumn<Pieces>("pieces");
        QTest::addColumn<int>("takes");   // takes of received bytes the window makes
        QTest::addColumn<int>("logged");  // of which are logged as received; the others marked
        QTest::addColumn<bool>("shown");  // the ID box shows 4660
        const QByteArray reply = IdReply();
        QTest::newRow("one stray byte") << Pieces{{0, QByteArray(1, '\xFF')}} << 1 << 0 << false;
        QTest::newRow("reply cut short") << Pieces{{0, reply.left(4)}} << 1 << 0 << false;
        QTest::newRow("reply without its last byte") << Pieces{{0, reply.chopped(1)}} << 1 << 0 << false;
        QTest::newRow("reply and trailing noise") << Pieces{{0, reply + QByteArray::fromHex("00FF13")}} << 1 << 0 << false;
        QTest::newRow("reply twice in one burst") << Pieces{{0, reply + reply}} << 1 << 0 << false;
        // Each gap is shorter than the window's quiet time: one take.
        Pieces bytes;
        for (char b : reply)
            bytes.append({30, QByteArray(1, b)});
        QTest::newRow("reply byte by byte") << bytes << 1 << 1 << true;
        // A gap longer than the quiet time and the reply timer together.
        QTest::newRow("reply split by a long silence") << Pieces{{0, reply.left(3)}, {1200, reply.mid(3)}} << 2 << 0 << false;
        // Right CRC, wrong shape for the read: marked as no answer, shown nowhere.
        QTest::newRow("echo of a write") << Pieces{{0, WithCrc(QStringLiteral("01 06 00 21 12 34"))}} << 1 << 0 << false;
        QTest::newRow("wrong byte count") << Pieces{{0, WithCrc(QStringLiteral("01 03 04 12 34 56 78"))}} << 1 << 0 << false;
        QTest::newRow("count says 2, four bytes follow") << Pieces{{0, WithCrc(QStringLiteral("01 03 02 12 34 56 78"))}} << 1 << 0 << false;
        QTest::newRow("exception reply") << Pieces{{0, WithCrc(QStringLiteral("01 83 02"))}} << 1 << 1 << false;
        QTest::newRow("bare CRC of nothing") << Pieces{{0, QByteArray::fromHex("FFFF")}} << 1 << 0 << false;
    }
    void answerFault()
    {
        QFETCH(Pieces, pieces);
        QFETCH(int, takes);
        QFETCH(int, logged);
        QFETCH(bool, shown);
        ++g_tried;

        TakeCounter counter(h().window());
        h().setText(kIdBox, QStringLiteral("stale"));
        QVERIFY(h().click(kReadId));
        QCOMPARE(peer().request(h()).toHex(' '), IdRequest().toHex(' '));
        for (const auto &piece : pieces) {
            if (piece.first > 0)
                h().settle(piece.first);
            QVERIFY(peer().send(h(), piece.second));
        }
        h().waitUntil([&] { return counter.takes() >= takes; }, 5000);
        h().settle(700);

        QCOMPARE(counter.takes(), takes);
        QCOMPARE(h().received(), logged);
        QCOMPARE(faults::MarkedTakes(h().monitor()), takes - logged);
        QCOMPARE(h().text(kIdBox), shown ? QStringLiteral("4660") : kCleared);
        QVERIFY(h().messages.isEmpty());
        nextReadWorks();
        if (!QTest::currentTestFailed())
            ++g_survived;
    }

    // 64 KB of noise at once: the window keeps what its store holds, drops
    // the rest, rejects the lot and reads on.
    void noiseBeyondTheReceiveStore()
    {
        ++g_tried;
        QByteArray noise(qsizetype(64) * 1024, Qt::Uninitialized);
        QRandomGenerator gen(20480);
        for (char &c : noise)
            c = char(gen.bounded(256));
        // Not a frame by chance, however much of it the window keeps.
        QVERIFY(!CheckFrameCRC(noise, cComm::kRxStoreSize));

        TakeCounter counter(h().window());
        h().setText(kIdBox, QStringLiteral("stale"));
        QVERIFY(h().click(kReadId));
        QCOMPARE(peer().request(h()).toHex(' '), IdRequest().toHex(' '));
        QVERIFY(peer().send(h(), noise, 30000));
        QVERIFY(h().waitUntil([&] { return counter.takes() >= 1; }, 15000));
        h().settle(700);

        QCOMPARE(counter.takes(), 1);
        QCOMPARE(h().window().RxFrame.size(), qsizetype(cComm::kRxStoreSize));
        QCOMPARE(h().window().RxFrame, noise.left(cComm::kRxStoreSize));
        QCOMPARE(h().window().oComm->DataLen(), 0);
        QCOMPARE(h().received(), 0);
        // Marked with its first 256 bytes and the count it had.
        QVERIFY(h().monitor().contains(QStringLiteral(" …(%1)\r\n").arg(cComm::kRxStoreSize)));
        QCOMPARE(h().text(kIdBox), kCleared);
        QVERIFY(h().messages.isEmpty());
        nextReadWorks();
        if (!QTest::currentTestFailed())
            ++g_survived;
    }

    // The module answers the ID read only after the next request, a read of
    // all twelve temperatures, was sent. Its 7-byte answer cannot be the
    // 29-byte answer now expected: marked, shown nowhere; the real answer
    // that follows fills the twelve boxes.
    void lateReplyOfAnotherShape()
    {
        ++g_tried;
        TakeCounter counter(h().window());
        h().setText(kIdBox, QStringLiteral("stale"));
        QVERIFY(h().click(kReadId));
        QCOMPARE(peer().request(h()).toHex(' '), IdRequest().toHex(' '));
        QVERIFY(h().click(QStringLiteral("Command45")));
        QCOMPARE(peer().request(h()).toHex(' '), WithCrc(QStringLiteral("01 03 00 28 00 0C")).toHex(' '));

        QVERIFY(peer().send(h(), IdReply()));
        QVERIFY(h().waitUntil([&] { return counter.takes() >= 1; }, 3000));
        QCOMPARE(h().received(), 0);
        QCOMPARE(faults::MarkedTakes(h().monitor()), 1);
        QCOMPARE(h().text(kIdBox), kCleared);
        for (int ch = 1; ch <= 12; ++ch)
            QCOMPARE(h().text(QStringLiteral("PT_T%1").arg(ch)), kCleared);

        QString all = QStringLiteral("01 03 18");
        for (int ch = 1; ch <= 12; ++ch)
            all += QStringLiteral(" 00 %1").arg(ch * 10, 2, 16, QLatin1Char('0')).toUpper();
        QVERIFY(peer().send(h(), WithCrc(all)));
        QVERIFY(h().waitUntil([&] { return h().received() >= 1; }, 3000));
        for (int ch = 1; ch <= 12; ++ch)
            QCOMPARE(h().text(QStringLiteral("PT_T%1").arg(ch)), QStringLiteral("%1.0").arg(ch));
        QCOMPARE(h().text(kIdBox), kCleared);
        QVERIFY(h().messages.isEmpty());
        nextReadWorks();
        if (!QTest::currentTestFailed())
            ++g_survived;
    }

    // The far end closes its side while the window has the port open: the
    // line hangs up. The window closes the port and says so; opening fails
    // quietly until a new line is at the path, then works.
    void lineHangsUp()
    {
        ++g_tried;
        nextReadWorks();
        peer().hangUp();

        QVERIFY2(faults::NoticesLostPort(h()), qPrintable(h().monitor().right(300)));
        QVERIFY(!h().open(1, 9600));
        QVERIFY(h().messages.isEmpty());
        QVERIFY(peer().plugIn());
        QVERIFY(h().open(1, 9600));
        nextReadWorks();
        if (!QTest::currentTestFailed())
            ++g_survived;
    }
};

QTEST_MAIN(E2eFaultsPeer)
#include "test_e2e_faults_peer.moc"
