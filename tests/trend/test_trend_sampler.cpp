// The chart's sampler on the real connection against a simulator whose
// replies come after the reply timeout, while the line settles after it:
// every sample is a gap, never the late reply to an earlier read in its
// place; and one that answers in time is sampled.
#include "master/connection.h"
#include "support/simprocess.h"
#include "trend/sampling/modbussource.h"
#include "trend/sampling/sampler.h"

#include <QSignalSpy>
#include <QTest>

using sampling::Sample;
using sampling::State;

class TestTrendSampler : public QObject {
    Q_OBJECT

private slots:
    void lateRepliesLeaveGaps_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("answered");
        QTest::newRow("in time") << 0 << true;
        // Past the 100 ms timeout, inside the quiet time after it.
        QTest::newRow("within the quiet time") << 140 << false;
    }
    void lateRepliesLeaveGaps()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, answered);
        e2e::SimProcess sim(e2e::SimulatorProgram(), {QStringLiteral("--delay"), QString::number(delayMs)});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        connection::Settings s;
        s.port = sim.path();
        s.timeoutMs = 100;
        sampling::Sampler sampler;
        QVector<Sample> samples;
        connect(&sampler, &sampling::Sampler::sampled, this, [&](const Sample &x) { samples << x; });
        QString lastMessage;
        connect(&sampler, &sampling::Sampler::stateChanged, this, [&](State state, const QString &message) {
            if (state != State::Stopped)
                lastMessage = message;
        });
        sampler.start(sampling::ModbusSourceFactory(s), 200, true);
        QTRY_VERIFY_WITH_TIMEOUT(samples.size() >= 4, 30000);
        sampler.stop();
        int got = 0;
        for (const Sample &x : samples) {
            if (!answered) {
                QVERIFY(x.missed);
                continue;
            }
            if (x.missed)
                continue; // a loaded machine may miss one
            ++got;
            QVERIFY(x.hasOptional);
            // The device temperature is 31.5 +- 0.5 °C, in tenths.
            QVERIFY2(x.values[sampling::kDeviceSeries] >= 300 && x.values[sampling::kDeviceSeries] <= 320,
                     qPrintable(QString::number(x.values[sampling::kDeviceSeries])));
        }
        if (answered)
            QVERIFY(got > 0);
        if (!answered)
            QVERIFY2(lastMessage.contains(QLatin1String("no reply")), qPrintable(lastMessage));
    }
};

QTEST_GUILESS_MAIN(TestTrendSampler)
#include "test_trend_sampler.moc"
