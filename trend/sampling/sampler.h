// The sampler: a QObject that lives in its own QThread, owns the source there
// and reads the module on a drift-free schedule. Samples and state changes go
// to the window by queued signals; the window never waits for the line.
#pragma once

#include "trend/sampling/sample.h"
#include "trend/sampling/schedule.h"
#include "trend/sampling/source.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <memory>

class QTimer;

namespace sampling {

constexpr int kMinIntervalMs = 200;
constexpr int kMaxIntervalMs = 60000;
constexpr int kDefaultIntervalMs = 1000;

class Sampler : public QObject {
    Q_OBJECT
public:
    explicit Sampler(QObject *parent = nullptr);
    ~Sampler() override;

    // Steady clock of the sampler, ms; the dueMs and startMs of samples.
    qint64 steadyMs() const { return clock_.elapsed(); }

public slots:
    // Opens a source from factory and reads every intervalMs (clamped to
    // 0.2..60 s); withOptional adds the optional series to each sample.
    void start(const sampling::SourceFactory &factory, int intervalMs, bool withOptional);
    void stop();

signals:
    void sampled(const sampling::Sample &sample);
    void stateChanged(sampling::State state, const QString &message);
    // After each opening of the link, before its first sample.
    void moduleRead(const sampling::ModuleFacts &facts);
    void stopped();

private:
    void tick();
    bool readOnce(Sample *sample, Failure *failure, QString *message);
    bool readFacts(Failure *failure, QString *message);
    void report(State state, const QString &message);

    QElapsedTimer clock_;
    QTimer *timer_ = nullptr;
    std::unique_ptr<Source> source_;
    SourceFactory factory_;
    Schedule schedule_;
    bool withOptional_ = false;
    bool running_ = false;
    bool answered_ = false; // a read of this run got its reply
    State state_ = State::Stopped;
    QString message_;
};

// The sampler in a thread of its own, for the window: calls cross threads as
// queued invocations.
class SamplerThread : public QObject {
    Q_OBJECT
public:
    explicit SamplerThread(QObject *parent = nullptr);
    ~SamplerThread() override; // stops the sampler and joins the thread

    Sampler *sampler() const { return sampler_; }
    void start(const SourceFactory &factory, int intervalMs, bool withOptional);
    void stop();

private:
    QThread thread_;
    Sampler *sampler_;
};

} // namespace sampling
