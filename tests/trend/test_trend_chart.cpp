// The chart view without a module: time ranges, pause, the mouse's zoom and
// pan, and the legend entries that switch lines, on a store filled here.
#include "trend/chart/export.h"
#include "trend/chart/trendchart.h"

#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QValueAxis>
#include <cmath>

#include <QApplication>
#include <QLegendMarker>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <ctime>
#include <QRegularExpression>
#include <array>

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

// CIE L*a*b* of an sRGB colour (D65), for how far apart two colours look.
std::array<double, 3> Lab(const QColor &c)
{
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double r = lin(c.redF()), g = lin(c.greenF()), b = lin(c.blueF());
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double Apart(const QColor &a, const QColor &b)
{
    const auto p = Lab(a), q = Lab(b);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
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

    // Thirteen colours told apart at a glance: every two at least 25 apart in
    // CIELAB (the old CH6 and CH12 were 20.5); past the tenth the lines are dashed.
    void coloursApartAndDashes()
    {
        for (int a = 0; a < sampling::kSeriesCount; ++a) {
            QCOMPARE(sampling::SeriesDashed(a), a >= 10);
            for (int b = a + 1; b < sampling::kSeriesCount; ++b)
                QVERIFY2(Apart(chart::SeriesColour(a), chart::SeriesColour(b)) >= 25,
                         qPrintable(QStringLiteral("%1 and %2: %3")
                                        .arg(sampling::SeriesName(a), sampling::SeriesName(b))
                                        .arg(Apart(chart::SeriesColour(a), chart::SeriesColour(b)))));
        }
    }

    // Lines 2 px: a flat line of one channel is two pixel rows of its colour thick.
    void linesTwoPixels()
    {
        for (int s = 1; s < sampling::kSeriesCount; ++s)
            view_->setSeriesShown(s, false);
        view_->refresh(true);
        const QImage picture = view_->grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        const QRectF area = view_->chart()->plotArea();
        const QColor colour = chart::SeriesColour(0);
        int thickest = 0;
        for (int x = int(area.left() * ratio) + 4; x < int(area.right() * ratio) - 4; x += 17) {
            int run = 0, best = 0;
            for (int y = int(area.top() * ratio); y < int(area.bottom() * ratio); ++y) {
                run = picture.pixelColor(x, y).rgb() == colour.rgb() ? run + 1 : 0;
                best = std::max(best, run);
            }
            thickest = std::max(thickest, best);
        }
        QVERIFY2(thickest >= int(2 * ratio), qPrintable(QString::number(thickest)));

        // In a picture at twice the density (the PNG export) the line is 2 px of the view: 4 pixels.
        QImage dense(view_->size() * 2, QImage::Format_RGB32);
        dense.setDevicePixelRatio(2);
        dense.fill(Qt::white);
        {
            QPainter p(&dense);
            view_->render(&p);
        }
        int denseThickest = 0;
        for (int x = int(area.left() * 2) + 8; x < int(area.right() * 2) - 8; x += 17) {
            int run = 0, best = 0;
            for (int y = int(area.top() * 2); y < int(area.bottom() * 2); ++y) {
                run = dense.pixelColor(x, y).rgb() == colour.rgb() ? run + 1 : 0;
                best = std::max(best, run);
            }
            denseThickest = std::max(denseThickest, best);
        }
        QVERIFY2(denseThickest >= 4, qPrintable(QString::number(denseThickest)));
    }

    // Values that are not temperatures go on a right axis titled with their unit.
    void otherUnitsOnTheirOwnAxis()
    {
        for (int s = 0; s < sampling::kSeriesCount; ++s)
            view_->setUnit(s, QStringLiteral("°C"));
        view_->setUnit(4, QStringLiteral("Ω"));
        view_->setUnit(5, QStringLiteral("mA"));
        view_->refresh(true);
        QVERIFY(view_->onRightAxis(4) && view_->onRightAxis(5) && !view_->onRightAxis(0));
        QCOMPARE(view_->valueAxisTitle(), QStringLiteral("°C"));
        QCOMPARE(view_->rightAxisTitle(), QStringLiteral("Ω / mA"));
        QVERIFY(view_->rightAxis()->isVisible());
        // The right axis spans its own lines: CH5 and CH6 only (values 24.0 to 25.6).
        QVERIFY2(view_->rightAxis()->min() <= 24.0 && view_->rightAxis()->max() >= 25.6 && view_->rightAxis()->max() < 40,
                 qPrintable(QStringLiteral("%1..%2").arg(view_->rightAxis()->min()).arg(view_->rightAxis()->max())));
        view_->setSeriesShown(4, false);
        view_->setSeriesShown(5, false);
        QVERIFY(!view_->rightAxis()->isVisible());
        QVERIFY(view_->rightAxisTitle().isEmpty());
    }

    // A range that crosses midnight puts the date on the time axis; one that does not, only the time.
    void dateWhereMidnightIsCrossed()
    {
        const QDateTime midnight(QDate(2027, 1, 2), QTime(0, 0));
        view_->setView(midnight.toMSecsSinceEpoch() - 120000, midnight.toMSecsSinceEpoch() + 120000);
        QStringList labels = view_->timeLabels();
        QVERIFY(!labels.isEmpty());
        for (const QString &l : labels)
            QVERIFY2(l.startsWith(QStringLiteral("01-01 ")) || l.startsWith(QStringLiteral("01-02 ")), qPrintable(l));
        view_->setView(midnight.toMSecsSinceEpoch() + 60000, midnight.toMSecsSinceEpoch() + 300000);
        labels = view_->timeLabels();
        for (const QString &l : labels)
            QVERIFY2(!l.contains(QLatin1Char('-')), qPrintable(l));
    }

    // The SVG names a font family with the generic one last; another viewer
    // (rsvg-convert) draws the title inside its band.
    void svgInAnotherViewer()
    {
        QTemporaryDir dir;
        const QString title = QStringLiteral("Corvane 硬件随机编号 23100 · 站地址 1 · COM1 (/dev/pts/3) 9600 8N1 · "
                                             "2027-01-01 01:00:00 – 2027-01-01 02:00:00");
        const QString svg = dir.filePath(QStringLiteral("c.svg"));
        QString error;
        QVERIFY2(chart::ExportSvg(view_.get(), svg, title, {{Qt::red, false, "CH1", "21.0", "°C"}}, &error),
                 qPrintable(error));
        QFile f(svg);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        static const QRegularExpression family(QStringLiteral("font-family=\"([^\"]*)\""));
        int families = 0;
        for (auto it = family.globalMatch(text); it.hasNext(); ++families)
            QVERIFY2(it.next().captured(1).endsWith(QStringLiteral(", sans-serif")), qPrintable(text.left(300)));
        QVERIFY(families > 0);

        const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
        if (rsvg.isEmpty())
            QSKIP("rsvg-convert is not installed (librsvg2-bin)");
        const QString png = dir.filePath(QStringLiteral("c.png"));
        QProcess p;
        p.start(rsvg, {QStringLiteral("-o"), png, svg});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QImage drawn = QImage(png).convertToFormat(QImage::Format_RGB32);
        // Drawn at the view's size (the file's size is given for the screen's resolution).
        QVERIFY2(std::abs(drawn.width() - view_->width()) <= 2, qPrintable(QString::number(drawn.width())));
        const int band = chart::TitleBandHeight(view_.get(), title);
        int titleInk = 0;
        for (int y = 0; y < band - 2; ++y)
            for (int x = 0; x < drawn.width(); ++x)
                titleInk += qGray(drawn.pixel(x, y)) < 128 ? 1 : 0;
        QVERIFY2(titleInk > 50, "the title is drawn in its band");
        // The rows where the band meets the chart hold no ink: nothing runs over.
        for (int y = band - 2; y < band + 3; ++y)
            for (int x = 0; x < drawn.width(); ++x)
                QVERIFY2(qGray(drawn.pixel(x, y)) >= 128,
                         qPrintable(QStringLiteral("ink at %1,%2 (band %3)").arg(x).arg(y).arg(band)));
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
        QCOMPARE(view_->viewStart(), minutes ? last() - minutes * 60000 : kStart);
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
        const qint64 odd = kStart + 11 * 3600000 + 45 * 60000 + 58000 + 123; // 11:45:58.123 UTC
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
