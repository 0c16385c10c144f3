// The chart view without a module: time ranges, pause, the mouse's zoom and
// pan, and the legend entries that switch lines, on a store filled here.
#include "trend/chart/trendchart.h"

#include <QApplication>
#include <QLegendMarker>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <ctime>

namespace {

constexpr qint64 kStart = 1798761600000; // 2027-01-01

void Fill(chart::SeriesStore &store, int from, int to)
{
    for (int i = from; i < to; ++i) {
        sampling::Sample s;
        s.wallMs = kStart + qint64(i) * 1000;
        for (int ch = 0; ch < sampling::kSeriesCount; ++ch)
            s.values[ch] = qint16(200 + ch * 10 + i % 7);
        store.append(s);
    }
}

} // namespace

class TestTrendChart : public QObject {
    Q_OBJECT

    std::unique_ptr<chart::SeriesStore> store_;
    std::unique_ptr<chart::TrendChart> view_;

    qint64 last() const { return store_->timeAt(store_->size() - 1); }
    QPointF plotCentre() const { return view_->chart()->plotArea().center(); }

private slots:
    void init()
    {
        store_ = std::make_unique<chart::SeriesStore>();
        Fill(*store_, 0, 7200); // two hours at 1 s
        view_ = std::make_unique<chart::TrendChart>(store_.get());
        view_->resize(900, 500);
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    }
    void cleanup()
    {
        view_.reset();
        store_.reset();
    }

    void ranges_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::newRow("1 min") << 1;
        QTest::newRow("10 min") << 10;
        QTest::newRow("60 min") << 60;
        QTest::newRow("all") << 0;
    }
    void ranges()
    {
        QFETCH(int, minutes);
        view_->setRangeMinutes(minutes);
        QCOMPARE(view_->viewEnd(), last());
        QCOMPARE(view_->viewStart(), minutes ? last() - qint64(minutes) * 60000 : kStart);
        const chart::Trace t = view_->drawn(0);
        QVERIFY(!t.empty());
        QVERIFY(t.runs.first().first().x() <= double(view_->viewStart()) + 1000);
        QCOMPARE(t.runs.last().last().x(), double(last()));
    }

    // Paused, new samples leave the view where it is; resumed, it follows again.
    void pauseHoldsTheView()
    {
        view_->setRangeMinutes(10);
        view_->setPaused(true);
        const qint64 end = view_->viewEnd();
        Fill(*store_, 7200, 7260);
        view_->refresh();
        QCOMPARE(view_->viewEnd(), end);
        QVERIFY(view_->drawn(0).runs.last().last().x() <= double(end) + 1000);
        view_->setPaused(false);
        QCOMPARE(view_->viewEnd(), last());
    }

    // The wheel zooms around the time under the cursor; a drag pans. Both stop following.
    void wheelZoomsAndDragPans()
    {
        view_->setRangeMinutes(60);
        QSignalSpy following(view_.get(), &chart::TrendChart::followingChanged);
        const qint64 t0 = view_->viewStart(), t1 = view_->viewEnd();
        const QPointF at = plotCentre();
        QWheelEvent wheel(at, view_->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view_->viewport(), &wheel);
        QVERIFY(!view_->following());
        QCOMPARE(following.count(), 1);
        const qint64 span = view_->viewEnd() - view_->viewStart();
        QVERIFY2(qAbs(span - qint64((t1 - t0) * 0.8)) <= 2, qPrintable(QString::number(span)));
        QVERIFY(qAbs((view_->viewStart() + view_->viewEnd()) / 2 - (t0 + t1) / 2) <= 60000);

        const qint64 z0 = view_->viewStart();
        const double width = view_->chart()->plotArea().width();
        auto send = [this](QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
            QMouseEvent e(type, p, view_->mapToGlobal(p.toPoint()),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(view_->viewport(), &e);
        };
        send(QEvent::MouseButtonPress, at, Qt::LeftButton);
        send(QEvent::MouseMove, at + QPointF(width / 4, 0), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at + QPointF(width / 4, 0), Qt::NoButton);
        // A quarter of the width to the right shows what was a quarter of the span earlier.
        QVERIFY2(qAbs((z0 - view_->viewStart()) - span / 4) <= span / 100,
                 qPrintable(QString::number(z0 - view_->viewStart())));

        // New samples do not move a view that the user placed.
        const qint64 placed = view_->viewEnd();
        Fill(*store_, 7200, 7230);
        view_->refresh();
        QCOMPARE(view_->viewEnd(), placed);
        view_->setRangeMinutes(60);
        QVERIFY(view_->following());
        QCOMPARE(view_->viewEnd(), last());
    }

    // Ticks fall on round times of the local clock, the smallest step that
    // keeps to the count asked for, and inside the range.
    void roundTicks_data()
    {
        QTest::addColumn<qint64>("t0");
        QTest::addColumn<qint64>("span");
        QTest::addColumn<qint64>("step");
        const qint64 odd = kStart + qint64(11) * 3600000 + qint64(45) * 60000 + 58000 + 123; // 11:45:58.123 UTC
        QTest::newRow("2 s") << odd << qint64(2000) << qint64(1000);
        QTest::newRow("1 min") << odd << qint64(60000) << qint64(10000);
        QTest::newRow("10 min") << odd << qint64(600000) << qint64(120000);
        QTest::newRow("60 min") << odd << qint64(3600000) << qint64(600000);
        QTest::newRow("a day") << odd << qint64(86400000) << qint64(21600000);
        QTest::newRow("ten days") << odd << qint64(10 * 86400000LL) << qint64(2 * 86400000LL);
        QTest::newRow("on a tick") << kStart << qint64(600000) << qint64(120000);
    }
    void roundTicks()
    {
        QFETCH(qint64, t0);
        QFETCH(qint64, span);
        QFETCH(qint64, step);
        const QByteArray tz = qgetenv("TZ");
        qputenv("TZ", "UTC");
        tzset();
        const QVector<qint64> ticks = chart::TimeTicks(t0, t0 + span, 7);
        qputenv("TZ", tz);
        tzset();
        QVERIFY(!ticks.isEmpty());
        QVERIFY(ticks.size() <= 7);
        QVERIFY(ticks.first() >= t0 && ticks.first() < t0 + step);
        QVERIFY(ticks.last() <= t0 + span && ticks.last() > t0 + span - step);
        for (qint64 t : ticks)
            QVERIFY2(t % step == 0, qPrintable(QString::number(t)));
        for (int i = 1; i < ticks.size(); ++i)
            QCOMPARE(ticks[i] - ticks[i - 1], step);
    }

    // A fresh chart: until the data fills the chosen range, the time axis
    // spans the data and grows with it; then it keeps the range.
    void timeAxisGrowsWithTheData()
    {
        chart::SeriesStore fresh;
        chart::TrendChart view(&fresh);
        view.resize(900, 500);
        view.setRangeMinutes(10);
        Fill(fresh, 0, 120); // two minutes
        view.refresh();
        QCOMPARE(view.viewStart(), kStart);
        QCOMPARE(view.viewEnd(), kStart + 119000);
        Fill(fresh, 120, 300);
        view.refresh();
        QCOMPARE(view.viewStart(), kStart);
        QCOMPARE(view.viewEnd(), kStart + 299000);
        Fill(fresh, 300, 900); // fifteen minutes
        view.refresh();
        QCOMPARE(view.viewEnd(), kStart + 899000);
        QCOMPARE(view.viewStart(), kStart + 899000 - 600000);
    }

    // A legend entry switches its channel's line off and on.
    void legendSwitchesLines()
    {
        const auto markers = view_->chart()->legend()->markers();
        QLegendMarker *ch3 = nullptr;
        for (QLegendMarker *m : markers)
            ch3 = m->label() == QLatin1String("CH3") ? m : ch3;
        QVERIFY(ch3);
        QVERIFY(!view_->drawn(2).empty());
        emit ch3->clicked();
        QVERIFY(!view_->seriesShown(2));
        QVERIFY(view_->drawn(2).empty());
        QVERIFY(!view_->drawn(1).empty());
        QVERIFY(ch3->isVisible());
        emit ch3->clicked();
        QVERIFY(view_->seriesShown(2));
        QVERIFY(!view_->drawn(2).empty());
    }

    // The device temperature has a line and an entry only when it is sampled.
    void deviceTemperatureOnlyWhenSampled()
    {
        const int device = sampling::kDeviceSeries;
        QVERIFY(view_->drawn(device).empty());
        view_->setOptionalEnabled(true);
        QVERIFY(view_->drawn(device).empty()); // the samples here carry none
        sampling::Sample s;
        s.wallMs = last() + 1000;
        s.hasOptional = true;
        s.values.fill(315);
        store_->append(s);
        s.wallMs += 1000;
        store_->append(s);
        view_->refresh();
        QCOMPARE(view_->drawn(device).pointCount(), 2);
    }
};

QTEST_MAIN(TestTrendChart)
#include "test_trend_chart.moc"
