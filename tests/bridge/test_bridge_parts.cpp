// The bridge's parts that need no line or broker: the poll back-off, the
// bounded sample queue, the state message, channel units and set requests.
#include "bridge/linepoller.h"
#include "bridge/metrics.h"
#include "bridge/ownerloop.h"
#include "bridge/sample.h"
#include "bridge/samplequeue.h"
#include "bridge/setrequest.h"
#include "module/registers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <atomic>
#include <thread>

using namespace std::chrono;

// Calls the bridge's functions and classes directly and checks what comes back, with no state
// carried from one slot to the next. Qt Test runs the slots in the order declared, and one with a
// partner ending in _data once for each row of it. The queue and the messages are checked on the
// test's own thread, with samples and results built by hand and the JSON parsed back. The owner
// loop and the metrics are driven from several threads, and their results are compared only after
// those threads have joined.
class TestBridgeParts : public QObject {
    Q_OBJECT

private slots:
    void pollDelay_data();
    void pollDelay();
    void queueDropsOldest();
    void queueGivesBackInOrder();
    void ownerLoop();
    void metricsFromManyLines();
    void stateMessage();
    void stateMessageText();
    void channelUnit_data();
    void channelUnit();
    void checkSet_data();
    void checkSet();
    void resultMessage();
};

// The interval holds up to two misses, then doubles with each further one under a 30 s cap. At 1
// s, 3 misses give 2 s, 4 give 4 s, and 9 would give 128 s, so 30 s.
void TestBridgeParts::pollDelay_data()
{
    QTest::addColumn<double>("interval");
    QTest::addColumn<int>("misses");
    QTest::addColumn<int>("ms");
    QTest::newRow("answering") << 1.0 << 0 << 1000;
    QTest::newRow("one miss: still its interval") << 1.0 << 1 << 1000;
    QTest::newRow("two misses") << 0.2 << 2 << 200;
    QTest::newRow("offline: doubles") << 1.0 << 3 << 2000;
    QTest::newRow("then doubles again") << 1.0 << 4 << 4000;
    QTest::newRow("up to 30 s") << 1.0 << 9 << 30000;
    // 200 misses would double 5 s 198 times, far past any integer of milliseconds: the cap has to
    // hold however long a module stays away.
    QTest::newRow("and no more") << 5.0 << 200 << 30000;
}

void TestBridgeParts::pollDelay()
{
    QFETCH(double, interval);
    QFETCH(int, misses);
    QFETCH(int, ms);
    QCOMPARE(qint64(bridge::PollDelay(interval, misses).count()), qint64(ms));
}

namespace {
// The payload repeats the sequence number, but the queue tests tell items apart by seq alone.
bridge::Outgoing Item(quint64 seq)
{
    bridge::Outgoing o;
    o.module = QStringLiteral("m");
    o.seq = seq;
    o.payload = QByteArray::number(seq);
    return o;
}
QVector<quint64> Seqs(const std::vector<bridge::Outgoing> &items)
{
    QVector<quint64> s;
    for (const bridge::Outgoing &o : items)
        s << o.seq;
    return s;
}
} // namespace

// Capacity 3 and five pushes: 4 pushes out 1, 5 pushes out 2, so two are counted as dropped and 3,
// 4, 5 stay.
void TestBridgeParts::queueDropsOldest()
{
    bridge::SampleQueue q(3);
    for (quint64 i = 1; i <= 5; ++i)
        q.push(Item(i));
    QCOMPARE(q.size(), size_t(3));
    QCOMPARE(q.dropped(), uint64_t(2));
    // Asking for more than the queue holds gives what is there, and the zero wait keeps the call
    // from blocking.
    QCOMPARE(Seqs(q.take(10, milliseconds(0))), (QVector<quint64>{3, 4, 5}));
    QCOMPARE(q.size(), size_t(0));
    // An empty queue's take returns once woken, with nothing.
    q.wake();
    // The wake came before this take, on the same thread, so the queue has to remember it. A wake
    // that reached only a waiting take would leave this one to sit out its 30 s.
    QVERIFY(q.take(10, seconds(30)).empty());
}

// A batch taken but not acknowledged must come out again ahead of newer samples, or the receiver
// would see them out of order.
void TestBridgeParts::queueGivesBackInOrder()
{
    bridge::SampleQueue q(4);
    for (quint64 i = 1; i <= 4; ++i)
        q.push(Item(i));
    std::vector<bridge::Outgoing> batch = q.take(3, milliseconds(0)); // 1 2 3 in flight
    // With 1, 2, 3 in flight the queue holds only 4, so 5 and 6 fit under the capacity of 4 and
    // nothing is dropped yet.
    q.push(Item(5));
    q.push(Item(6));
    // Not acknowledged: back in front, in order; the capacity drops the oldest.
    q.giveBack(std::move(batch));
    // Giving back makes 1 to 6, two over the capacity. The oldest go, even though they are from
    // the batch just returned: 1 and 2 are dropped, 3 to 6 stay.
    QCOMPARE(q.dropped(), uint64_t(2));
    QCOMPARE(Seqs(q.take(10, milliseconds(0))), (QVector<quint64>{3, 4, 5, 6}));
}

void TestBridgeParts::ownerLoop()
{
    // Tasks from many threads run on the one owner thread, each thread's in
    // the order it posted them; call() returns once its task has run.
    bridge::OwnerLoop loop;
    // Atomic because the loop's thread counts while the test's thread reads; the other results are
    // plain variables and rely on call() for their order.
    std::atomic<int> ticks{0};
    loop.start([&](bridge::OwnerLoop::Clock::time_point now) {
        ++ticks;
        return now + hours(1); // no timer: only posts wake it, and a tick follows each round
    });
    std::thread::id owner;
    // Since call() waits for its task, owner is written before the next line reads it, without a
    // lock.
    loop.call([&] { owner = std::this_thread::get_id(); });
    QVERIFY(owner != std::this_thread::get_id());
    std::vector<std::vector<int>> seen(4);
    // Both this flag and the lists in seen are touched only by posted tasks while the loop works.
    // They need no lock as long as all tasks run on one thread, which is the very thing under
    // test.
    bool elsewhere = false;
    std::vector<std::thread> posters;
    posters.reserve(4);
    for (int t = 0; t < 4; ++t) {
        // The thread's number is captured by value, as the loop variable moves on while the thread
        // runs. The same goes for i in the posted task, which may run long after its turn of the
        // loop.
        posters.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i)
                loop.post([&, t, i] {
                    elsewhere = elsewhere || std::this_thread::get_id() != owner;
                    seen[size_t(t)].push_back(i);
                });
        });
    }
    for (std::thread &p : posters)
        p.join();
    // An empty task as a barrier: the posters have joined, so all 4000 tasks were posted before
    // it, and once it has run the flag and the lists can be read here.
    loop.call([] {});
    QVERIFY(!elsewhere);
    // A full count shows that no task was lost, the sorted values that none overtook another from
    // the same thread. The order between threads is left open.
    for (const std::vector<int> &s : seen) {
        QCOMPARE(s.size(), size_t(1000));
        QVERIFY(std::is_sorted(s.begin(), s.end()));
    }
    QVERIFY(ticks > 0);
    loop.stop();
}

namespace {

// The value of the series of name whose labels hold every one of labels; -1 when none, -2 when several.
double Series(const std::string &scrape, const QString &name, const QStringList &labels)
{
    double found = -1;
    int n = 0;
    for (const QString &line : QString::fromStdString(scrape).split(QLatin1Char('\n'))) {
        // The brace ends the name, so a longer metric name with the same start does not count, nor
        // do the comment lines of the scrape.
        if (!line.startsWith(name + QLatin1Char('{')))
            continue;
        bool all = true;
        for (const QString &l : labels)
            all = all && line.contains(l);
        if (all) {
            // The value is what follows the last space, so spaces inside label values do no harm.
            found = line.section(QLatin1Char(' '), -1).toDouble();
            ++n;
        }
    }
    // Several matches give -2 rather than the last value, so that a leftover series cannot pass
    // for the right one.
    return n > 1 ? -2 : found;
}

} // namespace

void TestBridgeParts::metricsFromManyLines()
{
    // Lines count and set their series at once while scrapes come: nothing
    // is lost, a channel whose input type changed has one series (the new
    // type's), and an offline module none.
    bridge::Metrics metrics;
    constexpr int kLines = 8, kPolls = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> scrapes{0}, empty{0};
    std::thread scraper([&] {
        while (!done) {
            // Empty scrapes are counted here and compared after the join, because a failing
            // QCOMPARE would only return from this lambda, not from the test.
            empty += metrics.text().empty() ? 1 : 0;
            ++scrapes;
        }
    });
    std::vector<std::thread> lines;
    lines.reserve(kLines);
    for (int l = 0; l < kLines; ++l) {
        lines.emplace_back([&metrics, l] {
            const QString line = QStringLiteral("line%1").arg(l), module = QStringLiteral("m%1").arg(l);
            for (int i = 0; i < kPolls; ++i) {
                // Every fourth poll, starting with the first, is a no-reply: of 2000 polls 500 are
                // no_reply and 1500 ok.
                metrics.request(line, i % 4 ? bridge::Outcome::Ok : bridge::Outcome::NoReply, 0.01);
                // The type changes at poll 1000, while other lines write and the scraper reads, so
                // dropping the old series is tested under load.
                const QString type = i < kPolls / 2 ? QStringLiteral("PT100") : QStringLiteral("K");
                for (int ch = 1; ch <= 12; ++ch)
                    metrics.channel(module, ch, type, double(i));
                metrics.deviceTemperature(module, 20.0 + i);
            }
            // Odd lines go offline as their last step, after which nothing sets their series
            // again.
            if (l % 2)
                metrics.online(module, false);
        });
    }
    for (std::thread &t : lines)
        t.join();
    // Set only after the lines have joined, so the scraper keeps reading for as long as they
    // write.
    done = true;
    scraper.join();
    QVERIFY(scrapes > 0);
    QCOMPARE(empty.load(), 0);

    const std::string scrape = metrics.text();
    for (int l = 0; l < kLines; ++l) {
        const QString line = QStringLiteral("line=\"line%1\"").arg(l), module = QStringLiteral("module=\"m%1\"").arg(l);
        QCOMPARE(Series(scrape, "corvane_requests_total", {line, "outcome=\"ok\""}), kPolls * 3 / 4.0);
        QCOMPARE(Series(scrape, "corvane_requests_total", {line, "outcome=\"no_reply\""}), kPolls / 4.0);
        // The latency count equals the ok count, 1500: the requests without a reply are passed a
        // time too, but must not enter the histogram.
        QCOMPARE(Series(scrape, "corvane_reply_latency_seconds_count", {line}), kPolls * 3 / 4.0);
        for (int ch = 1; ch <= 12; ++ch) {
            const QString channel = QStringLiteral("channel=\"%1\"").arg(ch);
            QCOMPARE(Series(scrape, "corvane_channel_value", {module, channel, "input_type=\"PT100\""}), -1.0);
            // Asked for without a type, so a PT100 series left beside the K one would give -2. An
            // even line shows its last poll, 1999; an odd one is offline and has no series.
            QCOMPARE(Series(scrape, "corvane_channel_value", {module, channel}), l % 2 ? -1.0 : double(kPolls - 1));
        }
        QCOMPARE(Series(scrape, "corvane_device_temperature_celsius", {module}),
                 l % 2 ? -1.0 : 20.0 + kPolls - 1);
    }
}

// Raw registers hold tenths as signed 16-bit words: 235 becomes 23.5, and -185, stored as 65351,
// must come back as -18.5.
void TestBridgeParts::stateMessage()
{
    bridge::Sample s;
    s.module = QStringLiteral("boiler-1");
    s.seq = 42;
    s.time = QDateTime(QDate(2026, 5, 1), QTime(10, 0, 1, 204), Qt::UTC);
    s.inputTypes = QVector<int>(module::kChannels, module::kTypePT100ThreeWire);
    bridge::ItemReading temp;
    temp.item = items::FindItem(QStringLiteral("temp"));
    for (int ch = 0; ch < module::kChannels; ++ch) {
        temp.raw << quint16(qint16(235 + ch));
        temp.error << QString();
    }
    // The marker is an ordinary register value, not a read error: its error text stays empty, yet
    // the message must give null and a status for this channel.
    temp.raw[6] = quint16(qint16(module::kFailureMarker));
    temp.raw[3] = quint16(qint16(-185));
    bridge::ItemReading device;
    device.item = items::FindItem(QStringLiteral("device-temp"));
    device.raw << 315;
    device.error << QString();
    s.items << temp << device;

    const QJsonObject o = QJsonDocument::fromJson(bridge::StateMessage(s)).object();
    QCOMPARE(o.value("time").toString(), QStringLiteral("2026-05-01T10:00:01.204Z"));
    QCOMPARE(o.value("seq").toInt(), 42);
    const QJsonArray t = o.value("temp").toArray();
    QCOMPARE(t.size(), 12);
    QCOMPARE(t.at(0).toDouble(), 23.5);
    QCOMPARE(t.at(3).toDouble(), -18.5);
    QVERIFY(t.at(6).isNull());
    // One failed channel brings the status list for all twelve, so that its places match those of
    // the values.
    const QJsonArray status = o.value("temp-status").toArray();
    QCOMPARE(status.size(), 12);
    QCOMPARE(status.at(6).toString(), QStringLiteral("sensor failed"));
    QCOMPARE(status.at(0).toString(), QStringLiteral("ok"));
    // An item with a single value is written as a plain number, not as a list of one.
    QCOMPARE(o.value("device-temp").toDouble(), 31.5);
    QVERIFY(!o.contains("device-temp-status")); // nothing failed there
    QVERIFY(!o.contains("boot")); // only given by the running bridge
}

void TestBridgeParts::stateMessageText()
{
    // Written as text, without a JSON tree: valid JSON, time, boot and seq
    // first, list entries in UTF-8, a number as its shortest form, and every
    // value what a JSON tree of the same sample would hold.
    bridge::Sample s;
    s.module = QStringLiteral("boiler-1");
    // Larger than 32 bits hold, yet well below 2^53, so it is still exact when the parser reads it
    // as a double.
    s.seq = 12345678901ULL;
    s.boot = QStringLiteral("2026-05-01T09:58:00.017Z");
    s.time = QDateTime(QDate(2026, 5, 1), QTime(10, 0, 1, 4), Qt::UTC);
    s.inputTypes = QVector<int>(module::kChannels, module::kTypePT100ThreeWire);
    bridge::ItemReading types;
    types.item = items::FindItem(QStringLiteral("input-type"));
    bridge::ItemReading temp;
    temp.item = items::FindItem(QStringLiteral("temp"));
    for (int ch = 0; ch < module::kChannels; ++ch) {
        types.raw << quint16(module::InputTypes()[ch == 3 ? module::kTypeRes : module::kTypePT100ThreeWire].code);
        types.error << QString();
        temp.raw << quint16(qint16(ch * 1111 - 6000)); // -600.0 to 622.1
        // The last channel has a valid raw value, 6221, beside an error: the error must win and
        // the value be null. Its quotes and line break also test the escaping.
        temp.error << (ch == 11 ? QStringLiteral("exception 02 \"illegal\"\n") : QString());
    }
    s.items << types << temp;
    const QByteArray text = bridge::StateMessage(s);
    // The prefix is compared as text because a parsed object no longer shows the order of its
    // keys. The 4 ms must be padded to .004.
    QVERIFY2(text.startsWith(R"({"time":"2026-05-01T10:00:01.004Z","boot":"2026-05-01T09:58:00.017Z","seq":12345678901,)"),
             text.constData());
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(text, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + QLatin1Char(' ') + text));
    QCOMPARE(o.value("seq").toDouble(), 12345678901.0);
    const QJsonArray t = o.value("temp").toArray(), ts = o.value("temp-status").toArray();
    const QJsonArray it = o.value("input-type").toArray();
    QVERIFY(!o.contains("input-type-status")); // every type has its entry
    QCOMPARE(t.size(), 12);
    QCOMPARE(it.size(), 12);
    for (int ch = 0; ch < module::kChannels; ++ch) {
        QString status;
        // The expected value goes by the sample's own inputTypes, PT100 for all twelve, and not by
        // the codes in the input-type item, where the fourth channel differs.
        const QJsonValue want = bridge::ValueOf(*temp.item, temp.raw.at(ch), s.inputTypes.at(ch), &status);
        QCOMPARE(t.at(ch), ch == 11 ? QJsonValue(QJsonValue::Null) : want);
        QString typeStatus;
        QCOMPARE(it.at(ch), bridge::ValueOf(*types.item, types.raw.at(ch), -1, &typeStatus));
    }
    QCOMPARE(it.at(0).toString(), QStringLiteral("PT100三线"));
    QVERIFY(it.at(3).toString() != it.at(0).toString());
    QCOMPARE(ts.at(11).toString(), QStringLiteral("exception 02 \"illegal\"\n"));
    QCOMPARE(ts.at(0).toString(), QStringLiteral("ok"));
    QVERIFY(text.contains("[-600,")); // whole numbers without a decimal point
    // Channel index 7 gives 7 * 1111 - 6000 = 1777, so 177.7; a double printed with all its digits
    // could show a longer tail.
    QVERIFY(text.contains(",177.7,")); // and tenths as they are
}

void TestBridgeParts::channelUnit_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("unit");
    QTest::newRow("PT100") << module::kTypePT100ThreeWire << "°C";
    QTest::newRow("K") << module::kTypeFirstThermocouple << "°C";
    QTest::newRow("N") << module::kTypeLastThermocouple << "°C";
    QTest::newRow("NTC") << module::kTypeNtc << "°C";
    QTest::newRow("PT1000 two-wire") << module::kTypePT1000TwoWire << "°C";
    QTest::newRow("RES") << module::kTypeRes << "Ω";
    QTest::newRow("4~20mA with a unit") << module::kType4to20mA << "bar";
    QTest::newRow("unknown") << -1 << "";
}

// Each row asks about channel 11 with "bar" configured for it. The configured unit must therefore
// show for the current input only, and replace neither °C nor Ω, nor fill in for an unknown type.
void TestBridgeParts::channelUnit()
{
    QFETCH(int, type);
    QFETCH(QString, unit);
    QCOMPARE(bridge::ChannelUnit(type, 11, {{11, QStringLiteral("bar")}}), unit);
}

// Selectors count channels from 1 and registers from the item's first address, so k:3 writes
// KValue + 2. Relay limits go out in tenths: 25.5 becomes 255. In refused rows address and word
// are not looked at.
void TestBridgeParts::checkSet_data()
{
    QTest::addColumn<bool>("allow");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("reason"); // empty: accepted
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("word");
    QTest::newRow("k of CH3") << true << "k:3" << QByteArray("1000") << "" << int(module::reg::KValue + 2) << 1000;
    QTest::newRow("relay-high of relay 2") << true << "relay-high:2" << QByteArray("25.5") << ""
                                           << int(module::reg::RelayUpper + 1) << 255;
    QTest::newRow("JSON with id") << true << "k:1" << QByteArray(R"({"value": "7", "id": "r1"})") << ""
                                  << int(module::reg::KValue) << 7;
    QTest::newRow("writes off") << false << "k:3" << QByteArray("1000") << "not allowed" << 0 << 0;
    QTest::newRow("not in the list") << true << "offset:1" << QByteArray("1") << "not among the writable items" << 0
                                     << 0;
    QTest::newRow("bad value") << true << "k:3" << QByteArray("70000") << "k accepts whole numbers" << 0 << 0;
    // K and B are whole numbers the module takes, as the tool's write has them: never rounded, never a pattern.
    QTest::newRow("k with a fraction") << true << "k:3" << QByteArray("1000.5")
                                       << "k accepts whole numbers from 1 to 65535, got 1000.5" << 0 << 0;
    QTest::newRow("k as a JSON fraction") << true << "k:3" << QByteArray(R"({"value": 1000.5})")
                                          << "k accepts whole numbers from 1 to 65535, got 1000.5" << 0 << 0;
    QTest::newRow("b negative") << true << "b:1" << QByteArray("-5") << "b accepts whole numbers from 1 to 65535, got -5"
                                << 0 << 0;
    QTest::newRow("b as a JSON negative") << true << "b:1" << QByteArray(R"({"value": -5})")
                                          << "b accepts whole numbers from 1 to 65535, got -5" << 0 << 0;
    // 3950.0 is accepted because its value is whole; the fraction in 1000.5 is what gets refused.
    QTest::newRow("b as a whole JSON number") << true << "b:2" << QByteArray(R"({"value": 3950.0})") << ""
                                              << int(module::reg::BValue + 1) << 3950;
    QTest::newRow("k 0") << true << "k:1" << QByteArray("0") << "k accepts whole numbers from 1 to 65535, got 0" << 0 << 0;
    QTest::newRow("bad channel") << true << "k:13" << QByteArray("1") << "13" << 0 << 0;
    QTest::newRow("bad JSON") << true << "k:3" << QByteArray("{\"value\": ") << "not valid JSON" << 0 << 0;
    QTest::newRow("communication setting") << true << "baud" << QByteArray("9600") << "not among" << 0 << 0;
}

void TestBridgeParts::checkSet()
{
    QFETCH(bool, allow);
    QFETCH(QString, selector);
    QFETCH(QByteArray, payload);
    QFETCH(QString, reason);
    QFETCH(int, address);
    QFETCH(int, word);
    bridge::WritesConfig w;
    w.allow = allow;
    // Neither offset nor baud is listed, which is what the rows refusing them depend on.
    w.items = QStringList{"k", "b", "relay-high", "relay-low"};
    bridge::SetRequest r;
    QString why;
    const bool ok = bridge::CheckSet(w, QStringLiteral("m1"), selector, payload, &r, &why);
    if (reason.isEmpty()) {
        QVERIFY2(ok, qPrintable(why));
        // An accepted set must plan exactly one request of one word, so that no neighbouring
        // register is written along with it.
        QCOMPARE(r.plan.requests.size(), 1);
        QCOMPARE(int(r.plan.requests.first().address), address);
        QCOMPARE(r.plan.requests.first().words, QVector<quint16>{quint16(word)});
    } else {
        QVERIFY(!ok);
        QVERIFY2(why.contains(reason), qPrintable(why));
    }
}

void TestBridgeParts::resultMessage()
{
    bridge::SetRequest r;
    r.selector = QStringLiteral("k:3");
    r.value = QStringLiteral("70000");
    r.id = QStringLiteral("r7");
    // No rows and a reason: the request was refused before anything was written.
    const QJsonObject refused =
        QJsonDocument::fromJson(bridge::ResultMessage(r, {}, QStringLiteral("k accepts …"))).object();
    QCOMPARE(refused.value("item").toString(), QStringLiteral("k:3"));
    // The fallback is the opposite of the expected value, here and below, so a missing key fails
    // the check instead of passing as false.
    QCOMPARE(refused.value("ok").toBool(true), false);
    QCOMPARE(refused.value("written").toBool(true), false);
    QCOMPARE(refused.value("reason").toString(), QStringLiteral("k accepts …"));
    QCOMPARE(refused.value("id").toString(), QStringLiteral("r7"));

    // A relay switch cannot be read back: written, not verified.
    items::WriteRow row;
    row.target = items::Target{items::FindItem(QStringLiteral("relay")), 0};
    row.ok = true;
    row.verified = false;
    r.selector = QStringLiteral("relay:1");
    r.value = QStringLiteral("on");
    // An undefined id stands for a request that gave none, and the key must then be left out, not
    // written as null.
    r.id = QJsonValue(QJsonValue::Undefined);
    const QJsonObject relay = QJsonDocument::fromJson(bridge::ResultMessage(r, {row}, QString())).object();
    QCOMPARE(relay.value("ok").toBool(false), true);
    QCOMPARE(relay.value("written").toBool(false), true);
    QCOMPARE(relay.value("verified").toBool(true), false);
    QVERIFY(!relay.contains("id"));
}

// Runs the slots under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestBridgeParts)
#include "test_bridge_parts.moc"
