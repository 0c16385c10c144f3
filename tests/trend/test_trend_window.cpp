// The chart window on a scripted source (its answers, refusals and silences
// set by the test, in the sampler's own thread): the legend's and the table's
// colours, the unit of each channel, the export's title and name, pause in the
// status bar, and the gap rows of a recording that spans a break in the link.
#include "record/csvrecorder.h"
#include "serial/porttable.h"
#include "trend/chart/export.h"
#include "trend/chart/trendchart.h"
#include "widgets/connectionbar.h"
#include "trend/window/trendwindow.h"
#include "trend/window/valuetable.h"

#include <QAbstractButton>
#include <QValueAxis>
#include <QFile>
#include <QImage>
#include <QLegend>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>

using sampling::Failure;
using sampling::Sample;

namespace {

constexpr int kWaitMs = 15000;
constexpr quint16 kHardwareId = 0x5A3C;

enum class Mode { Answer, Silent, Refuse };

// What the scripted module does now and what it holds; shared with the
// sampler's thread.
struct Script {
    std::atomic<Mode> mode{Mode::Answer};
    std::array<std::atomic<int>, module::kChannels> typeCodes{};
    std::atomic<int> opens{0};
};

class ScriptedSource : public sampling::Source {
public:
    explicit ScriptedSource(std::shared_ptr<Script> script) : script_(std::move(script)) { }
    bool open(Failure *, QString *) override
    {
        ++script_->opens;
        open_ = true;
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool read(quint16 address, int count, QVector<quint16> *values, Failure *failure, QString *message) override
    {
        switch (script_->mode.load()) {
        case Mode::Silent:
            *failure = Failure::NoReply;
            *message = QStringLiteral("no reply from station 1 within 90 ms");
            return false;
        case Mode::Refuse:
            *failure = Failure::Exception;
            *message = QStringLiteral("exception 02 (illegal data address)");
            return false;
        case Mode::Answer:
            break;
        }
        values->clear();
        for (int i = 0; i < count; ++i) {
            const quint16 a = quint16(address + i);
            if (a >= module::reg::InputType && a < module::reg::InputType + module::kChannels)
                values->append(quint16(script_->typeCodes[a - module::reg::InputType].load()));
            else if (a == module::reg::HardwareId)
                values->append(kHardwareId);
            else if (a == module::reg::ModuleTemperature)
                values->append(315);
            else
                values->append(quint16(200 + 10 * (a - module::reg::Temperature)));
        }
        return true;
    }

private:
    std::shared_ptr<Script> script_;
    bool open_ = false;
};

sampling::SourceFactory FactoryOf(const std::shared_ptr<Script> &script)
{
    return [script] { return std::unique_ptr<sampling::Source>(new ScriptedSource(script)); };
}

int CodeOf(int position) { return module::InputTypes()[position].code; }

QStringList ReadLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString StatusOf(const QString &line)
{
    // The status is the last field, quoted where it holds a comma.
    if (line.endsWith(QLatin1Char('"')))
        return line.mid(line.lastIndexOf(QLatin1String(",\"")) + 2).chopped(1);
    return line.mid(line.lastIndexOf(QLatin1Char(',')) + 1);
}

} // namespace

class TestTrendWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<Script> script_;
    std::unique_ptr<window::TrendWindow> w_;
    QVector<Sample> samples_;

    void connectScripted(bool device)
    {
        window::LinkSettings s;
        s.port = 1;
        s.intervalMs = 200;
        s.deviceTemperature = device;
        w_->setLinkSettings(s);
        w_->connectLink(FactoryOf(script_));
    }
    int samplesWhere(bool missed) const
    {
        int n = 0;
        for (const Sample &s : samples_)
            n += s.missed == missed ? 1 : 0;
        return n;
    }
    // Waits for n more samples of the kind.
    bool waitFor(int n, bool missed)
    {
        const int want = samplesWhere(missed) + n;
        return QTest::qWaitFor([&] { return samplesWhere(missed) >= want; }, kWaitMs);
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // COM1 names a device for the bar's check; the scripted source never opens it.
        qputenv("CORVANE_PORTS", dir_->filePath(QStringLiteral("module")).toLocal8Bit());
        ReloadPortTable();
        script_ = std::make_shared<Script>();
        for (int ch = 0; ch < module::kChannels; ++ch)
            script_->typeCodes[ch] = CodeOf(module::kTypePT100ThreeWire);
        samples_.clear();
        const QString ini = dir_->filePath(QStringLiteral("trend.ini"));
        w_ = std::make_unique<window::TrendWindow>(
            [ini] { return std::make_unique<QSettings>(ini, QSettings::IniFormat); });
        connect(w_.get(), &window::TrendWindow::sampleShown, this, [this](const Sample &s) { samples_.append(s); });
        w_->show();
        QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
    }
    void cleanup()
    {
        w_.reset();
        script_.reset();
        dir_.reset();
    }

    // Each series' legend entry is drawn in its line's colour from the first
    // picture on (no resize needed), and its table row shows the same colour.
    void legendAndTableColours()
    {
        connectScripted(true);
        QVERIFY(waitFor(2, false));
        chart::TrendChart *chart = w_->trendChart();
        chart->refresh(true);
        const QImage picture = chart->grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        const QRectF legend = chart->chart()->legend()->geometry();
        const QRect area(legend.topLeft().toPoint() * ratio, legend.size().toSize() * ratio);
        QVERIFY2(!area.isEmpty(), "the legend is laid out");
        for (int s = 0; s < sampling::kSeriesCount; ++s) {
            const QColor colour = chart::SeriesColour(s);
            QVERIFY2(colour != QColor(Qt::black), qPrintable(sampling::SeriesName(s)));
            QCOMPARE(chart->markerColour(s), colour);
            QCOMPARE(w_->valueTable()->colourShown(s), colour);
            int pixels = 0;
            for (int y = area.top(); y <= area.bottom() && y < picture.height(); ++y)
                for (int x = area.left(); x <= area.right() && x < picture.width(); ++x)
                    pixels += picture.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
            QVERIFY2(pixels >= 9, qPrintable(QStringLiteral("%1: %2 pixels of its colour in the legend")
                                                  .arg(sampling::SeriesName(s))
                                                  .arg(pixels)));
        }
    }

    // The unit follows each channel's input type: °C for the temperature
    // types, Ω for RES, none for a signal scaled onto its conversion range
    // or a type the module reports without a position; the value axis names
    // the units of the lines shown.
    void unitPerChannel_data()
    {
        QTest::addColumn<QVector<int>>("positions"); // -1: a code without a position
        QTest::addColumn<bool>("device");
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<QString>("axis");  // the left axis: temperatures
        QTest::addColumn<QString>("right"); // the right axis: the rest, by the input's unit
        const QString c = QStringLiteral("°C"), o = QStringLiteral("Ω"), none;
        QTest::newRow("every kind") << QVector<int>{0, 1, 2, 9, 10, 11, 12, 13, 14, 15, 16, 17} << false
                                    << QStringList{c, c, c, c, o, c, none, none, none, none, none, c} << "°C"
                                    << "Ω / mV / V / mA";
        QTest::newRow("signals only") << QVector<int>{12, 13, 14, 15, 16, 12, 13, 14, 15, 16, 16, 16} << false
                                      << QStringList(12, none) << "" << "mV / V / mA";
        QTest::newRow("signals and the device") << QVector<int>{16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16} << true
                                                << QStringList(12, none) << "°C" << "mA";
        QTest::newRow("resistance first") << QVector<int>{10, 18, -1, 10, 10, 10, 10, 10, 10, 10, 10, 10} << false
                                          << (QStringList{o, c, none} + QStringList(9, o)) << "°C" << "Ω";
    }
    void unitPerChannel()
    {
        QFETCH(QVector<int>, positions);
        QFETCH(bool, device);
        QFETCH(QStringList, units);
        QFETCH(QString, axis);
        QFETCH(QString, right);
        for (int ch = 0; ch < module::kChannels; ++ch)
            script_->typeCodes[ch] = positions[ch] < 0 ? 0xEE : CodeOf(positions[ch]);
        connectScripted(device);
        QVERIFY(waitFor(1, false));
        QVERIFY(w_->facts().typesKnown);
        for (int ch = 0; ch < module::kChannels; ++ch)
            QCOMPARE(w_->valueTable()->unitText(ch), units[ch]);
        QCOMPARE(w_->valueTable()->unitText(sampling::kDeviceSeries), QString("°C"));
        QCOMPARE(w_->trendChart()->valueAxisTitle(), axis);
        QCOMPARE(w_->trendChart()->rightAxisTitle(), right);
        QCOMPARE(w_->trendChart()->rightAxis()->isVisible(), !right.isEmpty());
    }

    // A scaled signal in the user's unit: the table and the right axis name
    // it in place of the input's; a RES channel keeps Ω; a new window keeps it.
    void configuredUnitOfAScaledChannel()
    {
        script_->typeCodes[0] = CodeOf(module::kType4to20mA);
        script_->typeCodes[1] = CodeOf(module::kTypeRes);
        w_->setChannelUnit(0, QStringLiteral(" bar "));
        w_->setChannelUnit(1, QStringLiteral("kg"));
        connectScripted(false);
        QVERIFY(waitFor(1, false));
        QCOMPARE(w_->valueTable()->unitText(0), QStringLiteral("bar"));
        QCOMPARE(w_->valueTable()->unitText(1), QStringLiteral("Ω"));
        QCOMPARE(w_->trendChart()->rightAxisTitle(), QStringLiteral("bar / Ω"));
        w_->setChannelUnit(0, QString());
        QCOMPARE(w_->trendChart()->rightAxisTitle(), QStringLiteral("mA / Ω"));
        w_->setChannelUnit(0, QStringLiteral("%RH"));
        w_->disconnectLink();
        const QString ini = dir_->filePath(QStringLiteral("trend.ini"));
        w_ = std::make_unique<window::TrendWindow>(
            [ini] { return std::make_unique<QSettings>(ini, QSettings::IniFormat); });
        QCOMPARE(w_->channelUnit(0), QStringLiteral("%RH"));
        QCOMPARE(w_->channelUnit(2), QString());
    }

    // An export carries the module, its station and link and the time range
    // shown, and is named for the module and the time.
    void exportTitleAndName()
    {
        connectScripted(false);
        QVERIFY(waitFor(3, false));
        QVERIFY(w_->facts().idKnown);
        w_->trendChart()->refresh(true);
        const QString title = w_->exportTitle();
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        const QString from = QDateTime::fromMSecsSinceEpoch(w_->trendChart()->viewStart()).toString(format);
        const QString to = QDateTime::fromMSecsSinceEpoch(w_->trendChart()->viewEnd()).toString(format);
        for (const QString &part : {QStringLiteral("硬件随机编号 %1").arg(kHardwareId), QStringLiteral("站地址 1"),
                                    QStringLiteral("COM1 (%1) 9600 8N1").arg(PortPath(1)), from, to})
            QVERIFY2(title.contains(part), qPrintable(QStringLiteral("%1 lacks %2").arg(title, part)));
        const QString stamp =
            QDateTime::fromMSecsSinceEpoch(w_->trendChart()->viewEnd()).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QCOMPARE(w_->exportName(QStringLiteral("png")),
                 QStringLiteral("corvane-%1-station1-%2.png").arg(kHardwareId).arg(stamp));

        QString error;
        const QString svg = dir_->filePath(QStringLiteral("chart.svg"));
        QVERIFY2(w_->exportSvg(svg, &error), qPrintable(error));
        QFile f(svg);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY2(text.contains(QStringLiteral("<title>%1</title>").arg(title.toHtmlEscaped())), "the file's title");
        // Drawn over the chart as text, in pieces where the font changes.
        QString drawn;
        static const QRegularExpression piece(QStringLiteral(">([^<]*)</text>"));
        for (auto it = piece.globalMatch(text); it.hasNext();)
            drawn += it.next().captured(1);
        // A line of the wrapped title ends where a space was.
        QVERIFY2(drawn.remove(QLatin1Char(' ')).contains(title.toHtmlEscaped().remove(QLatin1Char(' '))),
                 qPrintable(drawn.left(400)));

        // The PNG: the title in a band over the chart as the window shows it.
        const QString png = dir_->filePath(QStringLiteral("chart.png"));
        QVERIFY2(w_->exportPng(png, &error), qPrintable(error));
        const QImage exported = QImage(png).convertToFormat(QImage::Format_RGB32);
        // At least 1600 pixels wide, at twice the density of the view it draws.
        const int logical = qMax(w_->trendChart()->width(), 800);
        QCOMPARE(exported.width(), logical * 2);
        QVERIFY(exported.width() >= chart::kPngMinWidth);
        const int band = chart::TitleBandHeight(w_->trendChart(), title, 800) * 2;
        QVERIFY2(band > 0, "a band for the title");
        int ink = 0;
        for (int y = 0; y < band; ++y)
            for (int x = 0; x < exported.width(); ++x)
                ink += qGray(exported.pixel(x, y)) < 128 ? 1 : 0;
        QVERIFY2(ink > 100, qPrintable(QString::number(ink)));
        // The latest values under the chart: each series' line sample in its colour.
        const int chartBottom = band + int(w_->trendChart()->height() * double(logical) / w_->trendChart()->width()) * 2;
        QVERIFY(exported.height() > chartBottom);
        for (int s = 0; s < sampling::kSeriesCount; ++s) {
            if (!w_->trendChart()->seriesEnabled(s))
                continue;
            int pixels = 0;
            for (int y = chartBottom; y < exported.height(); ++y)
                for (int x = 0; x < exported.width(); ++x)
                    pixels += exported.pixelColor(x, y).rgb() == chart::SeriesColour(s).rgb() ? 1 : 0;
            QVERIFY2(pixels > 20, qPrintable(sampling::SeriesName(s)));
        }
        QVERIFY(w_->trendChart()->chart()->title().isEmpty());
    }

    // Pause shows in the status bar and goes with it.
    void pauseInStatusBar()
    {
        QVERIFY(w_->pauseText().isEmpty());
        auto *pause = w_->findChild<QAbstractButton *>(QStringLiteral("pause"));
        QVERIFY(pause);
        pause->click();
        QVERIFY(w_->trendChart()->paused());
        QVERIFY2(w_->pauseText().startsWith(QStringLiteral("已暂停")), qPrintable(w_->pauseText()));
        pause->click();
        QVERIFY(!w_->trendChart()->paused());
        QVERIFY(w_->pauseText().isEmpty());
    }

    // A recording over a lost link that came back, a refusal (the link
    // stays), and a disconnect and connect: a gap row, with why, at the
    // first sample of each resumption, and none after a refusal.
    void gapRows()
    {
        const QString csv = dir_->filePath(QStringLiteral("run.csv"));
        QString error;
        QVERIFY2(w_->startRecording(csv, &error), qPrintable(error));
        connectScripted(false);
        QVERIFY(waitFor(2, false));
        script_->mode = Mode::Silent;
        QVERIFY(waitFor(2, true));
        script_->mode = Mode::Answer;
        QVERIFY(waitFor(2, false));
        script_->mode = Mode::Refuse;
        QVERIFY(waitFor(1, true));
        script_->mode = Mode::Answer;
        QVERIFY(waitFor(2, false));
        w_->disconnectLink();
        const int reconnectAt = int(samples_.size());
        connectScripted(false);
        QVERIFY(waitFor(2, false));
        w_->disconnectLink();
        w_->stopRecording();

        // The rows: one per sample in order, and a gap row before the first
        // answer after the silence (the first run of missed samples; the
        // second is the refusal) and before the first after the reconnection.
        QVector<int> gapBefore;
        int missedRuns = 0;
        for (int i = 1; i < samples_.size(); ++i) {
            if (samples_[i].missed && !samples_[i - 1].missed)
                ++missedRuns;
            if (!samples_[i].missed && samples_[i - 1].missed && missedRuns == 1)
                gapBefore << i;
        }
        QCOMPARE(missedRuns, 2);
        gapBefore << reconnectAt;
        const QStringList lines = ReadLines(csv);
        QVERIFY(!lines.isEmpty());
        int line = 1;
        for (int i = 0; i < samples_.size(); ++i, ++line) {
            QVERIFY2(line < lines.size(), "a row for every sample");
            const QString time = record::TimeText(QDateTime::fromMSecsSinceEpoch(samples_[i].wallMs));
            if (gapBefore.contains(i)) {
                const QString status = StatusOf(lines[line]);
                QVERIFY2(status.startsWith(QLatin1String("gap: ")), qPrintable(lines[line]));
                QVERIFY2(status.contains(i == reconnectAt ? QLatin1String("closed at") : QLatin1String("no reply from station 1")),
                         qPrintable(lines[line]));
                QCOMPARE(lines[line].section(QLatin1Char(','), 0, 0), time);
                ++line;
            }
            QVERIFY2(line < lines.size(), "a row for every sample");
            QCOMPARE(lines[line].section(QLatin1Char(','), 0, 0), time);
            QCOMPARE(StatusOf(lines[line]), QString(samples_[i].missed ? "missed" : "ok"));
        }
        QCOMPARE(line, lines.size());
        // The chart does not join the two sides of a disconnection either:
        // each one leaves a missed mark in the store.
        int storedMissed = 0;
        for (int i = 0; i < w_->store().size(); ++i)
            storedMissed += w_->store().missedAt(i) ? 1 : 0;
        QCOMPARE(storedMissed, samplesWhere(true) + 2);
    }
};

QTEST_MAIN(TestTrendWindow)
#include "test_trend_window.moc"
