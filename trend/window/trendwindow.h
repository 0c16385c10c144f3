// The chart window: the connection bar, the chart with its range, pause,
// recording and export controls, the latest values, and a state line that
// says plainly what the link is doing.
#pragma once

#include "record/csvrecorder.h"
#include "trend/chart/seriesstore.h"
#include "trend/sampling/sampler.h"
#include "trend/window/linksettings.h"

#include <QMainWindow>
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

// The CSV columns, as corvane-cli watch names them.
QStringList RecordColumns(bool deviceTemperature);

class TrendWindow : public QMainWindow {
    Q_OBJECT
public:
    using StoreFactory = std::function<std::unique_ptr<QSettings>()>;

    // store opens the settings store (the user's by default).
    explicit TrendWindow(StoreFactory store = StoreFactory(), QWidget *parent = nullptr);
    ~TrendWindow() override;

    void connectLink();
    void disconnectLink();
    bool linkConnected() const;

    bool startRecording(const QString &path, QString *error);
    void stopRecording();
    bool recording() const { return recorder_.isOpen(); }

    bool exportPng(const QString &path, QString *error);
    bool exportSvg(const QString &path, QString *error);

    sampling::State state() const { return state_; }
    QString stateText() const;

    // The bar's link and the chart's own choices beside it.
    LinkSettings linkSettings() const;
    void setLinkSettings(const LinkSettings &s);

    widgets::ConnectionBar *connectionBar() const { return bar_; }
    chart::TrendChart *trendChart() const { return chart_; }
    ValueTable *valueTable() const { return table_; }
    const chart::SeriesStore &store() const { return store_; }

signals:
    void sampleShown(const sampling::Sample &sample);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onSample(const sampling::Sample &sample);
    void onState(sampling::State state, const QString &message);
    void showMessage(const QString &text);
    void saveSettings();
    void recordClicked(bool checked);
    void exportClicked(bool svg);
    QWidget *buildTools();

    StoreFactory openStore_;
    chart::SeriesStore store_;
    sampling::SamplerThread sampler_;
    record::CsvRecorder recorder_;
    bool recordDevice_ = false;
    widgets::ConnectionBar *bar_;
    QDoubleSpinBox *interval_;
    QCheckBox *device_;
    chart::TrendChart *chart_;
    ValueTable *table_;
    QLabel *stateLine_;
    QLabel *message_;
    QPushButton *pause_ = nullptr;
    QPushButton *record_ = nullptr;
    QTimer *redraw_;
    sampling::State state_ = sampling::State::Stopped;
    QString stateMessage_;
    LinkSettings link_;
};

} // namespace window
