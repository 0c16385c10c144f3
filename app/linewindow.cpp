// The main window's side of the line reports: rejected takes and exception
// meanings in the monitor, the no-reply watch, a port whose device went away,
// the port list taken again when it opens, and the monitor's context menu.
#include "app/mainwindow.h"

#include "app/controls/names.h"
#include "app/linelog.h"
#include "app/monitormenu.h"
#include "app/noreply.h"
#include "widgets/portlist.h"
#include "modbus/frameview.h"
#include "app/reply/dispatcher.h"

#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

namespace app {

void frmMain::SetUpLineReports()
{
    if (oComm)
        connect(oComm, &cComm::OnPortLost, this, &frmMain::oComm_OnPortLost);

    auto *timer = new QTimer(this);
    timer->setObjectName(QString::fromLatin1(ctl::timerNoReply));
    m_noReply = new NoReplyWatch(timer, oComm, m_options.tick ? m_options.tick : TickCounter(SystemTickCount), this);
    connect(m_noReply, &NoReplyWatch::NoReply, this, [this](int waitedMs) {
        // A scan waits for its own replies and says so itself.
        if (!ScanRunning())
            AppendMonitor(linelog::NoReplyLine(waitedMs));
    });

    MonitorMenu::Hooks hooks;
    hooks.clear = [this] { Command23_Click(); };
    hooks.message = [this](const QString &text) { ShowMessage(text, QMessageBox::Warning); };
    hooks.store = [this] { return OpenStore(); };
    m_monitorMenu = new MonitorMenu(m_txtMonitor, std::move(hooks), this);

    if (m_comboPort)
        new PopupWatch(
            m_comboPort, [this] { RetakePorts(); }, this);
}

MonitorMenu *frmMain::MonitorContextMenu() const { return m_monitorMenu; }

void frmMain::LogFrame(const QString &text)
{
    if (m_monitorMenu && m_monitorMenu->ShowTime())
        AppendMonitor(linelog::TimePrefix(QTime::currentTime()) + text);
    else
        AppendMonitor(text);
}

void frmMain::LogTake(const reply::Dispatch &d, bool received)
{
    switch (d.take) {
    case reply::Take::Ignored:
        return;
    case reply::Take::BadCrc:
        // Without bytes the take is only the stale byte of an empty hand-out.
        if (received)
            LogFrame(linelog::RejectedTake(linelog::BadCrcMark(), RxFrame));
        return;
    case reply::Take::Mismatch:
        LogFrame(linelog::RejectedTake(linelog::MismatchMark(), RxFrame));
        return;
    case reply::Take::Exception:
    case reply::Take::Accepted:
        break;
    }
    if (d.log)
        LogFrame(d.logText);
    if (d.take == reply::Take::Exception) {
        if (const std::optional<quint8> code = modbus::FrameView(RxFrame).exceptionCode())
            AppendMonitor(linelog::ExceptionLine(*code));
    }
}

void frmMain::ArmNoReply(const QByteArray &frame)
{
    if (m_noReply)
        m_noReply->Arm(frame);
}

void frmMain::DisarmNoReply()
{
    if (m_noReply)
        m_noReply->Disarm();
}

void frmMain::oComm_OnPortLost()
{
    // The engine opens and closes the port on its own during a scan; an open
    // of a device that is gone fails there.
    if (ScanRunning() || !oComm)
        return;
    const int port = oComm->Setting().Port;
    DisarmNoReply();
    oComm->CloseComm();
    SetButtonState();
    if (m_command1)
        m_command1->setEnabled(true);
    AppendMonitor(linelog::PortLostLine(port));
}

void frmMain::RetakePorts()
{
    if (ScanRunning() || !oComm || oComm->PortOpen())
        return;
    RetakePortList(m_comboPort, *oComm);
}

} // namespace app
