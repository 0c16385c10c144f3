#include "trend/window/trendwindow.h"

#include "master/connection.h"
#include "master/itemtable.h"
#include "module/valuetext.h"
#include "serial/porttable.h"
#include "trend/chart/export.h"
#include "trend/chart/trendchart.h"
#include "trend/sampling/modbussource.h"
#include "trend/window/valuetable.h"
#include "widgets/connectionbar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace window {

namespace {

connection::Settings ConnectionSettings(const LinkSettings &s)
{
    connection::Settings c = widgets::ConnectionSettingsOf(s);
    c.retries = 0; // the next sample is the retry; a missed one is a gap
    return c;
}

QString RangeLabel(int minutes) { return minutes == 0 ? QStringLiteral("All") : QStringLiteral("%1 min").arg(minutes); }

} // namespace

QStringList RecordColumns(bool deviceTemperature)
{
    // The command-line tool's item names of the two registers: "temp:3", "device-temp".
    auto nameOf = [](quint16 base) {
        for (const items::Item &item : items::Items()) {
            if (item.base == base && item.readable)
                return QString::fromLatin1(item.name);
        }
        return QString();
    };
    const QString temp = nameOf(module::reg::Temperature);
    QStringList columns;
    for (int ch = 1; ch <= module::kChannels; ++ch)
        columns << QStringLiteral("%1:%2").arg(temp).arg(ch);
    if (deviceTemperature)
        columns << nameOf(module::reg::ModuleTemperature);
    return columns;
}

TrendWindow::TrendWindow(StoreFactory store, QWidget *parent)
    : QMainWindow(parent),
      openStore_(store ? std::move(store) : StoreFactory(&OpenTrendStore)),
      bar_(new widgets::ConnectionBar),
      interval_(new QDoubleSpinBox),
      device_(new QCheckBox(QStringLiteral("Device temperature"))),
      chart_(new chart::TrendChart(&store_)),
      table_(new ValueTable),
      stateLine_(new QLabel),
      message_(new QLabel),
      redraw_(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Corvane 温度曲线"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("corvane")));
    {
        auto settings = openStore_();
        link_ = LoadLinkSettings(*settings);
    }
    interval_->setRange(sampling::kMinIntervalMs / 1000.0, sampling::kMaxIntervalMs / 1000.0);
    interval_->setDecimals(1);
    interval_->setSingleStep(0.1);
    interval_->setSuffix(QStringLiteral(" s"));
    bar_->addControl(new QLabel(QStringLiteral("Every")));
    bar_->addControl(interval_);
    bar_->addControl(device_);
    setLinkSettings(link_);

    auto *split = new QSplitter(Qt::Horizontal);
    split->addWidget(chart_);
    split->addWidget(table_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);

    auto *central = new QWidget;
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bar_);
    column->addWidget(buildTools());
    column->addWidget(split, 1);
    setCentralWidget(central);
    statusBar()->addWidget(stateLine_, 1);
    statusBar()->addPermanentWidget(message_);
    resize(1200, 700);

    redraw_->setSingleShot(true);
    connect(redraw_, &QTimer::timeout, chart_, [this] { chart_->refresh(); });
    connect(bar_, &widgets::ConnectionBar::connectClicked, this, &TrendWindow::connectLink);
    connect(bar_, &widgets::ConnectionBar::disconnectClicked, this, &TrendWindow::disconnectLink);
    connect(sampler_.sampler(), &sampling::Sampler::sampled, this, &TrendWindow::onSample);
    connect(sampler_.sampler(), &sampling::Sampler::stateChanged, this, &TrendWindow::onState);
    chart_->setRangeMinutes(link_.rangeMinutes);
    onState(sampling::State::Stopped, QString());
}

TrendWindow::~TrendWindow()
{
    sampler_.stop();
    stopRecording();
    // The chart reads store_, a member that goes before the window's children do.
    delete chart_;
    chart_ = nullptr;
}

QWidget *TrendWindow::buildTools()
{
    auto *tools = new QWidget;
    auto *row = new QHBoxLayout(tools);
    row->setContentsMargins(4, 0, 4, 0);
    auto *ranges = new QButtonGroup(tools);
    for (int minutes : chart::kRangeMinutes) {
        auto *b = new QPushButton(RangeLabel(minutes), tools);
        b->setCheckable(true);
        b->setChecked(minutes == link_.rangeMinutes);
        ranges->addButton(b, minutes);
        row->addWidget(b);
    }
    ranges->setExclusive(true);
    connect(ranges, &QButtonGroup::idClicked, this, [this](int minutes) {
        link_.rangeMinutes = minutes;
        chart_->setRangeMinutes(minutes);
    });
    pause_ = new QPushButton(QStringLiteral("Pause"), tools);
    pause_->setCheckable(true);
    connect(pause_, &QPushButton::toggled, chart_, &chart::TrendChart::setPaused);
    row->addSpacing(12);
    row->addWidget(pause_);
    row->addStretch(1);
    record_ = new QPushButton(QStringLiteral("Record…"), tools);
    record_->setCheckable(true);
    connect(record_, &QPushButton::clicked, this, &TrendWindow::recordClicked);
    row->addWidget(record_);
    auto *png = new QPushButton(QStringLiteral("Export PNG…"), tools);
    connect(png, &QPushButton::clicked, this, [this] { exportClicked(false); });
    row->addWidget(png);
    auto *svg = new QPushButton(QStringLiteral("Export SVG…"), tools);
    connect(svg, &QPushButton::clicked, this, [this] { exportClicked(true); });
    row->addWidget(svg);
    return tools;
}

LinkSettings TrendWindow::linkSettings() const
{
    LinkSettings s;
    static_cast<widgets::LinkSettings &>(s) = bar_->settings();
    s.intervalMs = int(std::lround(interval_->value() * 1000));
    s.deviceTemperature = device_->isChecked();
    s.rangeMinutes = link_.rangeMinutes;
    return s;
}

void TrendWindow::setLinkSettings(const LinkSettings &s)
{
    bar_->setSettings(s);
    interval_->setValue(s.intervalMs / 1000.0);
    device_->setChecked(s.deviceTemperature);
}

void TrendWindow::connectLink()
{
    const LinkSettings s = linkSettings();
    if (s.tcp && s.tcpHost.isEmpty()) {
        showMessage(QStringLiteral("enter the gateway's host"));
        return;
    }
    if (!s.tcp && widgets::LinkDevice(s).isEmpty()) {
        showMessage(PortName(s.port) + QStringLiteral(" names no device in the port table"));
        return;
    }
    const int range = link_.rangeMinutes;
    link_ = s;
    link_.rangeMinutes = range;
    saveSettings();
    chart_->setDeviceEnabled(s.deviceTemperature);
    table_->setDeviceEnabled(s.deviceTemperature);
    bar_->setConnected(true);
    showMessage(QString());
    sampler_.start(sampling::ModbusSourceFactory(ConnectionSettings(s)), s.intervalMs, s.deviceTemperature);
}

void TrendWindow::disconnectLink()
{
    sampler_.stop();
    bar_->setConnected(false);
}

bool TrendWindow::linkConnected() const { return bar_->connected(); }

void TrendWindow::onSample(const sampling::Sample &sample)
{
    if (!bar_->connected())
        return; // a read that was under way when the link was closed
    store_.append(sample);
    table_->showSample(sample);
    if (recorder_.isOpen()) {
        QString error;
        bool ok;
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(sample.wallMs);
        if (sample.missed) {
            ok = recorder_.appendMissed(time, &error);
        } else {
            QVector<record::Cell> cells;
            for (int ch = 0; ch < module::kChannels; ++ch)
                cells.append({module::TemperatureText(sample.values[ch]), sample.failed(ch)});
            if (recordDevice_) {
                if (sample.hasDevice)
                    cells.append({module::TemperatureText(sample.values[sampling::kDeviceSeries]),
                                  sample.failed(sampling::kDeviceSeries)});
                else
                    cells.append({QString(), false});
            }
            ok = recorder_.append(time, cells, &error);
        }
        if (!ok) {
            stopRecording();
            showMessage(QStringLiteral("recording stopped: %1").arg(error));
        }
    }
    if (!redraw_->isActive())
        redraw_->start(40); // samples that come together are drawn once
    emit sampleShown(sample);
}

void TrendWindow::onState(sampling::State state, const QString &message)
{
    state_ = state;
    stateMessage_ = message;
    stateLine_->setText(stateText());
}

QString TrendWindow::stateText() const
{
    const QString text = sampling::StateText(state_);
    switch (state_) {
    case sampling::State::Sampling:
        return text + QStringLiteral(": ") + widgets::DescribeLink(link_);
    case sampling::State::NoReply:
        return text + QStringLiteral(": the module does not answer (%1)").arg(stateMessage_);
    default:
        break;
    }
    return stateMessage_.isEmpty() ? text : text + QStringLiteral(": ") + stateMessage_;
}

void TrendWindow::showMessage(const QString &text) { message_->setText(text); }

bool TrendWindow::startRecording(const QString &path, QString *error)
{
    stopRecording();
    recordDevice_ = device_->isChecked();
    if (!recorder_.open(path, RecordColumns(recordDevice_), error)) {
        record_->setChecked(false);
        return false;
    }
    record_->setChecked(true);
    record_->setText(QStringLiteral("Stop recording"));
    showMessage(QStringLiteral("recording to %1").arg(path));
    return true;
}

void TrendWindow::stopRecording()
{
    if (!recorder_.isOpen())
        return;
    const QString path = recorder_.path();
    const qint64 rows = recorder_.rowCount();
    recorder_.close();
    if (record_) {
        record_->setChecked(false);
        record_->setText(QStringLiteral("Record…"));
    }
    showMessage(QStringLiteral("%1 rows in %2").arg(rows).arg(path));
}

void TrendWindow::recordClicked(bool checked)
{
    if (!checked) {
        stopRecording();
        return;
    }
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Record to CSV"),
        QStringLiteral("corvane-%1.csv").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))),
        QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) {
        record_->setChecked(false);
        return;
    }
    QString error;
    if (!startRecording(path, &error))
        showMessage(error);
}

bool TrendWindow::exportPng(const QString &path, QString *error) { return chart::ExportPng(chart_, path, error); }

bool TrendWindow::exportSvg(const QString &path, QString *error) { return chart::ExportSvg(chart_, path, error); }

void TrendWindow::exportClicked(bool svg)
{
    const QString suffix = svg ? QStringLiteral("svg") : QStringLiteral("png");
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export the chart"), QStringLiteral("corvane-chart.%1").arg(suffix),
        svg ? QStringLiteral("SVG (*.svg)") : QStringLiteral("PNG (*.png)"));
    if (path.isEmpty())
        return;
    QString error;
    if (svg ? exportSvg(path, &error) : exportPng(path, &error))
        showMessage(QStringLiteral("chart saved to %1").arg(path));
    else
        showMessage(error);
}

void TrendWindow::saveSettings()
{
    auto settings = openStore_();
    SaveLinkSettings(*settings, link_);
}

void TrendWindow::closeEvent(QCloseEvent *event)
{
    disconnectLink();
    stopRecording();
    saveSettings();
    QMainWindow::closeEvent(event);
}

} // namespace window
