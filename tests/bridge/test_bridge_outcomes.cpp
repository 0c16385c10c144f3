// The bridge's request outcomes: the table from the master's failure kinds
// and the exchange's counts, and a line poller on a pty whose device cuts its
// replies, or answers a request only after the next one went out, counted
// apart on the requests counter.
#include "bridge/linepoller.h"
#include "bridge/metrics.h"
#include "bridge/outcome.h"
#include "items/itemtable.h"
#include "module/registers.h"
#include "support/framebytes.h"
#include "support/ptypair.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <thread>

using connection::Failure;
using namespace bridge;

namespace {

// A device on the pty's master side that answers function-03 reads of
// station 1 with every register holding its own address, through a rule
// that may cut or hold back a reply.
class Device {
public:
    enum class Fault { CutTemperatures, LateDeviceTemperature };

    Device(const e2e::PtyPair &pty, Fault fault) : m_pty(pty), m_fault(fault)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Device()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    static QByteArray Reply(quint16 address, int count)
    {
        QByteArray r;
        r.append(char(1));
        r.append(char(3));
        r.append(char(2 * count));
        for (int i = 0; i < count; ++i) {
            const auto v = quint16(address + i);
            r.append(char(v >> 8));
            r.append(char(v & 0xFF));
        }
        return e2e::WithCrc(r);
    }

    void answer(quint16 address, int count)
    {
        const quint16 temperatures = items::RegisterOf(*items::FindItem(QStringLiteral("temp")), 0);
        const QByteArray reply = Reply(address, count);
        if (address == temperatures && m_fault == Fault::CutTemperatures) {
            m_pty.write(reply.left(7));
            return;
        }
        if (address == module::reg::ModuleTemperature && m_fault == Fault::LateDeviceTemperature) {
            m_held = reply; // it comes only after the next request
            return;
        }
        if (!m_held.isEmpty() && address == temperatures) {
            // The earlier request's reply, and nothing for this one: a reply
            // of another length, so that it can only be the earlier one's.
            m_pty.write(m_held);
            m_held.clear();
            return;
        }
        m_pty.write(reply);
    }

    void run()
    {
        QByteArray in;
        while (!m_stop) {
            in += m_pty.read(8 - in.size(), 50);
            if (in.size() < 8)
                continue;
            const QByteArray request = in.left(8);
            in.remove(0, 8);
            if (request.at(0) != 1 || request.at(1) != 3 || e2e::WithCrc(request.left(6)) != request) {
                in.clear(); // out of step: start again
                continue;
            }
            const auto address = quint16(quint8(request.at(2)) << 8 | quint8(request.at(3)));
            const int count = quint8(request.at(4)) << 8 | quint8(request.at(5));
            answer(address, count);
        }
    }

    const e2e::PtyPair &m_pty;
    const Fault m_fault;
    QByteArray m_held;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The requests counter of one outcome in a scrape, 0 when it has no series.
int Requests(const std::string &scrape, const QString &outcome)
{
    const QRegularExpression series(
        QStringLiteral("^corvane_requests_total\\{[^}]*outcome=\"%1\"[^}]*\\} (\\S+)$").arg(outcome),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = series.match(QString::fromStdString(scrape));
    return m.hasMatch() ? int(m.captured(1).toDouble()) : 0;
}

} // namespace

class TestBridgeOutcomes : public QObject {
    Q_OBJECT

private slots:
    void outcomeOfKind_data();
    void outcomeOfKind();
    void cutAndLateRepliesCountedApart_data();
    void cutAndLateRepliesCountedApart();
};

void TestBridgeOutcomes::outcomeOfKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("stale");
    QTest::addColumn<QString>("outcome");
    const auto row = [](const char *name, Failure kind, int stale, const char *outcome) {
        QTest::newRow(name) << int(kind) << stale << QString::fromLatin1(outcome);
    };
    row("answered", Failure::None, 0, "ok");
    row("answered after a late reply", Failure::None, 1, "ok");
    row("exception", Failure::Exception, 0, "exception");
    row("nothing", Failure::NoReply, 0, "no_reply");
    row("nothing but a late reply", Failure::NoReply, 1, "late_reply_discarded");
    row("bad CRC", Failure::BadCrc, 0, "crc");
    row("bad CRC after a late reply", Failure::BadCrc, 2, "crc");
    row("cut reply", Failure::Garbled, 0, "invalid_reply");
    row("garbled after a late reply", Failure::Garbled, 1, "late_reply_discarded");
    row("only the echo", Failure::Echo, 0, "no_reply");
    row("two answers", Failure::TwoAnswers, 0, "two_answers");
    row("port busy", Failure::PortBusy, 0, "line_lost");
    row("cannot open", Failure::CannotOpen, 0, "line_lost");
    row("closed", Failure::Closed, 0, "line_lost");
    row("bad settings", Failure::BadSettings, 0, "line_lost");
    row("a kind above the master", items::Mismatch, 0, "line_lost");
}

void TestBridgeOutcomes::outcomeOfKind()
{
    QFETCH(int, kind);
    QFETCH(int, stale);
    QFETCH(QString, outcome);
    QCOMPARE(QString::fromLatin1(OutcomeName(OutcomeOf(Failure(kind), stale))), outcome);
}

void TestBridgeOutcomes::cutAndLateRepliesCountedApart_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("counted");
    QTest::addColumn<QString>("never");
    QTest::newRow("cut") << int(Device::Fault::CutTemperatures) << "invalid_reply" << "late_reply_discarded";
    QTest::newRow("late") << int(Device::Fault::LateDeviceTemperature) << "late_reply_discarded" << "invalid_reply";
}

void TestBridgeOutcomes::cutAndLateRepliesCountedApart()
{
    QFETCH(int, fault);
    QFETCH(QString, counted);
    QFETCH(QString, never);
    e2e::PtyPair pty;
    QVERIFY(pty.ok());
    Device device(pty, Device::Fault(fault));

    LineConfig line;
    line.settings.port = pty.path();
    line.settings.baud = 115200;
    line.settings.retries = 0; // every try is a request of its own
    ModuleConfig m;
    m.name = QStringLiteral("m1");
    m.interval = 0.2;
    line.modules = {m}; // temp and device-temp: two runs of different lengths
    Metrics metrics;
    LineHooks hooks;
    hooks.metrics = &metrics;
    LinePoller poller(line, hooks);
    poller.start();

    // Each poll reads the temperatures, then the device temperature; the
    // fault fails one of them, and so each poll.
    const QDeadlineTimer limit(30000);
    while (Requests(metrics.text(), counted) < 2 && !limit.hasExpired())
        QTest::qWait(50);
    poller.stop();
    const std::string scrape = metrics.text();
    QVERIFY2(Requests(scrape, counted) >= 2, scrape.c_str());
    QCOMPARE(Requests(scrape, never), 0);
    QVERIFY2(Requests(scrape, QStringLiteral("ok")) >= 2, scrape.c_str()); // the module's description, at least
    if (fault == int(Device::Fault::LateDeviceTemperature)) {
        // The held-back request itself heard nothing: that is no reply.
        QVERIFY2(Requests(scrape, QStringLiteral("no_reply")) >= 1, scrape.c_str());
    } else {
        QCOMPARE(Requests(scrape, QStringLiteral("no_reply")), 0);
    }
}

QTEST_GUILESS_MAIN(TestBridgeOutcomes)
#include "test_bridge_outcomes.moc"
