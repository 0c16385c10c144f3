// The chart window end to end: the real sampler thread and connection
// (libmodbus) on the simulator's pty, reached through the port table as the
// user's COM1. The simulated module's CH7 has no sensor (the failure marker),
// every other channel a live value; the device temperature is 31.5 +- 0.5 °C.
#include "module/valuetext.h"
#include "record/csvrecorder.h"
#include "serial/porttable.h"
#include "support/ptyhold.h"
#include "support/simprocess.h"
#include "trend/chart/trendchart.h"
#include "widgets/connectionbar.h"
#include "trend/window/trendwindow.h"
#include "trend/window/valuetable.h"

#include <QFile>
#include <QImage>
#include <QSerialPort>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

using sampling::Sample;
using sampling::State;

namespace {

constexpr int kFailedChannel = 6; // CH7
constexpr int kWaitMs = 15000;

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

} // namespace

class TestTrendE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<e2e::SimProcess> sim_;
    std::unique_ptr<window::TrendWindow> w_;
    QVector<Sample> samples_; // as the window showed them

    QString linkPath() const { return dir_->filePath(QStringLiteral("module")); }

    bool startSimulator()
    {
        sim_ = std::make_unique<e2e::SimProcess>(e2e::SimulatorProgram(),
                                                 QStringList{QStringLiteral("--link"), linkPath()});
        return sim_->start();
    }

    std::unique_ptr<QSettings> store() const
    {
        return std::make_unique<QSettings>(dir_->filePath(QStringLiteral("trend.ini")), QSettings::IniFormat);
    }

    void openWindow()
    {
        w_ = std::make_unique<window::TrendWindow>([this] { return store(); });
        connect(w_.get(), &window::TrendWindow::sampleShown, this, [this](const Sample &s) { samples_.append(s); });
        w_->show();
        QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
    }

    // COM1 at the simulator's 9600 8N1, station 1, every 0.2 s.
    void connectFast(bool device)
    {
        window::LinkSettings s;
        s.port = 1;
        s.intervalMs = 200;
        s.deviceTemperature = device;
        w_->setLinkSettings(s);
        w_->connectLink();
    }

    int answered(int from = 0) const
    {
        int n = 0;
        for (int i = from; i < samples_.size(); ++i)
            n += samples_[i].missed ? 0 : 1;
        return n;
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY2(startSimulator(), qPrintable(sim_->error()));
        qputenv("CORVANE_PORTS", linkPath().toLocal8Bit());
        ReloadPortTable();
        samples_.clear();
        openWindow();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && sim_)
            qWarning().noquote() << "simulator log:\n" << sim_->output() << "\nstate:" << w_->stateText();
        w_.reset();
        sim_.reset();
        dir_.reset();
    }

    // Five samples reach the store, the chart's lines and the table, with
    // the values as the configuration window writes them.
    void fiveSamplesReachChartAndTable()
    {
        w_->trendChart()->setRangeMinutes(1); // a column per sample at 0.2 s
        connectFast(true);
        QTRY_VERIFY_WITH_TIMEOUT(answered() >= 5, kWaitMs);
        QCOMPARE(w_->state(), State::Sampling);
        QVERIFY2(w_->stateText().startsWith(sampling::StateText(State::Sampling) + QLatin1String(": COM1")),
                 qPrintable(w_->stateText()));
        // The simulated module's CH1..CH9 measure temperatures, CH10..CH12 a
        // voltage or current scaled onto their conversion ranges.
        QTRY_VERIFY_WITH_TIMEOUT(w_->facts().typesKnown, kWaitMs);
        for (int ch = 0; ch < module::kChannels; ++ch)
            QCOMPARE(w_->valueTable()->unitText(ch), ch < 9 ? QString("°C") : QString());
        QCOMPARE(w_->valueTable()->unitText(sampling::kDeviceSeries), QString("°C"));
        QCOMPARE(w_->trendChart()->valueAxisTitle(), QString("°C"));
        QVERIFY(w_->facts().idKnown);

        const Sample last = samples_.last();
        QVERIFY(!last.missed);
        for (int ch = 0; ch < module::kChannels; ++ch)
            QCOMPARE(w_->valueTable()->valueText(ch), module::TemperatureText(last.values[ch]));
        QCOMPARE(w_->valueTable()->valueText(sampling::kDeviceSeries),
                 module::TemperatureText(last.values[sampling::kDeviceSeries]));
        const double device = last.values[sampling::kDeviceSeries] / 10.0;
        QVERIFY2(device >= 31.0 && device <= 32.0, qPrintable(QString::number(device)));

        // Every answered sample is a point of CH1's line and of the device's.
        w_->trendChart()->refresh();
        for (int series : {0, 3, sampling::kDeviceSeries}) {
            const chart::Trace drawn = w_->trendChart()->drawn(series);
            int found = 0;
            for (const Sample &s : samples_) {
                if (s.missed)
                    continue;
                const QPointF p(double(s.wallMs), s.values[series] / 10.0);
                for (const auto &run : drawn.runs)
                    found += run.contains(p) ? 1 : 0;
            }
            QVERIFY2(found >= 5, qPrintable(QString("series %1: %2 samples drawn").arg(series).arg(found)));
        }
    }

    // The channel without a sensor reads the failure marker: the table says
    // "错误" and its line has no point at all, nor has any line a point at
    // -204.8.
    void failedSensorIsAGap()
    {
        connectFast(false);
        QTRY_VERIFY_WITH_TIMEOUT(answered() >= 3, kWaitMs);
        QCOMPARE(samples_.last().values[kFailedChannel], module::kFailureMarker);
        QCOMPARE(w_->valueTable()->valueText(kFailedChannel), module::kErrorText);
        w_->trendChart()->refresh();
        QVERIFY(w_->trendChart()->drawn(kFailedChannel).empty());
        for (int s = 0; s < sampling::kSeriesCount; ++s) {
            for (const auto &run : w_->trendChart()->drawn(s).runs)
                for (const QPointF &p : run)
                    QVERIFY2(p.y() > module::kFailureMarker / 10.0, qPrintable(sampling::SeriesName(s)));
        }
        QVERIFY(!w_->trendChart()->drawn(0).empty());
    }

    // Recording while the simulator is killed and a new one comes up on the
    // same link path: the window says "no reply", sampling resumes by itself,
    // and the CSV holds every sample, the missed ones as missed rows.
    void outageShowsNoReplyAndResumes()
    {
        const QString csv = dir_->filePath(QStringLiteral("run.csv"));
        QString error;
        QVERIFY2(w_->startRecording(csv, &error), qPrintable(error));
        connectFast(false);
        QTRY_VERIFY_WITH_TIMEOUT(answered() >= 3, kWaitMs);

        // The dead pty keeps its number until the new one is on the link, so
        // the chart's retries meet the dead port, never another test's.
        const e2e::PtyNumberHold old(sim_->path());
        QVERIFY(old.held());
        ::kill(pid_t(sim_->pid()), SIGKILL);
        sim_->stop();
        QTRY_COMPARE_WITH_TIMEOUT(w_->state(), State::NoReply, kWaitMs);
        QVERIFY2(w_->stateText().startsWith(sampling::StateText(State::NoReply)), qPrintable(w_->stateText()));
        QVERIFY2(!w_->stateDetail().isEmpty(), "the connection's reason is kept for the tip");
        QTRY_VERIFY_WITH_TIMEOUT(samples_.last().missed, kWaitMs);
        const int before = int(samples_.size());

        QVERIFY2(startSimulator(), qPrintable(sim_->error()));
        QTRY_VERIFY_WITH_TIMEOUT(answered(before) >= 3, kWaitMs);
        QCOMPARE(w_->state(), State::Sampling);

        w_->stopRecording();
        const QVector<Sample> recorded = samples_;
        QVERIFY(!w_->recording());
        const QStringList lines = ReadLines(csv);
        QCOMPARE(lines.value(0), QString("time,temp:1,temp:2,temp:3,temp:4,temp:5,temp:6,temp:7,temp:8,temp:9,temp:10,"
                                         "temp:11,temp:12,status"));
        QCOMPARE(window::RecordColumns(true).last(), QString("device-temp"));
        // Every sample is a row; where the samples resume after the outage, a
        // gap row says why, and nothing joins the two sides.
        int missed = 0, gaps = 0;
        int line = 1;
        for (int i = 0; i < recorded.size(); ++i, ++line) {
            const Sample &s = recorded[i];
            QVERIFY2(line < lines.size(), "a row for every sample");
            QStringList cells = lines[line].split(QLatin1Char(','));
            if (cells.last().startsWith(QLatin1String("gap"))) {
                ++gaps;
                QVERIFY2(i > 0 && recorded[i - 1].missed && !s.missed, qPrintable(lines[line]));
                QVERIFY2(lines[line].contains(QLatin1String(",gap: link lost at ")), qPrintable(lines[line]));
                QVERIFY2(lines[line].contains(QLatin1String("opened again")), qPrintable(lines[line]));
                QCOMPARE(cells.first(), record::TimeText(QDateTime::fromMSecsSinceEpoch(s.wallMs)));
                cells = lines[++line].split(QLatin1Char(','));
            }
            QCOMPARE(cells.size(), module::kChannels + 2);
            QCOMPARE(cells.first(), record::TimeText(QDateTime::fromMSecsSinceEpoch(s.wallMs)));
            if (s.missed) {
                ++missed;
                QCOMPARE(cells.last(), QString("missed"));
                continue;
            }
            QCOMPARE(cells.last(), QString("sensor-failed"));
            for (int ch = 0; ch < module::kChannels; ++ch)
                QCOMPARE(cells[ch + 1], ch == kFailedChannel ? QString() : module::TemperatureText(s.values[ch]));
        }
        QCOMPARE(line, lines.size());
        QVERIFY(gaps >= 1); // one per resumption; the restart may take more than one
        QVERIFY(missed >= 1);
        // The store keeps the outage as missed samples: a gap on every line.
        int storedMissed = 0;
        for (int i = 0; i < w_->store().size(); ++i)
            storedMissed += w_->store().missedAt(i) ? 1 : 0;
        QCOMPARE(storedMissed, missed);
    }

    // The configuration window holds the port (Qt Serial Port locks it): the
    // window says so, and samples as soon as the port is free.
    void busyPortSaysSoAndWaits()
    {
        QSerialPort holder(QFileInfo(linkPath()).canonicalFilePath());
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        connectFast(false);
        QTRY_COMPARE_WITH_TIMEOUT(w_->state(), State::PortBusy, kWaitMs);
        QVERIFY2(w_->stateText().startsWith(sampling::StateText(State::PortBusy)), qPrintable(w_->stateText()));
        QCOMPARE(answered(), 0);
        holder.close();
        QTRY_VERIFY_WITH_TIMEOUT(answered() >= 1, kWaitMs);
        QCOMPARE(w_->state(), State::Sampling);
    }

    // The connection bar's settings and the time range come back in a new window.
    void settingsAreRemembered()
    {
        window::LinkSettings s;
        s.port = 1;
        s.baud = 9600;
        s.station = 1;
        s.intervalMs = 2500;
        s.deviceTemperature = true;
        s.tcpHost = QStringLiteral("gw.example");
        s.tcpPort = 1502;
        w_->setLinkSettings(s);
        w_->connectLink();
        QTRY_VERIFY_WITH_TIMEOUT(answered() >= 1, kWaitMs);
        w_->close(); // saves
        openWindow();
        const window::LinkSettings back = w_->linkSettings();
        QCOMPARE(back.intervalMs, 2500);
        QCOMPARE(back.deviceTemperature, true);
        QCOMPARE(back.tcpHost, QString("gw.example"));
        QCOMPARE(back.tcpPort, 1502);
        QCOMPARE(back.tcp, false);
    }

    // A Modbus TCP gateway instead of the port: the simulator serving TCP.
    void tcpGateway()
    {
        e2e::SimProcess gateway(e2e::SimulatorProgram(), {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")});
        QVERIFY2(gateway.start(), qPrintable(gateway.error()));
        const int colon = int(gateway.path().lastIndexOf(QLatin1Char(':')));
        QVERIFY2(colon > 0, qPrintable(gateway.path()));
        window::LinkSettings s;
        s.tcp = true;
        s.tcpHost = gateway.path().left(colon);
        s.tcpPort = gateway.path().mid(colon + 1).toInt();
        s.intervalMs = 200;
        w_->setLinkSettings(s);
        w_->connectLink();
        QTRY_VERIFY_WITH_TIMEOUT(answered() >= 2, kWaitMs);
        QVERIFY2(w_->stateText().startsWith(sampling::StateText(State::Sampling) + QStringLiteral(": 网关 127.0.0.1:")),
                 qPrintable(w_->stateText()));
        QCOMPARE(w_->valueTable()->valueText(kFailedChannel), module::kErrorText);
        w_->disconnectLink();
        QTRY_COMPARE_WITH_TIMEOUT(w_->state(), State::Stopped, kWaitMs);
    }

    // Exports of a chart with data: a PNG of the view with a title band, and an SVG.
    void exports()
    {
        connectFast(false);
        QTRY_VERIFY_WITH_TIMEOUT(answered() >= 2, kWaitMs);
        QString error;
        const QString png = dir_->filePath(QStringLiteral("chart.png"));
        const QString svg = dir_->filePath(QStringLiteral("chart.svg"));
        QVERIFY2(w_->exportPng(png, &error), qPrintable(error));
        QVERIFY2(w_->exportSvg(svg, &error), qPrintable(error));
        const QImage image(png);
        // At least 1600 pixels wide (twice the view's density), a title band and the latest values.
        QVERIFY(image.width() >= 1600);
        QVERIFY(image.height() > w_->trendChart()->height() * image.width() / w_->trendChart()->width());
        QFile f(svg);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("<svg"));
        QVERIFY(text.contains("CH1"));
        QVERIFY2(text.contains("<polyline"), "the lines are in the SVG as vectors");
        QVERIFY(!w_->exportPng(dir_->filePath(QStringLiteral("no/such/dir/c.png")), &error));
        QVERIFY2(error.contains(QLatin1String("no/such/dir/c.png")), qPrintable(error));
        QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("no/such/dir/c.png"))));
    }
};

QTEST_MAIN(TestTrendE2e)
#include "test_trend_e2e.moc"
