// The chart window: the connection bar, the chart with its range, pause,
// recording and export controls, the latest values, and a state line that
// says plainly what the link is doing.
#pragma once

#include "record/csvrecorder.h"
#include "trend/chart/export.h"
#include "trend/chart/seriesstore.h"
#include "trend/sampling/sampler.h"
#include "trend/window/linksettings.h"

#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QPushButton;
class QSettings;
class QTimer;

namespace chart {
class TrendChart;
}
namespace widgets {
class ConnectionBar;
}

class QCheckBox;
class QDoubleSpinBox;

namespace window {

class ValueTable;

// The CSV columns, as corvane-cli watch names them; the optional series' only
// when they are sampled.
QStringList RecordColumns(bool optionalSeries);

class TrendWindow : public QMainWindow {
    Q_OBJECT
public:
    using StoreFactory = std::function<std::unique_ptr<QSettings>()>;

    // store opens the settings store (the user's by default).
    explicit TrendWindow(StoreFactory store = StoreFactory(), QWidget *parent = nullptr);
    ~TrendWindow() override;

    // Reads the module the bar names; factory, if given, opens the source
    // instead of the connection (tests).
    void connectLink(const sampling::SourceFactory &factory = sampling::SourceFactory());
    void disconnectLink();
    bool linkConnected() const;

    bool startRecording(const QString &path, QString *error);
    void stopRecording();
    bool recording() const { return recorder_.isOpen(); }

    // The latest-values table of an export: each series sampled, as the table shows it.
    QVector<chart::ValueRow> latestValues() const;
    bool exportPng(const QString &path, QString *error);
    bool exportSvg(const QString &path, QString *error);

    sampling::State state() const { return state_; }
    QString stateText() const;
    // The detail of the last failure, as the connection gave it (the state line's tip).
    QString stateDetail() const { return stateMessage_; }
    QString pauseText() const;

    // The title of an export: the module, its station and connection, the time range shown.
    QString exportTitle() const;
    // The export's default file name: the module and the end of the time range.
    QString exportName(const QString &suffix) const;
    const sampling::ModuleFacts &facts() const { return facts_; }
    // The unit a channel's scaled signal (±100 mV … 4~20 mA onto the
    // conversion range) is in, as the user set it ("bar", "%RH"); it names the
    // table's unit and the right axis, in place of the input's own (mA). Kept
    // per channel in the settings store; empty: the input's.
    void setChannelUnit(int channel, const QString &unit);
    QString channelUnit(int channel) const { return channelUnits_[std::size_t(channel)]; }

    // The bar's link and the chart's own choices beside it.
    LinkSettings linkSettings() const;
    void setLinkSettings(const LinkSettings &s);

    widgets::ConnectionBar *connectionBar() const { return bar_; }
    chart::TrendChart *trendChart() const { return chart_; }
    ValueTable *valueTable() const { return table_; }
    const chart::SeriesStore &store() const { return store_; }

signals:
    void sampleShown(const sampling::Sample &sample);
    // A new text on the state line or in the message beside it.
    void statusShown(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onSample(const sampling::Sample &sample);
    void onState(sampling::State state, const QString &message);
    void onFacts(const sampling::ModuleFacts &facts);
    // The units of the chart's axes and the table, from the input types and the units set.
    void applyUnits();
    void askChannelUnit(int series);
    void record(const sampling::Sample &sample);
    void setPaused(bool paused);
    void showMessage(const QString &text);
    void saveSettings();
    void recordClicked(bool checked);
    void exportClicked(bool svg);
    QWidget *buildTools();

    StoreFactory openStore_;
    chart::SeriesStore store_;
    sampling::SamplerThread sampler_;
    record::CsvRecorder recorder_;
    bool recordOptional_ = false;
    // A break in the link that the recording has not marked yet: why, and
    // whether samples since it went missing.
    QString gapWhy_;
    bool linkLost_ = false;
    qint64 lostAtMs_ = 0;
    int lostSamples_ = 0;
    sampling::ModuleFacts facts_;
    std::array<QString, module::kChannels> channelUnits_;
    widgets::ConnectionBar *bar_;
    QDoubleSpinBox *interval_;
    QCheckBox *device_;
    chart::TrendChart *chart_;
    ValueTable *table_;
    QLabel *stateLine_;
    QLabel *message_;
    QLabel *pauseState_;
    QPushButton *pause_ = nullptr;
    QPushButton *record_ = nullptr;
    QTimer *redraw_;
    sampling::State state_ = sampling::State::Stopped;
    QString stateMessage_;
    LinkSettings link_;
};

} // namespace window
