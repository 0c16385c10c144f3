// The main window's side of an auto-detect scan: the hidden "自动查找" button,
// the progress lines in the monitor box, and taking the port and rate that
// answered into the port panel.
#include "app/mainwindow.h"

#include "widgets/portpanel.h"
#include "autodetect/cautocomm.h"
#include "module/registers.h"
#include "modbus/frame.h"
#include "app/reply/dispatcher.h"
#include "serial/porttable.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace app {

namespace {

QString ScanBusy() { return QCoreApplication::translate("AutoDetect", "正在自动查找, 请稍候!"); }

QString attemptText(int port, int rate)
{
    return QCoreApplication::translate("AutoDetect", "COM-%1, 波特率 = %2").arg(port).arg(rate);
}

} // namespace

void frmMain::Command1_Click()
{
    if (!oComm || !m_timer1)
        return;
    if (m_bt)
        m_bt->setCurrentIndex(0);
    if (auto *addr = control<QLineEdit>(QStringLiteral("fhGPRSaddr")))
        addr->setText(QStringLiteral(" "));

    const QByteArray frame = FrameFromText(module::ProbeRequestText()).frame; // CRC 84 18

    if (m_command1)
        m_command1->setEnabled(false);
    ReplyKind = commands::ReplyKind::Ignore;

    ReleaseAutoDetect();
    oAC = new cAutoComm;
    connect(oAC, &cAutoComm::StartDetect, this, &frmMain::oAC_StartDetect);
    connect(oAC, &cAutoComm::EndDetect, this, &frmMain::oAC_EndDetect);
    connect(oAC, &cAutoComm::RecvData, this, &frmMain::oAC_RecvData, Qt::DirectConnection);
    connect(oAC, &cAutoComm::AllOK, this, &frmMain::oAC_AllOK);
    SetScanGuard(true);

    // Timer1's own handler was connected at load, so on every shared tick it
    // runs (and switches the timer off) before the engine's.
    oAC->InitComm(oComm, m_timer1, frame);
    oAC->StartAutoDetect();
}

void frmMain::oAC_StartDetect(int CurCommPort, int CurBaudrate)
{
    AppendMonitor(QCoreApplication::translate("AutoDetect", "开始检测: ") + attemptText(CurCommPort, CurBaudrate));
}

void frmMain::oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK)
{
    AppendMonitor(QCoreApplication::translate("AutoDetect", "完成检测: ") + attemptText(CurCommPort, CurBaudrate)
                  + QStringLiteral(", ")
                  + (isOK ? QCoreApplication::translate("AutoDetect", "通讯正常")
                          : QCoreApplication::translate("AutoDetect", "通讯超时")));
}

void frmMain::oAC_RecvData(int CurCommPort, int CurBaudrate, const QByteArray &outData, bool &isContinue)
{
    AppendMonitor(QCoreApplication::translate("AutoDetect", "收到: ") + reply::kCRLF + QStringLiteral("    ")
                  + cAutoComm::GetHEXString(outData));
    isContinue = false;

    const int port = oAC ? oAC->ComPort() : CurCommPort;
    const int rate = oAC ? oAC->Baudrate() : CurBaudrate;

    // The entry that names the port, wherever it stands: the list holds only
    // the ports that opened at load, so COMn need not be at position n - 1.
    // Without such an entry the selection stays.
    if (m_comboPort) {
        for (int i = 0; i < m_comboPort->count(); ++i) {
            if (PortNumberOfName(m_comboPort->itemText(i)) == port) {
                m_comboPort->setCurrentIndex(i);
                break;
            }
        }
    }
    // The first entry that reads as the rate; "不支持" reads as none, and a
    // rate the list lacks (300, 600) leaves the selection as it was.
    if (m_combt) {
        for (int i = 0; i < m_combt->count(); ++i) {
            if (RateFromEntry(m_combt->itemText(i)) == rate) {
                m_combt->setCurrentIndex(i);
                break;
            }
        }
    }
}

void frmMain::oAC_AllOK()
{
    AppendMonitor(QCoreApplication::translate("AutoDetect", "检测完成!"));
    // The engine does nothing after AllOK, so it may go here; releasing it
    // gives Timer1 back at its 300 ms.
    ReleaseAutoDetect();
    SetScanGuard(false);
    if (m_command1)
        m_command1->setEnabled(true);
}

void frmMain::ReleaseAutoDetect()
{
    cAutoComm *engine = oAC;
    oAC = nullptr;
    delete engine;
}

void frmMain::SetScanGuard(bool scanning)
{
    // The engine opens and closes the window's port on its own; a click on
    // "打开" or "关闭" in between would take the port from under it.
    if (scanning) {
        if (m_cmdOpenPort)
            m_cmdOpenPort->setEnabled(false);
        if (m_cmdClosePort)
            m_cmdClosePort->setEnabled(false);
    } else {
        SetButtonState();
    }
}

bool frmMain::RefuseDuringScan()
{
    if (!ScanRunning())
        return false;
    ShowMessage(ScanBusy(), QMessageBox::Information);
    return true;
}

} // namespace app
