#include "app/mainwindow.h"

#include "app/appicon.h"
#include "app/layout/mainlayout.h"
#include "app/monitor.h"
#include "widgets/portlist.h"
#include "widgets/portpanel.h"
#include "serial/porttable.h"
#include "app/commands/commands.h"
#include "app/controlcheck.h"
#include "app/controls/names.h"
#include "app/reply/dispatcher.h"
#include "module/registers.h"
#include "modbus/frame.h"

#include "widgets/language.h"
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVector>

namespace app {

namespace {

// Buttons whose action is the window's own, never a command row.
bool isPanelButton(const QString &name)
{
    return name == QLatin1String("cmdOpenPort") || name == QLatin1String("cmdClosePort")
           || name == QLatin1String("Command23") || name == QLatin1String("Command1");
}

} // namespace

frmMain::frmMain(SioLib *sio, Options options, QWidget *parent)
    : QWidget(parent), m_sio(sio), m_options(std::move(options))
{
    setObjectName(QStringLiteral("frmMain"));
    MessageHook = m_options.message;
    BuildMainWindowControls(this);
    setWindowIcon(AppIcon());

    m_comboPort = control<QComboBox>(QStringLiteral("ComboPort"));
    m_combt = control<QComboBox>(QStringLiteral("Combt"));
    m_stopBit = control<QComboBox>(QStringLiteral("StopBit"));
    m_parity = control<QComboBox>(QStringLiteral("Parity"));
    m_bt = control<QComboBox>(QStringLiteral("bt"));
    m_cmdOpenPort = control<QPushButton>(QStringLiteral("cmdOpenPort"));
    m_cmdClosePort = control<QPushButton>(QStringLiteral("cmdClosePort"));
    m_command1 = control<QPushButton>(QStringLiteral("Command1"));
    m_txtMonitor = control<QWidget>(QStringLiteral("txtMonitor"));
    m_timer1 = control<QTimer>(QStringLiteral("Timer1"));
    m_timerPCComm = control<QTimer>(QStringLiteral("timerPCComm"));

    if (m_cmdOpenPort)
        connect(m_cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    if (m_cmdClosePort)
        connect(m_cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    if (m_command1)
        connect(m_command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    if (auto *clr = control<QPushButton>(QStringLiteral("Command23")))
        connect(clr, &QPushButton::clicked, this, &frmMain::Command23_Click);
    if (m_bt) {
        // Whatever sets the position (a click, a reply) meets the same guard.
        connect(m_bt, &QComboBox::currentIndexChanged, this, &frmMain::GuardDeviceBaud);
    }
    if (m_timer1)
        connect(m_timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
    ConnectCommandButtons();
#ifndef NDEBUG
    // A row that names a control the layout lacks is a fault of the program.
    const QStringList problems = CheckControls(*this, commands::NamedControls());
    if (!problems.isEmpty())
        qFatal("command rows and controls disagree:\n%s", qPrintable(problems.join(QLatin1Char('\n'))));
#endif

    Form_Load();
    SetUpLineReports();
}

frmMain::~frmMain() { Form_Unload(); }

// ---------------------------------------------------------------- load, unload

void frmMain::Form_Load()
{
    AllowMonitor = true;
    oComm = m_options.tick ? new cComm(m_sio, m_options.tick, this) : new cComm(m_sio, SystemTickCount, this);
    connect(oComm, &cComm::OnComm, this, &frmMain::oComm_OnComm);
    oComm->InitObject(m_timerPCComm);

    if (m_stopBit)
        m_stopBit->setCurrentIndex(0);
    if (m_parity)
        m_parity->setCurrentIndex(0);
    SetButtonState();

    const std::unique_ptr<QSettings> store = OpenStore();
    QVector<int> ports;
    const int n = oComm->GetComPortList(ports);
    if (n <= 0) {
        ShowMessage(QCoreApplication::translate("MainWindow", "未发现串口!"), QMessageBox::Information,
                    QCoreApplication::translate("MainWindow", "警告"));
    } else if (m_comboPort) {
        FillPortList(m_comboPort, ports, n);
        const std::optional<int> p = settings::ReadPosition(*store, settings::ComPortKey);
        m_comboPort->setCurrentIndex(p && *p >= 0 && *p < n ? *p : -1);
    }
    if (m_combt) {
        const std::optional<int> b = settings::ReadPosition(*store, settings::BaudrateKey);
        m_combt->setCurrentIndex(b && *b >= 0 && *b < m_combt->count() ? *b : -1);
    }
}

void frmMain::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    if (m_timer1)
        m_timer1->stop();
    DisarmNoReply();
    if (oComm)
        oComm->CloseComm();
    ReleaseAutoDetect();
    if (oComm) {
        // Releasing the object switches its poll timer off and closes the port once more.
        delete oComm;
        oComm = nullptr;
    }
}

void frmMain::closeEvent(QCloseEvent *event)
{
    Form_Unload();
    event->accept();
    emit Unloaded();
}

void frmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    // Centred on the screen when it opens; the frame is not known before the
    // first show, so the frame geometry is used where the platform has one.
    if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

std::unique_ptr<QSettings> frmMain::OpenStore() const
{
    return m_options.settings ? m_options.settings() : settings::OpenUserStore();
}

// ---------------------------------------------------------------- messages

void frmMain::ShowMessage(const QString &text, QMessageBox::Icon icon, const QString &title)
{
    if (MessageHook) {
        MessageHook(text, icon, title);
        return;
    }
    const QString caption = title.isEmpty() ? QCoreApplication::applicationName() : title;
    QMessageBox box(icon, caption, text, QMessageBox::Ok, isVisible() ? this : nullptr);
    box.exec();
}

// ---------------------------------------------------------------- port panel

void frmMain::SetButtonState()
{
    const bool open = oComm && oComm->PortOpen();
    if (m_comboPort)
        m_comboPort->setEnabled(!open);
    if (m_cmdOpenPort)
        m_cmdOpenPort->setEnabled(!open);
    if (m_cmdClosePort)
        m_cmdClosePort->setEnabled(open);
}

void frmMain::cmdOpenPort_Click()
{
    if (ScanRunning())
        return;
    if (!oComm || !m_comboPort || m_comboPort->currentIndex() < 0)
        return;
    const std::optional<int> port = PortNumberOfName(m_comboPort->currentText());
    if (!port)
        return;
    // The two "不支持" entries carry no rate: an unusable rate is no rate, as an
    // empty port list is no port. Nothing is opened or saved.
    const std::optional<int> rate = m_combt ? RateFromEntry(m_combt->currentText()) : std::nullopt;
    if (!rate) {
        ShowMessage(commands::msg::SelectFirst() + commands::msg::LineBreak);
        return;
    }
    const int stopBit = m_stopBit ? m_stopBit->currentIndex() : 0;
    const int parity = m_parity ? m_parity->currentIndex() : 0;
    oComm->OpenComm(*port, *rate, stopBit, parity);
    SetButtonState();

    std::unique_ptr<QSettings> store = OpenStore();
    settings::WritePosition(*store, settings::ComPortKey, m_comboPort->currentIndex());
    settings::WritePosition(*store, settings::BaudrateKey, m_combt->currentIndex());

    if (m_command1)
        m_command1->setEnabled(false);
}

void frmMain::cmdClosePort_Click()
{
    if (ScanRunning())
        return;
    DisarmNoReply();
    if (oComm)
        oComm->CloseComm();
    SetButtonState();
    if (m_command1)
        m_command1->setEnabled(true);
}

void frmMain::GuardDeviceBaud()
{
    // The PC side has no 43000 or 56000: the list shows 9600 instead.
    const int pos = m_bt->currentIndex();
    if (pos == module::BaudCodeOf(43000) || pos == module::BaudCodeOf(56000))
        m_bt->setCurrentIndex(module::BaudCodeOf(9600));
}

// ---------------------------------------------------------------- monitor

void frmMain::AppendMonitor(const QString &text) { MonitorAppend(m_txtMonitor, text); }

QString frmMain::MonitorText() const { return app::MonitorText(m_txtMonitor); }

void frmMain::Command23_Click() { MonitorSetText(m_txtMonitor, QStringLiteral(" ")); }

// ---------------------------------------------------------------- request path

void frmMain::SendRequest(const QString &text)
{
    const FrameResult frame = FrameFromText(text);
    if (!frame.ok) {
        // Only a fault of the program itself builds such a text; it never
        // reaches the line.
        ShowMessage(QCoreApplication::translate("MainWindow", "请求无法发送: ") + text + reply::kCRLF + frame.error,
                    QMessageBox::Warning);
        return;
    }
    // RunCommand refuses first; this is for callers that send directly.
    if (RefuseDuringScan())
        return;
    if (!oComm || !oComm->PortOpen()) {
        ShowMessage(commands::msg::PortNotOpen(), QMessageBox::Information);
        return;
    }
    // A request never inherits the previous one's take: a reply still being
    // gathered, or waiting for Timer1, would be decoded for this request or
    // run into its reply and fail the CRC check with it.
    if (m_timer1)
        m_timer1->stop();
    oComm->DiscardData();
    oComm->SendData(frame.frame);
    ArmNoReply(frame.frame);
    if (AllowMonitor)
        LogFrame(reply::FrameLogLine(QCoreApplication::translate("Monitor", "发送: "), frame.frame));
}

void frmMain::oComm_OnComm()
{
    if (ReplyKind == commands::ReplyKind::Ignore)
        return;
    if (m_timer1) {
        m_timer1->stop();
        m_timer1->start();
    }
}

void frmMain::Timer1_Timer()
{
    if (m_timer1)
        m_timer1->stop();
    if (ReplyKind != commands::ReplyKind::Ignore)
        ParseReply();
}

void frmMain::ParseReply()
{
    if (ReplyKind == commands::ReplyKind::Ignore || !oComm)
        return;
    const bool received = oComm->DataLen() > 0;
    RxFrame = oComm->GetData();
    const auto *inType = control<QComboBox>(ctl::IN_Type);
    const reply::Dispatch d = reply::ParseTake(ReplyKind, RxFrame, inType ? inType->currentIndex() : -1);

    for (auto it = d.decoded.setText.cbegin(); it != d.decoded.setText.cend(); ++it) {
        if (auto *box = control<QLineEdit>(it.key()))
            box->setText(widgets::ShownValue(it.value()));
    }
    for (auto it = d.decoded.setPosition.cbegin(); it != d.decoded.setPosition.cend(); ++it) {
        auto *list = control<QComboBox>(it.key());
        // A position that the list does not have is skipped.
        if (list && it.value() >= -1 && it.value() < list->count())
            list->setCurrentIndex(it.value());
    }
    if (!d.decoded.message.isEmpty())
        ShowMessage(d.decoded.message);
    if (AllowMonitor)
        LogTake(d, received);
}

// ---------------------------------------------------------------- command buttons

commands::FormState frmMain::CollectFormState() const
{
    commands::FormState form;
    if (const auto *addr = control<QLineEdit>(ctl::Slaveaddr))
        form.slaveAddr = addr->text();
    if (const auto *chx = control<QComboBox>(ctl::CHx))
        form.channel = chx->currentIndex();
    if (const auto *dacch = control<QComboBox>(ctl::DACch))
        form.relay = dacch->currentIndex();
    for (const QLineEdit *box : findChildren<QLineEdit *>()) {
        if (!box->objectName().isEmpty())
            form.text.insert(box->objectName(), box->text());
    }
    for (const QComboBox *list : findChildren<QComboBox *>()) {
        if (!list->objectName().isEmpty())
            form.position.insert(list->objectName(), list->currentIndex());
    }
    return form;
}

void frmMain::ApplyOutcome(const commands::CommandOutcome &outcome)
{
    if (outcome.replyKind)
        ReplyKind = *outcome.replyKind;
    for (auto it = outcome.setText.cbegin(); it != outcome.setText.cend(); ++it) {
        if (auto *box = control<QLineEdit>(it.key()))
            box->setText(it.value());
    }
    for (const QString &name : outcome.clearLists) {
        if (auto *list = control<QComboBox>(name))
            list->setCurrentIndex(-1);
    }
    if (!outcome.message.isEmpty()) {
        ShowMessage(outcome.message);
        return;
    }
    if (outcome.sends())
        SendRequest(outcome.request);
}

void frmMain::RunCommand(const commands::CommandSpec *row)
{
    // Before the command sets its ReplyKind, which would hand the scan's
    // answers to the window's reply path.
    if (RefuseDuringScan())
        return;
    if (row && row->build)
        ApplyOutcome(row->build(CollectFormState()));
}

void frmMain::ConnectCommandButtons()
{
    // The command tables are fixed for the program's life, so each button is
    // bound to its row once.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        const QString name = button->objectName();
        if (name.isEmpty() || isPanelButton(name))
            continue;
        if (const commands::CommandSpec *row = commands::FindCommand(name))
            connect(button, &QPushButton::clicked, this, [this, row] { RunCommand(row); });
    }
}

} // namespace app
