// The bar at the top of a window: where the module is (a port of the port
// table or a device path typed in, at a rate, parity and stop bits, or a TCP
// gateway), its station, and connect/disconnect. A window adds its own
// controls (the chart's sampling interval) before the button.
#pragma once

#include "widgets/linksettings.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace widgets {

// The bar's words, in the window's language.
struct ConnectionBarTexts {
    QString port = QStringLiteral("Port");
    QString stopBits = QStringLiteral("Stop");
    QString station = QStringLiteral("Station");
    QString tcp = QStringLiteral("TCP gateway");
    QString direct = QStringLiteral("Direct"); // refuse a held port, not through its holder
    QString host = QStringLiteral("host");
    QString echo = QStringLiteral("Echo");
    QString echoAuto = QStringLiteral("auto");
    QString echoYes = QStringLiteral("yes");
    QString echoNo = QStringLiteral("no");
    QString echoTip = QStringLiteral(
        "Whether the serial line echoes every request (an RS-485 adapter that hears "
        "itself send); auto learns it from the first read");
    QString connect = QStringLiteral("Connect");
    QString disconnect = QStringLiteral("Disconnect");
};

class ConnectionBar : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionBar(const ConnectionBarTexts &texts = ConnectionBarTexts(), QWidget *parent = nullptr);

    LinkSettings settings() const;
    void setSettings(const LinkSettings &s);
    // While connected the link cannot be edited; the button disconnects.
    void setConnected(bool connected);
    bool connected() const { return connected_; }

    // A control of the window's own, placed before the button and disabled
    // with the link's controls while connected.
    void addControl(QWidget *control);

    QPushButton *connectButton() const { return connect_; }
    QComboBox *portList() const { return port_; }

signals:
    void connectClicked();
    void disconnectClicked();

private:
    void updateEnabled();

    ConnectionBarTexts texts_;
    QComboBox *port_;
    QComboBox *baud_;
    QComboBox *parity_;
    QComboBox *stop_;
    QComboBox *echo_; // whether the adapter echoes what it sends
    QSpinBox *station_;
    QCheckBox *tcp_;
    QCheckBox *direct_;
    QLineEdit *host_;
    QSpinBox *tcpPort_;
    QPushButton *connect_;
    QHBoxLayout *row_;
    QList<QWidget *> own_;
    bool connected_ = false;
};

} // namespace widgets
