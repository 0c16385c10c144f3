/*
 * Builds a row of link widgets and translates between them and LinkSettings: setSettings fills the
 * widgets and settings reads them back. The combo boxes carry each setting's value as item data
 * beside the shown text, so lookups do not depend on the wording. What can be edited follows from
 * the connected flag and the TCP check box, which updateEnabled combines. The button only emits a
 * request; the flag changes when the owner calls setConnected.
 */
#include "widgets/connectionbar.h"

#include "widgets/portpanel.h"
#include "module/registers.h"
#include "serial/porttable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace widgets {

namespace {

// A value the box does not offer leaves the current selection as it was.
void Select(QComboBox *box, const QVariant &data)
{
    const int i = box->findData(data);
    if (i >= 0)
        box->setCurrentIndex(i);
}

} // namespace

ConnectionBar::ConnectionBar(const ConnectionBarTexts &texts, QWidget *parent)
    : QWidget(parent),
      texts_(texts),
      port_(new QComboBox(this)),
      baud_(new QComboBox(this)),
      parity_(new QComboBox(this)),
      stop_(new QComboBox(this)),
      echo_(new QComboBox(this)),
      station_(new QSpinBox(this)),
      tcp_(new QCheckBox(texts.tcp, this)),
      direct_(new QCheckBox(texts.direct, this)),
      host_(new QLineEdit(this)),
      tcpPort_(new QSpinBox(this)),
      connect_(new QPushButton(texts.connect, this)),
      row_(new QHBoxLayout(this))
{
    connect_->setObjectName(QStringLiteral("cmdConnect"));
    // The port table's entries with their devices; any other text is a device path.
    port_->setEditable(true);
    // Without this, pressing Enter on a typed path would add it to the list as an entry with no
    // port number behind it.
    port_->setInsertPolicy(QComboBox::NoInsert);
    const QStringList table = PortTable();
    // n is the port number, counted from 1, while the table is indexed from 0. It travels as item
    // data because empty entries are skipped: with only ports 1 and 3 filled, the second row
    // carries 3.
    for (int n = 1; n <= table.size(); ++n) {
        const QString &path = table[n - 1];
        if (path.isEmpty())
            continue;
        port_->addItem(QStringLiteral("%1  %2").arg(PortName(n), path), n);
    }
    // With an empty table the list still offers port 1.
    if (port_->count() == 0)
        port_->addItem(PortName(1), 1);
    port_->setMinimumContentsLength(18);
    for (const QString &rate : module::BaudRateEntries())
        baud_->addItem(rate, rate.toInt());
    // The module's parity entries, in its code order: none, odd, even.
    const QStringList &parities = module::ParityEntries();
    // The letter is stored as an int, and setSettings searches for an int too, so that findData
    // compares values of the same type.
    const char letters[3] = {'N', 'O', 'E'};
    for (int i = 0; i < parities.size() && i < 3; ++i)
        parity_->addItem(parities[i], int(letters[i]));
    // libmodbus sets 1 or 2 stop bits; 1.5 is the module's, not the PC's.
    stop_->addItem(QStringLiteral("1"), 1);
    stop_->addItem(QStringLiteral("2"), 2);
    echo_->setObjectName(QStringLiteral("cboEcho"));
    echo_->addItem(texts.echoAuto, int(connection::EchoMode::Auto));
    echo_->addItem(texts.echoYes, int(connection::EchoMode::Yes));
    echo_->addItem(texts.echoNo, int(connection::EchoMode::No));
    echo_->setToolTip(texts.echoTip);
    station_->setRange(1, 247);
    host_->setPlaceholderText(texts.host);
    host_->setMinimumWidth(host_->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + 16);
    tcpPort_->setRange(1, 65535);

    row_->setContentsMargins(4, 4, 4, 4);
    row_->addWidget(new QLabel(texts.port, this));
    row_->addWidget(port_);
    row_->addWidget(baud_);
    row_->addWidget(parity_);
    row_->addWidget(new QLabel(texts.stopBits, this));
    row_->addWidget(stop_);
    row_->addWidget(new QLabel(texts.echo, this));
    row_->addWidget(echo_);
    direct_->setObjectName(QStringLiteral("direct"));
    row_->addWidget(direct_);
    row_->addSpacing(8);
    row_->addWidget(tcp_);
    row_->addWidget(host_);
    row_->addWidget(tcpPort_);
    row_->addSpacing(8);
    row_->addWidget(new QLabel(texts.station, this));
    row_->addWidget(station_);
    row_->addStretch(1);
    row_->addWidget(connect_);

    connect(tcp_, &QCheckBox::toggled, this, &ConnectionBar::updateEnabled);
    connect(connect_, &QPushButton::clicked, this, [this] {
        if (connected_)
            emit disconnectClicked();
        else
            emit connectClicked();
    });
    // Fills the widgets with the defaults and, through updateEnabled, sets the first enabled
    // states.
    setSettings(LinkSettings());
}

void ConnectionBar::addControl(QWidget *control)
{
    control->setParent(this);
    // The bar starts with 18 layout items, so the first added control goes to index 16, where the
    // stretch was. Later ones land to its right, in the order of the calls.
    row_->insertWidget(row_->count() - 2, control); // before the stretch and the button
    own_.append(control);
    updateEnabled();
}

LinkSettings ConnectionBar::settings() const
{
    LinkSettings s;
    // In an editable box the current index can still point at the old entry after the user has
    // typed something else, so the entry counts only while the text matches it. Other text is
    // tried as a port name within the table's range, and what remains is taken as a device path.
    // Either port or device is filled in, and the other keeps its default.
    const int i = port_->currentIndex();
    const QString text = port_->currentText().trimmed();
    if (i >= 0 && text == port_->itemText(i).trimmed()) {
        s.port = port_->itemData(i).toInt();
    } else {
        const std::optional<int> n = PortNumberOfName(text);
        if (n && *n >= 1 && *n <= kPortTableSize)
            s.port = *n;
        else
            s.device = text;
    }
    s.baud = baud_->currentData().toInt();
    s.parity = char(parity_->currentData().toInt());
    s.stopBits = stop_->currentData().toInt();
    s.echo = connection::EchoMode(echo_->currentData().toInt());
    s.station = station_->value();
    s.tcp = tcp_->isChecked();
    s.tcpHost = host_->text().trimmed();
    s.tcpPort = tcpPort_->value();
    s.direct = direct_->isChecked();
    return s;
}

void ConnectionBar::setSettings(const LinkSettings &s)
{
    if (s.device.isEmpty()) {
        const int i = port_->findData(s.port);
        if (i >= 0) {
            port_->setCurrentIndex(i);
            port_->setEditText(port_->itemText(i));
        } else {
            // A port with no entry in the list shows by name, which settings() turns back into the
            // number.
            port_->setEditText(PortName(s.port));
        }
    } else {
        // The index is dropped first because changing it also rewrites the edit text, which would
        // wipe out the device path.
        port_->setCurrentIndex(-1);
        port_->setEditText(s.device);
    }
    Select(baud_, s.baud);
    Select(parity_, int(s.parity));
    Select(stop_, s.stopBits);
    Select(echo_, int(s.echo));
    station_->setValue(s.station);
    tcp_->setChecked(s.tcp);
    host_->setText(s.tcpHost);
    tcpPort_->setValue(s.tcpPort);
    direct_->setChecked(s.direct);
    // Called directly because toggled fires only when the check box changes, and here its state
    // may be the same as before.
    updateEnabled();
}

void ConnectionBar::setConnected(bool connected)
{
    connected_ = connected;
    connect_->setText(connected ? texts_.disconnect : texts_.connect);
    updateEnabled();
}

void ConnectionBar::updateEnabled()
{
    const bool edit = !connected_;
    const bool tcp = tcp_->isChecked();
    // The serial controls need both no connection and TCP off; the host and TCP port are their
    // counterpart. The station applies to both kinds of link.
    port_->setEnabled(edit && !tcp);
    baud_->setEnabled(edit && !tcp);
    parity_->setEnabled(edit && !tcp);
    stop_->setEnabled(edit && !tcp);
    echo_->setEnabled(edit && !tcp);
    direct_->setEnabled(edit && !tcp);
    tcp_->setEnabled(edit);
    host_->setEnabled(edit && tcp);
    tcpPort_->setEnabled(edit && tcp);
    station_->setEnabled(edit);
    // Added controls follow the connection alone, not the choice between serial and TCP.
    for (QWidget *w : own_) {
        if (!qobject_cast<QLabel *>(w)) // a caption stays as it is
            w->setEnabled(edit);
    }
}

} // namespace widgets
