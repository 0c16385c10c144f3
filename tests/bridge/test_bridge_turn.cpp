// Who takes a gateway's line next, without a line: the turn rule's table
// (due polls, how late they are, the waiting clients, what went before), and
// a simulated line of four polled modules under a client that never stops.
#include "bridge/gateway/turn.h"

#include <QTest>

#include <map>

using bridge::gateway::PollMayWait;
using bridge::gateway::TurnRule;
using Clock = TurnRule::Clock;
using std::chrono::milliseconds;

Q_DECLARE_METATYPE(TurnRule::Next)

class TestBridgeTurn : public QObject {
    Q_OBJECT

private slots:
    void next_data();
    void next();
    void mayWait();
    void line_data();
    void line();
};

namespace {

constexpr int kNone = 1 << 30; // no poll, no client served before

} // namespace

void TestBridgeTurn::next_data()
{
    // Times in ms from now. last: 'c' a client's exchange ended at lastEnd,
    // 'o' the line's own exchange, '-' nothing yet.
    QTest::addColumn<int>("due");
    QTest::addColumn<int>("mayWait");
    QTest::addColumn<bool>("client");
    QTest::addColumn<char>("last");
    QTest::addColumn<int>("lastEnd");
    QTest::addColumn<TurnRule::Next>("next");
    QTest::addColumn<int>("until"); // Wait only; kNone: until a client comes

    using N = TurnRule::Next;
    QTest::newRow("no poll, no client: rest") << kNone << 0 << false << '-' << 0 << N::Wait << kNone;
    QTest::newRow("no poll: the client") << kNone << 0 << true << 'c' << 0 << N::Client << 0;
    QTest::newRow("poll not due yet: rest until it is") << 300 << 500 << false << 'o' << 0 << N::Wait << 300;
    QTest::newRow("poll not due yet: clients back to back") << 300 << 500 << true << 'c' << 0 << N::Client << 0;
    QTest::newRow("due, nobody waits: the poll") << -10 << 500 << false << 'o' << 0 << N::Poll << 0;
    QTest::newRow("due, nobody ever came: the poll") << 0 << 500 << false << '-' << 0 << N::Poll << 0;
    QTest::newRow("due, not late: a client's run goes first") << -100 << 500 << true << 'c' << 0 << N::Client << 0;
    QTest::newRow("due, not late, after the line's own: the client") << -100 << 500 << true << 'o' << 0 << N::Client
                                                                      << 0;
    QTest::newRow("due, a run's next request may come: wait for it")
        << -100 << 500 << false << 'c' << -5 << N::Wait << 15;
    QTest::newRow("due, the wait for the run ends where the poll is late")
        << -490 << 500 << false << 'c' << -5 << N::Wait << 10;
    QTest::newRow("due, the run's gap is over: the poll") << -100 << 500 << false << 'c' << -25 << N::Poll << 0;
    QTest::newRow("late, after a client's: the poll") << -500 << 500 << true << 'c' << -1 << N::Poll << 0;
    QTest::newRow("late, after the poll's own: one client") << -600 << 500 << true << 'o' << 0 << N::Client << 0;
    QTest::newRow("late, nobody waits: the poll, no wait for a run")
        << -600 << 500 << false << 'c' << -1 << N::Poll << 0;
    QTest::newRow("a poll that may not wait alternates at once") << 0 << 0 << true << 'c' << 0 << N::Poll << 0;
}

void TestBridgeTurn::next()
{
    QFETCH(int, due);
    QFETCH(int, mayWait);
    QFETCH(bool, client);
    QFETCH(char, last);
    QFETCH(int, lastEnd);
    QFETCH(TurnRule::Next, next);
    QFETCH(int, until);

    const Clock::time_point now = Clock::now();
    TurnRule rule;
    if (last == 'c')
        rule.clientServed(now + milliseconds(lastEnd));
    else if (last == 'o')
        rule.ownServed();
    std::optional<Clock::time_point> pollDue;
    if (due != kNone)
        pollDue = now + milliseconds(due);
    const TurnRule::Turn t = rule.next(now, pollDue, milliseconds(mayWait), client);
    QCOMPARE(t.next, next);
    if (next == TurnRule::Next::Wait) {
        if (until == kNone)
            QCOMPARE(t.until, Clock::time_point::max());
        else
            QCOMPARE(t.until, now + milliseconds(until));
    }
}

void TestBridgeTurn::mayWait()
{
    QCOMPARE(PollMayWait(1.0), milliseconds(500));
    QCOMPARE(PollMayWait(0.2), milliseconds(100));
    QCOMPARE(PollMayWait(10), milliseconds(5000));
    QCOMPARE(PollMayWait(3600), milliseconds(5000)); // a slow poll's values go stale no longer than that
    QCOMPARE(PollMayWait(0), milliseconds(0));
}

void TestBridgeTurn::line_data()
{
    QTest::addColumn<int>("exchangeMs"); // one exchange, the poll's and the client's alike
    QTest::addColumn<int>("readsPerPoll");
    QTest::newRow("9600 baud, a quarter of the line polled") << 45 << 1;
    QTest::newRow("9600 baud, two reads a poll") << 45 << 2;
    QTest::newRow("115200 baud") << 8 << 2;
    QTest::newRow("the polls alone fill half the line") << 60 << 2;
}

// Four modules at 1 s on a line that carries one exchange at a time, and a
// client that always has a request waiting, scheduled as the line's poller
// does (polls spread over the interval; one held back by the client next due
// an interval after it went): the polls keep their interval (no gap over 2),
// the client is never behind more than one of the line's own exchanges, and
// it gets most of the line.
void TestBridgeTurn::line()
{
    QFETCH(int, exchangeMs);
    QFETCH(int, readsPerPoll);
    const milliseconds interval(1000), exchange(exchangeMs);
    const Clock::duration mayWait = PollMayWait(1.0);
    Clock::time_point now = Clock::now();
    const Clock::time_point start = now;
    struct Module {
        Clock::time_point due, last;
        int readsLeft = 0; // of the poll under way
        bool polledOnce = false;
        bool held = false;
    };
    std::map<int, Module> modules;
    for (int m = 0; m < 4; ++m)
        modules[m].due = now + milliseconds(250 * m);
    TurnRule rule;
    Clock::duration worstGap{};
    int ownInARow = 0, clientExchanges = 0, ownExchanges = 0;
    int underWay = -1;
    while (now - start < std::chrono::seconds(20)) {
        // The poll that wants the line: the one under way, else the earliest due.
        int wants = underWay;
        if (wants < 0) {
            wants = 0;
            for (const auto &[m, s] : modules)
                wants = s.due < modules[wants].due ? m : wants;
        }
        Module &w = modules[wants];
        const TurnRule::Turn t = rule.next(now, w.due, mayWait, true);
        QVERIFY(t.next != TurnRule::Next::Wait); // a client always waits: the line never rests
        if (t.next == TurnRule::Next::Client) {
            w.held = w.held || now >= w.due;
            now += exchange;
            rule.clientServed(now);
            ++clientExchanges;
            ownInARow = 0;
            continue;
        }
        if (underWay < 0) {
            underWay = wants;
            w.readsLeft = readsPerPoll;
            if (w.polledOnce)
                worstGap = std::max(worstGap, now - w.last);
            w.last = now;
            w.polledOnce = true;
        }
        now += exchange;
        rule.ownServed();
        ++ownExchanges;
        QVERIFY2(++ownInARow <= 1, "two of the line's own exchanges in a row while a client waited");
        if (--w.readsLeft == 0) {
            w.due = w.held ? w.last + interval : w.due + interval;
            w.held = false;
            if (w.due < now)
                w.due = now;
            underWay = -1;
        }
    }
    QVERIFY2(worstGap <= 2 * interval,
             qPrintable(QStringLiteral("a gap of %1 ms")
                            .arg(std::chrono::duration_cast<milliseconds>(worstGap).count())));
    // Every poll came round: 20 s, four modules, each at least every 2 s.
    QVERIFY2(ownExchanges >= 4 * readsPerPoll * 9, qPrintable(QString::number(ownExchanges)));
    QVERIFY(clientExchanges > ownExchanges);
}

QTEST_GUILESS_MAIN(TestBridgeTurn)
#include "test_bridge_turn.moc"
