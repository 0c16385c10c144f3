#include "widgets/portlist.h"

#include "widgets/portpanel.h"
#include "serial/ccomm.h"
#include "serial/porttable.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>

namespace app {

void FillPortList(QComboBox *list, const QVector<int> &ports, int count)
{
    if (!list)
        return;
    list->clear();
    for (int i = 0; i < count && i < ports.size(); ++i) {
        list->addItem(PortName(ports[i]));
        list->setItemData(i, ::PortPath(ports[i]), Qt::ToolTipRole);
    }
}

void RetakePortList(QComboBox *list, cComm &comm)
{
    if (!list || comm.PortOpen())
        return;
    const int was = list->currentIndex();
    const QString wasText = was >= 0 ? list->itemText(was) : QString();
    const QString wasPath = was >= 0 ? list->itemData(was, Qt::ToolTipRole).toString() : QString();

    // No port of ours is open, so no number is in use while the table moves.
    ReloadPortTable();
    QVector<int> ports;
    const int n = comm.GetComPortList(ports);
    FillPortList(list, ports, n);

    int select = -1;
    for (int i = 0; was >= 0 && i < list->count() && select < 0; ++i) {
        const QString path = list->itemData(i, Qt::ToolTipRole).toString();
        if (wasPath.isEmpty() ? list->itemText(i) == wasText : path == wasPath)
            select = i;
    }
    list->setCurrentIndex(select);
}

PopupWatch::PopupWatch(QComboBox *list, std::function<void()> aboutToOpen, QObject *parent)
    : QObject(parent), m_list(list), m_aboutToOpen(std::move(aboutToOpen))
{
    if (m_list)
        m_list->installEventFilter(this);
}

bool PopupWatch::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the list also sends events while it is being destroyed.
    const QEvent::Type type = event->type();
    if (watched != m_list || (type != QEvent::MouseButtonPress && type != QEvent::KeyPress))
        return false;
    if (!m_list->isEnabled() || (m_list->view() && m_list->view()->isVisible()))
        return false;
    bool opens = false;
    if (event->type() == QEvent::MouseButtonPress) {
        opens = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool alt = key->modifiers() & Qt::AltModifier;
        opens = (key->key() == Qt::Key_F4 && key->modifiers() == Qt::NoModifier)
                || ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && alt)
                || (key->key() == Qt::Key_Space && !m_list->isEditable());
    }
    if (opens && m_aboutToOpen)
        m_aboutToOpen();
    return false;
}

} // namespace app
