// The serial port object: lists, opens, writes and polls one serial port.
//
// Received bytes pile up in a fixed store; once the line has been quiet for
// more than QuietTime, OnComm is raised and the owner takes them with GetData.
#pragma once

#include "serial/siolib.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVector>
#include <array>

class QTimer;

class cComm : public QObject {
    Q_OBJECT
public:
    static constexpr int kReadChunkSize = 1024;
    static constexpr int kRxStoreSize = 20480;
    static constexpr int kPollIntervalMs = 50;
    static constexpr int kMaxPorts = 100;

    enum OpenResult { Opened = 0, OpenFailed = 1, AlreadyOpen = 2, NoBaudCode = 3 };

    // lib must outlive the object.
    explicit cComm(SioLib *lib, TickCounter tick = SystemTickCount, QObject *parent = nullptr);
    ~cComm() override;

    // Takes the owner's timer as the poll timer: switched off, 50 ms.
    void InitObject(QTimer *oFrmTimer);
    // Resizes the list to 100; its first count entries are the ports that opened.
    int GetComPortList(QVector<int> &outComPortList);
    int OpenComm(int ComPort, int Baudrate, int StopBit, int Parity);
    void CloseComm();
    void SendData(const QByteArray &arrData);
    QByteArray GetData();
    // Drops the bytes gathered so far, the bytes the port already holds but no
    // poll has taken yet, and the report still due for them: none of them can
    // answer a request that is about to go out.
    void DiscardData();
    // Reads that DiscardData makes at most, so a line that never stops talking
    // cannot hold the sender.
    static constexpr int kMaxDiscardReads = kRxStoreSize / kReadChunkSize + 1;

    int DataLen() const { return m_dataLen; }
    bool PortOpen() const { return m_setting.Opened; }
    int QuietTime() const { return m_quietTime; }
    // Bytes received since creation (wraps around): a change means the line spoke.
    quint32 RxCount() const { return m_rxCount; }

    struct CommSetting {
        bool Opened = false;
        int Port = 1;
        short BaudCode = 12;
        short ParityCode = 0;
        short DataBitsCode = 3;
        short StopBitsCode = 0;
        short HwFlow = 0;
        short SwFlow = 0;
        short Dtr = 1;
        short Rts = 1;
    };
    const CommSetting &Setting() const { return m_setting; }

public slots:
    // One poll of the line; connected to the poll timer's tick.
    void PollTick();

signals:
    void OnComm();
    void OnSend(const QByteArray &SendBytes);
    // The device of the open port has gone: raised from every poll until the
    // owner closes the port (a scan that holds the port may let a few pass).
    void OnPortLost();

private:
    bool ApplyLineSettings();

    SioLib *m_lib;
    TickCounter m_tick;
    std::array<char, kReadChunkSize> m_readChunk{};
    std::array<char, kRxStoreSize> m_rxStore{};
    int m_dataLen = 0;
    bool m_rxIdle = true;
    quint32 m_lastRxTick = 0;
    int m_quietTime = 100;
    quint32 m_rxCount = 0;
    CommSetting m_setting;
    QPointer<QTimer> m_timer;
};
