// The port list of the port panel: its entries ("COM"n, the device path as the
// tool tip), and taking it again each time the user opens the list while no
// port is open, so that adapters plugged in later appear and unplugged ones go.
#pragma once

#include <QObject>
#include <QVector>
#include <functional>

class QComboBox;
class cComm;

namespace app {

// Replaces the entries by "COM"n for the first count ports.
void FillPortList(QComboBox *list, const QVector<int> &ports, int count);

// Takes the port table and the ports that open anew and refills the list; the
// entry that was selected stays selected when its port is still there (the same
// device path, or the same entry text for a port without a path), else none.
void RetakePortList(QComboBox *list, cComm &comm);

// Calls aboutToOpen before the list opens its popup: a left mouse press on it,
// or a key that opens it (F4, Alt+Down, Alt+Up, Space).
class PopupWatch : public QObject {
    Q_OBJECT
public:
    PopupWatch(QComboBox *list, std::function<void()> aboutToOpen, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QComboBox *m_list;
    std::function<void()> m_aboutToOpen;
};

} // namespace app
