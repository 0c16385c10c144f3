// A main window over the scripted serial layer, with its settings in a
// temporary INI file, its messages collected instead of shown, and a clock
// that the test moves.
#pragma once

#include "app/mainwindow.h"
#include "serial/fakesio.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

struct Message {
    QString text;
    QMessageBox::Icon icon;
    QString title;
};

class WindowHarness {
public:
    FakeSio sio;
    QTemporaryDir dir;
    QVector<Message> messages;
    quint32 now = 1000;
    std::unique_ptr<app::frmMain> w;

    explicit WindowHarness(const QSet<int> &ports = {1})
    {
        sio.presentPorts = ports;
    }

    QString iniPath() const { return dir.filePath(QStringLiteral("corvane.ini")); }

    std::unique_ptr<QSettings> store() const
    {
        return std::make_unique<QSettings>(iniPath(), QSettings::IniFormat);
    }

    // Values as the previous run left them; an empty text leaves the key out.
    void storeValues(const QString &comPort, const QString &baudrate)
    {
        auto s = store();
        if (!comPort.isNull())
            s->setValue(QStringLiteral("Config/ComPort"), comPort);
        if (!baudrate.isNull())
            s->setValue(QStringLiteral("Config/Baudrate"), baudrate);
        s->sync();
    }

    QVariant stored(const QString &key) const { return store()->value(QStringLiteral("Config/") + key); }

    app::frmMain &load()
    {
        app::frmMain::Options o;
        o.message = [this](const QString &text, QMessageBox::Icon icon, const QString &title) {
            messages.append({text, icon, title});
        };
        o.settings = [this] { return store(); };
        o.tick = [this] { return now; };
        w = std::make_unique<app::frmMain>(&sio, o);
        return *w;
    }

    template <typename T>
    T *c(const char *name) const
    {
        T *p = w->findChild<T *>(QString::fromLatin1(name));
        if (!p)
            qFatal("no control %s", name);
        return p;
    }
    QComboBox *list(const char *name) const { return c<QComboBox>(name); }
    QLineEdit *box(const char *name) const { return c<QLineEdit>(name); }
    QPushButton *button(const char *name) const { return c<QPushButton>(name); }
    QTimer *timer(const char *name) const { return c<QTimer>(name); }

    // Selects a port list entry and a Combt position, then clicks "打开".
    void open(int portPos = 0, int combtPos = 5)
    {
        list("ComboPort")->setCurrentIndex(portPos);
        list("Combt")->setCurrentIndex(combtPos);
        button("cmdOpenPort")->click();
    }
};

// The bytes of a frame written as spaced hexadecimal.
inline QByteArray hexBytes(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
